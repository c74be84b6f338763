#pragma once

#include <cstdint>
#include <vector>

#include "boxes/Box.h"
#include "core/HeldBytes.h"

// 'elst': the edit list of a track. Read in pass 1 and entered in the
// registry; its segment durations can only be checked against the track's
// fragments once the whole file is parsed (ValidateSegmentDuration).
class EditListBox : public FullBox {
public:
    // One edit, in file order.
    struct entryInfo {
        uint32_t index = 0;  // position in the list, from 0
        int16_t media_rate_integer = 0;
        int16_t media_rate_fraction = 0;
        uint64_t segment_duration = 0;  // in the movie timescale
        int64_t media_time = 0;         // in the track's media timescale
    };

    EditListBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}
    bool Parse() override;
    uint64_t HeldBytes() const override { return FullBox::HeldBytes() + held::Elements(m_Entries); }
    bool VersionIsValid() const override { return m_Version == 0 || m_Version == 1; }

    // Media rate and segment duration of each edit of a sound or video track,
    // against the summed durations of the track's samples (those of the
    // sample table, then those of the fragments). Always true.
    bool ValidateSegmentDuration();
    // The segment duration, in the movie timescale, that the track's summed
    // sample durations call for (less the audio priming for a sound track).
    uint64_t ExpectedSegmentDuration(int64_t mediaTime);
    // The single edit's media_time when the track's fragments run past the
    // edit by less than `decodeTime`; 0 otherwise.
    int64_t TimelineAdjustment(uint64_t decodeTime) const;
    // The edits, for the maps.
    void ListTable(const Property& table, const EntrySink& entry) const override;

    uint32_t m_EntryCount = 0;
    std::vector<entryInfo> m_Entries;
    uint32_t m_TrackId = 0;         // from the track's 'tkhd' in pass 1; 0 when none
    uint32_t m_HandlerType = 0;     // set by ValidateSegmentDuration
    uint32_t m_MediaTimescale = 0;  // set by ValidateSegmentDuration
    // Duration of the samples the track's 'stts' describes, which come before
    // any fragment's; set by ValidateSegmentDuration.
    uint64_t m_SampleTableDuration = 0;

private:
    void ReadEntries();

    uint64_t m_EntryCountOffset = 0;  // where the findings about the list point
    uint64_t m_EntriesListed = 0;     // of m_Entries, those the box map lists
};
