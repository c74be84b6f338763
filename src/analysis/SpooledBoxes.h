#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/FileProperties.h"
#include "core/Parsable.h"
#include "core/SpoolFile.h"

class BitReader;
class Box;

// Where the container analysis keeps the top-level boxes whose trees have
// left memory: a fragment's tree goes once its first pass is over, comes back
// (read again from the input) for its second pass, and then goes for good,
// leaving its lines of the box maps and its findings here. The files hold,
// for each such box in file order:
// - m_Headers: where it lies, how to read it again and a checksum of its
//   bytes as first read (a fixed-size header);
// - m_States: what its first reading found beside its bytes (findings, marks);
// - m_TextMap, m_XmlMap: its part of box_map.txt and box_map.xml;
// - m_Findings: its items' findings in tree order, each with what the console
//   listing needs to know of the item.
// It also keeps the registry's records of the spooled movie fragments
// (m_Records, one fixed-size slot per fragment of the registry's list).
// A file that cannot be made, written or read back ends the run.
class BoxSpool : public MovieFragmentRecordStore {
public:
    // How to read a box again: the reader of its bytes, the number of
    // tracks the registry knew when they were first read and the brand it
    // held then (which a movie box's reading looks at).
    struct Source {
        BitReader* m_Reader = nullptr;
        size_t m_TrackCount = 0;
        uint32_t m_MajorBrand = 0;
        uint32_t m_MinorVersion = 0;
    };
    // What a box's first reading found of its bytes, which a reading again
    // must find too.
    struct FirstReading {
        uint64_t m_ByteOffset = 0;
        uint64_t m_Size = 0;
        uint32_t m_Type = 0;
        uint64_t m_Checksum = 0;
    };
    // A spooled box as m_Headers holds it.
    struct Header {
        FirstReading m_Reading;
        // Its index in the registry's list of movie fragments, for a 'moof'.
        uint64_t m_Fragment = NO_FRAGMENT;
        uint32_t m_Source = 0;
    };
    // A spooled movie fragment as m_Records holds it.
    struct FragmentSlot {
        MovieFragmentRecord m_Record;
        uint64_t m_Size = 0;
        uint64_t m_Checksum = 0;
    };
    static constexpr uint64_t NO_FRAGMENT = ~uint64_t(0);

    explicit BoxSpool(const std::string& directory);

    // The checksum of the bytes of a box of `type` and `size` at `offset`
    // that its reading stands on: keyed by the run's key
    // (BitReader::Checksum), so that a writer cannot change those bytes
    // between the readings and keep it.
    static uint64_t Checksum(const BitReader& reader, uint64_t offset, uint32_t type, uint64_t size);

    // PutRun writes the slots of a run of consecutive fragments in one
    // write; Slot reads a block of them at a time.
    void PutRun(size_t first, const std::vector<FragmentSlot>& slots);
    const FragmentSlot& Slot(size_t i);
    MovieFragmentRecord Get(size_t i) override { return Slot(i).m_Record; }

    void WriteHeader(const Header& header);
    static void ReadHeader(SpoolReader& reader, Header& header);

    // The source of the boxes read as `read` says; a new one only when it
    // says other than the last.
    uint32_t SourceFor(const Source& read);
    const Source& SourceAt(uint32_t index) const { return m_Sources[index]; }
    // The source of a spooled movie fragment, by its index in the registry's list.
    void NoteFragment(uint64_t fragment, uint32_t source);
    const Source* SourceOfFragment(uint64_t fragment) const;

    SpoolFile m_Headers;
    SpoolFile m_States;
    SpoolFile m_TextMap;
    SpoolFile m_XmlMap;
    SpoolFile m_Findings;
    SpoolFile m_Records;

private:
    std::vector<FragmentSlot> m_Block;
    size_t m_BlockFirst = 0;
    std::vector<Source> m_Sources;
    // (first fragment, source), in fragment order: sources change seldom.
    std::vector<std::pair<uint64_t, uint32_t>> m_FragmentSources;
};

// A run of consecutive top-level boxes of the analysis whose trees are in the
// spool: it stands in the analyzer's children where they stood. It answers
// for them in the box maps and in every walk over the findings, from what the
// spool kept of them.
class SpooledBoxes : public Parsable {
public:
    // A range of one of the spool's files.
    struct Range {
        uint64_t m_Begin = 0;
        uint64_t m_End = 0;
    };

    explicit SpooledBoxes(BoxSpool& spool);

    bool Parse() override { return true; }
    const char* XmlNodeName() const override { return "spooled"; }
    // Their elements of box_map.xml, which were made at this depth.
    void XmlNode(FILE* file, int depth) override;
    // Their items' findings, each through a stand-in of the item.
    void VisitPreOrder(const std::function<void(Parsable&)>& visit) override;
    // Their lines of box_map.txt; false when a write to `file` fails.
    bool WriteTextMap(FILE* file);

    // Takes the next box after its first pass: its header and its state.
    void Append(const BoxSpool::Header& header, const std::string& state);
    uint64_t Count() const { return m_Count; }
    const Range& Headers() const { return m_Headers; }
    const Range& States() const { return m_States; }
    // The last box: what the check of the file's end needs to know of it.
    uint32_t LastType() const { return m_LastType; }
    uint64_t LastByteOffset() const { return m_LastByteOffset; }

    // Their maps and findings were spooled, from these ranges on.
    bool Finished() const { return m_Finished; }
    void SetFinished(const Range& text, const Range& xml, const Range& findings);

    BoxSpool& Spool() { return m_Spool; }

private:
    BoxSpool& m_Spool;
    uint64_t m_Count = 0;
    Range m_Headers, m_States, m_TextMap, m_XmlMap, m_Findings;
    uint32_t m_LastType = 0;
    uint64_t m_LastByteOffset = 0;
    bool m_Finished = false;
};

// The top-level boxes of an analysis in file order, those in memory and those
// in the spool alike, for the checks of the file's layout.
class TopLevelWalk {
public:
    explicit TopLevelWalk(const std::vector<Parsable*>& children);

    bool AtEnd() const { return m_Child >= m_Children.size(); }
    uint32_t Type() const { return m_Type; }
    uint64_t ByteOffset() const { return m_ByteOffset; }
    // The box itself when it is in memory, else null.
    Box* Tree() const { return m_Tree; }
    void Next();

private:
    // Takes what stands at m_Child (and m_InSpan of it); moves past children
    // that are no box.
    void Settle();

    const std::vector<Parsable*>& m_Children;
    size_t m_Child = 0;
    uint64_t m_InSpan = 0;
    std::unique_ptr<SpoolReader> m_Reader;
    uint32_t m_Type = 0;
    uint64_t m_ByteOffset = 0;
    Box* m_Tree = nullptr;
};

// Writes `box` and its subtree the way the spool keeps findings: the number
// of items, then per item in pre-order whether it is a box, its type, and
// its findings; a run of items that have all that the same (the entries of
// a sample group description, thousands in a box) as its length and what
// they have once. The boxes of a run of spooled boxes share `details`,
// from its first box on, as their reader does.
void WriteSpooledFindings(Parsable& box, std::string& out, Error::SpooledDetails& details);

// What the first reading of `items` (a tree in pre-order) found beside
// their bytes (WriteRetainedState), as m_States keeps it: their number,
// then each run of items whose states are the same as its length and the
// state once. Read back into the items of a reading again of the same
// bytes; false when they do not fit those items.
void WriteRetainedStates(const std::vector<Parsable*>& items, std::string& out);
bool ReadRetainedStates(const std::vector<Parsable*>& items, const std::string& text);
