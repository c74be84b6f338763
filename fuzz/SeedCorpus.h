#pragma once

// The main of every seed writer: the generated seeds, each written as one
// file named after it into the directory given as the one argument.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct Seed {
    std::string m_Name;
    std::vector<uint8_t> m_Bytes;
};

inline int WriteSeedCorpus(int argc, char** argv, const std::vector<Seed>& seeds)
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
        const size_t size = seed.m_Bytes.size();
        const bool written = file && (size == 0 || std::fwrite(seed.m_Bytes.data(), 1, size, file) == size);
        if (!file || std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::printf("%zu seeds written to %s\n", seeds.size(), directory.c_str());
    return 0;
}
