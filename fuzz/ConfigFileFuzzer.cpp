// Fuzz entry point over the configuration file reader: the bytes are the
// file, read into fresh settings. The file is written to one scratch file,
// as the reader opens its file by path.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/ConfigOptions.h"

namespace {

std::string g_File;

void RemoveFile()
{
    ::unlink(g_File.c_str());
    ::rmdir(g_File.substr(0, g_File.rfind('/')).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    // The reader reports every bad line on the console.
    if (!std::freopen("/dev/null", "w", stdout))
        std::fprintf(stderr, "configuration fuzzer: cannot silence standard output\n");
    std::string base = "/dev/shm";
    struct stat info;
    if (::stat(base.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || ::access(base.c_str(), W_OK) != 0)
        base = "/tmp";
    std::string pattern = base + "/nivora-config-fuzz-XXXXXX";
    if (!::mkdtemp(&pattern[0])) {
        std::perror("configuration fuzzer: cannot make a scratch directory");
        std::exit(1);
    }
    g_File = pattern + "/nivora.config";
    std::atexit(RemoveFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(g_File.c_str(), "wb");
    if (!file)
        return 0;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written)
        return 0;
    ConfigOptions options;
    options.ReadConfigFile(g_File.c_str());
    return 0;
}
