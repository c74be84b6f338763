#pragma once

// Runs the verifier executable as a child process and collects its standard
// output, standard error and exit status, for tests of whole runs.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace test {

struct ProcessResult {
    int status = -1;  // exit status as the shell sees it (0..255), or -1 when killed
    int signal = 0;   // the signal that killed it, when one did
    std::string out;
    std::string err;
};

// In a child process: runs `program` with `args` in `workingDirectory`
// (the current one when empty) in its place.
[[noreturn]] inline void ExecProgram(const std::string& program, const std::vector<std::string>& args,
                                     const std::string& workingDirectory)
{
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

// `prepare`, where given, is called in the child before the program runs;
// where it returns false, the child ends with status 127.
inline ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::string& workingDirectory = std::string(), bool (*prepare)() = nullptr)
{
    TempDir capture;
    const std::string outPath = capture.File("stdout");
    const std::string errPath = capture.File("stderr");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || (prepare && !prepare()))
            ::_exit(127);
        ExecProgram(program, args, workingDirectory);
    }
    ProcessResult result;
    int raw = 0;
    if (pid > 0 && ::waitpid(pid, &raw, 0) == pid) {
        if (WIFEXITED(raw))
            result.status = WEXITSTATUS(raw);
        else if (WIFSIGNALED(raw))
            result.signal = WTERMSIG(raw);
    }
    result.out = TempDir::Read(outPath);
    result.err = TempDir::Read(errPath);
    return result;
}

// In the child process of a death test: every write past `bytes` of a file
// (standard error, captured in a file, too) fails with "File too large", as
// under the shell's ulimit -f in a program that ignores SIGXFSZ, as the
// verifier does. Ends the child with status 3 when the limit cannot be set.
inline void LimitFileSizes(uint64_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = rlim_t(bytes);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        std::_Exit(3);
}

// A program running beside the test, its standard output and error read
// through pipes: the test can wait for a line of its console, signal it at
// that moment, and take its whole output and status at the end. A limit on
// the size of the files it writes (RLIMIT_FSIZE, in bytes; 0 for none)
// binds the files the program makes, not its console. `environment` holds
// variables ("NAME=value") set for the program besides the test's own.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::string& workingDirectory = std::string(), uint64_t fileSizeLimit = 0,
                 const std::vector<std::string>& environment = {})
    {
        int out[2];
        int err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0)
            return;
        m_Pid = ::fork();
        if (m_Pid == 0) {
            if (::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0)
                ::_exit(127);
            ::close(out[0]);
            ::close(err[0]);
            ::close(out[1]);
            ::close(err[1]);
            // A test runner started with signals ignored or blocked (in the
            // background, under nohup, a shell that ignores SIGPIPE) does not
            // pass that on: the tests signal the program. A signal that
            // dumps core writes none.
            for (int signal = 1; signal < NSIG; ++signal)
                ::signal(signal, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            const rlimit noCore = {0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            if (fileSizeLimit != 0) {
                const rlimit limit = {rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    ::_exit(127);
            }
            for (const std::string& variable : environment)
                ::putenv(const_cast<char*>(variable.c_str()));
            ExecProgram(program, args, workingDirectory);
        }
        ::close(out[1]);
        ::close(err[1]);
        m_Out = out[0];
        m_Err = err[0];
    }
    ~ChildProcess()
    {
        if (m_Pid > 0 && !m_Waited) {
            ::kill(m_Pid, SIGKILL);
            Finish();
        }
        CloseReads();
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return m_Pid; }

    // Whether the program has ended; Finish still collects its status. A
    // test that waits for a moment of the run waits until that moment or
    // this, never for a time that a busy machine could outlast.
    bool Ended() const
    {
        if (m_Pid <= 0 || m_Waited)
            return true;
        siginfo_t info = {};
        int result = 0;
        do
            result = ::waitid(P_PID, id_t(m_Pid), &info, WEXITED | WNOHANG | WNOWAIT);
        while (result != 0 && errno == EINTR);
        return result != 0 || info.si_pid == m_Pid;
    }

    // Reads the console until standard output holds `text` after `from`;
    // false when the program closes it first (it ended) or `seconds` pass.
    bool WaitForOutput(const std::string& text, int seconds = 300, size_t from = 0)
    {
        for (int waited = 0; m_Result.out.find(text, from) == std::string::npos;) {
            if (m_Out < 0 && m_Err < 0)
                return false;
            if (!ReadSome(1000) && ++waited >= seconds)
                return false;
        }
        return true;
    }
    const std::string& OutputSoFar() const { return m_Result.out; }
    // The same for standard error.
    bool WaitForError(const std::string& text, int seconds = 300)
    {
        for (int waited = 0; m_Result.err.find(text) == std::string::npos;) {
            if (m_Out < 0 && m_Err < 0)
                return false;
            if (!ReadSome(1000) && ++waited >= seconds)
                return false;
        }
        return true;
    }

    // Reads nothing and waits until standard output holds `bytes` unread
    // (the program stands still when the pipe is full, at its next write);
    // false when the program ended first or `seconds` pass.
    bool WaitForUnreadOutput(size_t bytes, int seconds = 300)
    {
        for (int waited = 0; waited < seconds * 100; ++waited) {
            int unread = 0;
            if (::ioctl(m_Out, FIONREAD, &unread) == 0 && size_t(unread) >= bytes)
                return true;
            pollfd hangUp = {m_Out, 0, 0};
            if (::poll(&hangUp, 1, 10) > 0 && (hangUp.revents & (POLLHUP | POLLERR)))
                return false;
        }
        return false;
    }
    // What standard output holds at most before the program must wait for
    // the test to read it.
    size_t OutputCapacity() const
    {
        const int capacity = ::fcntl(m_Out, F_GETPIPE_SZ);
        return capacity > 0 ? size_t(capacity) : 4096;
    }
    // Makes standard output hold about `bytes` (a page at least) before the
    // program must wait: the smaller, the closer the program stands to what
    // the test last read when it stops reading. False when the system refuses.
    bool SetOutputCapacity(size_t bytes) { return ::fcntl(m_Out, F_SETPIPE_SZ, int(bytes)) >= 0; }

    void Signal(int signal) const
    {
        if (m_Pid > 0)
            ::kill(m_Pid, signal);
    }

    // Stops reading standard output, as `| head` does: the program's next
    // write to it fails with SIGPIPE. The rest of its output is lost.
    void CloseOutput()
    {
        if (m_Out >= 0)
            ::close(m_Out);
        m_Out = -1;
    }

    // Reads the rest of the console and waits for the end.
    ProcessResult Finish()
    {
        while (m_Out >= 0 || m_Err >= 0)
            ReadSome(-1);
        int raw = 0;
        if (m_Pid > 0 && !m_Waited && ::waitpid(m_Pid, &raw, 0) == m_Pid) {
            m_Waited = true;
            if (WIFEXITED(raw))
                m_Result.status = WEXITSTATUS(raw);
            else if (WIFSIGNALED(raw))
                m_Result.signal = WTERMSIG(raw);
        }
        return m_Result;
    }

private:
    // Takes what either pipe holds; false when nothing came within `ms`.
    bool ReadSome(int ms)
    {
        pollfd fds[2] = {{m_Out, POLLIN, 0}, {m_Err, POLLIN, 0}};
        const int ready = ::poll(fds, 2, ms);
        if (ready < 0 && errno == EINTR)
            return true;
        if (ready <= 0)
            return false;
        ReadFrom(fds[0], m_Out, m_Result.out);
        ReadFrom(fds[1], m_Err, m_Result.err);
        return true;
    }
    static void ReadFrom(const pollfd& polled, int& fd, std::string& into)
    {
        if (fd < 0 || !(polled.revents & (POLLIN | POLLHUP | POLLERR)))
            return;
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, size_t(n));
        } else if (n == 0 || errno != EINTR) {
            ::close(fd);
            fd = -1;
        }
    }
    void CloseReads()
    {
        for (int* fd : {&m_Out, &m_Err}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

    pid_t m_Pid = -1;
    int m_Out = -1;
    int m_Err = -1;
    bool m_Waited = false;
    ProcessResult m_Result;
};

// The verifier built alongside the tests.
inline ProcessResult RunVerifier(const std::vector<std::string>& args,
                                 const std::string& workingDirectory = std::string())
{
    return RunProgram(NIVORA_EXECUTABLE, args, workingDirectory);
}

// The verifier under the limit that the shell's `ulimit <setting>` sets.
inline ProcessResult RunVerifierUnderUlimit(const std::string& setting, const std::vector<std::string>& args,
                                            const std::string& workingDirectory, bool (*prepare)() = nullptr)
{
    std::vector<std::string> all = {"-c", "ulimit " + setting + " && exec \"$0\" \"$@\"", NIVORA_EXECUTABLE};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram("/bin/sh", all, workingDirectory, prepare);
}

// The verifier under a limit on the size of every file it writes (the
// shell's ulimit -f, in blocks of 512 bytes): a write past the limit fails
// with "File too large". The captured console output counts too.
inline ProcessResult RunVerifierWithFileSizeLimit(unsigned blocks, const std::vector<std::string>& args,
                                                  const std::string& workingDirectory = std::string())
{
    return RunVerifierUnderUlimit("-f " + std::to_string(blocks), args, workingDirectory);
}

// The verifier under a limit of `descriptors` on the descriptors it holds
// at once (the shell's ulimit -n): an open past it fails with "Too many open
// files".
inline ProcessResult RunVerifierWithDescriptorLimit(unsigned descriptors, const std::vector<std::string>& args,
                                                    const std::string& workingDirectory = std::string())
{
    // It starts with its console and nothing else the test holds open.
    return RunVerifierUnderUlimit("-n " + std::to_string(descriptors), args, workingDirectory, [] {
        if (::close_range(3, ~0U, 0) != 0)
            for (int file = 3; file < 4096; ++file)
                ::close(file);
        return true;
    });
}

// The verifier under a limit of `bytes` on the size of every file it makes:
// a write past it fails with "File too large". Its console is read through
// pipes and does not count.
inline ProcessResult RunVerifierWithOutputSizeLimit(uint64_t bytes, const std::vector<std::string>& args,
                                                    const std::string& workingDirectory = std::string(),
                                                    const std::vector<std::string>& environment = {})
{
    return ChildProcess(NIVORA_EXECUTABLE, args, workingDirectory, bytes, environment).Finish();
}

// The variables that make the rename which would give the output `name`
// (a last path component) its name fail with ENOSPC, in a verifier run with
// them, as on a disk without room for one more name.
inline std::vector<std::string> FailingRenameOf(const std::string& name)
{
    return {std::string("LD_PRELOAD=") + NIVORA_FILE_SYSTEM_FAULTS, "NIVORA_FAULT_RENAME=" + name};
}

}  // namespace test
