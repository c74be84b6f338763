#include "core/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string PathFailure(const std::string& path, const std::string& reason)
{
    return path.empty() ? std::string("The path is empty") : path + ": " + reason;
}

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
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
        reason = std::strerror(errno);
        return -1;
    }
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

bool IsReadableRegularFile(const std::string& path)
{
    std::string reason;
    const int fd = OpenRegularFile(path, reason);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}
