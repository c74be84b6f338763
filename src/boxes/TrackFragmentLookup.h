#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Box;
struct MovieFragmentRecord;

// What the registry keeps of a movie fragment for the checks over the whole
// file, read from the fragment's tree: which track its first track fragment
// is of, and how the first sample of that is split into sub-samples, among
// others. The fragment header and sub-sample boxes are read here from their
// bytes, bounded by each box's declared size, whether or not a class of
// their own has read them.
class TrackFragmentLookup {
public:
    // The track_ID of a 'tfhd' box; false when the box is too short to hold it.
    static bool HeaderTrackId(const Box* tfhd, uint32_t& trackId);

    // The record of a 'moof' as the registry keeps it: the same look-ups as
    // the checks make on its tree. Only its first 'traf' counts.
    static MovieFragmentRecord RecordOf(const Box& moof);

    // A box read inside a 'moof' that runs to the end of the file (a size
    // of 0) looks for that fragment, and for those nested in it, before the
    // registry has their records. The record of the i-th movie fragment of
    // the registry's list: the registry's, or the one made from what has
    // been read of a tree still being read.
    static MovieFragmentRecord RecordSoFar(size_t i);
    // Appends in file order the index (in the registry's list) of every
    // movie fragment listed so far whose first track fragment's header
    // names this track, by those records.
    static void FragmentsListedSoFar(uint32_t trackId, std::vector<size_t>& out);

    // The subsample_count of the 'subs' entry of a sample (1-based): the
    // first entry at which the running sum of sample_delta reaches the
    // number. False when no entry does, or the table ends inside the box.
    static bool SubsampleCountOfSample(const Box* subs, uint32_t sample, uint16_t& subsampleCount);
};
