/*
 * Reads the fixed 10-byte payload of a 'dmlp' box and records each field as a property. A wrong
 * parent or a nonzero reserved field is reported without stopping the parse. Parse() returns false
 * when the common box parse fails, and true otherwise.
 */
#include "sampledesc/MLPSpecificBox.h"

#include "core/BitReader.h"

namespace {

const uint32_t DMLP = fourCC('d', 'm', 'l', 'p');
const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');

// format_info, peak_data_rate with its reserved bit, and the reserved word.
const uint64_t PAYLOAD_BYTES = 10;

}  // namespace

bool MLPSpecificBox::Parse()
{
    if (!Box::Parse())
        return false;
    if (!IsBoxParentOfType(fourCC('m', 'l', 'p', 'a')) && !IsBoxParentOfType(fourCC('e', 'n', 'c', 'a')))
        AddError(Error(FILE_SOURCE, 10, SEVERITY_ERROR, ByteOffset(),
                       "[dmlp] box expects [mlpa] or [enca] as parent, found [%s]",
                       BoxTypeToString(ParentType()).c_str()));

    // The whole payload of 4 + 2 + 4 bytes is tested at once, so the reads below need no tests of
    // their own.
    if (!FixedFieldsFit(PAYLOAD_BYTES))
        return true;

    m_FormatInfo = m_BitReader->ReadLong();
    SetProp(Property("format_info", m_FormatInfo, "%llu"));
    // These 15 bits and the reserved bit after them make up 16, which brings the reader back to a
    // byte boundary for the next 32-bit read.
    m_PeakDataRate = m_BitReader->ReadPartialShort(15);
    SetProp(Property("peak_datarate", m_PeakDataRate, "%llu"));
    m_Reserved1 = m_BitReader->ReadPartialByte(1);
    SetProp(Property("reserved_1_bit", m_Reserved1, "%llu"));
    if (m_Reserved1 != 0)
        AddError(Error(DMLP, 1, SEVERITY_ERROR, m_BitReader->BytePosition(), "found %u", unsigned(m_Reserved1)));

    // Taken before the read, so that the finding points at the start of the reserved word.
    const uint64_t reservedOffset = m_BitReader->BytePosition();
    m_Reserved32 = m_BitReader->ReadLong();
    SetProp(Property("reserved_32_bit", m_Reserved32, "%llu"));
    if (m_Reserved32 != 0)
        AddError(Error(DMLP, 2, SEVERITY_ERROR, reservedOffset, "found %u", unsigned(m_Reserved32)));
    return true;
}
