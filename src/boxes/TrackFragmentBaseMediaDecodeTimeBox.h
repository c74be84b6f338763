#pragma once

#include <cstdint>
#include <string>

#include "boxes/Box.h"
#include "core/Error.h"

// 'tfdt': the decode time of a track fragment's first sample, which must equal
// the summed durations of the track's earlier fragments.
class TrackFragmentBaseMediaDecodeTimeBox : public FullBox {
public:
    TrackFragmentBaseMediaDecodeTimeBox(BitReader* reader, const char* name, Box* parent)
        : FullBox(reader, name, parent)
    {
    }

    bool Parse() override;
    // Compares the decode time with the running sum of the track's fragments.
    bool ParsePass2() override;
    bool VersionIsValid() const override { return m_Version == 0 || m_Version == 1; }

    // Where a track starts in a file when its fragment of decode time
    // `found`, after fragments of `before` in all, is the first that says.
    static uint64_t StartOfTrack(uint64_t before, uint64_t found) { return found >= before ? found - before : 0; }
    // The finding of a fragment of track `trackId` whose decode time is not
    // the one expected; `place` comes before the detail where the file is
    // not the only thing it is about.
    static Error MisplacedFinding(const std::string& place, uint32_t trackId, uint64_t expected, uint64_t found,
                                  uint64_t offset);

    uint64_t m_BaseMediaDecodeTime = 0;

private:
    // False for a box too short for its field: there is nothing to compare.
    bool m_FieldRead = false;
};
