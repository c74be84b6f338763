// Fuzz entry point over the check of a report's signature (-a): the bytes
// are the report file. They are written to one scratch file that the check
// reads, as it reads any report from disk.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "analysis/XMLSignature.h"
#include "app/XmlLibraries.h"

namespace {

std::string g_Report;

void RemoveReport()
{
    ::unlink(g_Report.c_str());
    ::rmdir(g_Report.substr(0, g_Report.rfind('/')).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    std::string base = "/dev/shm";
    struct stat info;
    if (::stat(base.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || ::access(base.c_str(), W_OK) != 0)
        base = "/tmp";
    std::string pattern = base + "/nivora-signature-fuzz-XXXXXX";
    if (!::mkdtemp(&pattern[0])) {
        std::perror("signature fuzzer: cannot make a scratch directory");
        std::exit(1);
    }
    g_Report = pattern + "/VerifierReport_input.xml";
    std::atexit(RemoveReport);
    // The XML libraries, started once for the whole run and stopped at its
    // exit, as the program's entry point does.
    static XmlLibraries libraries;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(g_Report.c_str(), "wb");
    if (!file)
        return 0;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written)
        return 0;
    XMLSignature::Verify(g_Report.c_str());
    return 0;
}
