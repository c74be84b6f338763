#include "core/RegularFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "core/Utilities.h"

std::string NotARegularFileReason(mode_t mode)
{
    if (S_ISDIR(mode))
        return std::strerror(EISDIR);
    if (S_ISFIFO(mode))
        return "Not a regular file (a FIFO)";
    if (S_ISCHR(mode))
        return "Not a regular file (a character device)";
    if (S_ISBLK(mode))
        return "Not a regular file (a block device)";
    if (S_ISSOCK(mode))
        return "Not a regular file (a socket)";
    return "Not a regular file";
}

bool NamesNothing(const std::string& reason)
{
    return reason == std::strerror(ENOENT) || reason == std::strerror(ENOTDIR);
}

bool DescriptorsRanOut(int error)
{
    return error == EMFILE || error == ENFILE;
}

int DescriptorsRanOutIn(const std::string& reason)
{
    for (const int error : {EMFILE, ENFILE})
        if (reason == std::strerror(error))
            return error;
    return 0;
}

std::string PathFailure(const std::string& path, const std::string& reason)
{
    return path.empty() ? std::string("The path is empty") : PrintableName(path) + ": " + reason;
}

namespace {

// The descriptor `file` (-1: its open failed, errno says why), opened with
// `flags` and without waiting, when it holds a regular file; otherwise it
// is closed, and -1 with `reason` set.
int KeptIfRegular(int file, int flags, std::string& reason, uint64_t* size)
{
    if (file < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    struct stat info;
    const bool examined = ::fstat(file, &info) == 0;
    if (!examined || !S_ISREG(info.st_mode)) {
        reason = examined ? NotARegularFileReason(info.st_mode) : std::strerror(errno);
        ::close(file);
        return -1;
    }
    // Reads of a regular file never wait anyway; the flag is dropped so that
    // the descriptor behaves like any other. The flags it was opened with are
    // known: they need not be asked for (a call for each file opened).
    ::fcntl(file, F_SETFL, flags);
    if (size)
        *size = uint64_t(info.st_size);
    return file;
}

}  // namespace

namespace {

// The file `name` of `directory` (AT_FDCWD: the working directory), looked
// at with `look` (0, or AT_SYMLINK_NOFOLLOW) and opened with `flags` when it
// is a regular file.
int OpenRegular(int directory, const std::string& name, int look, int flags, std::string& reason, uint64_t* size)
{
    struct stat info;
    if (::fstatat(directory, name.c_str(), &info, look) != 0) {
        reason = std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = NotARegularFileReason(info.st_mode);
        return -1;
    }
    // Not waiting: should the name have become a FIFO since, this open returns at once.
    return KeptIfRegular(::openat(directory, name.c_str(), flags | O_NONBLOCK | O_CLOEXEC), flags, reason, size);
}

}  // namespace

int OpenRegularFile(const std::string& path, std::string& reason, uint64_t* size)
{
    return OpenRegular(AT_FDCWD, path, 0, O_RDONLY, reason, size);
}

int OpenRegularFileIn(int directory, const std::string& name, std::string& reason, uint64_t* size)
{
    return OpenRegular(directory, name, 0, O_RDONLY, reason, size);
}

int OpenRegularFileAt(int directory, const std::string& name, int access, std::string& reason, uint64_t* size)
{
    return OpenRegular(directory, name, AT_SYMLINK_NOFOLLOW, access | O_NOFOLLOW | O_NOCTTY, reason, size);
}

namespace {

// Runs `transfer(done)`, a read or write of the bytes from `done` on, until
// all `count` bytes are through, again after an interruption: the number
// moved, fewer only at the end of a file or when a call fails.
template <typename Transfer>
size_t Whole(size_t count, Transfer transfer)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t n = transfer(done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    return done;
}

}  // namespace

bool NameLeadsTo(const std::string& path, int file)
{
    struct stat named;
    struct stat held;
    return ::stat(path.c_str(), &named) == 0 && ::fstat(file, &held) == 0 && named.st_dev == held.st_dev &&
           named.st_ino == held.st_ino;
}

size_t ReadAt(int file, void* buffer, size_t count, uint64_t offset)
{
    uint8_t* const bytes = static_cast<uint8_t*>(buffer);
    return Whole(count, [&](size_t done) { return ::pread(file, bytes + done, count - done, off_t(offset + done)); });
}

size_t WriteAt(int file, const void* buffer, size_t count, uint64_t offset)
{
    const uint8_t* const bytes = static_cast<const uint8_t*>(buffer);
    return Whole(count, [&](size_t done) { return ::pwrite(file, bytes + done, count - done, off_t(offset + done)); });
}

namespace {

// Bytes moved by one system call at most: far below what any of them takes,
// and large enough that the calls cost nothing next to the copy.
constexpr uint64_t COPY_STEP = 1ull << 30;
// The buffer of the plain way.
constexpr size_t COPY_BUFFER = 256u << 10;

// Whether a method's failure says that the system does not do it for these
// files (another way may), rather than that the copy failed.
bool Refused(CopyMethod method, int error)
{
    if (error == ENOSYS || error == EINVAL || error == EOPNOTSUPP)
        return true;
    // Between file systems, and on old systems between files of different
    // file systems of one kind.
    return method == CopyMethod::COPY_RANGE && error == EXDEV;
}

// Writes all of `count` bytes to the descriptor's offset: the number
// written, fewer only when a write fails.
size_t WriteAll(int to, const uint8_t* bytes, size_t count)
{
    return Whole(count, [&](size_t done) { return ::write(to, bytes + done, count - done); });
}

}  // namespace

bool CopyFileBytes(int from, uint64_t offset, int to, uint64_t count, CopyMethod first)
{
    CopyMethod method = first;
    std::unique_ptr<uint8_t[]> buffer;
    while (count > 0) {
        const size_t step = size_t(std::min(count, COPY_STEP));
        ssize_t n = -1;
        if (method == CopyMethod::COPY_RANGE) {
            loff_t in = loff_t(offset);
            n = ::copy_file_range(from, &in, to, nullptr, step, 0);
        } else if (method == CopyMethod::SEND_FILE) {
            off_t in = off_t(offset);
            n = ::sendfile(to, from, &in, step);
        } else {
            if (!buffer)
                buffer.reset(new uint8_t[COPY_BUFFER]);
            const size_t want = std::min(step, COPY_BUFFER);
            errno = 0;
            const size_t got = ReadAt(from, buffer.get(), want, offset);
            const int readError = errno;
            if (WriteAll(to, buffer.get(), got) < got)
                return false;
            if (got < want) {
                // The source ends early (no error of its own) or a read failed.
                errno = readError ? readError : EIO;
                return false;
            }
            n = ssize_t(got);
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && method != CopyMethod::READ_WRITE && Refused(method, errno)) {
            method = method == CopyMethod::COPY_RANGE ? CopyMethod::SEND_FILE : CopyMethod::READ_WRITE;
            continue;
        }
        if (n < 0)
            return false;
        if (n == 0) {
            // Some file systems give nothing for a range they cannot copy
            // rather than refusing it; the plain way tells a short source.
            if (method != CopyMethod::READ_WRITE) {
                method = method == CopyMethod::COPY_RANGE ? CopyMethod::SEND_FILE : CopyMethod::READ_WRITE;
                continue;
            }
            errno = EIO;
            return false;
        }
        offset += uint64_t(n);
        count -= uint64_t(n);
    }
    return true;
}
