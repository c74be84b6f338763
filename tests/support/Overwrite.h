#pragma once

// Another process writing over a file in place, as the tests of inputs that
// change under the analysis need it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "core/InputDigest.h"

namespace test {

// Makes the file at `path` one left alone since long before the run that
// follows: its times set an hour back, then a wait until its change time,
// which the setting moved to now, lies beyond the file's racy window, so
// that its state vouches for it. A write during the run is then seen by the
// change time it moves, and not because the file changed too recently.
// False when a step fails.
inline bool LeaveAlone(const std::string& path)
{
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const timespec past[2] = {{now.tv_sec - 3600, 0}, {now.tv_sec - 3600, 0}};
    const int file = ::open(path.c_str(), O_RDONLY);
    if (file < 0)
        return false;
    bool vouches = false;
    const bool set = ::futimens(file, past) == 0;
    // Pauses of a hundredth of the widest window, half again as many as it
    // takes.
    for (int pause = 0; set && pause < 300 && !vouches; ++pause) {
        InputDigest::FileState state;
        if (!InputDigest::TakeState(file, state))
            break;
        vouches = InputDigest::StateVouches(state, state);
        if (!vouches)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ::close(file) == 0 && vouches;
}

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
