#pragma once

// Scratch files of the fuzz targets whose code reads or writes by path (the
// XML documents, the track files and metadata documents of the demultiplexing
// target): directories of the process's own, <base>/nivora-<target>-fuzz-
// <pid>-XXXXXX, removed with everything in them when the process exits.
//
// libFuzzer ends a run that crashes, times out or is interrupted with _Exit,
// which runs no exit handler, and a machine that fuzzes every day would
// gather the directories of those runs. So each directory is locked while
// its process lives, and a process that makes one removes those of its
// target that a process which is gone left behind.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fuzz {

inline std::vector<std::string>& ScratchDirectories()
{
    static std::vector<std::string> directories;
    return directories;
}

inline void RemoveScratchDirectories()
{
    std::error_code ignored;
    for (const std::string& directory : ScratchDirectories())
        std::filesystem::remove_all(directory, ignored);
}

// Removes everything in `directory`, which stays.
inline void EmptyScratchDirectory(const std::string& directory)
{
    std::error_code error;
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code ignored;
        std::filesystem::remove_all(entry->path(), ignored);
    }
}

// The directories under `base` whose names begin with `prefix` (the part
// before the process number) and whose process is gone: its number names no
// process here, and no process holds the directory's lock (one of another
// process number space that shares the directory may).
inline void RemoveLeftOverDirectories(const std::string& base, const std::string& prefix)
{
    DIR* listing = ::opendir(base.c_str());
    if (!listing)
        return;
    std::vector<std::string> left;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        char* end = nullptr;
        errno = 0;
        const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        if (errno != 0 || end == name.c_str() + prefix.size() || *end != '-' || pid <= 0)
            continue;
        // The process's own are locked by it.
        if (pid_t(pid) != ::getpid() && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH))
            continue;
        left.push_back(base + "/" + name);
    }
    ::closedir(listing);
    for (const std::string& path : left) {
        const int lock = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (lock < 0)
            continue;
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        ::close(lock);
    }
}

// A new directory of the target under `base`, locked until the process
// ends; the process ends when none can be made.
inline std::string MakeScratchDirectory(const std::string& target, const std::string& base = "/tmp")
{
    const std::string prefix = "nivora-" + target + "-fuzz-";
    RemoveLeftOverDirectories(base, prefix);
    std::string pattern = base + "/" + prefix + std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(&pattern[0])) {
        std::fprintf(stderr, "%s fuzzer: cannot create its directories\n", target.c_str());
        std::abort();
    }
    // Held open, and so locked, for the rest of the process.
    const int lock = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(stderr, "%s fuzzer: cannot lock its directory\n", target.c_str());
        std::abort();
    }
    if (ScratchDirectories().empty())
        std::atexit(RemoveScratchDirectories);
    ScratchDirectories().push_back(pattern);
    return pattern;
}

// The input, as the file at `path`; the process ends when it cannot be written.
inline void WriteInput(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || (size && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0)
        std::abort();
}

}  // namespace fuzz
