/*
 * Reads the opening fields of one AC-3 sample and appends a finding for values that clash with the
 * 'dac3' box or with a fixed limit. ParseAC3AudioData stores its arguments in members, lays a
 * bounded bit view over the sample and runs the two header parsers, then the two validators. The
 * parsers leave their fields in members where the validators pick them up, so the order is fixed.
 * A wrong sync word or a header cut short ends the work before any value is compared. Findings go
 * to the caller's list; the boolean result does not tell whether there were any.
 */
#include "audio/AC3AudioParser.h"

#include <cstdio>

#include "audio/AudioSampleBits.h"
#include "core/Console.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "sampledesc/AC3SpecificBox.h"

namespace {

const uint32_t AC3E = fourCC('A', 'C', '3', 'E');

// Bytes per syncframe by frmsizecod (rows) and fscod (columns 48, 44.1 and
// 32 kHz): twice the 16-bit words of the AC-3 frame size code table, whose
// columns run the other way.
// clang-format off
constexpr uint64_t FRAME_SIZES[38][3] = {
    {128, 138, 192},
    {128, 140, 192},
    {160, 174, 240},
    {160, 176, 240},
    {192, 208, 288},
    {192, 210, 288},
    {224, 242, 336},
    {224, 244, 336},
    {256, 278, 384},
    {256, 280, 384},
    {320, 348, 480},
    {320, 350, 480},
    {384, 416, 576},
    {384, 418, 576},
    {448, 486, 672},
    {448, 488, 672},
    {512, 556, 768},
    {512, 558, 768},
    {640, 696, 960},
    {640, 698, 960},
    {768, 834, 1152},
    {768, 836, 1152},
    {896, 974, 1344},
    {896, 976, 1344},
    {1024, 1114, 1536},
    {1024, 1116, 1536},
    {1280, 1392, 1920},
    {1280, 1394, 1920},
    {1536, 1670, 2304},
    {1536, 1672, 2304},
    {1792, 1950, 2688},
    {1792, 1952, 2688},
    {2048, 2228, 3072},
    {2048, 2230, 3072},
    {2304, 2506, 3456},
    {2304, 2508, 3456},
    {2560, 2786, 3840},
    {2560, 2788, 3840},
};
// clang-format on

}  // namespace

// Assigns a new parser built on a null reader, so the reader is dropped along with the fields of
// the last sample.
void AC3AudioParser::Reset()
{
    *this = AC3AudioParser(nullptr);
}

uint64_t AC3AudioParser::FindingOffset() const
{
    // Stepping back one byte points into what was just read, and the test for zero keeps the
    // unsigned subtraction from wrapping. For a sample at byte 1000, a sync word finding gives
    // 1001; with acmod 2 the header ends at bit 54, in byte 1006, so later findings give 1005.
    const uint64_t position = m_Bits.FilePosition();
    return position ? position - 1 : 0;
}

uint64_t AC3AudioParser::Dac3Offset() const
{
    // Needs m_SpecificBox, so it may be called only once ParseAC3AudioData has stored the box.
    return m_SpecificBox->BitOffset() / 8;
}

bool AC3AudioParser::ParseAC3AudioData(int32_t sampleSize, AC3SpecificBox* dac3, uint32_t trackId,
                                       std::list<Error>* errors)
{
    if (!errors) {
        Console::PrintError("%s: pErrors is NULL\n", "ParseAC3AudioData");
        return false;
    }
    if (!dac3) {
        errors->push_back(Error(AC3E, 14, SEVERITY_ERROR, NO_OFFSET, "Missing AC3SpecificBox [dac3]"));
        return false;
    }
    // These members must be set before the first parse step: ParseSynchInfo already reports
    // through m_Errors and puts the track ID and the box offset in its message.
    m_SampleSize = sampleSize;
    m_Errors = errors;
    m_SpecificBox = dac3;
    m_TrackId = trackId;
    m_Bits = AudioSampleBits(m_BitReader, uint32_t(sampleSize));

    // A wrong sync word was reported inside the call. The sample still counts as checked, hence
    // true.
    if (!ParseSynchInfo())
        return true;
    ParseBsi();
    // The fields past the sample's end read as zeros: checking them would
    // report values the stream never held. The sample is not one frame.
    if (m_Bits.Overrun()) {
        errors->push_back(Error(AC3E, 1, SEVERITY_ERROR, FindingOffset(),
                                "sampleSize: %d    the sample ends inside the AC-3 syncinfo and bsi",
                                int(m_SampleSize)));
        return true;
    }
    ValidateStreamParams(&dac3->m_AC3Info, errors);
    ValidateSampleSize(errors);
    return true;
}

bool AC3AudioParser::ParseSynchInfo()
{
    syncword = uint16_t(m_Bits.Read(16));
    // A sample too short for the sync word is reported as a short sample,
    // not as a track that lost its sync.
    const bool synced = m_Bits.Overrun() || syncword == 0x0B77 || syncword == 0x770B;
    if (!synced) {
        m_Errors->push_back(Error(AC3E, 10, SEVERITY_ERROR, FindingOffset(),
                                  "Track %u: stream syncword:0x%0x, for [dac3] at offset 0x%llx.  Parsing of "
                                  "elementary stream for track %u aborted.",
                                  m_TrackId, unsigned(syncword), static_cast<unsigned long long>(Dac3Offset()),
                                  m_TrackId));
        FileProperties::GlobalFileProperties().m_AbortedAudioTrackIds.push_back(m_TrackId);
    }
    m_Bits.Skip(16);  // crc1
    // Two and six bits can hold 3 and 63, more than the frame size table has columns and rows;
    // ValidateSampleSize tests both before it indexes.
    fscod = uint8_t(m_Bits.Read(2));
    frmsizecod = uint8_t(m_Bits.Read(6));
    return synced;
}

bool AC3AudioParser::ParseBsi()
{
    bsid = uint8_t(m_Bits.Read(5));
    bsmod = uint8_t(m_Bits.Read(3));
    acmod = uint8_t(m_Bits.Read(3));
    // The optional fields shift lfeon, so they must be skipped exactly. Odd modes above 1 have a
    // centre channel, modes from 4 up have surround channels, and mode 2 is plain stereo: acmod 7
    // skips four bits, acmod 2 skips two, acmod 1 none.
    if ((acmod & 1) && acmod != 1)
        m_Bits.Skip(2);  // cmixlev
    if (acmod & 4)
        m_Bits.Skip(2);  // surmixlev
    if (acmod == 2)
        m_Bits.Skip(2);  // dsurmod
    lfeon = uint8_t(m_Bits.Read(1));
    return true;
}

bool AC3AudioParser::ValidateStreamParams(const AC3InfoType* info, std::list<Error>* errors)
{
    const unsigned long long dac3Offset = Dac3Offset();
    // The whole header has been read by now, so all findings of this method share one offset, that
    // of the byte before the cursor.
    const uint64_t offset = FindingOffset();
    if (fscod != info->fscod)
        errors->push_back(Error(AC3E, 3, SEVERITY_ERROR, offset,
                                "Track %u: stream fscod:0x%0x, [dac3].fscod:0x%0x for [dac3] at offset 0x%llx",
                                m_TrackId, unsigned(fscod), unsigned(info->fscod), dac3Offset));
    // Code 0 is 48 kHz. This test is separate from the one above: a 44.1 kHz stream whose 'dac3'
    // agrees is still reported.
    if (fscod != 0)
        errors->push_back(Error(AC3E, 9, SEVERITY_ERROR, offset, "stream fscod:0x%0x, for [dac3] at offset 0x%llx",
                                unsigned(fscod), dac3Offset));
    if (bsid != info->bsid)
        errors->push_back(Error(AC3E, 4, SEVERITY_ERROR, offset,
                                "stream bsid:0x%0x, [dac3].bsid:0x%0x for [dac3] at offset 0x%llx", unsigned(bsid),
                                unsigned(info->bsid), dac3Offset));
    if (bsid != 6 && bsid != 8)
        errors->push_back(Error(AC3E, 13, SEVERITY_ERROR, offset, "stream bsid:0x%0x, for [dac3] at offset 0x%llx",
                                unsigned(bsid), dac3Offset));
    if (bsmod != info->bsmod)
        errors->push_back(Error(AC3E, 5, SEVERITY_ERROR, offset,
                                "stream bsmod:0x%0x, [dac3].bsmod:0x%0x for [dac3] at offset 0x%llx", unsigned(bsmod),
                                unsigned(info->bsmod), dac3Offset));
    if (acmod != info->acmod)
        errors->push_back(Error(AC3E, 6, SEVERITY_ERROR, offset,
                                "stream acmod:0x%0x, [dac3].acmod:0x%0x for [dac3] at offset 0x%llx", unsigned(acmod),
                                unsigned(info->acmod), dac3Offset));
    // Mode 0 is dual mono, two independent programmes, and is reported even when the box says the
    // same.
    if (acmod == 0)
        errors->push_back(Error(AC3E, 12, SEVERITY_ERROR, offset, "stream acmod:0x%0x, for [dac3] at offset 0x%llx",
                                unsigned(acmod), dac3Offset));
    if (lfeon != info->lfeon)
        errors->push_back(Error(AC3E, 7, SEVERITY_ERROR, offset,
                                "stream lfeon:0x%0x, [dac3].lfeon:0x%0x for [dac3] at offset 0x%llx", unsigned(lfeon),
                                unsigned(info->lfeon), dac3Offset));
    // Two neighbouring frame size codes share one bit rate, so the low bit is dropped before
    // comparing: 28 and 29 both give bit_rate_code 14.
    if ((frmsizecod >> 1) != info->bit_rate_code)
        errors->push_back(Error(AC3E, 8, SEVERITY_ERROR, offset,
                                "stream frmsizecod:0x%0x, [dac3].bit_rate_code:0x%0x for [dac3] at offset 0x%llx",
                                unsigned(frmsizecod), unsigned(info->bit_rate_code), dac3Offset));
    // Code 8 is 256 bytes at 48 kHz, which is 64 kbit/s, and code 37 is 2560 bytes, which is 640
    // kbit/s.
    if (frmsizecod < 8 || frmsizecod > 37)
        errors->push_back(Error(AC3E, 11, SEVERITY_ERROR, offset,
                                "stream frmsizecod:0x%0x, for [dac3] at offset 0x%llx", unsigned(frmsizecod),
                                dac3Offset));
    return true;
}

bool AC3AudioParser::ValidateSampleSize(std::list<Error>* errors)
{
    const uint64_t offset = FindingOffset();
    // Guards the table lookup below. Without a frame size there is nothing to compare, so the bit
    // rate check is left out too.
    if (frmsizecod > 37 || fscod > 2) {
        errors->push_back(Error(AC3E, 2, SEVERITY_ERROR, offset, "frmsizecod: %d      fscod:%d", int(frmsizecod),
                                int(fscod)));
        return true;
    }
    const uint64_t frameSize = FRAME_SIZES[frmsizecod][fscod];
    // The declared sample size is compared, as a signed value, so a negative size matches no frame
    // size.
    if (int64_t(frameSize) != m_SampleSize) {
        errors->push_back(Error(AC3E, 1, SEVERITY_ERROR, offset, "sampleSize: %d    AC-3 frame size: %d",
                                int(m_SampleSize), int(frameSize)));
        return true;
    }
    // One syncframe is 1536 samples, 32 ms at 48 kHz, whatever fscod says.
    const double bitRate = double(m_SampleSize) * 8 / 0.032;
    // Reached only when the sample is exactly one frame long. For example, 1536 bytes give 384000
    // bit/s and pass, while 224 bytes give 56000 and are reported.
    if (bitRate < 64000 || bitRate > 640000)
        errors->push_back(
            Error(AC3E, 15, SEVERITY_ERROR, offset, "expected 64kpbs-640kpbs, found %f", bitRate));
    return true;
}
