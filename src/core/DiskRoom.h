#pragma once

#include <cstdint>

// The room on disk that the outputs of a run which grow with what it finds
// take together: the lines of the box maps, the text of the findings its
// reports list, the subtitle samples and the CPB traces it writes, of every
// file the run reads (a presentation's segments or a package's members as
// well as one container). Each of them has a room of its own for a file:
// the maps a gigabyte at least, the findings 768 MiB, the samples the
// inputs' size and 64 MiB more, the traces 32 times the video streams'
// size, a block for each trace file and 64 MiB more (HrdRoom). Those add up
// past what a run may hold: the maps and the findings of one file of 64 MB
// to 1,920 MiB before the spool's records and the copies beside them, and a
// run of many files, each under the gigabyte the maps of one have at least,
// to as much as the files write. So each is also taken from this room, in
// the order the run counts them, and stops where it runs out with the
// finding that says so, as at its own room.
// Each takes what it writes: the lines of the maps (the values that only a
// later pass makes at their longest), the text of each finding as its report
// writes it, the samples and the traces at the blocks their files fill.
//
// A run holds at its peak at most 2 GiB of disk for inputs under 64 MB: this
// room, and 256 MiB for what is not counted here: the spool's records of the
// boxes that left memory and the words of their findings, the findings that
// wait in the spool for the report, the reports' other text, the copies of
// the metadata documents, and the metadata images and track files, which
// rooms of their own hold to the size of the inputs (CopyRoom). A line of
// the maps is taken once, as it is made, whether it waits in the spool or
// is in a map already. Of the shapes that write the most, 450,000 subtitle
// fragments leave the most uncounted at their peak: 231 MiB of spool, 153
// MiB of it findings waiting for the report.
class DiskRoom {
public:
    static constexpr uint64_t ROOM = uint64_t(1792) << 20;
    // Inputs past this size add GROWTH_PER_INPUT_BYTE bytes of room each:
    // what real files and presentations of one frame per fragment write for
    // each byte of them, their maps and their findings together, with a
    // margin of 16 %. The packager's CENC film of one AAC frame per fragment
    // writes the most: 14.9 bytes of maps and 10.0 of findings; its
    // presentations 15.5 and 9.3, with cbcs 16.7 and 7.7.
    static constexpr uint64_t INPUT_FLOOR = uint64_t(64) << 20;
    static constexpr uint64_t GROWTH_PER_INPUT_BYTE = 29;

    // The room of the run: one process.
    static DiskRoom& Run();
    // ROOM, lower in a test.
    static uint64_t& Bound();

    // A file of `bytes` bytes is read.
    void AddInput(uint64_t bytes);
    // The room, and what is left of it: all there is while uncounted.
    uint64_t Room() const;
    uint64_t Left() const
    {
        if (m_Uncounted > 0)
            return UINT64_MAX;
        const uint64_t room = Room();
        return m_Taken < room ? room - m_Taken : 0;
    }
    uint64_t Taken() const { return m_Taken; }
    // Whether what is listed is counted: not in a pass that writes none of it.
    bool Counted() const { return m_Uncounted == 0; }
    // Counts `bytes` more taken, unless uncounted.
    void Take(uint64_t bytes)
    {
        if (m_Uncounted == 0)
            m_Taken = bytes > UINT64_MAX - m_Taken ? UINT64_MAX : m_Taken + bytes;
    }
    // Starts a run: nothing read, nothing taken.
    void Reset();

    // For its life, what is listed is neither taken from the room nor
    // stopped by it: a pass that writes none of it.
    class Uncounted {
    public:
        Uncounted() { ++Run().m_Uncounted; }
        ~Uncounted() { --Run().m_Uncounted; }
        Uncounted(const Uncounted&) = delete;
        Uncounted& operator=(const Uncounted&) = delete;
    };

private:
    uint64_t m_Inputs = 0;
    uint64_t m_Taken = 0;
    int m_Uncounted = 0;
};
