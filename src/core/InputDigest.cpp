#include "core/InputDigest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <system_error>

#include "core/BitReader.h"
#include "core/ReadAhead.h"
#include "core/Sha1Digest.h"
#include "core/WorkerThread.h"

static_assert(InputDigest::SIZE == Sha1Digest::SIZE, "the input's digest is a SHA-1");

namespace {

int64_t Nanoseconds(const timespec& time)
{
    return int64_t(time.tv_sec) * 1000000000 + int64_t(time.tv_nsec);
}

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Local file systems (statfs's f_type) that keep a file's times to the
// nanosecond where its inode has room for them, stamped by the kernel's
// coarse clock.
constexpr uint32_t FINE_TIMES_FILE_SYSTEMS[] = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // XFS
    0x9123683E,  // Btrfs
    0xF2F52010,  // F2FS
    0x01021994,  // tmpfs
};

// The bytes a processor's cache moves at a time (x86 and most ARM cores);
// where it is longer, asking for every one of these only asks twice.
constexpr size_t CACHE_LINE = 64;

// The period of the kernel's coarse clock; 0 when it cannot be had.
int64_t CoarseTickNs()
{
    static const int64_t tick = [] {
        timespec resolution{};
        return ::clock_getres(CLOCK_REALTIME_COARSE, &resolution) == 0 ? Nanoseconds(resolution) : int64_t(0);
    }();
    return tick;
}

}  // namespace

InputDigest::InputDigest(int descriptor, uint64_t offset, uint64_t size, const std::string& path, bool begin)
    : m_Path(path),
      m_File(descriptor < 0 ? -1 : ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0)),
      m_Offset(offset),
      m_Size(size),
      m_Hash(std::make_unique<Sha1Digest>())
{
    if (m_File < 0)
        BitReader::InputReadFailure(m_Path, errno ? errno : EBADF);
    // The state before the first byte is read: a change made after this
    // moment moves the change time, unless it comes within the file
    // system's racy window of one made shortly before.
    if (!TakeState(m_File, m_Start)) {
        const int error = errno;
        ::close(m_File);
        BitReader::InputReadFailure(m_Path, error);
    }

    // The buffers are taken here, where a failure to get them ends the run
    // as any other does, and not on the thread.
    try {
        m_Ahead = std::make_unique<ReadAhead>(m_File, m_Offset, m_Size, ReadAhead::BLOCK_SIZE, ReadAhead::BLOCK_COUNT,
                                              ReadAhead::Reading::CHEAPER);
        if (begin)
            Begin();
    } catch (...) {
        ::close(m_File);
        throw;
    }
}

void InputDigest::Begin()
{
    if (m_Size >= BESIDE_FROM) {
        try {
            m_Thread = StartWorkerThread([this] { Run(); });
            return;
        } catch (const std::system_error&) {
            // No thread to be had: the range is hashed now, before the
            // analysis reads any of it.
        }
    }
    Run();
    if (m_Outcome != Outcome::WHOLE)
        Fail();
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

InputDigest::Outcome InputDigest::Hash(ReadAhead& ahead, Sha1Digest& hash, int& error)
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
        // Taken once read: what the analysis may see is what the file gave
        // the digest, whatever the hash does with it. Bytes lent ahead are
        // compared before: once taken, no more can be lent of them.
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            if (!CompareLent(block.data, done, block.length))
                return Outcome::CHANGED;
            done += block.length;
            m_Taken.store(done, std::memory_order_release);
        }
        m_Moved.notify_all();
        uint64_t fetched = 0;
        const bool hashed = HashBlock(hash, block.data, block.length, block.handed, fetched);
        m_FetchedAhead += fetched;
        if (!hashed)
            return Outcome::UNHASHED;
    }
    return done == m_Size ? Outcome::WHOLE : Outcome::SHORT;
}

bool InputDigest::HashBlock(Sha1Digest& hash, const uint8_t* data, size_t length, bool handed,
                            uint64_t& fetchedAhead)
{
    if (!handed)
        return hash.Update(data, length);
    for (size_t at = 0; at < length; at += FETCH_PIECE) {
        const size_t piece = std::min(FETCH_PIECE, length - at);
        const size_t next = at + piece;
        const size_t nextEnd = std::min(length, next + FETCH_PIECE);
        // Into the core's second level, which holds the piece whatever the
        // size of its first; the hash's own reads bring each line on from
        // there in time.
        for (size_t line = next; line < nextEnd; line += CACHE_LINE)
            __builtin_prefetch(data + line, 0, 2);
        fetchedAhead += nextEnd - next;
        if (!hash.Update(data + at, piece))
            return false;
    }
    return true;
}

void InputDigest::Run()
{
    int error = 0;
    Outcome outcome = Hash(*m_Ahead, *m_Hash, error);
    if (outcome == Outcome::WHOLE && !m_Hash->Final(m_Sum))
        outcome = Outcome::UNHASHED;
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
        Fail();
    return m_Taken.load(std::memory_order_acquire);
}

void InputDigest::Sum(uint8_t (&sum)[SIZE])
{
    WaitFor(m_Size);
    if (m_Thread.joinable())
        m_Thread.join();
    if (m_Outcome != Outcome::WHOLE)
        Fail();
    std::memcpy(sum, m_Sum, SIZE);
}

bool InputDigest::CompareLent(const uint8_t* block, uint64_t at, size_t length)
{
    // Each range was lent before the digest took its first byte, so the
    // digest gives it its bytes in order, from its start; those that began
    // in an earlier block are first in the map.
    const uint64_t end = at + length;
    for (auto lent = m_Lent.begin(); lent != m_Lent.end() && lent->first < end;) {
        Lent& range = lent->second;
        const uint64_t from = std::max(lent->first, at);
        const uint64_t to = std::min(range.m_End, end);
        range.m_Taken.Add(block + (from - at), size_t(to - from));
        if (range.m_End > end) {
            ++lent;
            continue;
        }
        if (range.m_Taken.Value() != range.m_Seen)
            return false;
        m_LentBytes -= range.m_End - lent->first;
        lent = m_Lent.erase(lent);
    }
    return true;
}

bool InputDigest::LendAhead(const uint8_t* data, uint64_t start, uint64_t end, uint64_t& lentStart,
                            uint64_t& lentEnd)
{
    end = std::min(end, m_Size);
    if (start > end || end - start > AHEAD_READ_MOST)
        return false;
    // A read of no bytes reads nothing the digest could compare: it neither
    // waits nor lends (a range lent for it at the end of the data would stay
    // lent, its bytes never to be taken).
    if (start == end) {
        lentStart = start;
        lentEnd = end;
        return true;
    }
    uint64_t from = 0;
    uint64_t until = 0;
    uint64_t seen = 0;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            const uint64_t taken = m_Taken.load(std::memory_order_acquire);
            if (end <= taken) {
                lentStart = start;
                lentEnd = end;
                return true;
            }
            // A digest that takes no more (it failed, or found bytes lent
            // that differ) is the reader's wait to end the run.
            if (m_Outcome != Outcome::RUNNING)
                return false;
            const uint64_t first = std::max(start, taken);
            if (until != 0 && first == from) {
                // Lent from where the digest still stands: its bytes are
                // yet to come, to be compared with these.
                m_Lent.emplace(from, Lent{until, seen, KeyedHash()});
                m_LentBytes += until - from;
                ++m_RangesLent;
                lentStart = start;
                lentEnd = until;
                return true;
            }
            // A range lent already that holds the read.
            auto holding = m_Lent.upper_bound(first);
            if (holding != m_Lent.begin() && (--holding)->second.m_End >= end) {
                lentStart = std::min(start, holding->first);
                lentEnd = holding->second.m_End;
                return true;
            }
            from = first;
            until = std::min(m_Size, std::max(end, from + AHEAD_LEAST));
            if (m_Lent.size() >= AHEAD_RANGES_MOST || m_LentBytes + (until - from) > AHEAD_BYTES_MOST)
                return false;
        }
        // Taken outside the lock: the bytes ahead of the digest are seldom
        // in memory yet, and the digest need not wait while they are read.
        // Should the digest have moved into them meanwhile, they are lent
        // again from where it stands.
        KeyedHash hash;
        hash.Add(data + from, size_t(until - from));
        seen = hash.Value();
    }
}

size_t InputDigest::RangesAhead()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Lent.size();
}

void InputDigest::Fail() const
{
    if (m_Outcome == Outcome::UNHASHED)
        m_Hash->Fail();
    // Cut short (or a digest stopped, which only a run that is ending does,
    // or bytes lent that the file no longer held) unless a read failed.
    BitReader::ShortReadFailure(m_Path, m_Outcome == Outcome::FAILED ? m_Error : 0);
}

bool InputDigest::TakeState(int descriptor, FileState& state)
{
    // The moment first: a change that the state does not show was made
    // after it, and so stamped no earlier than the coarse clock then.
    ::clock_gettime(CLOCK_REALTIME, &state.m_TakenAt);
    struct stat info;
    if (::fstat(descriptor, &info) != 0)
        return false;
    state.m_Device = uint64_t(info.st_dev);
    state.m_Inode = uint64_t(info.st_ino);
    state.m_Size = uint64_t(info.st_size);
    state.m_Modified = info.st_mtim;
    state.m_Changed = info.st_ctim;
    // A file system that cannot be named keeps the window of the coarsest.
    struct statfs fileSystem;
    state.m_RacyWindowNs =
        ::fstatfs(descriptor, &fileSystem) == 0
            ? RacyWindow(uint32_t(fileSystem.f_type), info.st_mtim, info.st_ctim, CoarseTickNs())
            : TIME_RESOLUTION_NS;
    return true;
}

int64_t InputDigest::RacyWindow(uint32_t fileSystem, const timespec& modified, const timespec& changed,
                                int64_t tickNs)
{
    const bool fineFileSystem = std::find(std::begin(FINE_TIMES_FILE_SYSTEMS), std::end(FINE_TIMES_FILE_SYSTEMS),
                                          fileSystem) != std::end(FINE_TIMES_FILE_SYSTEMS);
    // Where the file system keeps whole seconds (ext4's small inodes), no
    // time has a fraction; where it keeps more, the change time, which only
    // the kernel sets, has one but once in a billion changes.
    const bool fineTimes = modified.tv_nsec != 0 || changed.tv_nsec != 0;
    if (!fineFileSystem || !fineTimes || tickNs <= 0 || tickNs > TIME_RESOLUTION_NS / RACY_TICKS)
        return TIME_RESOLUTION_NS;
    return RACY_TICKS * tickNs;
}

bool InputDigest::StateVouches(const FileState& start, const FileState& now)
{
    if (now.m_Device != start.m_Device || now.m_Inode != start.m_Inode || now.m_Size != start.m_Size ||
        !SameTime(now.m_Modified, start.m_Modified) || !SameTime(now.m_Changed, start.m_Changed))
        return false;
    // A change made within the file system's racy window of the last one
    // before `start` may have left both times as they were (a version
    // control system knows such a file as "racily clean").
    const int64_t latest = std::max(Nanoseconds(start.m_Modified), Nanoseconds(start.m_Changed));
    return latest < Nanoseconds(start.m_TakenAt) - start.m_RacyWindowNs;
}

void InputDigest::HashAgain(int descriptor, uint64_t offset, uint64_t size, const std::string& path,
                            uint8_t (&sum)[SIZE])
{
    ReadAhead ahead(descriptor, offset, size, ReadAhead::BLOCK_SIZE, ReadAhead::BLOCK_COUNT,
                    ReadAhead::Reading::CHEAPER);
    ReadAhead::Block block;
    Sha1Digest hash;
    uint64_t done = 0;
    while (ahead.Next(block)) {
        if (!block.whole)
            BitReader::ShortReadFailure(path, block.error);
        uint64_t fetched = 0;
        if (!HashBlock(hash, block.data, block.length, block.handed, fetched))
            hash.Fail();
        done += block.length;
    }
    if (done != size)
        BitReader::InputChangedFailure(path);
    if (!hash.Final(sum))
        hash.Fail();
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
