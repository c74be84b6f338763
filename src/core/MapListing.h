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
// An entry is counted, when its box is read, at the most text it can take:
// each of its lines at the deepest indentation a table's line has at the
// depth of its box, and its names and values at their longest. A real film
// counts one to two times its text: a 2.5-hour CENC film of 24 frames a
// second and two AAC tracks, some 1,060,000 samples with their runs,
// trick-play, encryption and auxiliary-size entries, about 250 MB. A box
// is counted at the text of its lines once it is read, with the items below
// it that are no boxes: the values that its checks after the reading add
// (the track a track fragment names, say) are a few percent of it.
class MapListing {
public:
    // Text of the entries of tables listed, per file: three quarters of a
    // gigabyte, the last quarter for what the maps list beside them.
    static constexpr uint64_t MAX_TEXT = uint64_t(768) << 20;
    // The bound in force: MAX_TEXT, lower in a test.
    static uint64_t& TextBound();
    // All the text of the maps of one file: a gigabyte, or 16 bytes for
    // each byte of the file where that is more. Six hours of AAC with a
    // fragment per frame (1,012,506 fragments, 0.18 GB) write ten times
    // their size, and count eleven; 64 MB of empty boxes would write thirty.
    static constexpr uint64_t MAX_LINES = uint64_t(1) << 30;
    static constexpr uint64_t LINES_PER_INPUT_BYTE = 16;
    // The gigabyte in force: MAX_LINES, lower in a test.
    static uint64_t& LinesBound();
    // The room for each byte of the file in force: LINES_PER_INPUT_BYTE,
    // lower in a test.
    static uint64_t& LinesPerInputByte();

    // What one entry of a table can take: its bytes in the file, and in the
    // map at most `m_Lines` lines of `m_Text` characters in all beside their
    // indentation. Built a piece at a time, as the map writes it.
    struct Entry {
        uint64_t m_Bytes = 0;
        uint64_t m_Lines = 0;
        uint64_t m_Text = 0;

        explicit Entry(uint64_t bytes = 0) : m_Bytes(bytes) {}
        // A value written as an attribute of the box's element.
        Entry& Value(uint64_t name, uint64_t value);
        // A value written as an item of a list.
        Entry& Item(uint64_t name, uint64_t value);
        // A list element of its own, around the items and lists that follow.
        Entry& List(uint64_t name);
        // `count` times what `each` takes, such as the subsamples of an entry.
        Entry& Times(uint64_t count, const Entry& each);
        // An element of its own below the box's, such as a group description:
        // <name/> on a line of its own, with the values that follow.
        Entry& Element(uint64_t name);
        // A value of such an element, indented a level deeper than the box's.
        Entry& ElementValue(uint64_t name, uint64_t value);
    };
    // The longest texts of the values a table lists.
    static constexpr uint64_t INDEX_DIGITS = 10;  // of an entry's index, below 2^32
    static constexpr uint64_t DIGITS_8 = 3;
    static constexpr uint64_t DIGITS_16 = 5;
    static constexpr uint64_t DIGITS_32 = 10;
    static constexpr uint64_t DIGITS_64 = 20;
    // What `entry` takes in the maps as a table's entry of a box `depth`
    // boxes deep: its text, and each line indented as the deepest line of
    // such a table (which is how the box's own values are indented).
    static uint64_t Text(const Entry& entry, int depth) { return Cost(entry, depth); }
    // A name of `text` characters followed by an index ("sample[12]",
    // "offset12" or "sample12.IVSize"): `text` holds what is not the index.
    static constexpr uint64_t Indexed(uint64_t text) { return text + INDEX_DIGITS; }
    // What a text of `characters` characters from the file can become in
    // XML: a quote is written as six.
    static constexpr uint64_t Escaped(uint64_t characters) { return 6 * characters; }

    MapListing() : m_Bound(TextBound()), m_LinesFloor(LinesBound()), m_LinesPerInputByte(LinesPerInputByte()) {}

    // A file of `bytes` bytes is read for the maps: each gives room for
    // LINES_PER_INPUT_BYTE bytes of text.
    void AddInput(uint64_t bytes);

    // Of the `count` entries of a table, the first at `entriesOffset` of the
    // file at `path`, in a box `depth` boxes below the top level, how many
    // the maps list, each counted as `entry(i)` says. When the text runs out
    // inside the table, `stopped` is set: the listing of the file stops
    // there. A box read again (`again`) is given what it was given the first
    // time: all of its entries before where the listing stopped, as many as
    // then where it stopped, none after.
    uint64_t Admit(uint64_t count, const std::function<Entry(uint64_t)>& entry, int depth, const std::string& path,
                   uint64_t entriesOffset, bool again, bool& stopped);
    // The same for entries that all take the same.
    uint64_t Admit(uint64_t count, const Entry& entry, int depth, const std::string& path, uint64_t entriesOffset,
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

private:
    // What one entry is counted: its text, and each line indented as the
    // deepest line of a table of a box `depth` boxes deep.
    static uint64_t Cost(const Entry& entry, int depth);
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
    // The room left for lines.
    uint64_t LinesLeft() const;

    uint64_t m_Bound;
    uint64_t m_Used = 0;
    StopPoint m_TableStop;
    uint64_t m_LinesFloor;
    uint64_t m_LinesPerInputByte;
    uint64_t m_InputBytes = 0;
    uint64_t m_LinesUsed = 0;
    StopPoint m_LinesStop;
};
