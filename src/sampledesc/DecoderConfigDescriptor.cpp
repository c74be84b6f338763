/*
 * Reads the decoder configuration: 13 bytes of fixed fields, then the nested descriptors, which
 * must include exactly one decoder specific info. The object type is also handed to the owning
 * 'esds' box. Unexpected values raise findings and the read goes on, so the nested descriptors are
 * reached even after a bad field. The last step checks where the content ends and moves the reader
 * to the descriptor's end.
 */
#include "sampledesc/DecoderConfigDescriptor.h"

#include <vector>

#include "core/BitReader.h"
#include "core/Utilities.h"
#include "sampledesc/ESDBox.h"

namespace {

const uint32_t DCDS_SOURCE = fourCC('d', 'c', 'd', 's');

}  // namespace

DecoderConfigDescriptor::DecoderConfigDescriptor(BitReader* reader, BaseDescriptor* parent, Box* ownerBox,
                                                 uint32_t channelCount, const Box* holdingBox)
    : BaseDescriptor(reader, "DecoderConfigDescrTag", parent, ownerBox, channelCount, holdingBox)
{
}

bool DecoderConfigDescriptor::Parse()
{
    BaseDescriptor::Parse();
    CheckTag(0x04, "expected=0x%x[DecoderConfigDescrTag]");
    // Taken after the tag and size are read and before the first field, because the finding
    // offsets and the nested parse both count from here.
    const uint64_t payloadStart = m_BitReader->BytePosition();

    // Findings about a field carry the field's byte, wherever the size field
    // before it ends.
    m_ObjectTypeIndication = uint8_t(m_Fields.Read(8, "objectTypeIndication"));
    SetProp(Property("object_type_indication", m_ObjectTypeIndication, "%llu"));
    if (m_ObjectTypeIndication != 0x40)
        AddError(Error(DCDS_SOURCE, 1, SEVERITY_ERROR, payloadStart, nullptr));
    // The stream checks choose the parser by it.
    ESDBox* esds = dynamic_cast<ESDBox*>(m_OwnerBox);
    // The cast gives null when there is no owner or it is another kind of box. A truncated read is
    // not passed on, so the box keeps the value it had.
    if (esds && !m_Fields.Truncated())
        esds->m_ObjectTypeIndication = m_ObjectTypeIndication;

    m_StreamType = uint8_t(m_Fields.Read(6, "streamType"));
    SetProp(Property("stream_type", m_StreamType, "%llu"));
    // Stream type, upstream and reserved share the second payload byte (6 + 1 + 1 bits), hence the
    // same offset for their findings.
    if (m_StreamType != 5)
        AddError(Error(DCDS_SOURCE, 2, SEVERITY_ERROR, payloadStart + 1, nullptr));
    m_UpStream = uint8_t(m_Fields.Read(1, "upStream"));
    SetProp(Property("upstream", m_UpStream, "%llu"));
    if (m_UpStream != 0)
        AddError(Error(DCDS_SOURCE, 3, SEVERITY_ERROR, payloadStart + 1, nullptr));
    m_Reserved = uint8_t(m_Fields.Read(1, "reserved"));
    SetProp(Property("reserved", m_Reserved, "%llu"));
    if (m_Reserved != 1)
        AddError(Error(DCDS_SOURCE, 4, SEVERITY_ERROR, payloadStart + 1, nullptr));

    m_BufferSizeDB = uint32_t(m_Fields.Read(24, "bufferSizeDB"));
    SetProp(Property("buffer_size_db", m_BufferSizeDB, "%llu"));
    m_MaxBitrate = uint32_t(m_Fields.Read(32, "maxBitrate"));
    SetProp(Property("max_bitrate", m_MaxBitrate, "%llu"));
    m_AvgBitrate = uint32_t(m_Fields.Read(32, "avgBitrate"));
    SetProp(Property("avg_bitrate", m_AvgBitrate, "%llu"));

    std::vector<int> tags;
    ParseInnerDescriptors(payloadStart, &tags);
    int specificInfos = 0;
    int others = 0;
    // Tags without a class are in the list too and count as others. Tags 5 and 6 give one of each
    // and raise finding 7; an empty list raises finding 6 with 0. Finding 7 is raised only when
    // the specific info count is right.
    for (int tag : tags)
        (tag == 0x05 ? specificInfos : others)++;
    if (specificInfos != 1)
        AddError(Error(DCDS_SOURCE, 6, SEVERITY_ERROR, ByteOffset(), "found %d decoderSpecificInfoDescriptors",
                       specificInfos));
    else if (others != 0)
        AddError(Error(DCDS_SOURCE, 7, SEVERITY_ERROR, ByteOffset(), "found %d unknown descriptors", others));

    CheckContentEnd(DCDS_SOURCE, 5);
    return true;
}
