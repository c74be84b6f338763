#pragma once

#include <cstddef>
#include <cstdint>

#include "boxes/Box.h"

// 'stsd': the sample entries of a track, each a box of its own, which must
// suit the track's handler type.
class SampleDescriptionBox : public FullBox {
public:
    // A sample entry stays in memory with the movie's tree, with its fields
    // and children, a few kilobytes in all; a track has one, or a few where
    // its coding changes. An 'stsd' that holds more than this many is read
    // no further, with a finding: thousands of entries would take gigabytes.
    static constexpr size_t MAX_ENTRIES_IN_MEMORY = 1024;

    SampleDescriptionBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}
    bool Parse() override;
    bool ParsePass2() override;

    // Handler type of the track, from the 'hdlr' of the nearest 'mdia'
    // ancestor; 0 when there is none.
    uint32_t FindHdlrType() const;

    uint32_t m_EntryCount = 0;

private:
    void ValidateEntriesForHandler();
};
