// The AAC access unit: the framing check, the walk over the syntactic
// elements of one raw_data_block() in the order of the channel
// configuration, and the checks that close each sample (the track's context
// with its buffer model, dynamic range and ancillary data, the sample size).
// The channel streams, the fill payloads, SBR and parametric stereo are read
// in the AACAudioParser*.cpp files beside this one.

#include "audio/AACAudioParser.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "audio/AACParserContext.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "sampledesc/AudioSampleEntryBox.h"
#include "sampledesc/AudioSpecificInfo.h"
#include "sampledesc/ESDBox.h"

namespace {

const uint32_t AACE_SOURCE = fourCC('A', 'A', 'C', 'E');

// id_syn_ele values.
constexpr uint8_t ID_SCE = 0;
constexpr uint8_t ID_CPE = 1;
constexpr uint8_t ID_LFE = 3;
constexpr uint8_t ID_DSE = 4;
constexpr uint8_t ID_PCE = 5;
constexpr uint8_t ID_FIL = 6;
constexpr uint8_t ID_END = 7;

constexpr const char* idSynEleStrings[8] = {"<SCE>", "<CPE>", "<CCE>", "<LFE>", "<DSE>", "<PCE>", "<FIL>", "<TERM>"};

// The elements each channel configuration expects, in order, and the order
// as findings show it. Configurations without a list accept no element.
struct ExpectedOrder {
    uint8_t m_Count;
    uint8_t m_Elements[6];
    const char* m_Text;
};
// clang-format off
constexpr ExpectedOrder synElementsPerChannelConfig[16] = {
    {0, {}, ""},                                                                                      // 0
    {2, {ID_SCE, ID_END}, "<SCE><FIL><TERM>"},                                                        // 1
    {2, {ID_CPE, ID_END}, "<CPE><FIL><TERM>"},                                                        // 2
    {0, {}, ""},                                                                                      // 3
    {0, {}, ""},                                                                                      // 4
    {4, {ID_SCE, ID_CPE, ID_CPE, ID_END}, "<SCE><CPE><CPE><TERM>"},                                   // 5
    {5, {ID_SCE, ID_CPE, ID_CPE, ID_LFE, ID_END}, "<SCE><CPE><CPE><LFE><FIL><TERM>"},                 // 6
    {6, {ID_SCE, ID_CPE, ID_CPE, ID_CPE, ID_LFE, ID_END}, "<SCE><CPE><CPE><CPE><LFE><TERM>"},         // 7
    {0, {}, ""},                                                                                      // 8
    {0, {}, ""},                                                                                      // 9
    {0, {}, ""},                                                                                      // 10
    {6, {ID_SCE, ID_CPE, ID_CPE, ID_SCE, ID_LFE, ID_END}, "<SCE><CPE><CPE><SCE><LFE><TERM>"},         // 11
    {6, {ID_SCE, ID_CPE, ID_CPE, ID_CPE, ID_LFE, ID_END}, "<SCE><CPE><CPE><CPE><LFE><TERM>"},         // 12
    {0, {}, ""},                                                                                      // 13
    {6, {ID_SCE, ID_CPE, ID_CPE, ID_LFE, ID_CPE, ID_END}, "<SCE><CPE><CPE><LFE><CPE><TERM>"},         // 14
    {0, {}, ""},                                                                                      // 15
};

// Number of LFE channels of each channel configuration.
constexpr uint8_t channelConfigToLFECount[16] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 2, 1, 0};

// Scalefactor band starts: long windows at 48 kHz (also 44.1 kHz) and 24 kHz
// (also 22.05 kHz), short windows likewise.
constexpr uint16_t SWB_OFFSET_LONG_48[] = {
    0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 48, 56, 64, 72, 80, 88, 96, 108, 120, 132, 144, 160, 176,
    196, 216, 240, 264, 292, 320, 352, 384, 416, 448, 480, 512, 544, 576, 608, 640, 672, 704, 736, 768,
    800, 832, 864, 896, 928,
};
constexpr uint16_t SWB_OFFSET_LONG_24[] = {
    0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 52, 60, 68, 76, 84, 92, 100, 108, 116, 124, 136, 148,
    160, 172, 188, 204, 220, 240, 260, 284, 308, 336, 364, 396, 432, 468, 508, 552, 600, 652, 704, 768,
    832, 896, 960,
};
constexpr uint16_t SWB_OFFSET_SHORT_48[] = {0, 4, 8, 12, 16, 20, 28, 36, 44, 56, 68, 80, 96, 112};
constexpr uint16_t SWB_OFFSET_SHORT_24[] = {0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 64, 76, 92, 108};
// clang-format on

template <size_t N> uint16_t BandStart(const uint16_t (&table)[N], uint32_t band, uint16_t end)
{
    return band < N ? table[band] : end;
}

}  // namespace

AACAudioParser::AACAudioParser(BitReader* reader) : m_BitReader(reader)
{
    // The header values a stream starts from until its first sbr_header().
    m_SbrHeader = {0, 0, 0, 2, 1, 2, 1};
}

uint16_t AACAudioParser::GetLongWindowSwbOffset(uint32_t index, uint32_t band)
{
    return index == 6 ? BandStart(SWB_OFFSET_LONG_24, band, 1024) : BandStart(SWB_OFFSET_LONG_48, band, 1024);
}

uint16_t AACAudioParser::GetShortWindowSwbOffset(uint32_t index, uint32_t band)
{
    return index == 6 ? BandStart(SWB_OFFSET_SHORT_24, band, 128) : BandStart(SWB_OFFSET_SHORT_48, band, 128);
}

void AACAudioParser::AddFinding(unsigned id, uint64_t offset, const char* format, ...)
{
    char detail[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(detail, sizeof detail, format, args);
    va_end(args);
    m_Errors->push_back(Error(AACE_SOURCE, id, SEVERITY_ERROR, offset, "%s", detail));
}

uint64_t AACAudioParser::OffsetBefore(uint64_t back) const
{
    const uint64_t at = m_Reader.FilePosition();
    return at >= back ? at - back : 0;
}

bool AACAudioParser::ParseAACAudioData(uint32_t sampleSize, ESDBox* esds, uint32_t trackId, std::list<Error>* errors)
{
    if (!errors || !m_BitReader)
        return false;
    if (!esds) {
        errors->push_back(Error(AACE_SOURCE, 13, SEVERITY_ERROR, NO_OFFSET, "Missing ESDBox [esds]"));
        return false;
    }
    m_SampleSize = sampleSize;
    m_Errors = errors;
    m_EsdBox = esds;
    m_TrackId = trackId;
    m_SwbTableIndex = esds->m_HasSbr ? 6 : 3;

    // The sample is read in place; one that the track file does not hold
    // whole is not read at all.
    const uint64_t start = m_BitReader->BytePosition();
    const uint8_t* bytes = m_BitReader->GetBuffer(start, sampleSize);
    if (!bytes) {
        AddFinding(3, start,
                   "sample size:0x%x, sample start offset:0x%llx: the sample runs past the end of the track file "
                   "(0x%llx bytes);  Parsing of elementary stream for track %u aborted.",
                   sampleSize, static_cast<unsigned long long>(start),
                   static_cast<unsigned long long>(m_BitReader->BufferSize()), trackId);
        return false;
    }
    m_Reader = BoundedBitReader(bytes, sampleSize, start);
    m_SampleEnd = start + sampleSize;

    if (!IsRawDataBlock())
        return false;
    const AudioSampleEntryBox* entry = dynamic_cast<const AudioSampleEntryBox*>(esds->Parent());
    if (!entry) {
        AddFinding(13, NO_OFFSET, "Missing AudioSampleEntryBox [mp4a] or [enca]");
        return false;
    }
    m_ChannelCount = entry->m_ChannelCount;
    m_SampleRate = entry->m_SampleRate;
    m_ChannelConfiguration = esds->m_ChannelConfiguration;
    SetExpectedElements();

    // The band tables cover 48 and 44.1 kHz (24 and 22.05 kHz under SBR);
    // at any other rate every element would be misread, so the track gets
    // one finding and its samples only enter the buffer model.
    if (UnsupportedSampleRate()) {
        if (!FileProperties::GlobalFileProperties().m_ParserContexts.count(trackId))
            AddFinding(23, start, "samplingFrequencyIndex=%u%s; the samples of track %u are not parsed.",
                       unsigned(esds->m_SamplingFrequencyIndex),
                       esds->m_HasSbr ? " with SBR (6 or 7 expected)" : " (3 or 4 expected)", trackId);
        UpdateContext();
        m_BitReader->SetBitPosition(m_SampleEnd * 8);
        return true;
    }

    m_Tables = &AACHuffmanTables::HuffCBTables();
    while (m_LastElement != ID_END && !Abandoned() && m_Reader.BytePosition() < m_Reader.Size()) {
        const uint8_t id = uint8_t(m_Reader.Read(3));
        if (m_ParsedElementCount < SHOWN_ELEMENTS)
            m_ParsedElements[m_ParsedElementCount] = id;
        ++m_ParsedElementCount;
        m_LastElement = id;

        if (m_NextExpected < m_ExpectedElementCount && id == m_ExpectedElements[m_NextExpected]) {
            ++m_NextExpected;
        } else if (!((id == ID_DSE || id == ID_PCE || id == ID_FIL) && m_NextExpected != 0)) {
            m_Abort = true;
            AddFinding(4, m_Reader.FilePosition(),
                       "syntactical elements found: %s; expected: %s when channel configuration = %u.  Parsing of "
                       "elementary stream for track %u aborted.",
                       ComposeParsedElementString().c_str(), ComposeExpectedElementString().c_str(),
                       m_ChannelConfiguration, m_TrackId);
            break;
        }

        switch (id) {
        case ID_SCE:
            m_ElementKind = 0;
            m_Reader.Skip(4);  // element_instance_tag
            IndividualChannelStream(0, 0);
            break;
        case ID_CPE:
            m_ElementKind = 1;
            ParseCPE();
            break;
        case ID_LFE:
            m_Reader.Skip(4);
            IndividualChannelStream(0, 0);
            break;
        case ID_DSE:
            ParseDSE();
            break;
        case ID_PCE:
            ParsePCE();
            break;
        case ID_FIL:
            ParseFIL();
            break;
        default:  // END ends the walk; CCE is never expected
            break;
        }
    }
    m_Reader.AlignByte();
    // A sample that ended inside an element has nothing more to tell; the
    // size check below reports where the element would have ended.
    if (m_Reader.Overrun())
        m_Abort = true;

    if (m_LastElement != ID_END && !m_Abort) {
        AddFinding(4, m_Reader.FilePosition(),
                   "syntactical elements found: %s; expected: %s when channel config = %u.  Parsing of elementary "
                   "stream for track %u aborted.",
                   ComposeParsedElementString().c_str(), ComposeExpectedElementString().c_str(),
                   m_ChannelConfiguration, m_TrackId);
        m_Abort = true;
    }
    UpdateContext();
    if (!m_Abort)
        ValidateStreamParams();
    ValidateSampleSize();
    return true;
}

bool AACAudioParser::IsRawDataBlock()
{
    // Peeks: a sample shorter than the headers is no header, and the walk
    // reports what it is.
    if (m_Reader.Peek(12) == 0xFFF) {
        AddFinding(1, m_Reader.Base() >= 1 ? m_Reader.Base() - 1 : 0, "ADTS syncword:0xFFF found");
        return false;
    }
    if (m_Reader.Peek(32) == fourCC('A', 'D', 'I', 'F')) {
        AddFinding(2, m_Reader.Base() + 3, "adif header id:'ADIF' found");
        return false;
    }
    return true;
}

void AACAudioParser::SetExpectedElements()
{
    const ExpectedOrder& order = synElementsPerChannelConfig[m_ChannelConfiguration & 15];
    m_ExpectedElements = order.m_Elements;
    m_ExpectedElementCount = m_ChannelConfiguration < 16 ? order.m_Count : 0;
}

std::string AACAudioParser::ComposeExpectedElementString() const
{
    return m_ChannelConfiguration < 16 ? synElementsPerChannelConfig[m_ChannelConfiguration].m_Text : "";
}

std::string AACAudioParser::ComposeParsedElementString() const
{
    std::string text;
    for (uint32_t i = 0; i < m_ParsedElementCount && i < SHOWN_ELEMENTS; ++i)
        text += idSynEleStrings[m_ParsedElements[i]];
    return text;
}

bool AACAudioParser::UnsupportedSampleRate() const
{
    const uint8_t index = m_EsdBox->m_SamplingFrequencyIndex;
    if (index == ESDBox::NO_SAMPLING_FREQUENCY_INDEX)
        return false;
    return m_EsdBox->m_HasSbr ? index != 6 && index != 7 : index != 3 && index != 4;
}

void AACAudioParser::ParseCPE()
{
    m_Reader.Skip(4);  // element_instance_tag
    const uint8_t commonWindow = uint8_t(m_Reader.Read(1));
    if (commonWindow) {
        ICSInfo(commonWindow);
        if (!Abandoned()) {
            const unsigned msMaskPresent = unsigned(m_Reader.Read(2));
            if (msMaskPresent == 1)
                m_Reader.Skip(uint64_t(m_NumWindowGroups) * m_MaxSfb);  // ms_used
        }
    }
    if (!Abandoned())
        IndividualChannelStream(commonWindow, 0);
    if (!Abandoned())
        IndividualChannelStream(commonWindow, 0);
}

void AACAudioParser::ParseDSE()
{
    m_Reader.Skip(4);  // element_instance_tag
    const bool byteAlign = m_Reader.ReadFlag();
    uint64_t count = m_Reader.Read(8);
    if (count == 255)
        count += m_Reader.Read(8);
    if (byteAlign)
        m_Reader.AlignByte();
    m_Reader.SkipBytes(count);
}

void AACAudioParser::ParsePCE()
{
    m_Reader.Skip(10);  // element_instance_tag, object_type, sampling_frequency_index
    const unsigned front = unsigned(m_Reader.Read(4));
    const unsigned side = unsigned(m_Reader.Read(4));
    const unsigned back = unsigned(m_Reader.Read(4));
    const unsigned lfe = unsigned(m_Reader.Read(2));
    const unsigned assocData = unsigned(m_Reader.Read(3));
    const unsigned validCc = unsigned(m_Reader.Read(4));
    if (m_Reader.ReadFlag())
        m_Reader.Skip(4);  // mono_mixdown_element_number
    if (m_Reader.ReadFlag())
        m_Reader.Skip(4);  // stereo_mixdown_element_number
    if (m_Reader.ReadFlag())
        m_Reader.Skip(3);  // matrix_mixdown_idx, pseudo_surround_enable
    m_Reader.Skip(5 * (front + side + back) + 4 * (lfe + assocData) + 5 * validCc);
    m_Reader.AlignByte();
    m_Reader.SkipBytes(m_Reader.Read(8));  // comment_field_bytes
}

void AACAudioParser::ParseFIL()
{
    int cnt = int(m_Reader.Read(4));
    if (cnt == 15)
        cnt += int(m_Reader.Read(8)) - 1;
    while (cnt > 0 && !Abandoned())
        cnt -= ExtensionPayload(cnt);
}

// The context of the track, once an earlier sample made it.
const AACParserContext* AACAudioParser::TrackContext() const
{
    const auto& contexts = FileProperties::GlobalFileProperties().m_ParserContexts;
    const auto found = contexts.find(m_TrackId);
    return found != contexts.end() ? dynamic_cast<const AACParserContext*>(found->second) : nullptr;
}

void AACAudioParser::ConfiguredChannels(uint32_t& channels, uint32_t& lfe) const
{
    // The stream's own configuration sizes the buffer model: muxers write a
    // channelcount of 2 into the entry of every layout.
    if (m_EsdBox->m_ProgramChannels != 0) {
        channels = m_EsdBox->m_ProgramChannels;
        lfe = m_EsdBox->m_ProgramLfeChannels;
        return;
    }
    const uint32_t configured =
        m_ChannelConfiguration >= 1 && m_ChannelConfiguration < 16
            ? AudioSpecificInfo::channelConfigToCountMap[m_ChannelConfiguration]
            : 0;
    // A configuration that was not read, or that lays out no channels of its
    // own, leaves the entry's count.
    channels = configured != 0 ? configured : m_ChannelCount;
    lfe = channelConfigToLFECount[m_ChannelConfiguration & 15];
}

void AACAudioParser::UpdateContext()
{
    std::map<uint32_t, ParserContext*>& contexts = FileProperties::GlobalFileProperties().m_ParserContexts;
    ParserContext*& stored = contexts[m_TrackId];
    AACParserContext* context = nullptr;
    if (!stored) {
        uint32_t channels = 0;
        uint32_t lfe = 0;
        ConfiguredChannels(channels, lfe);
        context = new AACParserContext(m_TrackId, m_SampleRate >> 16, channels, lfe);
        stored = context;
    } else {
        context = dynamic_cast<AACParserContext*>(stored);
        if (!context)
            return;
    }
    context->AccessUnit(m_SampleSize);

    if (m_SbrHeaderRead)
        context->m_SbrHeaders = m_SbrHeaders;
    if (m_PsHeaderRead)
        context->m_PsHeaders = m_PsHeaders;
}

bool AACAudioParser::ValidateStreamParams()
{
    bool raised = false;
    if (m_ChannelCount > 2 && !m_HasDynamicRangeInfo) {
        AddFinding(21, m_Reader.FilePosition(), "Expected dynamic_range_info when channel config=%u",
                   m_ChannelConfiguration);
        raised = true;
    }
    if (m_ChannelConfiguration >= 7 && !m_HasAncillaryData) {
        AddFinding(22, m_Reader.FilePosition(), "channel config=%u", m_ChannelConfiguration);
        raised = true;
    }
    return raised;
}

bool AACAudioParser::ValidateSampleSize()
{
    // Where the walk ended, byte-aligned; past the sample's end when its last
    // element wanted more bytes than the sample holds.
    const uint64_t finished = m_Reader.Base() + (BitsRead() + 7) / 8;
    const bool matches = finished == m_SampleEnd;
    if (!matches) {
        const uint64_t difference = finished > m_SampleEnd ? finished - m_SampleEnd : m_SampleEnd - finished;
        AddFinding(3, finished,
                   "sample size:0x%x, sample start offset:0x%llx, finished parsing:0x%llx, difference=0x%x;  "
                   "Parsing of elementary stream for track %u aborted.",
                   m_SampleSize, static_cast<unsigned long long>(m_SampleEnd - m_SampleSize),
                   static_cast<unsigned long long>(finished), unsigned(difference), m_TrackId);
    }
    m_BitReader->SetBitPosition(m_SampleEnd * 8);
    return !matches;
}
