#pragma once

#include <cstdint>
#include <functional>
#include <string>

// What the box maps list, per file. A table costs the file one byte or a
// few per entry and its listing some hundred bytes: 16 MB of trick-play
// entries made a box_map.xml of 2.4 GB, and any number of tables under the
// per-table bound (Parsable::MAX_LISTED_ENTRIES) made as much. A box costs
// the file eight bytes and its lines in the two maps some two hundred and
// fifty: 64 MB of empty boxes made 1.9 GB of maps. So the maps list, in the
// order the file is read, the entries of tables up to a size of text, and
// all their lines (those of the boxes, of the items below them and of the
// entries of tables) up to another; past either, one finding says where the
// listing stopped: no later entry of a table is listed past the first, and
// nothing at all past the second. Every box and entry is still read and
// checked.
//
// Each line is counted, as the file is read, at the text it writes: an
// entry of a table as its box lists it, a box's lines with the items below
// it that are no boxes, and the values that its checks after the reading
// add (the track a track fragment names, say) as they will be wherever what
// they are made of is read already. What only a later pass makes (the
// subsample counts of encryption records) is counted at its longest. The
// entries were counted at the most text each could take, some 7 % over
// what real files write, which left a real film's maps short of their room.
class MapListing {
public:
    // Text of the entries of tables listed, per file: three quarters of a
    // gigabyte, the last quarter for what the maps list beside them.
    static constexpr uint64_t MAX_TEXT = uint64_t(768) << 20;
    // The bound in force: MAX_TEXT, lower in a test.
    static uint64_t& TextBound();
    // All the text of the maps of one file: a gigabyte, or 18 bytes for
    // each byte of the file where that is more. Real films of one frame per
    // fragment write the most for their size: 13 to 16 bytes of text for
    // each byte (a packager's of silent AAC protected with cbcs 15.9, in the
    // clear 15.6, with cenc 14.9, an encoder's 13.6; six hours of AAC of a
    // tone, whose frames are larger, ten), which this room takes with a
    // margin of 13 %. 64 MB of empty boxes would write thirty.
    static constexpr uint64_t MAX_LINES = uint64_t(1) << 30;
    static constexpr uint64_t LINES_PER_INPUT_BYTE = 18;
    // The gigabyte in force: MAX_LINES, lower in a test.
    static uint64_t& LinesBound();
    // The room for each byte of the file in force: LINES_PER_INPUT_BYTE,
    // lower in a test.
    static uint64_t& LinesPerInputByte();

    // The texts the maps write of a name of `name` bytes and a value of
    // `value` bytes, escaped as they are written:
    // - a value written as an attribute of an element `depth` levels deep,
    //   after its first: a line of its own, indented five levels further,
    //   holding name="value";
    static constexpr uint64_t ValueText(int depth, uint64_t name, uint64_t value)
    {
        return 1 + Indent(depth + 5) + name + 2 + value + 1;
    }
    // - the lines that open and close a list `depth` levels deep, around
    //   its items: <list name="name"> and </list>;
    static constexpr uint64_t ListText(int depth, uint64_t name) { return Indent(depth) + 12 + name + 3 + Indent(depth) + 8; }
    // - an item of a list, `depth` levels deep: <item name="name" value="value"/>.
    static constexpr uint64_t ItemText(int depth, uint64_t name, uint64_t value)
    {
        return Indent(depth) + 12 + name + 9 + value + 4;
    }
    // Two blanks a level.
    static constexpr uint64_t Indent(int depth) { return 2 * uint64_t(depth > 0 ? depth : 0); }
    // The digits of a number written in decimal.
    static uint64_t Digits(uint64_t value);
    // The longest texts of numbers.
    static constexpr uint64_t DIGITS_8 = 3;
    static constexpr uint64_t DIGITS_16 = 5;
    static constexpr uint64_t DIGITS_32 = 10;
    static constexpr uint64_t DIGITS_64 = 20;

    MapListing() : m_Bound(TextBound()), m_LinesFloor(LinesBound()), m_LinesPerInputByte(LinesPerInputByte()) {}

    // A file of `bytes` bytes is read for the maps: each gives room for
    // LINES_PER_INPUT_BYTE bytes of text.
    void AddInput(uint64_t bytes);

    // Of the `count` entries of a table, the first at `entriesOffset` of the
    // file at `path`, how many the maps list: `entries` calls the function
    // it is given with the text of each entry in the maps, in order, which
    // says whether the maps list it (once one is not listed, no later one
    // is). When the text runs out inside the table, `stopped` is set: the
    // listing of the file stops there. A box read again (`again`) is given
    // what it was given the first time: all of its entries before where the
    // listing stopped, as many as then where it stopped, none after; its
    // entries are not made for that.
    using EntryTexts = std::function<void(const std::function<bool(uint64_t text)>&)>;
    uint64_t Admit(uint64_t count, const EntryTexts& entries, const std::string& path, uint64_t entriesOffset,
                   bool again, bool& stopped);
    // Whether the maps list a box, or an item of its own below one, that
    // starts at `offset` of the file at `path`: yes while there is room
    // left for the lines of the maps. Where it has run out, `stopped` is
    // set: the listing stops there, and nothing after it is listed. A box
    // read again is given what it was given the first time.
    bool AdmitBox(const std::string& path, uint64_t offset, bool again, bool& stopped);
    // Counts `text` more bytes of the lines of the maps: those of a box
    // listed, once it is read.
    void CountLines(uint64_t text);

    // What the tables listed so far are counted to take.
    uint64_t Used() const { return m_Used; }
    bool Stopped() const { return m_TableStop.m_Stopped; }
    uint64_t Bound() const { return m_Bound; }
    // What all the lines listed so far are counted to take, and the room
    // for them.
    uint64_t LinesUsed() const { return m_LinesUsed; }
    uint64_t LinesRoom() const;
    // The listing of lines has stopped: nothing more is listed.
    bool LinesStopped() const { return m_LinesStop.m_Stopped; }
    // What ran out where the listing of lines stopped, as the finding that
    // says so words it: the room of the file's maps, or the run's room on
    // disk (DiskRoom), which the lines take from as well.
    std::string LinesRoomWords() const;

private:
    // What the entries are given without counting them, when that is
    // decided (none, a box read again, a listing stopped already): true,
    // with `listed`.
    bool Decided(uint64_t count, const std::string& path, uint64_t entriesOffset, bool again,
                 uint64_t& listed) const;
    uint64_t Again(uint64_t count, const std::string& path, uint64_t entriesOffset) const;
    // Where a listing stopped: in a table (how many of its entries were
    // listed), or at a box (none).
    struct StopPoint {
        bool m_Stopped = false;
        std::string m_Path;
        uint64_t m_Offset = 0;
        uint64_t m_Listed = 0;

        void Stop(const std::string& path, uint64_t offset, uint64_t listed);
        // Of the `count` entries at `offset` of the file at `path`, read
        // again, those given the first time.
        uint64_t Again(uint64_t count, const std::string& path, uint64_t offset) const;
    };
    // The room left for lines: of the file's, and of the run's on disk.
    uint64_t LinesLeft() const;
    uint64_t OwnLinesLeft() const;

    uint64_t m_Bound;
    uint64_t m_Used = 0;
    StopPoint m_TableStop;
    uint64_t m_LinesFloor;
    uint64_t m_LinesPerInputByte;
    uint64_t m_InputBytes = 0;
    uint64_t m_LinesUsed = 0;
    StopPoint m_LinesStop;
    // The listing of lines stopped where the run's room ran out first.
    bool m_StoppedByRun = false;
};
