#include "core/ReadAhead.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/RegularFile.h"
#include "core/WorkerThread.h"

ReadAhead::ReadAhead(int file, uint64_t offset, uint64_t size, size_t blockSize, unsigned blockCount)
    : m_File(file), m_Offset(offset), m_Size(size), m_BlockSize(blockSize ? blockSize : 1),
      m_Blocks(size / m_BlockSize + (size % m_BlockSize != 0))
{
    // A range of a few blocks is read as they are asked for, into one buffer.
    const bool ahead = m_Blocks >= THREAD_FROM_BLOCKS;
    const uint64_t buffers = ahead ? std::min<uint64_t>(std::max(blockCount, 2u), m_Blocks) : 1;
    const size_t length = size_t(std::min<uint64_t>(m_BlockSize, size));
    for (uint64_t i = 0; i < buffers; ++i)
        m_Buffers.emplace_back(new uint8_t[length]);
    m_Read.assign(m_Buffers.size(), 0);
    m_Errors.assign(m_Buffers.size(), 0);
    if (!ahead)
        return;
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
    for (uint64_t index = 0; index < m_Blocks; ++index) {
        {
            // A buffer is free once the user has given back the block it
            // held before.
            std::unique_lock<std::mutex> lock(m_Lock);
            m_Changed.wait(lock, [&] { return m_Stop || index - m_Released < m_Buffers.size(); });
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
    if (m_Thread.joinable())
        m_Changed.wait(lock, [&] { return m_Filled > index; });
    else
        ReadBlock(index);
    m_Holding = true;
    const size_t slot = size_t(index % m_Buffers.size());
    block.data = m_Buffers[slot].get();
    block.length = size_t(LengthOf(index));
    block.whole = m_Read[slot] == block.length;
    block.error = block.whole ? 0 : m_Errors[slot];
    return true;
}
