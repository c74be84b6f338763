// Runs the fuzz entry point once over every file named on the command line,
// and over every regular file of each directory named there (not recursive,
// in name order): a crash, a sanitizer report or a hang on a stored input shows
// up without libFuzzer, with any compiler.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool ReadFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s directory-or-file...\n", argv[0]);
        return 2;
    }
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            }
            if (error) {
                std::fprintf(stderr, "cannot list %s: %s\n", argv[i], error.message().c_str());
                return 1;
            }
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else if (std::filesystem::is_regular_file(path, error)) {
            inputs.push_back(path);
        } else {
            std::fprintf(stderr, "no such file or directory: %s\n", argv[i]);
            return 1;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs found\n");
        return 1;
    }

    LLVMFuzzerInitialize(&argc, &argv);
    std::vector<uint8_t> bytes;
    // The slowest input is named at the end: the time bound per input is a
    // property of the code under test, and a replay is how it is checked.
    double slowest = 0;
    std::filesystem::path slowestInput;
    for (const std::filesystem::path& input : inputs) {
        if (!ReadFile(input, bytes)) {
            std::fprintf(stderr, "cannot read %s\n", input.c_str());
            return 1;
        }
        std::fprintf(stderr, "Running %s (%zu bytes)\n", input.c_str(), bytes.size());
        // An exact-size copy, so that a read past the end of the input is a
        // heap overflow that AddressSanitizer sees.
        const std::vector<uint8_t> exact(bytes.begin(), bytes.end());
        const auto start = std::chrono::steady_clock::now();
        LLVMFuzzerTestOneInput(exact.data(), exact.size());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds >= slowest) {
            slowest = seconds;
            slowestInput = input;
        }
    }
    std::fprintf(stderr, "Replayed %zu inputs without a crash; the slowest took %.1f ms: %s\n", inputs.size(),
                 slowest * 1000, slowestInput.c_str());
    return 0;
}
