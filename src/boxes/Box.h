#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/BoundedBitReader.h"
#include "core/Parsable.h"
#include "core/Utilities.h"

// Base of every ISO base media box. The factory reads a box header and creates
// the class registered for its type; Parse reads the box and, for containers,
// its children; ParsePass2 runs the checks that need the finished tree.
class Box : public Parsable {
public:
    Box(BitReader* reader, const char* name, Box* parent);
    ~Box() override;

    // How many boxes are in memory: what a long file keeps of its tree.
    static size_t LiveCount();
    // What the boxes in memory hold, as counted: each box counts what it
    // holds (HeldBytes) once its parse is over, and again when its
    // properties go to a spool or come back.
    static uint64_t BytesInMemory();
    // How many children the look-ups by type have stepped over, in all:
    // what a box crowded with children costs when each asks for a sibling.
    static uint64_t ChildrenExamined();

    // Creates (not parses) the box whose header is at the reader's position,
    // leaving the reader there; null when no header fits, or when a top-level
    // box has a 64-bit size of 0. Inside another box a box of size 0 is
    // returned with Size() 0 and not registered: the caller drops it.
    static std::unique_ptr<Box> Create(BitReader* reader, Box* parent);
    // Forgets the last box the factory created; each analysis starts afresh.
    static void ResetLastParsedBox();
    // A box whose parse failed leaves the tree, but the registry may already
    // hold pointers into it (tracks, fragments, headers): it is kept alive
    // until the analysis that read it has finished with the registry.
    static void Discard(std::unique_ptr<Box> box);
    static void ReleaseDiscardedBoxes();

    bool Parse() override;
    const char* XmlNodeName() const override { return "box"; }
    // With what the items below it that are no boxes hold (the entries of
    // a sample group description), which count with it.
    uint64_t HeldBytes() const override;
    // Counts what the box holds now in BytesInMemory, in place of what it
    // was counted to hold before.
    void CountHeldBytes();
    void DropMapFields() override;
    bool ReadMapFields(SpoolText& in) override;

    virtual uint64_t BitOffset() const { return m_StartBitPosition; }
    virtual uint64_t ByteOffset() const { return m_StartBitPosition / 8; }
    // Creates, parses and appends the children up to the end of this box.
    virtual bool ParseInnerBoxes();
    // The same, up to `limit` children: where the box holds more, the reader
    // is left at the start of the first one not read.
    bool ParseInnerBoxes(size_t limit);
    // Source of the box's own findings: its type, unless a class says otherwise.
    virtual uint32_t BoxErrorSource() const { return m_Type; }

    // 16 when the 32-bit size field is 1 (a 64-bit size follows the type), else 8.
    uint16_t HeaderSize();

    uint32_t Type() const { return m_Type; }
    bool IsBoxOfType(uint32_t type) const { return m_Type == type; }
    uint64_t Size() const { return m_Size; }
    bool IsUnknownType() const { return m_IsUnknownType; }
    bool HasLargeSize() const { return m_HasLargeSize; }
    // Byte offset just past the declared end of the box (saturating).
    uint64_t EndByteOffset() const;
    // Where the box's bytes really end: its declared end, its parent's
    // effective end or the end of the data, whichever comes first. Fields and
    // children are read only up to here, so a box that claims more than its
    // parent holds never makes the bytes after its parent be read twice.
    uint64_t EffectiveEndByteOffset() const { return m_EffectiveEnd; }
    // Bytes from the reader's position to the effective end of the box; 0 once
    // the reader is past it.
    uint64_t BytesLeftInBox() const;
    // The box's bytes from `byteOffset` up to its effective end, to read a
    // table again while the maps are written; the cursor of the analysis
    // stays where it is. Empty for an offset outside the box.
    BoundedBitReader BytesFrom(uint64_t byteOffset) const;

    Box* FirstChildOfType(uint32_t type) const;
    // The first child of `type` whose ChildKey() is `key`: the sample group
    // boxes of one grouping type among those of a track fragment.
    Box* FirstChildOfType(uint32_t type, uint32_t key) const;
    // What tells apart the children of one type that are looked up one by
    // one; 0 unless a box class says otherwise.
    virtual uint32_t ChildKey() const { return 0; }
    void ChildrenOfType(uint32_t type, std::vector<Box*>& out) const;
    Box* FirstSiblingOfType(uint32_t type) const;
    Box* FirstAncestorOfType(uint32_t type) const;
    // For a box at the top level, true only for 0.
    bool IsBoxParentOfType(uint32_t type) const;
    uint32_t ParentType() const;
    // Follows a dot-separated path of four-character types, first child at each step.
    Box* FirstBoxInPath(const char* path) const;

    static std::string BoxTypeToString(uint32_t type) { return PrintableFourCC(type); }
    static uint32_t StringToBoxType(const char* text);

    // Diagnostic dump of the whole box; leaves the reader after the box.
    void HexDump(std::ostream& out);

    // Boxes deeper than this are not descended into: a crafted file of nested
    // containers must not exhaust the stack.
    static constexpr int MAX_DEPTH = 64;
    // The boxes below one top-level box are in memory together, with what
    // they recorded, while it is read: a kilobyte or more each. A movie box
    // holds some hundreds, a movie fragment a handful; a box crowded past
    // this number is read no further, with one finding.
    static constexpr uint32_t MAX_BOXES_IN_ONE_TREE = 16384;
    // The boxes in memory together, in all the trees that are: those of
    // top-level boxes that stay in memory (a movie box, the first top-level
    // boxes of a file, fragments that cannot leave) and the one being read.
    // A file laid out as CFF has some thousands at most. Reaching it stops
    // the reading of the tree being read, with one finding, and the file is
    // read no further.
    static constexpr size_t MAX_BOXES_IN_MEMORY = 262144;
    // The bound in force: MAX_BOXES_IN_MEMORY, lower in a test.
    static size_t& BoxesInMemoryBound();
    // What those trees hold together (BytesInMemory), which stops the
    // reading in the same way: boxes of many properties, or holding long
    // tables, reach it before the number of boxes. A file laid out as CFF
    // keeps a few megabytes at most.
    static constexpr uint64_t MAX_BYTES_IN_MEMORY = uint64_t(128) << 20;
    // The bound in force: MAX_BYTES_IN_MEMORY, lower in a test.
    static uint64_t& BytesInMemoryBound();
    // True once the trees in memory have reached either bound.
    static bool MemoryFull();
    // The finding that says the reading stops at `byteOffset` for it.
    static Error MemoryFullFinding(uint64_t byteOffset);
    // The reading of this top-level box stopped at the bound on the boxes in
    // memory: its tree holds less than its bytes, and the file is read no
    // further.
    bool StoppedAtMemoryBound() const { return m_StoppedAtMemoryBound; }
    // How many boxes were made below this top-level box while it was read.
    uint32_t BoxesMadeBelow() const { return m_BoxesBelow; }
    std::string MapLabel() const override { return "[" + BoxTypeToString(m_Type) + "] box"; }
    const Box* AsBox() const override { return this; }
    Box* AsBox() override { return this; }
    bool InMaps() const override { return m_InMaps; }
    // Counts the lines of the box in the maps, once it is read: its line of
    // box_map.txt and its element of box_map.xml, with the items below it
    // that are no boxes.
    void CountMapLines();
    // The items below the box that are no boxes are the entries of a table,
    // counted as they are read.
    virtual bool ItemsAreEntries() const { return false; }
    // The text of the values the box's checks after the reading add to its
    // element, `depth` levels deep in box_map.xml: counted with the box as
    // it is read, as they will be where what they are made of is read
    // already, at their longest where it is not.
    virtual uint64_t LaterValuesText(int /*depth*/) const { return 0; }

protected:
    // 'FILE' 10 at the box offset when the parent is not of the expected type;
    // the format takes the actual parent's type text.
    void CheckParent(uint32_t expectedParent, const char* detailFormat);
    // Moves the reader to the declared end of a child (or this box), never
    // past this box's effective end.
    void MoveToByte(uint64_t byteOffset);
    // Works out the effective end from the declared size, the parent and the
    // data; called whenever the size is (re)read.
    void UpdateEffectiveEnd();
    // True when a field of `bytes` bytes can be read before the box ends;
    // otherwise 'BOX ' 4 naming the field, at the reader's position, and the
    // reader moves on to the box's end.
    bool FieldFits(uint64_t bytes, const char* field);
    // True when `count` records of `recordBytes` bytes each fit in what is left
    // of the box. Otherwise 'BOX ' 4 at the count field and the reader moves
    // to the box's end: a corrupt count is never looped over or allocated for.
    bool TableFits(uint32_t count, uint32_t recordBytes, const char* countName, uint64_t countOffset);
    // True when the `needed` bytes of fixed fields that follow lie inside the
    // box. Otherwise the box is too short for its own syntax: 'BOX ' 4 "found N
    // too few bytes" at the box offset, and the reader goes to the end of what
    // the box holds. A reader already past the box end (a header that did not
    // fit) is left for the parent's size check.
    bool FixedFieldsFit(uint64_t needed);
    // Reads and records a 32-bit "entry_count" field; false when it does not
    // fit in the box (reported by FieldFits).
    bool ReadEntryCount(uint32_t& count, uint64_t& countOffset);
    // Steps over `count` records that are not kept, once they are known to lie
    // inside the box (TableFits reports them otherwise).
    void SkipTable(uint32_t count, uint32_t recordBytes, uint64_t countOffset);
    int Depth() const;
    // Counts a box about to be made below this one against the bound of its
    // top-level box; false once the bound is reached, with the finding (at
    // `byteOffset`, where the reading stops) raised the first time.
    bool RoomForAnotherBox(uint64_t byteOffset);
    // The same for an item below this box that is no box (such as an entry
    // of a sample group description), which counts against the bound on the
    // bytes in memory only.
    bool RoomForAnotherItem(uint64_t byteOffset);
    // Counts `bytes` more as held by this box while it is read, such as
    // those of an item just read below it.
    void HoldMore(uint64_t bytes);
    static std::vector<Box*>& DiscardedBoxes();

    uint32_t m_Type = 0;
    // In a top-level box: the boxes made below it so far, one more once the
    // bound was reached and told.
    uint32_t m_BoxesBelow = 0;
    uint64_t m_Size = 0;
    uint64_t m_StartBitPosition = 0;
    uint64_t m_EffectiveEnd = 0;
    // What BytesInMemory counts of this box.
    uint64_t m_HeldBytes = 0;
    bool m_IsUnknownType = false;
    bool m_HasLargeSize = false;
    bool m_StoppedAtMemoryBound = false;
    // Listed in the maps: they had room left for lines when the box was made.
    bool m_InMaps = true;
    // Its parse failed for a child whose failure it has said on standard
    // error: the boxes it stands in pass the failure up without saying it
    // again.
    bool m_ParseFailureTold = false;

    friend class BoxFactory;

private:
    // The first child of each type, and of each type and key, made once a
    // box has many children and one of them is looked up: each of thousands
    // of runs asking for the header of their track fragment, or of sample
    // group boxes asking for the description box of their grouping type,
    // would otherwise step over all the children before it. Children are
    // only ever appended, so it is taken further over those appended since.
    struct ChildTypeIndex;
    mutable std::unique_ptr<ChildTypeIndex> m_ChildTypes;
    // The index taken over every child; null while the box has few enough
    // children to step over.
    ChildTypeIndex* ChildIndex() const;
};

// `item` as a box; null where it is null or not a box.
inline Box* BoxOf(Parsable* item)
{
    return item ? item->AsBox() : nullptr;
}
inline const Box* BoxOf(const Parsable* item)
{
    return item ? item->AsBox() : nullptr;
}

// A box with a version byte and 24 flag bits after its header.
class FullBox : public Box {
public:
    FullBox(BitReader* reader, const char* name, Box* parent);

    bool Parse() override;
    virtual uint8_t Version() const { return m_Version; }
    // The default accepts version 0 only.
    virtual bool VersionIsValid() const { return m_Version == 0; }

    uint32_t Flags() const { return (uint32_t(m_Flags[0]) << 16) | (uint32_t(m_Flags[1]) << 8) | m_Flags[2]; }

protected:
    // 'BOX ' 5 at the box offset when the version is not accepted; the format
    // takes the version.
    void CheckVersion(const char* detailFormat);

    uint8_t m_Version = 0;
    uint8_t m_Flags[3] = {0, 0, 0};
};
