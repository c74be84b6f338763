#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Box;
struct MovieFragmentRecord;

// What the sample entries need to know of the track fragments: which 'moof'
// belongs to a track and how its first sample is split into sub-samples.
// The fragment header and sub-sample boxes are read here from their bytes,
// bounded by each box's declared size, since the entries look at them in
// pass 2 whether or not a class of their own has read them.
class TrackFragmentLookup {
public:
    // The track_ID of a 'tfhd' box; false when the box is too short to hold it.
    static bool HeaderTrackId(const Box* tfhd, uint32_t& trackId);

    // Appends, in file order, the index in the registry's list of every
    // 'moof' whose first "traf.tfhd" names the track. Only the first 'traf'
    // of a 'moof' counts.
    static void MovieFragmentsForTrackID(uint32_t trackId, std::vector<size_t>& out);

    // What the registry keeps of a 'moof' once its tree is let go, read from
    // the tree: the same look-ups as the checks make on it.
    static MovieFragmentRecord RecordOf(const Box& moof);

    // The subsample_count of the 'subs' entry of a sample (1-based): the
    // first entry at which the running sum of sample_delta reaches the
    // number. False when no entry does, or the table ends inside the box.
    static bool SubsampleCountOfSample(const Box* subs, uint32_t sample, uint16_t& subsampleCount);
};
