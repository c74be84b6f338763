#pragma once

// Another process writing over a file in place, as the tests of inputs that
// change under the analysis need it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test {

// Writes `bytes` over the file at `path` from `offset`, its size unchanged.
// With `keepTime` its modification time is put back afterwards, so that
// only the bytes tell of the write. False when a step fails.
inline bool Overwrite(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes, bool keepTime)
{
    struct stat before;
    const int file = ::open(path.c_str(), O_WRONLY);
    if (file < 0 || ::fstat(file, &before) != 0)
        return false;
    bool done = ::pwrite(file, bytes.data(), bytes.size(), off_t(offset)) == ssize_t(bytes.size());
    if (done && keepTime) {
        const timespec times[2] = {before.st_atim, before.st_mtim};
        done = ::futimens(file, times) == 0;
    }
    return ::close(file) == 0 && done;
}

// The four bytes of `value`, most significant first.
inline std::vector<uint8_t> BigEndian32(uint32_t value)
{
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

}  // namespace test
