#include "sampledesc/ESDescriptor.h"

#include "core/BitReader.h"
#include "core/Utilities.h"

namespace {

const uint32_t ESDS_SOURCE = fourCC('e', 's', 'd', 's');

}  // namespace

ESDescriptor::ESDescriptor(BitReader* reader, BaseDescriptor* parent, Box* ownerBox, uint32_t channelCount,
                           const Box* holdingBox)
    : BaseDescriptor(reader, "ESDescrTag", parent, ownerBox, channelCount, holdingBox)
{
}

bool ESDescriptor::Parse()
{
    BaseDescriptor::Parse();
    CheckTag(0x03, "expected=0x%x[EsDescrTag]");
    const uint64_t payloadStart = m_BitReader->BytePosition();

    // Each field that has to be 0 for a CFF audio stream, with its finding.
    struct Field {
        unsigned m_Bits;
        const char* m_Name;
        const char* m_Property;
        unsigned m_Id;
    };
    static constexpr Field FIELDS[] = {
        {16, "ES_ID", "ES_ID", 1},
        {1, "streamDependenceFlag", "stream_depend_flag", 2},
        {1, "URL_Flag", "url_flag", 3},
        {1, "OCRstreamFlag", "ocr_stream_flag", 4},
        {5, "streamPriority", "stream_priority", 5},
    };
    uint64_t values[5];
    for (size_t i = 0; i < 5; ++i) {
        const Field& f = FIELDS[i];
        values[i] = m_Fields.Read(f.m_Bits, f.m_Name);
        SetProp(Property(f.m_Property, values[i], "%llu"));
        if (values[i] != 0)
            AddError(Error(ESDS_SOURCE, f.m_Id, SEVERITY_ERROR, ByteOffset(), nullptr));
    }
    m_ES_ID = uint16_t(values[0]);
    m_StreamDependenceFlag = uint8_t(values[1]);
    m_URL_Flag = uint8_t(values[2]);
    m_OCRstreamFlag = uint8_t(values[3]);
    m_StreamPriority = uint8_t(values[4]);

    // The optional fields that the flags announce are not read: with a flag
    // set, their bytes are read as nested descriptors.
    std::vector<int> tags;
    ParseInnerDescriptors(payloadStart, &tags);
    if (!DescriptorListIsValid(tags))
        AddError(Error(ESDS_SOURCE, 6, SEVERITY_ERROR, ByteOffset(), nullptr));

    // The fields and the nested descriptors do not end where the size says:
    // the reader goes on from that end, so the box reads on in step.
    const int64_t left = BytesLeftToEnd();
    if (left > 0)
        AddError(Error(ESDS_SOURCE, 9, SEVERITY_ERROR, m_BitReader->BytePosition(),
                       "%lld bytes before the end of [ESDescrTag] are skipped", static_cast<long long>(left)));
    else if (left < 0)
        AddError(Error(ESDS_SOURCE, 9, SEVERITY_ERROR, m_BitReader->BytePosition(),
                       "the content of [ESDescrTag] runs %lld bytes past its size; reading goes on at its end",
                       static_cast<long long>(-left)));
    if (left != 0)
        MoveToEnd();
    return true;
}

bool ESDescriptor::DescriptorListIsValid(const std::vector<int>& tags)
{
    // The order of the nested descriptors is not tested, only their numbers.
    int decoderConfigs = 0;
    int slConfigs = 0;
    int others = 0;
    for (int tag : tags) {
        if (tag == 0x04)
            ++decoderConfigs;
        else if (tag == 0x06)
            ++slConfigs;
        else
            ++others;
    }
    if (decoderConfigs != 1) {
        AddError(
            Error(ESDS_SOURCE, 7, SEVERITY_ERROR, ByteOffset(), "found %d decoderConfigDescriptors", decoderConfigs));
        return false;
    }
    if (slConfigs != 1) {
        AddError(Error(ESDS_SOURCE, 8, SEVERITY_ERROR, ByteOffset(), "found %d slConfigDescriptors", slConfigs));
        return false;
    }
    if (others != 0) {
        AddError(Error(ESDS_SOURCE, 6, SEVERITY_ERROR, ByteOffset(), "found %d unknown descriptors", others));
        return false;
    }
    return true;
}
