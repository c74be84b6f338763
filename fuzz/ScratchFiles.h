#pragma once

// Scratch files of the fuzz targets whose code reads its input by path (the
// XML documents): a directory per target under /tmp, removed with everything
// in it when the process ends, and the input written into a file there.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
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

// A new directory named after the target; the process ends when none can be made.
inline std::string MakeScratchDirectory(const std::string& target)
{
    std::string pattern = "/tmp/nivora-" + target + "-fuzz-XXXXXX";
    if (!::mkdtemp(&pattern[0])) {
        std::fprintf(stderr, "%s fuzzer: cannot create its directories\n", target.c_str());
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
