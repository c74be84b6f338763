/*
 * Reads three 32-bit values from a 'btrt' box and records them without judging them. The one
 * content-independent check is on the parent, which must be one of five video sample entry types.
 */
#include "sampledesc/Mpeg4BitRateBox.h"

#include "core/BitReader.h"

bool Mpeg4BitRateBox::Parse()
{
    if (!Box::Parse())
        return false;
    bool expected = false;
    // The flag is sticky: one match among the five types is enough. With no match the finding is
    // raised and the fields are still read.
    for (const char* parent : {"avc1", "avc3", "hev1", "hvc1", "encv"})
        expected = expected || IsBoxParentOfType(StringToBoxType(parent));
    if (!expected)
        AddError(Error(fourCC('b', 't', 'r', 't'), 1, SEVERITY_ERROR, ByteOffset(),
                       "[btrt] box expects [acv1], [avc3], [hev1], [hvc1], or [encv] as parent, found [%s]",
                       BoxTypeToString(ParentType()).c_str()));
    // Three fields of 4 bytes each; if they do not fit, none is read and the members stay 0.
    if (!FixedFieldsFit(12))
        return true;
    m_BufferSizeDB = m_BitReader->ReadLong();
    SetProp(Property("buffer_size_db", m_BufferSizeDB, "%llu"));
    m_MaxBitrate = m_BitReader->ReadLong();
    SetProp(Property("max_bitrate", m_MaxBitrate, "%llu"));
    m_AvgBitrate = m_BitReader->ReadLong();
    SetProp(Property("avg_bitrate", m_AvgBitrate, "%llu"));
    return true;
}
