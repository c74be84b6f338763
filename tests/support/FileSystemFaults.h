#pragma once

// Runs the verifier on a file system that the test machine does not have:
// with the library of support/preload/FileSystemFaults.cpp loaded, which
// refuses unnamed files or makes their reads or writes fail, as the
// variables given say (see that file).

#include <sstream>
#include <string>
#include <vector>

#include "support/RunProcess.h"
#include "support/TempDir.h"

namespace test {

// A write (or a copy into it, or the close) of a file that the run made, as
// the library logs it (NIVORA_FAULT_WRITE_LOG): its number in the run, the
// call, and the file.
struct LoggedWrite {
    int number = 0;
    std::string call;
    std::string file;
};

inline std::vector<LoggedWrite> ReadWriteLog(const std::string& path)
{
    std::vector<LoggedWrite> writes;
    std::istringstream lines(TempDir::Read(path));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        LoggedWrite write;
        fields >> write.number >> write.call;
        std::getline(fields >> std::ws, write.file);
        writes.push_back(write);
    }
    return writes;
}

// `faults` are "NAME=value" settings of the library, e.g.
// {"NIVORA_FAULT_READS=all"}; none runs the verifier with the library
// loaded and doing nothing.
inline ProcessResult RunVerifierWithFaults(const std::vector<std::string>& faults,
                                           const std::vector<std::string>& args,
                                           const std::string& workingDirectory = std::string())
{
    std::vector<std::string> all = {std::string("LD_PRELOAD=") + NIVORA_FILE_SYSTEM_FAULTS};
    all.insert(all.end(), faults.begin(), faults.end());
    all.push_back(NIVORA_EXECUTABLE);
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram("/usr/bin/env", all, workingDirectory);
}

}  // namespace test
