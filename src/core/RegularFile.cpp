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

namespace {

// The path with every link resolved; empty when it does not resolve.
std::string RealPath(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return std::string();
    const std::string resolved(real);
    std::free(real);
    return resolved;
}

// Where the file of an open descriptor lies, as the system recorded it at
// the open (every link resolved); empty where the system does not tell.
std::string DescriptorPath(int file)
{
#ifdef F_GETPATH
    char path[PATH_MAX];
    return ::fcntl(file, F_GETPATH, path) == 0 ? std::string(path) : std::string();
#else
    const std::string link = "/proc/self/fd/" + std::to_string(file);
    char path[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    if (length <= 0 || size_t(length) >= sizeof path || path[0] != '/')
        return std::string();
    return std::string(path, size_t(length));
#endif
}

// Whether the resolved `path` lies below the resolved `directory`.
bool LiesBelow(const std::string& path, const std::string& directory)
{
    if (directory == "/")
        return path.size() > 1 && path[0] == '/';
    return path.size() > directory.size() + 1 && path.compare(0, directory.size(), directory) == 0 &&
           path[directory.size()] == '/';
}

}  // namespace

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

// The descriptor `file` (-1: its open failed, errno says why), opened
// without waiting, when it holds a regular file; otherwise it is closed,
// and -1 with `reason` set.
int KeptIfRegular(int file, std::string& reason, uint64_t* size)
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
    // the descriptor behaves like any other.
    const int flags = ::fcntl(file, F_GETFL);
    if (flags >= 0)
        ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK);
    if (size)
        *size = uint64_t(info.st_size);
    return file;
}

}  // namespace

int OpenRegularFile(const std::string& path, std::string& reason, uint64_t* size)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        reason = std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = NotARegularFileReason(info.st_mode);
        return -1;
    }
    // Not waiting: should the path have become a FIFO since, this open returns at once.
    return KeptIfRegular(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), reason, size);
}

int OpenRegularFileAt(int directory, const std::string& name, int access, std::string& reason, uint64_t* size)
{
    struct stat info;
    if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        reason = std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = NotARegularFileReason(info.st_mode);
        return -1;
    }
    return KeptIfRegular(::openat(directory, name.c_str(), access | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC),
                         reason, size);
}

int OpenConfinedFile(const std::string& directory, const std::string& path, std::string& reason, bool& outside,
                     uint64_t* size)
{
    outside = false;
    const std::string root = RealPath(directory);
    if (root.empty()) {
        reason = std::strerror(errno);
        return -1;
    }
    // A name that leads outside as things stand is not even opened. The
    // directory itself is no file; the open below says so.
    const std::string resolved = RealPath(path);
    if (!resolved.empty() && resolved != root && !LiesBelow(resolved, root)) {
        outside = true;
        return -1;
    }
    const int file = OpenRegularFile(path, reason, size);
    if (file < 0)
        return -1;
    // The links may have changed between the look above and the open: what
    // counts is the file the descriptor holds.
    const std::string opened = DescriptorPath(file);
    bool inside = false;
    if (!opened.empty()) {
        inside = LiesBelow(opened, root);
    } else {
        // Where the system does not tell, the descriptor must hold the very
        // file that the resolved name inside the directory holds.
        struct stat held;
        struct stat named;
        inside = !resolved.empty() && LiesBelow(resolved, root) && ::fstat(file, &held) == 0 &&
                 ::stat(resolved.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    }
    if (!inside) {
        ::close(file);
        outside = true;
        return -1;
    }
    return file;
}

namespace {

// `path` (resolved) when it lies below `root` (resolved) and leads to the
// very file of the open descriptor `file`; empty otherwise.
std::string HeldFileBelow(const std::string& root, const std::string& path, int file)
{
    struct stat held;
    struct stat named;
    if (root.empty() || path.empty() || ::fstat(file, &held) != 0 || held.st_nlink == 0 ||
        ::stat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino)
        return std::string();
    return LiesBelow(path, root) ? path : std::string();
}

}  // namespace

std::string OpenFilePathInside(const std::string& directory, int file)
{
    // A file whose name was taken from it keeps that name in the system's
    // record, with a note after it, even while another name of it stays;
    // the name then leads to nothing, or to something else. So the name
    // must still lead to the very file held.
    return HeldFileBelow(RealPath(directory), DescriptorPath(file), file);
}

std::string NamedFilePathInside(const std::string& directory, const std::string& path, int file)
{
    return HeldFileBelow(RealPath(directory), RealPath(path), file);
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
