/*
 * Splits the entry's single byte into a flag and a 7-bit count and lists both.
 */
#include "sampledesc/VisualRandomAccesssEntry.h"

#include "core/BitReader.h"

bool VisualRandomAccesssEntry::Parse()
{
    const uint8_t byte = m_BitReader->ReadByte();
    // 0x85 gives a flag of 1 and a count of 5.
    m_NumLeadingSamplesKnown = byte >> 7;
    m_NumLeadingSamples = byte & 0x7F;
    SetProp(Property("num_leading_samples_known", m_NumLeadingSamplesKnown ? "yes" : "no"));
    SetProp(Property("num_leading_samples", m_NumLeadingSamples, "%llu"));
    return true;
}
