#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/KeyedHash.h"

class ReadAhead;
class Sha1Digest;

// The SHA-1 of the bytes of an input that an analysis reads: of a range of
// an open file, read from the file itself from the moment the analysis
// begins. The reader of the input lets the analysis see no byte that the
// digest has not taken yet (BitReader::AttachDigest), so every byte the
// checks read was read by the digest first. A report that names the digest
// is then about the bytes it names, unless the file was written over after
// the digest took them, while the analysis still read them; CheckUnchanged,
// at the end of the analysis, finds that out.
//
// A range of a few megabytes is hashed at once, before the analysis starts;
// a longer one on a thread of its own, beside the analysis, which waits for
// it only where it reads ahead of it. Each block is read by the thread that
// hashes it, or by one of its own ahead of it where that costs the hashing
// less (ReadAhead::Reading::CHEAPER): which one depends on how much cache
// the machine's cores share.
//
// Where the analysis reads little far ahead of the digest (a box's header,
// a movie fragment, the random access box at the end of the file), it need
// not wait: the digest lends it those bytes (LendAhead), keeping a hash of
// them as the analysis saw them, keyed by a key of the run's own (KeyedHash),
// and compares it with the hash of the bytes it reads itself when it gets
// there. Bytes that differ end the run as an input changed during the
// analysis: no writer can make other bytes give the same hash, as one could
// with a checksum that has no key. What is lent at a time is bounded; past
// the bound the analysis waits, as for any other read.
class InputDigest {
public:
    static constexpr size_t SIZE = 20;
    // Ranges of this many bytes and more are hashed beside the analysis.
    static constexpr uint64_t BESIDE_FROM = uint64_t(4) << 20;
    // A change of a file made less than this before its reading began may
    // have left its change time as it was, where nothing more is known of
    // the file system: some keep times of one or two seconds (FAT, HFS+,
    // ext4 with small inodes) and a file server stamps by its own clock.
    static constexpr int64_t TIME_RESOLUTION_NS = int64_t(2000000000);
    // The most bytes lent for one read, the least lent at a time (the bytes
    // after a read are likely read next), and the most lent and not yet
    // compared, in ranges and in bytes, at any moment.
    static constexpr uint64_t AHEAD_READ_MOST = uint64_t(1) << 20;
    static constexpr uint64_t AHEAD_LEAST = uint64_t(16) << 10;
    static constexpr size_t AHEAD_RANGES_MOST = 4096;
    static constexpr uint64_t AHEAD_BYTES_MOST = uint64_t(256) << 20;
    // A local file system that keeps its times to the nanosecond (ext2-4
    // with large inodes, XFS, Btrfs, F2FS, tmpfs) stamps a change with the
    // kernel's coarse clock, which moves at every tick: a change made this
    // many ticks before the reading began is one that a later change
    // cannot share its times with. More than one, since that clock may
    // fall a few ticks behind where the processor that moves it is held
    // up (a virtual machine's).
    static constexpr int64_t RACY_TICKS = 8;

    // The bytes [offset, offset + size) of the open regular file
    // `descriptor` (duplicated: the caller's stays the caller's), known by
    // `path` in messages. Hashing begins at once, or, for a test that needs
    // the digest to stand still, at Begin().
    InputDigest(int descriptor, uint64_t offset, uint64_t size, const std::string& path, bool begin = true);
    void Begin();
    // Stops the hashing where it stands and waits for its thread.
    ~InputDigest();

    InputDigest(const InputDigest&) = delete;
    InputDigest& operator=(const InputDigest&) = delete;

    uint64_t Size() const { return m_Size; }
    // The digest's own descriptor of the file it reads.
    int Descriptor() const { return m_File; }
    // Bytes from the start of the range that the digest has read.
    uint64_t Taken() const { return m_Taken.load(std::memory_order_acquire); }
    // Waits until the digest has read `end` bytes of the range (or all of
    // it, for an end past it) and returns what it has read. A file that
    // could not give them ends the run: cut short, as an input changed
    // during the analysis; a read that failed, as a failed read of the input.
    uint64_t WaitFor(uint64_t end);
    // The digest of the whole range, once it is taken.
    void Sum(uint8_t (&sum)[SIZE]);

    // Lets a reader read the range's bytes [start, end) (`data` points at
    // the range's first byte, as the reader sees it) before the digest has
    // taken them. Takes a keyed hash of those of them the digest has yet to
    // take, and of the bytes after them up to AHEAD_LEAST, for the digest to
    // compare with its own. True with the bytes that may be read now
    // ([lentStart, lentEnd), which holds [start, end); a read of no bytes
    // lends none); false for a read of more than AHEAD_READ_MOST bytes, or
    // when as much is lent as may be: the reader waits for the digest then
    // (WaitFor). A difference found already ends the run as WaitFor does.
    bool LendAhead(const uint8_t* data, uint64_t start, uint64_t end, uint64_t& lentStart, uint64_t& lentEnd);
    // The ranges lent and not yet compared, and all that were lent.
    size_t RangesAhead();
    uint64_t RangesLent() const { return m_RangesLent.load(); }

    // The end check of the analysis of the range: whether the bytes the
    // digest took are still the file's. When the file's state cannot vouch
    // for it (the file grew, its modification or change time moved, or it
    // was changed too shortly before its reading began for a later change
    // to move those times), the range is read and hashed again; any
    // difference ends the run as an input changed during the analysis. A
    // file whose state says nothing moved is not read again.
    void CheckUnchanged();

    // Bytes read from the file for the digest and its end checks, in all.
    uint64_t BytesRead() const { return m_BytesRead.load(); }
    // Whether an end check read the range again.
    bool ReadAgain() const { return m_ReadAgain; }

    // What a file's state says of its bytes: its size, times and identity
    // at a moment, and when that moment was.
    struct FileState {
        uint64_t m_Device = 0;
        uint64_t m_Inode = 0;
        uint64_t m_Size = 0;
        timespec m_Modified{};
        timespec m_Changed{};
        timespec m_TakenAt{};
        // How long after a change of the file another may leave its times
        // where they were (RacyWindow).
        int64_t m_RacyWindowNs = TIME_RESOLUTION_NS;
    };
    // The state of the open file `descriptor` now; false when it cannot be
    // had (errno says why).
    static bool TakeState(int descriptor, FileState& state);
    // Whether the state `now` of a file vouches that it holds the bytes it
    // held at `start`: the same file, as long, both times where they
    // were, and the times more than the file's racy window before `start`
    // was taken, so that a later change would have moved them.
    static bool StateVouches(const FileState& start, const FileState& now);
    // The racy window of a file on the file system of type `fileSystem`
    // (statfs's f_type) whose times are `modified` and `changed`, where the
    // kernel's coarse clock moves every `tickNs` (0 when unknown): RACY_TICKS
    // ticks on a local file system known to keep its times to the
    // nanosecond and whose times of this file carry a fraction of a second
    // (ext4 keeps whole seconds in small inodes), else TIME_RESOLUTION_NS.
    static int64_t RacyWindow(uint32_t fileSystem, const timespec& modified, const timespec& changed,
                              int64_t tickNs);
    // A block read by the thread ahead lies in the cache of the core that
    // read it, and each line the hash then asks for waits for a fetch from
    // there: on cores that share little cache (2 MiB of L2 each), the hash
    // of such a block took a fifth longer than reading it and hashing it
    // where it was read, and the thread ahead gained nothing. Given to the
    // hash in pieces of this many bytes, the next piece asked into this
    // core's cache while the hash takes one, the lines come while the hash
    // works: 2 GB hashed beside the analysis in 1.4 s, against 1.7 s.
    static constexpr size_t FETCH_PIECE = size_t(32) << 10;
    // Gives `hash` the block [data, data + length), read by another thread
    // when `handed`, and adds to `fetchedAhead` the bytes asked into this
    // core's cache before the hash took them; false where the hash failed.
    static bool HashBlock(Sha1Digest& hash, const uint8_t* data, size_t length, bool handed,
                          uint64_t& fetchedAhead);
    // Bytes of the range asked into the hashing core's cache ahead of the
    // hash.
    uint64_t BytesFetchedAhead() const { return m_FetchedAhead.load(); }

    // The SHA-1 of the bytes [offset, offset + size) of the open file
    // `descriptor`, read again now; a file that cannot give them ends the
    // run as WaitFor says.
    static void HashAgain(int descriptor, uint64_t offset, uint64_t size, const std::string& path,
                          uint8_t (&sum)[SIZE]);

private:
    // CHANGED: bytes lent to the analysis are not those the digest read.
    // UNHASHED: the hash failed to take bytes read.
    enum class Outcome { RUNNING, WHOLE, SHORT, FAILED, STOPPED, CHANGED, UNHASHED };

    // A range lent ahead: where it ends, the hash of the bytes the reader
    // saw, and the hash of the digest's bytes of it so far.
    struct Lent {
        uint64_t m_End;
        uint64_t m_Seen;
        KeyedHash m_Taken;
    };

    void Run();
    // Reads the range and hashes it, telling what it has read as it goes;
    // the outcome, with the error of a read that failed.
    Outcome Hash(ReadAhead& ahead, Sha1Digest& hash, int& error);
    // Compares the ranges lent with the block of the range's bytes [at,
    // at + length) that the digest has read; false at the first that
    // differs. Under m_Lock.
    bool CompareLent(const uint8_t* block, uint64_t at, size_t length);
    // Ends the run as the digest's outcome says. Once the digest has ended:
    // on the caller's thread, after the digest's own has left the hash.
    [[noreturn]] void Fail() const;

    const std::string m_Path;
    const int m_File;
    const uint64_t m_Offset;
    const uint64_t m_Size;
    // The file's state when the reading began.
    FileState m_Start;

    std::unique_ptr<ReadAhead> m_Ahead;
    std::unique_ptr<Sha1Digest> m_Hash;
    std::atomic<uint64_t> m_Taken{0};
    std::atomic<uint64_t> m_BytesRead{0};
    std::atomic<uint64_t> m_FetchedAhead{0};
    std::atomic<bool> m_Stop{false};
    std::mutex m_Lock;
    std::condition_variable m_Moved;
    Outcome m_Outcome = Outcome::RUNNING;
    int m_Error = 0;
    uint8_t m_Sum[SIZE] = {};
    bool m_ReadAgain = false;
    // The ranges lent ahead and not yet compared, by their start; their
    // bytes in all. Under m_Lock.
    std::multimap<uint64_t, Lent> m_Lent;
    uint64_t m_LentBytes = 0;
    std::atomic<uint64_t> m_RangesLent{0};
    std::thread m_Thread;
};
