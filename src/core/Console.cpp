#include "core/Console.h"

#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <streambuf>

#include "core/OutputFile.h"

namespace {

// What the writes of standard output are doing: none under way, one under
// way, or one under way after which the process ends by the signal (a
// positive number) that came meanwhile.
constexpr int IDLE = 0;
constexpr int WRITING = -1;
std::atomic<int> g_Writing{IDLE};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it without a lock");

// Standard output's stream, once taken; null before. Whether it is a
// regular file, known before the handler needs it.
FILE* g_Output = nullptr;
bool g_File = false;

// Writes `count` bytes of `bytes` to standard output as far as the
// descriptor takes them without waiting: a pipe whose reader stopped
// reading, or a terminal held, would keep an ending process for ever. A pipe
// that has room takes PIPE_BUF bytes at once.
void WriteWithoutWaiting(const char* bytes, size_t count)
{
    while (count > 0) {
        pollfd ready = {STDOUT_FILENO, POLLOUT, 0};
        if (::poll(&ready, 1, 0) != 1 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) ||
            !(ready.revents & POLLOUT))
            return;
        const ssize_t n = ::write(STDOUT_FILENO, bytes, g_File ? count : std::min(count, size_t(PIPE_BUF)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        count -= size_t(n);
    }
}

// Writes all of `count` bytes to `descriptor`: the number written, fewer on
// a failure, which stdio takes for its stream's error as it would from its
// own writes (a console that cannot be written does not fail the run).
size_t WriteAll(int descriptor, const char* bytes, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(descriptor, bytes + done, count - done);
        if (n > 0)
            done += size_t(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    return done;
}

// Standard output's writes: stdio's buffer, or a block larger than it
// written past it. The bytes written leave stdio's buffer before the write
// counts as over: stdio empties it only after this returns, and a handler
// that came in between would write them again.
ssize_t WriteOutput(void*, const char* bytes, size_t count)
{
    g_Writing.store(WRITING);
    const size_t done = WriteAll(STDOUT_FILENO, bytes, count);
    if (bytes == g_Output->_IO_write_base)
        g_Output->_IO_write_ptr = g_Output->_IO_write_base;
    int signal = WRITING;
    if (!g_Writing.compare_exchange_strong(signal, IDLE)) {
        // A signal came meanwhile: the run ends by it as the handler would
        // have ended it, every other signal blocked as in the handler, and
        // until they are, one that comes waits for it too.
        sigset_t ending = OutputFile::EndingSignals();
        sigaddset(&ending, SIGBUS);
        ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
        g_Writing.store(IDLE);
        OutputFile::RemoveUnfinishedAndEndBy(signal);
    }
    return ssize_t(done);
}

// Standard error's writes, each after what standard output printed before.
ssize_t WriteError(void*, const char* bytes, size_t count)
{
    std::fflush(g_Output);
    return ssize_t(WriteAll(STDERR_FILENO, bytes, count));
}

// The buffer of std::cout, std::cerr or std::clog: each piece goes to the
// stdio stream as it comes, as the standard library's own does while it
// keeps in step with stdio.
class StdioBuffer : public std::streambuf {
public:
    explicit StdioBuffer(FILE* file) : m_File(file) {}

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return std::fflush(m_File) == 0 ? traits_type::not_eof(c) : traits_type::eof();
        return std::putc(c, m_File) == EOF ? traits_type::eof() : c;
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override
    {
        return std::streamsize(std::fwrite(bytes, 1, size_t(count), m_File));
    }
    int sync() override { return std::fflush(m_File) == 0 ? 0 : -1; }

private:
    FILE* const m_File;
};

}  // namespace

void Console::Take()
{
    if (g_Output)
        return;
    // stdio's own choice for the descriptor: a terminal's lines as they end,
    // anything else in blocks of the size the system gives.
    struct stat info;
    const size_t size = ::fstat(STDOUT_FILENO, &info) == 0 && info.st_blksize > 0 ? size_t(info.st_blksize) : BUFSIZ;
    const int mode = ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF;
    FILE* output = ::fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, WriteOutput, nullptr, nullptr});
    FILE* error = ::fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, WriteError, nullptr, nullptr});
    // Never freed: the streams are written until the process ends.
    char* buffer = output ? new char[size] : nullptr;
    if (!output || !error || std::setvbuf(output, buffer, mode, size) != 0 ||
        std::setvbuf(error, nullptr, _IONBF, 0) != 0) {
        for (FILE* stream : {output, error}) {
            if (stream)
                std::fclose(stream);
        }
        delete[] buffer;
        return;
    }
    std::fflush(stdout);
    g_File = IsFile();
    g_Output = output;
    stdout = output;
    stderr = error;
    // std::cerr, tied to std::cout, flushes it first as it did.
    std::cout.rdbuf(new StdioBuffer(output));
    std::cerr.rdbuf(new StdioBuffer(error));
    std::clog.rdbuf(new StdioBuffer(error));
}

bool Console::IsFile()
{
    static const bool file = [] {
        struct stat info;
        return ::fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode);
    }();
    return file;
}

bool Console::EndAfterWrite(int signal)
{
    if (!g_Output || !g_File)
        return false;
    int writing = WRITING;
    return g_Writing.compare_exchange_strong(writing, signal) || writing > 0;
}

void Console::WritePending()
{
    // Not fflush: the stream's lock may be held by the code the signal
    // stopped. stdio's pointers say what its buffer holds that is not yet
    // written; bytes being put there when the signal came are not yet
    // counted, and that line is cut where it stood.
    FILE* output = g_Output;
    if (!output || g_Writing.load() != IDLE)
        return;
    const char* from = output->_IO_write_base;
    const char* to = output->_IO_write_ptr;
    if (from && to > from)
        WriteWithoutWaiting(from, size_t(to - from));
}
