/*
 * Walks the units of one DTS sample, an optional core frame followed by extension substreams, and
 * checks their header values against the 'ddts' box and the sample entry. ParseDTSAudioData picks
 * a header parser by each unit's sync word; that parser fills members and moves m_Position to the
 * next unit by the size the header states. Only when the walk ends without a wrong sync word or a
 * cut header does ValidateStreamParams compare what was gathered. UpdateContext then carries rate
 * and size totals from sample to sample, and it runs for a cut sample too, but not for an aborted
 * one.
 */
#include "audio/DTSAudioParser.h"

#include <algorithm>
#include <cstdio>

#include "audio/AudioSampleBits.h"
#include "audio/DTSParserContext.h"
#include "audio/ParserContext.h"
#include "core/Console.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "sampledesc/AudioSampleEntryBox.h"
#include "sampledesc/DTSSpecificBox.h"

namespace {

const uint32_t DTSE = fourCC('D', 'T', 'S', 'E');

// The first four bytes of a unit, read most significant byte first, decide which header parser
// runs.
constexpr uint32_t CORE_SYNC = 0x7FFE8001;
constexpr uint32_t EXT_SUBSTREAM_SYNC = 0x64582025;

// Core sampling frequency in Hz by SFREQ; 0 where the code is invalid.
constexpr uint32_t CORE_SAMPLE_RATES[16] = {0, 8000, 16000, 32000, 0, 0, 11025, 22050,
                                            44100, 0, 0, 12000, 24000, 48000, 0, 0};
// Extension substream reference clock in Hz by nuRefClockCode.
constexpr uint32_t REFERENCE_CLOCKS[4] = {32000, 44100, 48000, 0};
// Speakers of each bit of a speaker mask, from its least significant bit.
constexpr uint8_t SPEAKERS_PER_MASK_BIT[16] = {1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 2, 1, 2, 1, 2};

// The stream elements, one bit each, and the StreamConstruction value of
// each combination that has one.
enum StreamElement : uint16_t {
    // Names with CORE_ come from the core frame header, those with EXT_ from asset descriptors.
    // X96 and XXCH can occur in either place and have a bit for each, because the place changes
    // the StreamConstruction value.
    CORE = 1 << 0,
    CORE_XCH = 1 << 1,
    CORE_X96 = 1 << 2,
    CORE_XXCH = 1 << 3,
    EXT_XXCH = 1 << 4,
    EXT_X96 = 1 << 5,
    EXT_XBR = 1 << 6,
    EXT_XLL = 1 << 7,
    EXT_LBR = 1 << 8,
};
// The elements must equal the whole set found, not just be contained in it: core with XLL is 14,
// but with X96 in the core as well it is 16.
struct Construction {
    uint8_t value;
    uint16_t elements;
};
// clang-format off
constexpr Construction STREAM_CONSTRUCTIONS[] = {
    {1, CORE},
    {2, CORE | CORE_XCH},
    {3, CORE | CORE_XXCH},
    {4, CORE | CORE_X96},
    {5, CORE | EXT_XXCH},
    {6, CORE | EXT_XBR},
    {7, CORE | CORE_XCH | EXT_XBR},
    {8, CORE | CORE_XXCH | EXT_XBR},
    {9, CORE | EXT_XXCH | EXT_XBR},
    {10, CORE | EXT_X96},
    {11, CORE | CORE_XCH | EXT_X96},
    {12, CORE | CORE_XXCH | EXT_X96},
    {13, CORE | EXT_XXCH | EXT_X96},
    {14, CORE | EXT_XLL},
    {15, CORE | CORE_XCH | EXT_XLL},
    {16, CORE | CORE_X96 | EXT_XLL},
    {17, EXT_XLL},
    {18, EXT_LBR},
};
// clang-format on

// Coding components of nuCoreExtensionMask that the checks look at.
constexpr uint32_t EXTENSION_XBR = 0x020;
// These are bits of the stream's own mask and must not be mixed with StreamElement: 0x080 is X96
// here but equals EXT_XLL there.
constexpr uint32_t EXTENSION_XXCH = 0x040;
constexpr uint32_t EXTENSION_X96 = 0x080;
constexpr uint32_t EXTENSION_LBR = 0x100;
constexpr uint32_t EXTENSION_XLL = 0x200;

}  // namespace

// Adds up the speakers behind the set bits, since one mask bit may stand for a pair. Mask 0x000F
// gives 1 + 2 + 2 + 1 = 6. Bits above the sixteenth are ignored, and a full mask gives 25, so the
// result fits its type.
uint8_t DTSAudioParser::NumSpkrTableLookUp(uint32_t mask)
{
    unsigned speakers = 0;
    for (unsigned bit = 0; bit < 16; ++bit)
        if (mask & (1u << bit))
            speakers += SPEAKERS_PER_MASK_BIT[bit];
    return uint8_t(speakers);
}

// In remap and mix masks each set bit announces one code that follows, so this count times the
// code's width is the number of bits to skip.
uint32_t DTSAudioParser::CountBitsSet(uint32_t value)
{
    return uint32_t(__builtin_popcount(value));
}

// Clears the gathered flags and counters, but drops the reader as well. ParseDTSAudioData does not
// clear m_HasCore, m_ExtSubstreamCount or the extension flags itself, so each sample needs a fresh
// parser.
void DTSAudioParser::Reset()
{
    *this = DTSAudioParser(nullptr);
}

bool DTSAudioParser::ParseDTSAudioData(int32_t sampleSize, DTSSpecificBox* ddts, AudioSampleEntryBox* entry,
                                       uint32_t trackId, std::list<Error>* errors)
{
    if (!errors) {
        Console::PrintError("%s: pErrors is NULL\n", "ParseDTSAudioData");
        return false;
    }
    if (!ddts) {
        errors->push_back(Error(DTSE, 26, SEVERITY_ERROR, NO_OFFSET, "Missing DTSSpecificBox [ddts]"));
        return false;
    }
    if (!entry) {
        errors->push_back(Error(DTSE, 26, SEVERITY_ERROR, NO_OFFSET, "Missing DTSSampleEntry"));
        return false;
    }
    m_SampleSize = uint32_t(sampleSize);
    m_SpecificBox = ddts;
    m_SampleEntry = entry;
    m_TrackId = trackId;
    m_Errors = errors;
    m_Bits = AudioSampleBits(m_BitReader, m_SampleSize);
    // m_SampleStart, m_UnitStart and m_Position are offsets in the track file, while the bit
    // reader's MoveTo counts bits from the start of the sample.
    m_SampleStart = m_Bits.Base();
    m_Position = m_SampleStart;

    // The end follows the declared size. If the file stops earlier, the reads overrun and the walk
    // ends through that flag.
    const uint64_t end = m_SampleStart + m_SampleSize;
    bool aborted = false;
    // Both header parsers move m_Position on by at least one byte, as their sizes are stored minus
    // one, so the loop ends for any input.
    while (m_Position < end && !aborted) {
        m_UnitStart = m_Position;
        // Converts a file offset to a bit position in the sample: with a sample at 1000 and a unit
        // at 3013 this is 2013 * 8 = 16104.
        m_Bits.MoveTo((m_UnitStart - m_SampleStart) * 8);
        const uint32_t sync = uint32_t(m_Bits.Read(32));
        // A sample too short for a sync word is a sample cut short, not one
        // that lost its sync.
        if (m_Bits.Overrun())
            break;
        // A core frame is accepted only as the first unit. A core sync word further on falls
        // through to the error branch, whose second message names only the substream sync word.
        const bool first = !m_HasCore && !m_HasExtSubstream;
        if (sync == EXT_SUBSTREAM_SYNC) {
            // The count is raised before parsing, so it already includes the current substream.
            // Only the first one is kept for comparison.
            if (m_ExtSubstreamCount++ == 0) {
                ParseExtSubstream(m_FirstExtSubstream);
            } else {
                if (m_ExtSubstreamCount == 2)
                    m_SecondExtSubstreamStart = m_UnitStart;
                // The values of later substreams are thrown away, yet they must be parsed: this
                // moves m_Position past them, and their descriptors still add to the extension
                // flags.
                DTSExtSubstreamInfoType later;
                ParseExtSubstream(later);
            }
        } else if (first && sync == CORE_SYNC) {
            ParseCoreFrameHeader();
        } else {
            if (first)
                errors->push_back(Error(DTSE, 2, SEVERITY_ERROR, m_UnitStart + 4,
                                        "Expected 0x%0x or 0x%0x, found 0x%0x.  Parsing of elementary stream aborted.",
                                        CORE_SYNC, EXT_SUBSTREAM_SYNC, sync));
            else
                errors->push_back(Error(DTSE, 2, SEVERITY_ERROR, m_UnitStart + 4,
                                        "Expected 0x%0x, found 0x%0x.  Parsing of elementary stream aborted.",
                                        EXT_SUBSTREAM_SYNC, sync));
            // Leaves the position just after the bad sync word. Unless those were the sample's
            // last four bytes, the alignment finding below is added as well.
            m_Position = m_UnitStart + 4;
            aborted = true;
        }
    }
    // After an overrun the position computed from a size field says little, so the finding points
    // to where the bit reader stands.
    m_Cut = m_Bits.Overrun();
    if (m_Cut)
        m_Position = m_Bits.FilePosition();

    if (m_Cut || m_Position != end)
        errors->push_back(
            Error(DTSE, 1, SEVERITY_ERROR, m_Position, "End of audio frame does not align to sample size."));
    if (aborted) {
        // An aborted sample is neither validated nor counted in the track's totals.
        FileProperties::GlobalFileProperties().m_AbortedAudioTrackIds.push_back(m_TrackId);
        return true;
    }
    // A header cut short holds zeros where the stream's values should be:
    // only the sample's size still counts for the track.
    if (!m_Cut)
        ValidateStreamParams();
    UpdateContext();
    return true;
}

// Expects the cursor just behind the sync word that the caller has read. Only the header is read;
// the audio data is passed over by moving m_Position.
bool DTSAudioParser::ParseCoreFrameHeader()
{
    BoundedBitReader& b = m_Bits;
    m_HasCore = true;
    m_CoreStart = m_UnitStart;
    b.Skip(1);  // FTYPE
    b.Skip(5);  // SHORT
    // This flag comes early, but the 16-bit checksum it announces sits much later, so it is kept
    // until then.
    const bool crcPresent = b.ReadFlag();
    NBLKS = uint8_t(b.Read(7));
    FSIZE = uint16_t(b.Read(14));
    AMODE = uint8_t(b.Read(6));
    SFREQ = uint8_t(b.Read(4));
    RATE = uint8_t(b.Read(5));
    b.Skip(5);  // FixedBit, DYNF, TIMEF, AUXF, HDCD
    EXT_AUDIO_ID = uint8_t(b.Read(3));
    EXT_AUDIO = uint8_t(b.Read(1));
    b.Skip(1);  // ASPF
    LFF = uint8_t(b.Read(2));
    b.Skip(1);  // HFLAG
    if (crcPresent)
        b.Skip(16);  // HCRC
    b.Skip(1);  // FILTS
    b.Skip(4);  // VERNUM
    b.Skip(2);  // CHIST
    b.Skip(3);  // PCMR

    // SFREQ has four bits, so it always lies within the 16 entries.
    m_CoreSampleRate = CORE_SAMPLE_RATES[SFREQ];
    // Zeros read past the sample's end are no value of the stream.
    m_CoreRateRead = !b.Overrun();
    if (!b.Overrun()) {
        if (m_CoreSampleRate == 0)
            m_Errors->push_back(
                Error(DTSE, 5, SEVERITY_ERROR, b.FilePosition(), "Invalid value: 0x%0x", unsigned(SFREQ)));
        // The ID is read before the flag that gives it meaning, so it is judged only here, when
        // EXT_AUDIO is set.
        if (EXT_AUDIO) {
            if (EXT_AUDIO_ID == 0)
                m_CoreXCH = true;
            else if (EXT_AUDIO_ID == 2)
                m_CoreX96 = true;
            else if (EXT_AUDIO_ID == 6)
                m_CoreXXCH = true;
            else
                m_Errors->push_back(
                    Error(DTSE, 25, SEVERITY_ERROR, m_CoreStart, "EXT_AUDIO_ID:%d\n", int(EXT_AUDIO_ID)));
        }
    }
    // FSIZE is the frame's length in bytes minus one: a value of 2012 puts the next unit 2013
    // bytes after this sync word.
    m_Position = m_UnitStart + uint64_t(FSIZE) + 1;
    return true;
}

// Fills `s` from the substream header and parses its asset descriptors. The fields depend on each
// other's values, so each must be read or skipped at its exact width for the next to be found.
bool DTSAudioParser::ParseExtSubstream(DTSExtSubstreamInfoType& s)
{
    BoundedBitReader& b = m_Bits;
    s.m_Start = m_UnitStart;
    m_HasExtSubstream = true;
    b.Skip(8);  // UserDefinedBits
    // The index, 0 to 3, also sets the width of the active substream masks below: index 1 means
    // two bits each.
    const unsigned extSSIndex = unsigned(b.Read(2));
    const bool longSizes = b.ReadFlag();  // bHeaderSizeType
    // One flag widens both size fields. The short form allows frames up to 65536 bytes, the long
    // form up to 1048576.
    const unsigned headerSizeBits = longSizes ? 12 : 8;
    const unsigned frameSizeBits = longSizes ? 20 : 16;
    b.Skip(headerSizeBits);  // nuExtSSHeaderSize
    const uint64_t frameSize = b.Read(frameSizeBits) + 1;  // nuExtSSFsize
    s.bStaticFieldsPresent = b.ReadFlag();
    if (s.bStaticFieldsPresent) {
        const uint64_t clockField = b.FilePosition();
        s.nuRefClockCode = uint8_t(b.Read(2));
        s.m_SampleRate = REFERENCE_CLOCKS[s.nuRefClockCode];
        if (s.nuRefClockCode == 3 && !b.Overrun())
            m_Errors->push_back(Error(DTSE, 7, SEVERITY_ERROR, clockField, "value is %d", int(s.nuRefClockCode)));
        // Despite its name the member holds a number of samples, not the code: code 1 is stored as
        // 1024. ValidateStreamParams relies on that.
        s.nuExSSFrameDurationCode = uint16_t(512 * (b.Read(3) + 1));
        if (b.ReadFlag())  // bTimeStampFlag
            b.Skip(36);    // nuTimeStamp, nLSB
        // Three bits plus one give 1 to 8 presentations, which is what the array below has room
        // for.
        const unsigned presentations = unsigned(b.Read(3)) + 1;
        s.m_NumAssets = uint8_t(b.Read(3) + 1);
        uint32_t activeSubstreams[8];
        for (unsigned p = 0; p < presentations; ++p)
            activeSubstreams[p] = uint32_t(b.Read(extSSIndex + 1));  // nuActiveExSSMask
        // The substream masks of all presentations come before the first asset mask, so they were
        // stored first. Each set bit is followed here by one 8-bit mask.
        for (unsigned p = 0; p < presentations; ++p)
            for (unsigned ss = 0; ss <= extSSIndex; ++ss)
                if ((activeSubstreams[p] >> ss) & 1)
                    b.Skip(8);  // nuActiveAssetMask
        s.bMixMetadataEnbl = b.ReadFlag();
        if (s.bMixMetadataEnbl) {
            b.Skip(2);  // nuMixMetadataAdjLevel
            // Gives a mask width of 4, 8, 12 or 16 bits, never more than the speaker table covers.
            const unsigned maskBits = unsigned(b.Read(2) + 1) << 2;
            s.nuNumMixOutConfigs = uint8_t(b.Read(2) + 1);
            // The speaker counts are kept because the descriptors use them as field widths and
            // repeat counts in their mix metadata.
            for (unsigned ns = 0; ns < s.nuNumMixOutConfigs; ++ns)
                s.m_MixOutSpeakers[ns] = NumSpkrTableLookUp(uint32_t(b.Read(maskBits)));
        }
    } else {
        // Without static fields the header states no asset count, and one descriptor is read.
        s.m_NumAssets = 1;
    }
    // The size table has one entry per asset and precedes all descriptors. It is skipped for the
    // full count, even where fewer descriptors are kept.
    for (unsigned a = 0; a < s.m_NumAssets; ++a)
        b.Skip(frameSizeBits);  // nuAssetFsize
    for (unsigned a = 0; a < s.m_NumAssets && a < DTSExtSubstreamInfoType::MAX_ASSETS; ++a)
        ParseAssetDescriptor(s, s.m_Assets[a]);
    // The stated frame size leads to the next unit, so the rest of the header and the asset data
    // need no parsing. A stored 4095 means 4096 bytes from the substream's sync word.
    m_Position = s.m_Start + frameSize;
    return true;
}

// Works its way through the optional fields to reach nuCodingMode, which tells the coding
// components in use. A single width misjudged on the way would make that value wrong.
bool DTSAudioParser::ParseAssetDescriptor(const DTSExtSubstreamInfoType& s, DTSAssetDescrInfoType& asset)
{
    BoundedBitReader& b = m_Bits;
    // The descriptor's size counts from its own size field, so the start is taken before that is
    // read.
    const uint64_t start = b.BitPosition();
    const uint64_t descriptorSize = b.Read(9) + 1;  // nuAssetDescriptFsize
    b.Skip(3);                                      // nuAssetIndex
    bool embeddedSixChannels = false;
    if (s.bStaticFieldsPresent) {
        if (b.ReadFlag())  // bAssetTypeDescrPresent
            b.Skip(4);
        if (b.ReadFlag())  // bLanguageDescrPresent
            b.Skip(24);
        // The length is in bytes minus one: a value of 9 skips 10 bytes, or 80 bits.
        if (b.ReadFlag())  // bInfoTextPresent
            b.Skip((b.Read(10) + 1) * 8);
        asset.nuBitResolution = uint8_t(b.Read(5) + 1);
        asset.nuMaxSampleRate = uint8_t(b.Read(4));
        // The range is 1 to 256, and 256 would not fit in eight bits.
        asset.nuTotalNumChs = uint16_t(b.Read(8) + 1);
        asset.bOne2OneMapChannels2Speakers = b.ReadFlag();
        if (asset.bOne2OneMapChannels2Speakers) {
            // The stream holds the stereo flag only above two channels and the six-channel flag
            // only above six; otherwise they stay false and no bit is consumed.
            if (asset.nuTotalNumChs > 2)
                asset.bEmbeddedStereoFlag = b.ReadFlag();
            if (asset.nuTotalNumChs > 6)
                embeddedSixChannels = b.ReadFlag();
            asset.bSpkrMaskEnabled = b.ReadFlag();
            unsigned maskBits = 0;
            if (asset.bSpkrMaskEnabled) {
                // The width read here serves the standard layout masks below as well.
                maskBits = unsigned(b.Read(2) + 1) << 2;
                asset.nuSpkrActivityMask = uint16_t(b.Read(maskBits));
            }
            // At most 7 sets, so the array of 8 suffices. All layout masks come first, then the
            // remap data of each set.
            const unsigned remapSets = unsigned(b.Read(3));
            uint32_t layouts[8];
            for (unsigned ns = 0; ns < remapSets; ++ns)
                layouts[ns] = uint32_t(b.Read(maskBits));  // nuStndrSpkrLayoutMask
            for (unsigned ns = 0; ns < remapSets; ++ns) {
                const unsigned speakers = NumSpkrTableLookUp(layouts[ns]);
                const unsigned decodedChannels = unsigned(b.Read(5) + 1);  // nuNumDecCh4Remap
                // For each speaker of the layout there is a mask with one bit per decoded channel,
                // then five bits per set bit. With 6 speakers, 6 channels and one bit set in each
                // mask, a set takes 6 * (6 + 5) = 66 bits.
                for (unsigned ch = 0; ch < speakers; ++ch) {
                    const uint32_t remap = uint32_t(b.Read(decodedChannels));  // nuRemapDecChMask
                    b.Skip(uint64_t(CountBitsSet(remap)) * 5);                // nuSpkrRemapCodes
                }
            }
        } else {
            asset.nuRepresentationType = uint16_t(b.Read(3));
        }
    }

    // Kept for later: with embedded stereo a second 8-bit DRC code follows the dialogue
    // normalisation field.
    const bool drc = b.ReadFlag();  // bDRCCoefPresent
    if (drc)
        b.Skip(8);
    if (b.ReadFlag())  // bDialNormPresent
        b.Skip(5);
    if (drc && asset.bEmbeddedStereoFlag)
        b.Skip(8);  // nuDRC2ChDmixCode
    // The flag is in the stream only if the substream enables mix metadata, so the order of this
    // test matters: reading it first would consume a foreign bit.
    const bool mixMetadata = s.bMixMetadataEnbl && b.ReadFlag();
    if (mixMetadata) {
        b.Skip(1);  // bExternalMixFlag
        b.Skip(6);  // nuPostMixGainAdjCode
        if (b.Read(2) < 3)  // nuControlMixerDRC
            b.Skip(3);      // nuLimit4EmbeddedDRC
        else
            b.Skip(8);  // nuCustomDRCCode
        // Decides between one 6-bit scale per output speaker and one per configuration: 36 bits or
        // 6 for a six-speaker output.
        const bool perChannelScale = b.ReadFlag();
        for (unsigned ns = 0; ns < s.nuNumMixOutConfigs; ++ns)
            b.Skip(6 * (perChannelScale ? s.m_MixOutSpeakers[ns] : 1));  // nuMainAudioScaleCode
        // Lists the channel sets that have mix coefficients, in stream order: the full set, then
        // the embedded six-channel downmix, then the embedded stereo one.
        unsigned downmixChannels[3] = {asset.nuTotalNumChs, 0, 0};
        unsigned downmixes = 1;
        if (embeddedSixChannels)
            downmixChannels[downmixes++] = 6;
        if (asset.bEmbeddedStereoFlag)
            downmixChannels[downmixes++] = 2;
        // Up to 4 x 3 x 256 masks: stop as soon as the sample has ended.
        for (unsigned ns = 0; ns < s.nuNumMixOutConfigs; ++ns)
            for (unsigned e = 0; e < downmixes; ++e)
                for (unsigned ch = 0; ch < downmixChannels[e] && !b.Overrun(); ++ch) {
                    // The mask has one bit per output speaker, and each set bit brings a 6-bit
                    // coefficient: six speakers with two bits set take 6 + 12 = 18 bits.
                    const uint32_t map = uint32_t(b.Read(s.m_MixOutSpeakers[ns]));  // nuMixMapMask
                    b.Skip(uint64_t(CountBitsSet(map)) * 6);                       // nuMixCoeffs
                }
    }

    switch (b.Read(2)) {  // nuCodingMode
    case 0: {
        const uint32_t components = uint32_t(b.Read(12));  // nuCoreExtensionMask
        // Flags are combined with their earlier value, so they describe all descriptors read in
        // the sample, not just the last.
        m_ExtXBR = m_ExtXBR || (components & EXTENSION_XBR);
        m_ExtXXCH = m_ExtXXCH || (components & EXTENSION_XXCH);
        m_ExtX96 = m_ExtX96 || (components & EXTENSION_X96);
        m_ExtLBR = m_ExtLBR || (components & EXTENSION_LBR);
        m_ExtXLL = m_ExtXLL || (components & EXTENSION_XLL);
        break;
    }
    // Modes 1 and 2 carry no component mask; the mode itself names the single coder, XLL or LBR.
    case 1:
        m_ExtXLL = true;
        break;
    case 2:
        m_ExtLBR = true;
        break;
    default:
        break;
    }
    // Goes to the descriptor's stated end, past fields not read here, where the next descriptor
    // starts. A stored size of 63 is 64 bytes, 512 bits from the start.
    b.MoveTo(start + descriptorSize * 8);
    return true;
}

// Builds the set of elements found and looks for an exact match in the table. Without one it
// appends a finding and returns 0, so a second call for the same sample would report it twice.
uint8_t DTSAudioParser::StreamConstruction()
{
    const uint16_t found = (m_HasCore ? CORE : 0) | (m_CoreXCH ? CORE_XCH : 0) | (m_CoreX96 ? CORE_X96 : 0) |
                           (m_CoreXXCH ? CORE_XXCH : 0) | (m_ExtXXCH ? EXT_XXCH : 0) | (m_ExtX96 ? EXT_X96 : 0) |
                           (m_ExtXBR ? EXT_XBR : 0) | (m_ExtXLL ? EXT_XLL : 0) | (m_ExtLBR ? EXT_LBR : 0);
    for (const Construction& c : STREAM_CONSTRUCTIONS)
        if (c.elements == found)
            return c.value;
    m_Errors->push_back(Error(DTSE, 14, SEVERITY_ERROR, m_SampleStart,
                              "Core: Core(%d), XCH(%d), X96(%d), XXCH(%d), Ext: XXCH(%d), X96(%d), XBR(%d), XLL(%d), "
                              "LBR(%d)",
                              int(m_HasCore), int(m_CoreXCH), int(m_CoreX96), int(m_CoreXXCH), int(m_ExtXXCH),
                              int(m_ExtX96), int(m_ExtXBR), int(m_ExtXLL), int(m_ExtLBR)));
    return 0;
}

// Compares the gathered values with the boxes and reports each mismatch on its own, so one sample
// can yield many findings. It relies on the parsers having finished without an overrun.
bool DTSAudioParser::ValidateStreamParams()
{
    std::list<Error>& errors = *m_Errors;
    const DTSSpecificBox& ddts = *m_SpecificBox;
    // The sample entry holds the rate as 16.16 fixed point; the upper half is the rate in Hz.
    const uint32_t entryRate = m_SampleEntry->m_SampleRate >> 16;
    const DTSExtSubstreamInfoType* ext = m_ExtSubstreamCount ? &m_FirstExtSubstream : nullptr;
    // The extension values compared are those of the first substream's
    // first asset, and only when the substream carries its static fields.
    const DTSExtSubstreamInfoType* fields = ext && ext->bStaticFieldsPresent ? ext : nullptr;
    // A header with static fields states at least one asset, so the first entry has been filled.
    const DTSAssetDescrInfoType* asset = fields ? &fields->m_Assets[0] : nullptr;
    const uint64_t extStart = ext ? ext->m_Start : 0;

    if (ext) {
        if (m_ExtSubstreamCount > 1)
            errors.push_back(Error(DTSE, 3, SEVERITY_WARNING, m_SecondExtSubstreamStart,
                                   "Only values from the first extension substream will be verified."));
        if (ext->m_NumAssets > 1)
            errors.push_back(
                Error(DTSE, 4, SEVERITY_WARNING, extStart, "Only values from the first asset will be verified."));
    }

    // An invalid SFREQ has rate 0, so it is reported here too, on top of the finding made while
    // parsing, unless the entry's rate is also 0.
    if (m_HasCore && m_CoreSampleRate != entryRate)
        errors.push_back(Error(DTSE, 6, SEVERITY_ERROR, m_CoreStart, "Expected %d, but found SFREQ corresponding to %d",
                               int(entryRate), int(m_CoreSampleRate)));
    if (fields && fields->m_SampleRate != entryRate)
        errors.push_back(Error(DTSE, 6, SEVERITY_ERROR, extStart,
                               "Expected %d, but found nuRefClockCode corresponding to %d", int(entryRate),
                               int(fields->m_SampleRate)));

    // The 'ddts' rate is the stream's highest. Each finding points at the
    // unit whose rate it names.
    const uint32_t ddtsRate = ddts.m_DTSSamplingFrequency;
    const bool x96 = m_CoreX96 || m_ExtX96;
    // With X96 anywhere in the sample the expected rate is fixed at 96000, and the core and
    // reference clock rates are not consulted.
    if (x96) {
        if (ddtsRate != 96000)
            errors.push_back(Error(DTSE, 8, SEVERITY_WARNING, m_CoreX96 ? m_CoreStart : extStart,
                                   "[ddts].DTSSampleFrequency:%d, stream rate is 96000 based on presence of X96 "
                                   "extension",
                                   int(ddtsRate)));
    } else if (m_HasCore && fields) {
        // On equal rates the finding points to the core.
        const uint32_t highest = std::max(m_CoreSampleRate, fields->m_SampleRate);
        if (ddtsRate != highest)
            errors.push_back(Error(DTSE, 8, SEVERITY_WARNING,
                                   m_CoreSampleRate >= fields->m_SampleRate ? m_CoreStart : extStart,
                                   "[ddts].DTSSampleFrequency:%d, max of rates in core and ext substreams:%d",
                                   int(ddtsRate), int(highest)));
    } else if (m_HasCore) {
        if (ddtsRate != m_CoreSampleRate)
            errors.push_back(Error(DTSE, 8, SEVERITY_WARNING, m_CoreStart,
                                   "[ddts].DTSSampleFrequency:%d, stream SFREQ:%d yields rate of %d", int(ddtsRate),
                                   int(SFREQ), int(m_CoreSampleRate)));
    } else if (fields) {
        if (ddtsRate != fields->m_SampleRate)
            errors.push_back(Error(DTSE, 8, SEVERITY_WARNING, extStart, "Expected %d, found %d", int(ddtsRate),
                                   int(fields->m_SampleRate)));
    }

    // FrameDuration is a 2-bit code.
    const int durationCode = ddts.m_FrameDuration & 3;
    // Codes 0 to 3 stand for 512, 1024, 2048 and 4096 samples.
    const uint32_t duration = 512u << durationCode;
    if (fields) {
        const uint32_t samples = fields->nuExSSFrameDurationCode;
        // With X96 the box counts samples at 96 kHz and the stream at 48 kHz, so the stream's
        // number is doubled first.
        if (x96 && 2 * samples != duration)
            errors.push_back(Error(DTSE, 10, SEVERITY_WARNING, extStart,
                                   "stream nuExSSFrameDurationCode:%d 48khz samples, [ddts].FrameDuration:%d yields %d "
                                   "96khz samples",
                                   int(samples), durationCode, int(duration)));
        else if (!x96 && samples != duration)
            errors.push_back(Error(DTSE, 10, SEVERITY_WARNING, extStart,
                                   "stream nuExSSFrameDurationCode:%d [ddts].FrameDuration:%d yields %d samples",
                                   int(samples), durationCode, int(duration)));
    }
    if (m_HasCore) {
        // NBLKS is the number of 32-sample blocks minus one: 15 gives 512 samples, which matches
        // duration code 0, or code 1 with X96.
        const uint32_t samples = (uint32_t(NBLKS) + 1) * 32;
        if (x96 && 2 * samples != duration)
            errors.push_back(Error(DTSE, 10, SEVERITY_WARNING, m_CoreStart,
                                   "stream NBLKS:%d yields %d 48khz samples, [ddts].FrameDuration:%d yields %d 96khz "
                                   "samples",
                                   int(NBLKS), int(samples), durationCode, int(duration)));
        else if (!x96 && samples != duration)
            errors.push_back(Error(DTSE, 10, SEVERITY_WARNING, m_CoreStart,
                                   "stream NBLKS:%d yields %d samples, [ddts].FrameDuration:%d yields %d samples",
                                   int(NBLKS), int(samples), durationCode, int(duration)));

        // Unlike its neighbours this finding points to the last byte of the walked units, not to
        // the core's start.
        if (AMODE != ddts.m_CoreLayout)
            errors.push_back(Error(DTSE, 11, SEVERITY_WARNING, m_Position ? m_Position - 1 : 0,
                                   "stream AMODE:0x%0x, [ddts].CoreLayout:0x%0x for [ddts] at offset 0x%llx",
                                   unsigned(AMODE), unsigned(ddts.m_CoreLayout),
                                   static_cast<unsigned long long>(ddts.BitOffset() / 8)));
        if (LFF == 3)
            errors.push_back(Error(DTSE, 12, SEVERITY_WARNING, m_CoreStart, "stream LFF:%d", int(LFF)));
        // Values 1 and 2 both mean that an LFE channel is there; 3 counts as none and has its own
        // finding above.
        if ((LFF == 1 || LFF == 2) != (ddts.m_CoreLFEPresent != 0))
            errors.push_back(Error(DTSE, 13, SEVERITY_WARNING, m_CoreStart, "stream LFF:%d, [ddts].CoreLFEPresent:%d",
                                   int(LFF), int(ddts.m_CoreLFEPresent)));
    }

    // A result of 0 has already been reported inside the call, and is then still compared with the
    // box.
    const uint8_t construction = StreamConstruction();
    if (construction != ddts.m_StreamConstruction)
        errors.push_back(Error(DTSE, 15, SEVERITY_WARNING, m_SampleStart,
                               "[ddts].StreamConstruction:%d, value derived from stream:%d",
                               int(ddts.m_StreamConstruction), int(construction)));

    // The mask was read from the stream only if both flags are set; otherwise it still holds its
    // initial 0.
    if (asset && asset->bOne2OneMapChannels2Speakers && asset->bSpkrMaskEnabled &&
        asset->nuSpkrActivityMask != ddts.m_ChannelLayout)
        errors.push_back(Error(DTSE, 16, SEVERITY_WARNING, extStart,
                               "[ddts].ChannelLayout:0x%04x, stream nuSpkrActivityMask:0x%04x",
                               unsigned(ddts.m_ChannelLayout), unsigned(asset->nuSpkrActivityMask)));

    if (asset) {
        // With fewer than three channels the stream has no embedded stereo flag, so there is
        // nothing to compare.
        if ((ddts.m_StereoDownmix != 0) != asset->bEmbeddedStereoFlag && asset->nuTotalNumChs >= 3)
            errors.push_back(Error(DTSE, 18, SEVERITY_WARNING, extStart,
                                   "[ddts].StereoDownmix:%d, stream bEmbeddedStereoFlag:%d", int(ddts.m_StereoDownmix),
                                   int(asset->bEmbeddedStereoFlag)));
    } else if (!ext && m_HasCore) {
        // Core modes below 5 have at most two channels, so a stereo downmix is questioned only
        // from mode 5 up.
        if (ddts.m_StereoDownmix != 0 && AMODE >= 5)
            errors.push_back(Error(DTSE, 18, SEVERITY_WARNING, m_SampleStart,
                                   "[ddts].StereoDownmix:%d, but stream is only core", int(ddts.m_StereoDownmix)));
    }

    if (m_HasCore) {
        if (ddts.m_CoreSize != uint32_t(FSIZE) + 1)
            errors.push_back(Error(DTSE, 19, SEVERITY_WARNING, m_CoreStart, "[ddts].CoreSize:%d, stream FSIZE+1:%d",
                                   int(ddts.m_CoreSize), int(FSIZE) + 1));
    } else if (ddts.m_CoreSize != 0) {
        // No core frame exists that the finding could point to, hence offset 0.
        errors.push_back(Error(DTSE, 20, SEVERITY_WARNING, 0, "[ddts].CoreSize:%d", int(ddts.m_CoreSize)));
    }

    // The representation type is in the stream only when channels do not map one to one to
    // speakers.
    if (asset && !asset->bOne2OneMapChannels2Speakers && ddts.m_RepresentationType != asset->nuRepresentationType)
        errors.push_back(Error(DTSE, 21, SEVERITY_WARNING, extStart,
                               "[ddts].RepresentationType:%d, stream nuRepresentationType:%d",
                               int(ddts.m_RepresentationType), int(asset->nuRepresentationType)));
    return true;
}

// Creates the track's running state on its first sample and adds to it on later ones. This state
// outlives the parser.
bool DTSAudioParser::UpdateContext()
{
    bool created = false;
    DTSParserContext* context = ParserContext::ForTrack<DTSParserContext>(m_TrackId, created);
    // Another codec's state under this track ID: nothing of it is ours.
    if (!context)
        return true;
    // RATE counts only if the core header was read in full, since a cut header would supply zeros.
    const bool rateKnown = m_HasCore && m_CoreRateRead;
    if (created) {
        const DTSSpecificBox& ddts = *m_SpecificBox;
        // The bit rates, duration and sampling frequency are taken from the box once, here; later
        // samples change only the rate code, the byte total, the largest size and the count.
        context->m_Rate = rateKnown ? RATE : 0;
        context->m_MaxBitrate = ddts.m_MaxBitrate;
        context->m_AvgBitrate = ddts.m_AvgBitrate;
        context->m_FrameDuration = 512u << (ddts.m_FrameDuration & 3);
        context->m_SamplingFrequency = ddts.m_DTSSamplingFrequency;
        context->m_TotalBytes = m_SampleSize;
        context->m_MaxSampleSize = m_SampleSize;
        context->m_SampleCount = 1;
        return true;
    }
    // The new value replaces the old, so a change is reported once: RATE codes 5, 5, 7, 7 give one
    // finding, at the third sample.
    if (rateKnown && RATE != context->m_Rate) {
        m_Errors->push_back(Error(DTSE, 22, SEVERITY_ERROR, m_CoreStart, "previous RATE:0x%x this RATE:0x%x",
                                  unsigned(context->m_Rate), unsigned(RATE)));
        context->m_Rate = RATE;
    }
    ++context->m_SampleCount;
    // Adds the declared size, so a sample that was cut short counts in full.
    context->m_TotalBytes += m_SampleSize;
    context->m_MaxSampleSize = std::max(context->m_MaxSampleSize, m_SampleSize);
    return true;
}
