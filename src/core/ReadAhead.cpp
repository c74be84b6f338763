#include "core/ReadAhead.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "core/RegularFile.h"
#include "core/WorkerThread.h"

ReadAhead::ReadAhead(int file, uint64_t offset, uint64_t size, size_t blockSize, unsigned blockCount,
                     Reading reading, Clock clock)
    : m_File(file), m_Offset(offset), m_Size(size), m_BlockSize(blockSize ? blockSize : 1),
      m_Blocks(size / m_BlockSize + (size % m_BlockSize != 0)), m_Reading(reading), m_Clock(clock)
{
    // A range of a few blocks is read as they are asked for, into one buffer;
    // so is one read CHEAPER that is too short to weigh the two ways.
    const bool ahead = m_Reading == Reading::CHEAPER ? m_Blocks >= TRIAL_FROM_BLOCKS : m_Blocks >= THREAD_FROM_BLOCKS;
    const uint64_t buffers = ahead ? std::min<uint64_t>(std::max(blockCount, 2u), m_Blocks) : 1;
    const size_t length = size_t(std::min<uint64_t>(m_BlockSize, size));
    for (uint64_t i = 0; i < buffers; ++i)
        m_Buffers.emplace_back(new uint8_t[length]);
    m_Read.assign(m_Buffers.size(), 0);
    m_Errors.assign(m_Buffers.size(), 0);
    if (!ahead)
        return;
    if (m_Reading == Reading::CHEAPER) {
        // The thread is started for the trial's second half.
        m_AheadFrom = TRIAL_BLOCKS;
        m_AheadEnd = 2 * TRIAL_BLOCKS;
        return;
    }
    m_AheadEnd = m_Blocks;
    try {
        m_Thread = StartWorkerThread([this] { ReadBlocks(); });
    } catch (const std::system_error&) {
        // No thread: Next reads each block itself.
    }
}

ReadAhead::~ReadAhead()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Stop = true;
    }
    m_Changed.notify_all();
    if (m_Thread.joinable())
        m_Thread.join();
}

uint64_t ReadAhead::NowNs()
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

uint64_t ReadAhead::LengthOf(uint64_t index) const
{
    const uint64_t start = index * m_BlockSize;
    return std::min<uint64_t>(m_BlockSize, m_Size - start);
}

void ReadAhead::ReadBlock(uint64_t index)
{
    const size_t slot = size_t(index % m_Buffers.size());
    errno = 0;
    m_Read[slot] = ReadAt(m_File, m_Buffers[slot].get(), size_t(LengthOf(index)), m_Offset + index * m_BlockSize);
    m_Errors[slot] = m_Read[slot] < LengthOf(index) ? errno : 0;
}

void ReadAhead::ReadBlocks()
{
    for (uint64_t index = m_AheadFrom; index < m_Blocks; ++index) {
        {
            // A buffer is free once the user has given back the block it
            // held before; a block past the thread's blocks waits for them
            // to be extended, or for the end.
            std::unique_lock<std::mutex> lock(m_Lock);
            m_Changed.wait(lock,
                           [&] { return m_Stop || (index < m_AheadEnd && index - m_Released < m_Buffers.size()); });
            if (m_Stop)
                return;
        }
        ReadBlock(index);
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Filled = index + 1;
        }
        m_Changed.notify_all();
    }
}

void ReadAhead::Weigh(uint64_t index)
{
    // A block takes the user's time from the call that asked for it to the
    // next: its reading where it was read here, the wait for it where it
    // was handed over (for a core, too, where the thread found none free),
    // and the user's work on it. The first blocks read here fill their
    // buffers for the first time, and the first one handed over started the
    // thread: neither is weighed. As many blocks are weighed each way, and
    // in all: a thread that shares the user's core reads a few blocks at a
    // time, between which the user waits for none.
    const uint64_t now = m_Clock();
    if (index > 0) {
        const uint64_t before = index - 1;
        if (before >= m_Buffers.size() && before < TRIAL_BLOCKS) {
            m_HereNs += now - m_LastNs;
            ++m_HereBlocks;
        } else if (before > TRIAL_BLOCKS && m_HandedBlocks < m_HereBlocks) {
            m_HandedNs += now - m_LastNs;
            ++m_HandedBlocks;
        }
    }
    if (index == TRIAL_BLOCKS) {
        try {
            m_Thread = StartWorkerThread([this] { ReadBlocks(); });
        } catch (const std::system_error&) {
            // No thread: every block is read here.
            m_Chosen = true;
        }
    } else if (index > TRIAL_BLOCKS && m_HandedBlocks == m_HereBlocks) {
        m_Chosen = true;
        if (m_HandedNs + m_HandedNs / 16 < m_HereNs) {
            {
                std::lock_guard<std::mutex> lock(m_Lock);
                m_AheadEnd = m_Blocks;
            }
            m_Changed.notify_all();
        }
    }
    // Taken last, so that the time taken here for the trial is not weighed.
    m_LastNs = m_Clock();
}

bool ReadAhead::Next(Block& block)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    if (m_Holding) {
        m_Holding = false;
        ++m_Released;
        m_Changed.notify_all();
    }
    if (m_Next >= m_Blocks)
        return false;
    const uint64_t index = m_Next++;
    if (m_Reading == Reading::CHEAPER && m_AheadEnd > 0 && !m_Chosen) {
        lock.unlock();
        Weigh(index);
        lock.lock();
    }
    const bool handed = m_Thread.joinable() && index >= m_AheadFrom && index < m_AheadEnd;
    if (!handed && m_Thread.joinable() && index >= m_AheadEnd) {
        // Read here from now on: the thread has read all that was its.
        m_Stop = true;
        lock.unlock();
        m_Changed.notify_all();
        m_Thread.join();
        lock.lock();
    }
    if (handed)
        m_Changed.wait(lock, [&] { return m_Filled > index; });
    else
        ReadBlock(index);
    m_Holding = true;
    const size_t slot = size_t(index % m_Buffers.size());
    block.data = m_Buffers[slot].get();
    block.length = size_t(LengthOf(index));
    block.whole = m_Read[slot] == block.length;
    block.error = block.whole ? 0 : m_Errors[slot];
    block.handed = handed;
    return true;
}
