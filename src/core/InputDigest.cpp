#include "core/InputDigest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <cryptopp/sha.h>

#include "core/BitReader.h"
#include "core/ReadAhead.h"
#include "core/WorkerThread.h"

namespace {

int64_t Nanoseconds(const timespec& time)
{
    return int64_t(time.tv_sec) * 1000000000 + int64_t(time.tv_nsec);
}

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

InputDigest::InputDigest(int descriptor, uint64_t offset, uint64_t size, const std::string& path)
    : m_Path(path),
      m_File(descriptor < 0 ? -1 : ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0)),
      m_Offset(offset),
      m_Size(size),
      m_Hash(std::make_unique<CryptoPP::SHA1>())
{
    if (m_File < 0)
        BitReader::InputReadFailure(m_Path, errno ? errno : EBADF);
    // The state before the first byte is read: a change made after this
    // moment moves the change time, unless it comes within the file
    // system's resolution of one made shortly before.
    if (!TakeState(m_File, m_Start)) {
        const int error = errno;
        ::close(m_File);
        BitReader::InputReadFailure(m_Path, error);
    }

    // The buffers are taken here, where a failure to get them ends the run
    // as any other does, and not on the thread.
    try {
        m_Ahead = std::make_unique<ReadAhead>(m_File, m_Offset, m_Size);
        if (m_Size >= BESIDE_FROM) {
            m_Thread = StartWorkerThread([this] { Run(); });
            return;
        }
    } catch (const std::system_error&) {
        // No thread to be had: the range is hashed now, before the
        // analysis reads any of it.
    } catch (...) {
        ::close(m_File);
        throw;
    }
    Run();
    if (m_Outcome != Outcome::WHOLE) {
        const Outcome outcome = m_Outcome;
        const int error = m_Error;
        ::close(m_File);
        Fail(outcome, error, m_Path);
    }
}

InputDigest::~InputDigest()
{
    m_Stop = true;
    if (m_Thread.joinable())
        m_Thread.join();
    m_Ahead.reset();
    if (m_File >= 0)
        ::close(m_File);
}

InputDigest::Outcome InputDigest::Hash(ReadAhead& ahead, CryptoPP::SHA1& hash, int& error)
{
    ReadAhead::Block block;
    uint64_t done = 0;
    while (ahead.Next(block)) {
        if (m_Stop)
            return Outcome::STOPPED;
        m_BytesRead += block.length;
        if (!block.whole) {
            error = block.error;
            return error ? Outcome::FAILED : Outcome::SHORT;
        }
        done += block.length;
        // Taken once read: what the analysis may see is what the file gave
        // the digest, whatever the hash does with it.
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Taken.store(done, std::memory_order_release);
        }
        m_Moved.notify_all();
        hash.Update(block.data, block.length);
    }
    return done == m_Size ? Outcome::WHOLE : Outcome::SHORT;
}

void InputDigest::Run()
{
    int error = 0;
    const Outcome outcome = Hash(*m_Ahead, *m_Hash, error);
    if (outcome == Outcome::WHOLE)
        m_Hash->Final(m_Sum);
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Outcome = outcome;
        m_Error = error;
    }
    m_Moved.notify_all();
    // The buffers are of no more use; the end check takes its own.
    m_Ahead.reset();
}

uint64_t InputDigest::WaitFor(uint64_t end)
{
    if (end > m_Size)
        end = m_Size;
    const uint64_t taken = m_Taken.load(std::memory_order_acquire);
    if (taken >= end)
        return taken;
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Moved.wait(lock, [&] { return m_Taken.load(std::memory_order_acquire) >= end || m_Outcome != Outcome::RUNNING; });
    if (m_Taken.load(std::memory_order_acquire) < end)
        Fail(m_Outcome, m_Error, m_Path);
    return m_Taken.load(std::memory_order_acquire);
}

void InputDigest::Sum(uint8_t (&sum)[SIZE])
{
    WaitFor(m_Size);
    if (m_Thread.joinable())
        m_Thread.join();
    if (m_Outcome != Outcome::WHOLE)
        Fail(m_Outcome, m_Error, m_Path);
    std::memcpy(sum, m_Sum, SIZE);
}

void InputDigest::Fail(Outcome outcome, int error, const std::string& path)
{
    // Cut short (or a digest stopped, which only a run that is ending does)
    // unless a read failed.
    BitReader::ShortReadFailure(path, outcome == Outcome::FAILED ? error : 0);
}

bool InputDigest::TakeState(int descriptor, FileState& state)
{
    struct stat info;
    if (::fstat(descriptor, &info) != 0)
        return false;
    state.m_Device = uint64_t(info.st_dev);
    state.m_Inode = uint64_t(info.st_ino);
    state.m_Size = uint64_t(info.st_size);
    state.m_Modified = info.st_mtim;
    state.m_Changed = info.st_ctim;
    ::clock_gettime(CLOCK_REALTIME, &state.m_TakenAt);
    return true;
}

bool InputDigest::StateVouches(const FileState& start, const FileState& now)
{
    if (now.m_Device != start.m_Device || now.m_Inode != start.m_Inode || now.m_Size != start.m_Size ||
        !SameTime(now.m_Modified, start.m_Modified) || !SameTime(now.m_Changed, start.m_Changed))
        return false;
    // A change made within the file system's resolution of the last one
    // before `start` may have left both times as they were (a version
    // control system knows such a file as "racily clean").
    const int64_t latest = std::max(Nanoseconds(start.m_Modified), Nanoseconds(start.m_Changed));
    return latest < Nanoseconds(start.m_TakenAt) - TIME_RESOLUTION_NS;
}

void InputDigest::HashAgain(int descriptor, uint64_t offset, uint64_t size, const std::string& path,
                            uint8_t (&sum)[SIZE])
{
    ReadAhead ahead(descriptor, offset, size);
    ReadAhead::Block block;
    CryptoPP::SHA1 hash;
    uint64_t done = 0;
    while (ahead.Next(block)) {
        if (!block.whole)
            BitReader::ShortReadFailure(path, block.error);
        hash.Update(block.data, block.length);
        done += block.length;
    }
    if (done != size)
        BitReader::InputChangedFailure(path);
    hash.Final(sum);
}

void InputDigest::CheckUnchanged()
{
    uint8_t first[SIZE];
    Sum(first);
    FileState now;
    if (TakeState(m_File, now) && StateVouches(m_Start, now))
        return;
    m_ReadAgain = true;
    m_BytesRead += m_Size;
    uint8_t again[SIZE];
    HashAgain(m_File, m_Offset, m_Size, m_Path, again);
    if (std::memcmp(first, again, SIZE) != 0)
        BitReader::InputChangedFailure(m_Path);
}
