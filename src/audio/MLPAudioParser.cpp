/*
 * Reads the headers of one MLP access unit and reports where they break a rule, disagree with the
 * container's boxes or differ from earlier units of the track. ParseMLPFrame reads through m_Bits
 * in stream order, and ValidateStreamParams runs only when that read succeeded. In between,
 * UpdateContext has to come before the substream directory, because the number of directory
 * entries is taken from the track's MLPParserContext. That context also carries the previous
 * unit's length and timing to the next sample, so samples must arrive in track order.
 */
#include "audio/MLPAudioParser.h"

#include <cstdio>

#include "audio/AudioSampleBits.h"
#include "core/Console.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "sampledesc/AudioSampleEntryBox.h"
#include "sampledesc/MLPSpecificBox.h"

namespace {

// Every finding made here carries this source code together with a rule number.
const uint32_t MLPE = fourCC('M', 'L', 'P', 'E');

// Both values open a major sync and have its fields read; ValidateStreamParams then reports the
// second one.
constexpr uint32_t FORMAT_SYNC_FBA = 0xF8726FBA;
constexpr uint32_t FORMAT_SYNC_FBB = 0xF8726FBB;
constexpr uint16_t SIGNATURE = 0xB752;
// Compared with a 14-bit field, so both restart words have to stay below 0x4000.
constexpr uint16_t RESTART_SYNC_WORD = 0x31EA;
constexpr uint16_t RESTART_SYNC_WORD_B = 0x31EB;
constexpr uint32_t MAX_DATA_RATE_WORD = 0xFFFFFFFF;

// Sampling frequency in Hz by audio_sampling_frequency; 0 for reserved codes.
constexpr uint32_t SAMPLING_FREQUENCIES[16] = {48000, 96000, 192000, 0, 0, 0, 0, 0,
                                               44100, 88200, 176400, 0, 0, 0, 0, 0};

// The exclusive or of the `count` low nibbles of `value`.
unsigned NibbleParity(uint32_t value, unsigned count)
{
    // For value 0x124 and count 3 the result is 4 ^ 2 ^ 1 = 7; nibbles above `count` are ignored.
    unsigned parity = 0;
    for (unsigned i = 0; i < count; ++i)
        parity ^= (value >> (4 * i)) & 0xF;
    return parity;
}

}  // namespace

// Clears the reader pointer too, so the object cannot parse again until it is replaced by one
// built with a reader.
void MLPAudioParser::Reset()
{
    *this = MLPAudioParser(nullptr);
}

// Expects a freshly built parser: m_HasMajorSync and the `present` flags of the restart headers
// are set while parsing and are not cleared here.
bool MLPAudioParser::ParseMLPAudioData(int32_t sampleSize, MLPSpecificBox* dmlp, AudioSampleEntryBox* entry,
                                       uint32_t trackId, std::list<Error>* errors, uint32_t sampleIndex)
{
    if (!errors) {
        Console::PrintError("%s: pErrors is NULL\n", "ParseMLPAudioData");
        return false;
    }
    if (!dmlp) {
        errors->push_back(Error(MLPE, 11, SEVERITY_ERROR, NO_OFFSET, "Missing MLPSpecificBox [dmlp]"));
        return false;
    }
    if (!entry) {
        errors->push_back(Error(MLPE, 11, SEVERITY_ERROR, NO_OFFSET, "Missing MLPSampleEntry [mlpa]"));
        return false;
    }
    m_SampleSize = sampleSize;
    m_DmlpBox = dmlp;
    m_SampleEntry = entry;
    m_TrackId = trackId;
    m_Errors = errors;
    m_SampleIndex = sampleIndex;
    // Bounds all reads to this sample, so a wrong length or pointer in the stream cannot carry the
    // cursor into the next one.
    m_Bits = AudioSampleBits(m_BitReader, uint32_t(sampleSize));
    // The validation dereferences m_Context, which may be null after a failed read. The result
    // stays true in that case, because the failure is already in the findings.
    if (ParseMLPFrame())
        ValidateStreamParams();
    return true;
}

// Only records the track ID in the registry; the caller still has to return false to stop work on
// this sample.
void MLPAudioParser::Abort()
{
    FileProperties::GlobalFileProperties().m_AbortedAudioTrackIds.push_back(m_TrackId);
}

// Reads are checked for overrun after each group of fields and not one by one, so values must not
// be used before the check that follows them.
bool MLPAudioParser::ParseMLPFrame()
{
    BoundedBitReader& b = m_Bits;
    // Taken before the first read, so that findings point at the start of the access unit.
    m_FrameStart = b.Base();
    m_CheckNibble = uint8_t(b.Read(4));
    m_AccessUnitLength = uint16_t(b.Read(12));
    // The length counts 16-bit words: 200 stands for a sample of 400 bytes, and the 12-bit field
    // cannot describe more than 8190 bytes. After an overrun the length means nothing, so that
    // case is left to the check below. The cast gives a negative size the same unsigned value that
    // bounds m_Bits.
    if (!b.Overrun() && 2 * int64_t(m_AccessUnitLength) != int64_t(uint32_t(m_SampleSize))) {
        m_Errors->push_back(Error(MLPE, 1, SEVERITY_ERROR, m_FrameStart,
                                  "expected sample size to be %d, but found %d.  Parsing of elementary stream aborted.",
                                  2 * int(m_AccessUnitLength), int(m_SampleSize)));
        Abort();
        return false;
    }
    m_InputTiming = uint16_t(b.Read(16));
    // Shorter than the minor sync header: no access unit at all.
    if (b.Overrun()) {
        m_Errors->push_back(Error(MLPE, 1, SEVERITY_ERROR, m_FrameStart,
                                  "sample of %d bytes ends inside the minor sync header.  Parsing of elementary "
                                  "stream aborted.",
                                  int(m_SampleSize)));
        Abort();
        return false;
    }

    // Peeked, not read: when the word is no format sync, these bits belong to the substream
    // directory and must still be there for it.
    const uint32_t formatSync = uint32_t(b.Peek(32));
    if (formatSync == FORMAT_SYNC_FBA || formatSync == FORMAT_SYNC_FBB) {
        b.Skip(32);
        m_HasMajorSync = true;
        m_FormatSync = formatSync;
        ParseMajorSync();
        // Values read past the access unit's end are not the stream's.
        if (b.Overrun()) {
            m_Errors->push_back(Error(MLPE, 1, SEVERITY_ERROR, m_FrameStart,
                                      "access unit of %d bytes ends inside its major sync", int(m_SampleSize)));
            // Leaves before UpdateContext, so a truncated major sync cannot alter the track's
            // parameters.
            return false;
        }
        // A reserved code is reported but does not stop the parse; the rate of 0 goes on into the
        // context and the later comparisons.
        if (m_SamplingFrequency == 0)
            m_Errors->push_back(Error(MLPE, 4, SEVERITY_ERROR, m_FrameStart, "stream value:%d",
                                      int(m_FormatInfo >> 28)));
    }

    // Called for units without a major sync as well, since the data rate is followed from unit to
    // unit.
    UpdateContext();
    // Another codec's state under this track ID: the number of substreams,
    // which only the track's first major sync gives, is unknown.
    if (!m_Context)
        return false;

    // A unit without a major sync does not state its count, so the track's is used; with one,
    // UpdateContext has just stored the new count. The field has 4 bits, so the count stays within
    // the MAX_SUBSTREAMS entries of both arrays.
    const unsigned substreams = m_Context->m_Substreams;
    for (unsigned i = 0; i < substreams; ++i) {
        DirectoryEntry& entry = m_SubstreamDirectory[i];
        entry.flags = uint8_t(b.Read(4));
        entry.endPointer = uint16_t(b.Read(12));
        // Bit 3 of the flags announces a further 16-bit word, so entries are 2 or 4 bytes long and
        // have to be read in sequence.
        if (entry.flags & 8)
            entry.extraWord = uint16_t(b.Read(16));
    }
    if (b.Overrun()) {
        m_Errors->push_back(Error(MLPE, 1, SEVERITY_ERROR, m_FrameStart,
                                  "access unit of %d bytes ends inside its substream directory", int(m_SampleSize)));
        return false;
    }

    // Each substream starts where the one before ends; its restart header,
    // when there is one, comes first.
    const uint64_t substreamData = b.BitPosition();
    // The first flag tells whether a block header exists, the second whether it holds a restart
    // header. Both set, followed by the 14-bit word 0x31EA, appear in the stream as 0xF1EA.
    for (unsigned i = 0; i < substreams; ++i) {
        RestartHeader& header = m_RestartHeaders[i];
        if (b.ReadFlag()) {
            header.present = b.ReadFlag();
            if (header.present) {
                header.restart_sync_word = uint16_t(b.Read(14));
                b.Skip(16);  // output_timing
                header.min_chan = uint8_t(b.Read(4));
                header.max_chan = uint8_t(b.Read(4));
            }
        }
        if (b.Overrun()) {
            // Drops values read past the end. The headers after the break keep their default of
            // not present, so the later checks pass over them, while the directory read before
            // remains valid and is still checked.
            header.present = false;
            m_Errors->push_back(Error(MLPE, 1, SEVERITY_ERROR, m_FrameStart,
                                      "substream %u: the access unit of %d bytes ends before its block header", i,
                                      int(m_SampleSize)));
            break;
        }
        // End pointers count 16-bit words from the end of the directory, not from the previous
        // substream. With the data at bit 112 and a pointer of 20, the next substream starts at
        // bit 112 + 320 = 432. A target outside the sample puts the cursor at its end, so a
        // further substream is reported as an overrun.
        const uint64_t next = (substreamData + 16 * uint64_t(m_SubstreamDirectory[i].endPointer)) & ~uint64_t(7);
        if (!b.SetBitPosition(next))
            b.SetBitPosition(b.BitSize());
    }
    UpdateContext2();
    return true;
}

// Reads the fields in stream order into members and makes no check of its own; the caller tests
// for overrun before it uses them. Skipped fields still have to be stepped over at their exact
// width, or each field after them is misread.
void MLPAudioParser::ParseMajorSync()
{
    BoundedBitReader& b = m_Bits;
    m_FormatInfo = uint32_t(b.Read(32));
    // The top four bits can only give 0 to 15, so the index always fits the table: code 1 gives
    // 96000 and code 8 gives 44100.
    m_SamplingFrequency = SAMPLING_FREQUENCIES[m_FormatInfo >> 28];
    m_Signature = uint16_t(b.Read(16));
    b.Skip(32);  // flags, reserved
    m_VariableRate = uint8_t(b.Read(1));
    m_PeakDataRate = uint16_t(b.Read(15));
    m_Substreams = uint8_t(b.Read(4));
    b.Skip(4);
    m_SubstreamInfo = uint8_t(b.Read(8));
    // Ten fields, 40 bits together, that no check needs.
    for (unsigned bits : {6, 1, 1, 1, 1, 7, 6, 6, 5, 6})
        b.Skip(bits);
    m_6chSourceFormat = uint8_t(b.Read(5));
    b.Skip(5);
    b.Skip(6);
    m_8chSourceFormat = uint8_t(b.Read(6));
    b.Skip(1);
    if (b.ReadFlag())  // extra channel meaning
        b.Skip(16 * b.Read(4));
    b.Skip(16);  // major_sync_info CRC
}

// Works in two steps: the data rate from the previous unit's values, then the parameters of a
// major sync. The order matters, because the rate of the previous unit needs the sampling
// frequency that applied before this major sync.
void MLPAudioParser::UpdateContext()
{
    bool created = false;
    m_Context = ParserContext::ForTrack<MLPParserContext>(m_TrackId, created);
    MLPParserContext* context = m_Context;
    if (!context)
        return;
    // A context made by this very sample has no previous unit to measure against.
    if (!created) {
        uint64_t rate = 0;
        if (m_InputTiming == context->m_PrevInputTiming) {
            m_Errors->push_back(Error(MLPE, 8, SEVERITY_ERROR, m_FrameStart,
                                      "this would cause a divide by zero in the data rate equation"));
        } else {
            // The bits of the previous access unit over the sample periods
            // between the two; the timing counts modulo 2^16.
            const uint16_t periods = uint16_t(m_InputTiming - context->m_PrevInputTiming);
            // At 48000 Hz, 200 words over 40 periods give 48000 * 200 * 16 / 40 = 3840000 bits per
            // second. A timing that goes from 65506 to 10 also yields 40 periods. The product can
            // exceed 32 bits, hence the 64-bit operand. Until a major sync has given a frequency
            // the rate is 0 and leaves the maximum alone.
            rate = uint64_t(context->m_SamplingFrequency) * context->m_PrevAccessUnitLength * 16 / periods;
        }
        // A rate beyond 32 bits is kept as the largest one, never wrapped
        // into a small one.
        const uint32_t rate32 = rate < MAX_DATA_RATE_WORD ? uint32_t(rate) : MAX_DATA_RATE_WORD;
        if (rate32 > context->m_MaxDataRate)
            context->m_MaxDataRate = rate32;
        // Replaced only after the rate is computed, which needs the old length.
        context->m_PrevAccessUnitLength = m_AccessUnitLength;
    }
    context->m_PrevInputTiming = m_InputTiming;
    if (!m_HasMajorSync)
        return;

    // Not the same test as `created`: the context may stem from an earlier unit that had no major
    // sync.
    if (!context->m_Initialized) {
        context->m_Substreams = m_Substreams;
        context->m_SamplingFrequency = m_SamplingFrequency;
        // Needed when this sample created the context, since the assignment above was then
        // skipped.
        context->m_PrevAccessUnitLength = m_AccessUnitLength;
        context->m_6chSourceFormat = m_6chSourceFormat;
        context->m_8chSourceFormat = m_8chSourceFormat;
        context->m_Initialized = true;
    } else {
        // In each comparison below the new value becomes the track's after the finding. A lasting
        // change is thus reported once, and later major syncs are compared with the latest value,
        // not the first.
        if (m_SamplingFrequency != context->m_SamplingFrequency) {
            m_Errors->push_back(Error(MLPE, 9, SEVERITY_ERROR, m_FrameStart,
                                      "audio_sampling_frequency changed from %d to %d",
                                      int(context->m_SamplingFrequency), int(m_SamplingFrequency)));
            context->m_SamplingFrequency = m_SamplingFrequency;
        }
        if (m_Substreams != context->m_Substreams) {
            m_Errors->push_back(Error(MLPE, 9, SEVERITY_ERROR, m_FrameStart, "substreams changed from %d to %d",
                                      int(context->m_Substreams), int(m_Substreams)));
            // The directory and restart header loops run to this count, so it has to follow the
            // stream even when the change is an error.
            context->m_Substreams = m_Substreams;
        }
        if (m_6chSourceFormat != context->m_6chSourceFormat) {
            m_Errors->push_back(Error(MLPE, 9, SEVERITY_ERROR, m_FrameStart, "6ch_source_format changed from %d to %d",
                                      int(context->m_6chSourceFormat), int(m_6chSourceFormat)));
            context->m_6chSourceFormat = m_6chSourceFormat;
        }
        if (m_8chSourceFormat != context->m_8chSourceFormat) {
            m_Errors->push_back(Error(MLPE, 9, SEVERITY_ERROR, m_FrameStart, "8ch_source_format changed from %d to %d",
                                      int(context->m_8chSourceFormat), int(m_8chSourceFormat)));
            context->m_8chSourceFormat = m_8chSourceFormat;
        }
        if (m_SubstreamInfo != context->m_SubstreamInfo)
            m_Errors->push_back(Error(MLPE, 9, SEVERITY_ERROR, m_FrameStart,
                                      "substream_info changed from 0x%x to 0x%x", unsigned(context->m_SubstreamInfo),
                                      unsigned(m_SubstreamInfo)));
    }
    // Stored for the first major sync and for later ones alike, which is why the initializing
    // branch leaves it out.
    context->m_SubstreamInfo = m_SubstreamInfo;
}

// Relies on ParseMLPFrame having returned already when m_Context is null.
void MLPAudioParser::UpdateContext2()
{
    for (unsigned i = 0; i < m_Context->m_Substreams; ++i) {
        const RestartHeader& header = m_RestartHeaders[i];
        if (!header.present)
            continue;
        MLPParserContext::ChannelRange& range = m_Context->m_ChannelRanges[i];
        // The first restart header of a substream sets its range, which may happen well after the
        // track's first unit.
        if (!range.seen) {
            range.seen = true;
            range.min_chan = header.min_chan;
            range.max_chan = header.max_chan;
            continue;
        }
        if (header.min_chan != range.min_chan) {
            m_Errors->push_back(Error(MLPE, 9, SEVERITY_ERROR, m_FrameStart, "min_chan[%d] changed from %d to %d",
                                      int(i), int(range.min_chan), int(header.min_chan)));
            range.min_chan = header.min_chan;
        }
        if (header.max_chan != range.max_chan) {
            m_Errors->push_back(Error(MLPE, 9, SEVERITY_ERROR, m_FrameStart, "max_chan[%d] changed from %d to %d",
                                      int(i), int(range.max_chan), int(header.max_chan)));
            range.max_chan = header.max_chan;
        }
    }
}

// The rules are independent of each other, so one sample can add several findings.
void MLPAudioParser::ValidateStreamParams()
{
    std::list<Error>& errors = *m_Errors;
    // The nibbles of the whole minor header and directory must combine to 0xF. For length 0x124
    // (7), timing 0x0010 (1) and one entry with flags 0 and pointer 0x005 (5), the check nibble
    // has to be 0xC: 0xC ^ 7 ^ 1 ^ 5 = 0xF.
    unsigned parity = m_CheckNibble ^ NibbleParity(m_AccessUnitLength, 3) ^ NibbleParity(m_InputTiming, 4);
    for (unsigned i = 0; i < m_Context->m_Substreams; ++i) {
        const DirectoryEntry& entry = m_SubstreamDirectory[i];
        parity ^= entry.flags ^ NibbleParity(entry.endPointer, 3);
        if (entry.flags & 8)
            parity ^= NibbleParity(entry.extraWord, 4);
    }
    if (parity != 0xF)
        errors.push_back(
            Error(MLPE, 1, SEVERITY_ERROR, m_FrameStart, "minor sync header check:0x%x, expected 0xf", parity));

    // Without a major sync these members still hold their zero defaults, and comparing them would
    // give false findings.
    if (m_HasMajorSync) {
        if (m_FormatSync == FORMAT_SYNC_FBB)
            errors.push_back(Error(MLPE, 3, SEVERITY_ERROR, m_FrameStart, "format_sync:0x%x", m_FormatSync));
        if (m_VariableRate != 1)
            errors.push_back(
                Error(MLPE, 14, SEVERITY_ERROR, m_FrameStart, "variable_rate:0x%x", unsigned(m_VariableRate)));
        if (m_Signature != SIGNATURE)
            errors.push_back(Error(MLPE, 6, SEVERITY_ERROR, m_FrameStart, "expected:0x%04x found:0x%04x",
                                   unsigned(SIGNATURE), unsigned(m_Signature)));
        if (m_FormatInfo != m_DmlpBox->m_FormatInfo)
            errors.push_back(Error(MLPE, 2, SEVERITY_ERROR, m_FrameStart, "[dmlp].format_info:0x%08x stream:0x%08x",
                                   m_DmlpBox->m_FormatInfo, m_FormatInfo));
        if (m_PeakDataRate != m_DmlpBox->m_PeakDataRate)
            errors.push_back(Error(MLPE, 2, SEVERITY_ERROR, m_FrameStart, "[dmlp].peak_data_rate:0x%x stream:0x%x",
                                   unsigned(m_DmlpBox->m_PeakDataRate), unsigned(m_PeakDataRate)));
        // Narrower than the table: 192000 and the 44100 family are valid codes but are reported
        // here, as is the 0 of a reserved code.
        if (m_SamplingFrequency != 48000 && m_SamplingFrequency != 96000)
            errors.push_back(
                Error(MLPE, 5, SEVERITY_ERROR, m_FrameStart, "stream sampling rate:%d", int(m_SamplingFrequency)));
        // The 'mlpa' samplerate field holds the rate in hertz as a plain number.
        if (m_SamplingFrequency != m_SampleEntry->m_SampleRate)
            errors.push_back(Error(MLPE, 10, SEVERITY_ERROR, m_FrameStart, "[mlpa].samplingFrequncy:%u stream:%u",
                                   m_SampleEntry->m_SampleRate, m_SamplingFrequency));
    } else if (m_SampleIndex == 0) {
        // The index restarts with each movie fragment; later samples of the fragment may lack a
        // major sync.
        errors.push_back(Error(MLPE, 12, SEVERITY_ERROR, m_FrameStart, nullptr));
    }

    for (unsigned i = 0; i < m_Context->m_Substreams; ++i) {
        const RestartHeader& header = m_RestartHeaders[i];
        // An absent header has a sync word of 0, so `present` must be tested first.
        if (header.present && header.restart_sync_word != RESTART_SYNC_WORD &&
            header.restart_sync_word != RESTART_SYNC_WORD_B)
            errors.push_back(Error(MLPE, 13, SEVERITY_ERROR, m_FrameStart, "expecting 0x%x or 0x%x, found 0x%04x",
                                   unsigned(RESTART_SYNC_WORD), unsigned(RESTART_SYNC_WORD_B),
                                   unsigned(header.restart_sync_word)));
    }
}
