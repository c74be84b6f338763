#include "sampledesc/SampleGroupDescriptionEntry.h"

#include "core/BitReader.h"
#include "sampledesc/SampleGroupDescriptionBox.h"

SampleGroupDescriptionEntry::SampleGroupDescriptionEntry(BitReader* reader, const char* name,
                                                         SampleGroupDescriptionBox* parent)
    : Parsable(reader, name, parent), m_StartBitPosition(reader->BitPosition()), m_EntryName(name)
{
}

const SampleGroupDescriptionBox* SampleGroupDescriptionEntry::DescriptionBox() const
{
    return dynamic_cast<const SampleGroupDescriptionBox*>(m_Parent);
}
