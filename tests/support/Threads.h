#pragma once

#include <dirent.h>

#include <cstddef>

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

}  // namespace test
