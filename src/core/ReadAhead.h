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
class ReadAhead {
public:
    static constexpr size_t BLOCK_SIZE = 1u << 20;
    static constexpr unsigned BLOCK_COUNT = 3;
    // Ranges of fewer blocks than this have no thread: reading ahead of so
    // little saves less than the thread costs, most of all on a busy machine,
    // where every hand-over between the two waits for a core.
    static constexpr uint64_t THREAD_FROM_BLOCKS = 4;

    // The bytes [offset, offset + size) of the open file `file`, whose
    // descriptor stays the caller's and open while this object lives; in
    // blocks of `blockSize` bytes (the last one shorter), `blockCount` (2 or
    // more) of them held at a time when a thread reads ahead.
    ReadAhead(int file, uint64_t offset, uint64_t size, size_t blockSize = BLOCK_SIZE,
              unsigned blockCount = BLOCK_COUNT);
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
    };

    // The next block of the range, once it is read; false after the last.
    // The block handed out before is given back: its bytes are no longer
    // valid.
    bool Next(Block& block);

private:
    void ReadBlocks();
    void ReadBlock(uint64_t index);
    uint64_t LengthOf(uint64_t index) const;

    const int m_File;
    const uint64_t m_Offset;
    const uint64_t m_Size;
    const size_t m_BlockSize;
    const uint64_t m_Blocks;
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
    std::thread m_Thread;
};
