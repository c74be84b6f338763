#pragma once

// The main of a seed writer: writes each seed of a generated corpus as a
// file of its name into the directory named on the command line.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace fuzzseeds {

struct Seed {
    std::string m_Name;
    std::string m_Bytes;
};

inline int WriteSeeds(int argc, char** argv, const std::vector<Seed>& seeds)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output-directory\n", argv[0]);
        return 2;
    }
    const std::string directory = argv[1];
    if (::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "cannot create %s: %s\n", directory.c_str(), std::strerror(errno));
        return 1;
    }
    for (const Seed& seed : seeds) {
        const std::string path = directory + "/" + seed.m_Name;
        FILE* file = std::fopen(path.c_str(), "wb");
        const bool written = file && (seed.m_Bytes.empty() ||
                                      std::fwrite(seed.m_Bytes.data(), 1, seed.m_Bytes.size(), file) == seed.m_Bytes.size());
        if (!file || std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::printf("%zu seeds written to %s\n", seeds.size(), directory.c_str());
    return 0;
}

}  // namespace fuzzseeds
