#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace test {

// The threads of this process as the system counts them now, the main one
// included; 0 when it cannot tell.
inline size_t ThreadCount()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return 0;
    size_t count = 0;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(tasks);
    return count;
}

// The bytes that the calling thread has read from files so far, as the
// system counts them (what read and its kin gave it, reads of this count
// included): true with them in `bytes`, false where the system keeps no
// such count.
inline bool BytesReadByThisThread(uint64_t& bytes)
{
    FILE* io = std::fopen("/proc/thread-self/io", "r");
    if (!io)
        return false;
    unsigned long long read = 0;
    const bool found = std::fscanf(io, "rchar: %llu", &read) == 1;
    std::fclose(io);
    bytes = read;
    return found;
}

}  // namespace test
