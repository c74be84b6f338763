#pragma once

#include <cstdint>
#include <cstdio>

#include "boxes/Box.h"

class OutputFile;

// Base of every sample entry (one child of 'stsd'): the six reserved bytes and
// the data reference index that all kinds of entry share. The entry registers
// itself as its track's sample entry, so that demultiplexing, the report and
// the stream checks find it by track ID.
class SampleEntryBox : public Box {
public:
    SampleEntryBox(BitReader* reader, const char* name, Box* parent);

    bool Parse() override;

    // Called with the demultiplexed track file of the entry's track, still
    // open, before the stream parsers read it; an entry whose samples need
    // reworking first overrides it. Nothing by default.
    virtual void StreamParsingPreprocess(OutputFile& trackFile);

    uint8_t m_Reserved[6] = {0, 0, 0, 0, 0, 0};
    uint16_t m_DataReferenceIndex = 0;

protected:
    // The coding an encrypted entry ('encv', 'enca') had before protection:
    // the data_format of its "sinf.frma", or 0 when there is none.
    uint32_t ProtectedFormat() const;

    // False when the entry is too short for the shared fields ('BOX ' 4 has
    // been raised and the reader stands at the entry's end): the kinds of
    // entry then read nothing more.
    bool m_SampleEntryFieldsRead = false;
};
