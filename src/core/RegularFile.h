#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <unistd.h>

// Files the system reads as data are opened only when they are regular files:
// a FIFO blocks the open (and the whole run) until another process writes to
// it, a device such as /dev/zero never ends, and a directory holds no data.
// The path is looked at before it is opened, and the open descriptor once
// more, since the path may name something else by then; the open itself never
// waits.

// A read-only, close-on-exec descriptor of the regular file at `path` (its
// size in `size` when given), or -1 with `reason` set to why not: the system's
// error text, or what the path names instead of a file.
int OpenRegularFile(const std::string& path, std::string& reason, uint64_t* size = nullptr);
// As OpenRegularFile, for the file `name` of the open `directory`, a link
// of that name followed.
int OpenRegularFileIn(int directory, const std::string& name, std::string& reason, uint64_t* size = nullptr);
// As OpenRegularFile, for the file `name` of the open `directory`, opened
// for `access` (O_RDONLY or O_RDWR) and never through a symbolic link: a
// link of that name is no regular file.
int OpenRegularFileAt(int directory, const std::string& name, int access, std::string& reason,
                      uint64_t* size = nullptr);

// Closes the descriptor it holds, if any (-1 for none), when it goes.
struct ClosedFile {
    int m_File;
    ~ClosedFile()
    {
        if (m_File >= 0)
            ::close(m_File);
    }
};

// Whether `path` names the file of the open descriptor `file` now: the
// same file, not another one put in its place, and not none.
bool NameLeadsTo(const std::string& path, int file);

// Reads `count` bytes at `offset` of the open `file` into `buffer`, in as
// many reads as the system needs, without moving the descriptor's offset.
// The number of bytes read: fewer than `count` only at the end of the file
// or when a read fails.
size_t ReadAt(int file, void* buffer, size_t count, uint64_t offset);
// Writes `count` bytes of `buffer` at `offset` of the open `file` in as many
// writes as the system needs, without moving the descriptor's offset. The
// number of bytes written: fewer than `count` only when a write fails.
size_t WriteAt(int file, const void* buffer, size_t count, uint64_t offset);

// How CopyFileBytes moves bytes, from the cheapest on: within the system
// without a copy where the file system can (copy_file_range), through the
// system's page cache (sendfile, also across file systems), and through a
// buffer of this process (pread and write) where neither is supported.
enum class CopyMethod { COPY_RANGE, SEND_FILE, READ_WRITE };

// Copies `count` bytes at `offset` of the open file `from` to the open file
// `to` at its descriptor's offset, which moves past them; `from`'s offset
// does not move. The bytes never pass through a mapping of `from`. A method
// the system refuses for these two files gives way to the next one; `first`
// is where to start (the tests force each way). False with errno set when a
// copy fails or `from` ends before `count` bytes.
bool CopyFileBytes(int from, uint64_t offset, int to, uint64_t count, CopyMethod first = CopyMethod::COPY_RANGE);

// Why something of this stat mode cannot be read as a file.
std::string NotARegularFileReason(mode_t mode);

// Whether a reason given by the opens above says that the path names
// nothing: it is not there, or a directory on the way is not.
bool NamesNothing(const std::string& reason);

// Whether an open failed with `error` for want of a descriptor, the
// process's (EMFILE) or the system's (ENFILE): a want of the run's, never a
// fault of the file.
bool DescriptorsRanOut(int error);
// That error, where a reason given by the opens above is one; 0 otherwise.
int DescriptorsRanOutIn(const std::string& reason);

// The line of a message that says why a path given by the user cannot be
// used: the path as given, a colon and the reason, in the manner of perror;
// for an empty path, that it is empty.
std::string PathFailure(const std::string& path, const std::string& reason);
