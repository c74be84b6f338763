// Writes the sample container file that the README verifies. With two more
// arguments it writes a larger file of the same layout (fragments, samples per
// fragment), for timing the verifier on multi-gigabyte input.

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support/SampleContainer.h"

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s output.uvu [fragments samples-per-fragment]\n", argv[0]);
        return 2;
    }
    test::SampleLayout layout;
    if (argc == 4) {
        layout.fragments = uint32_t(std::strtoul(argv[2], nullptr, 10));
        layout.samplesPerFragment = uint32_t(std::strtoul(argv[3], nullptr, 10));
        if (layout.fragments == 0 || layout.samplesPerFragment == 0) {
            std::fprintf(stderr, "fragments and samples per fragment must be positive\n");
            return 2;
        }
    }
    const std::vector<uint8_t> bytes = test::BuildSampleContainer(layout);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
