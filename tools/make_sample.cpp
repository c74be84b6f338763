// Writes the sample container file that the README verifies.

#include <cstdio>
#include <fstream>

#include "support/SampleContainer.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output.uvu\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> bytes = test::BuildSampleContainer();
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
