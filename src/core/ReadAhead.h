#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Reads a range of an open file front to back, in blocks, on a thread of its
// own that stays a block or two ahead of its user: a pass that does its own
// work on every block (the source digest) then never waits for the file
// between blocks, and the file is read rather than faulted in through a
// mapping. For a range of a few blocks, and where no thread can be started,
// each block is read when it is asked for.
//
// A block read on another thread is in that thread's core's cache when its
// user works on it. Where cores share their last cache cheaply, the user
// reads it there nearly as fast as from its own, and the reading (a copy
// that takes a quarter to a third of the time of hashing the block) is done
// beside it: 2.1 GB hashed in 1.4 s, against 1.8 s where one thread reads
// each block and hashes it. Where they share little (cores of 2 MiB of L2
// each), the hash read it at two thirds of the speed it hashed at from its
// own cache, 2 GB in 1.71-1.82 s against 1.12-1.21 s, slower than reading
// each block on its own thread and hashing it at once (1.33 s), unless it
// asks for each piece of the block a little before it hashes it
// (InputDigest::HashBlock). And where
// no core is free (a busy machine, a run kept to one core), every hand-over
// waits for one.
// Which one a machine is, and how busy, cannot be known beforehand: read
// CHEAPER, a long range is read both ways on its first blocks, and the rest
// the way that took the user less time a block.
class ReadAhead {
public:
    static constexpr size_t BLOCK_SIZE = 1u << 20;
    static constexpr unsigned BLOCK_COUNT = 3;
    // Ranges of fewer blocks than this have no thread: reading ahead of so
    // little saves less than the thread costs, most of all on a busy machine,
    // where every hand-over between the two waits for a core.
    static constexpr uint64_t THREAD_FROM_BLOCKS = 4;

    // How the blocks of a range are read: AHEAD, by a thread of its own from
    // THREAD_FROM_BLOCKS blocks on. CHEAPER, in a range of TRIAL_FROM_BLOCKS
    // and more, the first TRIAL_BLOCKS where they are asked for, the next
    // TRIAL_BLOCKS by a thread of its own, and the rest the way that took
    // the user less time by `clock`, where the hand-over must take less by
    // more than a sixteenth; each block where it is asked for in a shorter
    // range, where the time to win is not worth a thread.
    enum class Reading { AHEAD, CHEAPER };
    static constexpr uint64_t TRIAL_BLOCKS = 16;
    static constexpr uint64_t TRIAL_FROM_BLOCKS = 64;
    // A monotonic time in nanoseconds.
    using Clock = uint64_t (*)();
    static uint64_t NowNs();

    // The bytes [offset, offset + size) of the open file `file`, whose
    // descriptor stays the caller's and open while this object lives; in
    // blocks of `blockSize` bytes (the last one shorter), `blockCount` (2 or
    // more) of them held at a time when a thread reads ahead.
    ReadAhead(int file, uint64_t offset, uint64_t size, size_t blockSize = BLOCK_SIZE,
              unsigned blockCount = BLOCK_COUNT, Reading reading = Reading::AHEAD, Clock clock = NowNs);
    // Stops the reading and waits for the thread, wherever the user stopped.
    ~ReadAhead();

    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    struct Block {
        const uint8_t* data = nullptr;
        size_t length = 0;
        // False when the file did not give all of the block's bytes (a read
        // failed or the file ends before the range does): only the bytes
        // before the first one missing are in data then.
        bool whole = false;
        // Why not: the error of the read that failed, 0 when the file ends
        // before the range does.
        int error = 0;
        // Read by the thread ahead, not by the call that handed it out.
        bool handed = false;
    };

    // The next block of the range, once it is read; false after the last.
    // The block handed out before is given back: its bytes are no longer
    // valid.
    bool Next(Block& block);

private:
    // At the call that asks for block `index` of a range read CHEAPER:
    // weighs the block before, starts the thread at the trial's second
    // half, and chooses once both halves are weighed.
    void Weigh(uint64_t index);
    void ReadBlocks();
    void ReadBlock(uint64_t index);
    uint64_t LengthOf(uint64_t index) const;

    const int m_File;
    const uint64_t m_Offset;
    const uint64_t m_Size;
    const size_t m_BlockSize;
    const uint64_t m_Blocks;
    const Reading m_Reading;
    const Clock m_Clock;
    std::vector<std::unique_ptr<uint8_t[]>> m_Buffers;
    // Bytes read into each buffer, and the error of a read that failed.
    std::vector<size_t> m_Read;
    std::vector<int> m_Errors;

    std::mutex m_Lock;
    std::condition_variable m_Changed;
    // Blocks read so far, and blocks the user has given back.
    uint64_t m_Filled = 0;
    uint64_t m_Released = 0;
    // The block the user holds is m_Next - 1 while m_Holding.
    uint64_t m_Next = 0;
    bool m_Holding = false;
    bool m_Stop = false;
    // The blocks [m_AheadFrom, m_AheadEnd) are the thread's to read.
    uint64_t m_AheadFrom = 0;
    uint64_t m_AheadEnd = 0;
    // Reading CHEAPER: the time of the user's last call, the time and
    // count of the blocks weighed each way, and whether the rest is chosen.
    uint64_t m_LastNs = 0;
    uint64_t m_HereNs = 0;
    uint64_t m_HandedNs = 0;
    uint64_t m_HereBlocks = 0;
    uint64_t m_HandedBlocks = 0;
    bool m_Chosen = false;
    std::thread m_Thread;
};
