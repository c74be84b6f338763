#pragma once

#include <cstdint>
#include <string>

#include "core/CopyRoom.h"

// What the hypothetical reference decoders of a run may do, in proportion
// to the video streams they model: the tracks of a container, of a
// presentation's segment files or of a package's members, each counted as
// its stream is parsed (a run is one process). A model takes a step for
// each delivery schedule (SchedSelIdx) of each access unit that it
// simulates, and one for each finding that its tests raise, which costs
// about as much (a picture can fail dozens of them for each schedule); the
// HEVC model also writes lines of CPB traces for each schedule of each
// access unit. An access unit of 46 bytes can carry 32 schedules of NAL and
// VCL HRD parameters, and ask for 32 steps and some 6 KB of traces. A real
// stream has one schedule (x264, x265) or a few, and access units of tens
// of bytes at the least, hundreds and more as a rule: a step or two for each
// access unit, and some 200 to 250 bytes of traces, a few percent of the
// stream at common rates. A still picture's access units take the least,
// 30 to 70 bytes, and its traces the most for its size: 4.0 to 5.9 times
// the track of x265's slates of 64x64 and 320x240 pictures, 24 and 60 a
// second, over 3 minutes and 5 hours and 20 minutes, each access unit with
// its delimiter, and 6.8 to 7.6 times without one (7.46 over 4 hours at
// 24 and 60 a second; the numbers of the lines grow with the stream).
//
// Each room is a fixed part, which holds a real stream of many hours
// whatever its bytes, and grows with the streams: a step for every 16 bytes
// of them, and 32 bytes of traces for each of their bytes, more than four
// times what a still picture's take, and a block (CopyRoom::BLOCK) for each
// trace file made. The traces are counted as the disk holds their files, in
// whole blocks: a file takes one however few lines it holds, so that a
// presentation of thousands of segments of a few pictures each (five files
// of 4 KiB for a segment of 300 bytes) would spend the fixed part with the
// blocks alone. The run's room on disk holds them too (DiskRoom), and the
// box maps and the findings listed, which are the run's output where the
// traces are a by-product: so the blocks of the files made add to the room
// of the traces up to half the run's room on disk, and no further. 30,000
// segments of one picture take 586 MiB of it (x265's 64x64 slate at 25 a
// second, 20 minutes), within the 896 MiB of a run of inputs under 64 MB;
// segments of one access unit of 32 schedules (160 files each) stop their
// traces past some 1,400 segments and leave the rest to the maps. Past its
// steps a model stops for good, and the traces past theirs, each with a
// finding that says where; the stream is still parsed and its other checks
// made.
class HrdRoom {
public:
    static constexpr uint64_t STEPS = 2000000;
    static constexpr uint64_t STREAM_BYTES_PER_STEP = 16;
    static constexpr uint64_t TRACE_BYTES = uint64_t(64) << 20;
    static constexpr uint64_t TRACE_BYTES_PER_STREAM_BYTE = 32;
    // The memory that a model keeps at once, of all the schedules it has
    // simulated (those of an SPS before the one in force too), in its
    // CPBs and for the pictures that await their output, and with them the
    // lines of CPB trace of the access unit under way (HEVC), counted from
    // the entries as the heap holds them: some 50 to 70 bytes for each access
    // unit that a schedule's CPB holds, and some 150 more for a picture
    // that awaits its output. A real CPB holds some seconds of pictures,
    // minutes of a still picture's (a slate of 60 pictures a second behind
    // a buffer of 150 s holds 9,000, some 0.6 MB); a model stops where it
    // would keep more than this, a million access units in the CPB of one
    // schedule, so that a run on a stream under 64 MB whose CPB never
    // empties stays well within its memory beside the boxes it holds.
    static constexpr uint64_t HELD_BYTES = uint64_t(64) << 20;

    explicit HrdRoom(uint64_t steps = STEPS, uint64_t traceBytes = TRACE_BYTES, uint64_t heldBytes = HELD_BYTES)
        : m_Steps(steps), m_Traces(traceBytes), m_HeldBytes(heldBytes)
    {
    }

    // The rooms of the run; a test lowers them by assigning a room.
    static HrdRoom& Run();

    // A video stream of `bytes` bytes is to be parsed.
    void AddStream(uint64_t bytes)
    {
        m_Steps.AddInput(bytes / STREAM_BYTES_PER_STEP);
        m_Traces.AddInput(bytes * TRACE_BYTES_PER_STREAM_BYTE);
    }
    // The share of the run's room on disk (DiskRoom) up to which the trace
    // files made add their blocks to the room of the traces: one half.
    static constexpr uint64_t FILE_BLOCKS_SHARE = 2;
    // What `files` trace files made now add to the room of the traces: a
    // block each (a file takes one at the least, whatever the bytes of its
    // stream), as far as the blocks of all the files made stay within their
    // share of the run's room on disk.
    uint64_t FileBlocksAdded(uint64_t files) const;
    // A model makes `files` trace files: the room of the traces grows by
    // what FileBlocksAdded says.
    void AddTraceFiles(uint64_t files)
    {
        const uint64_t blocks = FileBlocksAdded(files);
        m_FileBlocks += blocks;
        m_Traces.AddInput(blocks);
    }
    // Takes the steps of one access unit; false, taking none, where they
    // would pass the room.
    bool TakeSteps(uint64_t steps)
    {
        if (steps > m_Steps.Left())
            return false;
        m_Steps.Take(steps);
        return true;
    }
    // What stops a model whose steps the room cannot take, in words: "would
    // take the HRD models of this run past ... steps (...), of which they
    // have taken ...".
    std::string StepsPast() const;
    CopyRoom& Steps() { return m_Steps; }
    CopyRoom& Traces() { return m_Traces; }
    uint64_t HeldBytes() const { return m_HeldBytes; }

private:
    CopyRoom m_Steps;
    CopyRoom m_Traces;
    // What the trace files made have added to m_Traces.
    uint64_t m_FileBlocks = 0;
    uint64_t m_HeldBytes;
};
