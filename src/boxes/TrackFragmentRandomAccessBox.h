#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "boxes/Box.h"
#include "core/HeldBytes.h"

// 'tfra': the random access entries of one track, each naming a sample by
// the file offset of its 'moof' and its traf, trun and sample numbers. Every
// fragment of the track must be pointed at, and by an entry for its first
// sample. Checked when the box is read: every 'moof' before it is known then.
// Only the first 'tfra' of a track is checked against its fragments.
class TrackFragmentRandomAccessBox : public FullBox {
public:
    TrackFragmentRandomAccessBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;
    uint64_t HeldBytes() const override { return FullBox::HeldBytes() + held::Elements(m_MovieFragments); }
    bool VersionIsValid() const override { return m_Version == 0 || m_Version == 1; }
    // The time of each fragment's first entry for its sample 1, worked out
    // again from the entries' bytes and the registry, for the maps.
    void ListTable(const Property& table, const EntrySink& entry) const override;

    uint32_t m_TrackId = 0;
    uint32_t m_Reserved = 0;  // 26 bits
    uint8_t m_LengthSizeOfTrafNum = 0;
    uint8_t m_LengthSizeOfTrunNum = 0;
    uint8_t m_LengthSizeOfSampleNum = 0;
    uint32_t m_NumberOfEntries = 0;
    // The track's fragments in file order, as indexes in the registry's
    // list; empty for a later 'tfra' of the track.
    std::vector<size_t> m_MovieFragments;
    // Entries whose fragment was found, and those of them with sample_number
    // 1. The entries themselves are not kept: millions of them may name one
    // fragment, and the checks need of each fragment only whether an entry
    // names it and the time of its first entry for sample 1.
    uint32_t m_EntriesFound = 0;
    uint32_t m_SyncEntriesFound = 0;
    bool m_AllEntriesFound = true;

private:
    static constexpr size_t NO_FRAGMENT = ~size_t(0);

    // What the coverage check reads of each of the track's fragments, made
    // for the check and again for the maps, and let go after each.
    struct Fragment {
        uint64_t m_ByteOffset = 0;
        uint64_t m_FirstSyncTime = 0;  // of the first entry for its sample 1
        uint32_t m_SequenceNumber = 0;
        bool m_HasSequenceNumber = false;
        bool m_Covered = false;  // an entry names it
        bool m_HasSync = false;  // an entry names its sample 1
    };
    struct Fragments {
        std::vector<Fragment> m_List;  // as m_MovieFragments
        // (byte offset, index in m_List), ordered by offset, then index.
        std::vector<std::pair<uint64_t, size_t>> m_ByOffset;

        // Index in m_List of the first fragment that starts at this offset,
        // or NO_FRAGMENT. A binary search, so that an index of thousands of
        // entries over thousands of fragments costs n log n, not n squared.
        size_t At(uint64_t byteOffset) const;
        // Marks the fragment an entry names, as the first such entry for
        // its sample 1 when it is; false when no fragment starts there.
        bool Name(uint64_t moofOffset, uint32_t sampleNumber, uint64_t time);
    };
    // One entry as the box holds it.
    struct Entry {
        uint64_t m_Time = 0;
        uint64_t m_MoofOffset = 0;
        uint32_t m_TrafNumber = 0;
        uint32_t m_TrunNumber = 0;
        uint32_t m_SampleNumber = 0;
    };
    template <class Bytes>
    Entry ReadEntry(Bytes& bytes) const;

    // The fragments of m_MovieFragments as the registry knows them.
    void ListMovieFragments(Fragments& fragments) const;
    // Reads the entries and checks their fields; with `fragments`, looks
    // for the fragment of each among the track's.
    void ReadEntries(uint64_t countOffset, Fragments* fragments);
    void ValidateMoofs(const Fragments& fragments);

    // Where the entries start.
    uint64_t m_EntriesOffset = 0;
    // The times of fragments the box map lists at most.
    uint64_t m_TimesListed = 0;
};
