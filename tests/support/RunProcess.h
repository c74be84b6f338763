#pragma once

// Runs the verifier executable as a child process and collects its standard
// output, standard error and exit status, for tests of whole runs.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace test {

struct ProcessResult {
    int status = -1;  // exit status as the shell sees it (0..255), or -1 when killed
    std::string out;
    std::string err;
};

inline ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::string& workingDirectory = std::string())
{
    TempDir capture;
    const std::string outPath = capture.File("stdout");
    const std::string errPath = capture.File("stderr");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(127);
        if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0)
            ::_exit(127);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ProcessResult result;
    int raw = 0;
    if (pid > 0 && ::waitpid(pid, &raw, 0) == pid && WIFEXITED(raw))
        result.status = WEXITSTATUS(raw);
    result.out = TempDir::Read(outPath);
    result.err = TempDir::Read(errPath);
    return result;
}

// The verifier built alongside the tests.
inline ProcessResult RunVerifier(const std::vector<std::string>& args,
                                 const std::string& workingDirectory = std::string())
{
    return RunProgram(NIVORA_EXECUTABLE, args, workingDirectory);
}

// The verifier under a limit on the size of every file it writes (the
// shell's ulimit -f, in blocks of 512 bytes): a write past the limit fails
// with "File too large". The captured console output counts too.
inline ProcessResult RunVerifierWithFileSizeLimit(unsigned blocks, const std::vector<std::string>& args,
                                                  const std::string& workingDirectory = std::string())
{
    std::vector<std::string> all = {"-c", "ulimit -f " + std::to_string(blocks) + " && exec \"$0\" \"$@\"",
                                    NIVORA_EXECUTABLE};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram("/bin/sh", all, workingDirectory);
}

// The verifier writing into the output directory `out` itself (the setting
// skip_subdirectory), where its output file `name` is a link to a device that
// is always full: that file's writes fail with "No space left on device".
// `args` are the options after -c and -o.
inline ProcessResult RunVerifierWithFullOutput(const std::string& out, const std::string& name,
                                               const std::vector<std::string>& args,
                                               const std::string& workingDirectory = std::string())
{
    ::mkdir(out.c_str(), 0777);
    const std::string config = out + ".config";
    std::ofstream(config) << "skip_subdirectory=true\n";
    if (::symlink("/dev/full", (out + "/" + name).c_str()) != 0)
        return ProcessResult();
    std::vector<std::string> all = {"-c", config, "-o", out};
    all.insert(all.end(), args.begin(), args.end());
    return RunVerifier(all, workingDirectory);
}

}  // namespace test
