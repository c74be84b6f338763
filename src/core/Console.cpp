#include "core/Console.h"

#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <streambuf>
#include <vector>

#include "core/OutputFile.h"

namespace {

// What standard output holds and has not written: g_Count bytes, of which
// the first g_Lines end a line. Appending only adds bytes after g_Count and
// then moves g_Lines on; the bytes held move only while a write is under
// way. g_Capacity is 0 until the console is taken: every output is then
// written as it comes.
char g_Held[BUFSIZ];
size_t g_Capacity = 0;
size_t g_Count = 0;
std::atomic<size_t> g_Lines{0};
bool g_File = false;
bool g_Terminal = false;
// Held by whoever appends or writes; the handler of an ending signal takes
// no lock.
std::mutex g_Lock;

// What the writes of standard output are doing: none under way, one under
// way, one under way after which the process ends by the signal (a positive
// number) that came meanwhile, or none ever again: a signal's handler is
// writing the lines held and ends the process.
constexpr int IDLE = 0;
constexpr int WRITING = -1;
constexpr int ENDED = -2;
std::atomic<int> g_Writing{IDLE};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it without a lock");
static_assert(std::atomic<size_t>::is_always_lock_free, "the signal handler reads it without a lock");

// Writes `count` bytes of `bytes` to `descriptor` as far as it takes them:
// a console that cannot be written does not fail the run. Not `waiting`,
// as far as it takes them at once: a pipe whose reader stopped reading, or
// a terminal held, would keep an ending process for ever (a pipe that has
// room takes PIPE_BUF bytes at once).
void WriteAll(int descriptor, const char* bytes, size_t count, bool waiting = true)
{
    while (count > 0) {
        pollfd ready = {descriptor, POLLOUT, 0};
        if (!waiting && (::poll(&ready, 1, 0) != 1 || ready.revents != POLLOUT))
            return;
        const ssize_t n = ::write(descriptor, bytes, waiting || g_File ? count : std::min(count, size_t(PIPE_BUF)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        count -= size_t(n);
    }
}

// Writes `count` bytes of `bytes` to standard output, under g_Lock, marked
// as under way for the handler of an ending signal. The first `held` of
// them are the buffer's, which leave it before the write counts as over: a
// handler that came in between would write them again.
void Write(const char* bytes, size_t count, size_t held)
{
    if (count == 0)
        return;
    int state = IDLE;
    // A handler that writes what is held, on another thread, ends the
    // process meanwhile.
    if (!g_Writing.compare_exchange_strong(state, WRITING)) {
        for (;;)
            ::pause();
    }
    WriteAll(STDOUT_FILENO, bytes, count);
    g_Count -= held;
    std::memmove(g_Held, g_Held + held, g_Count);
    // What is left of the buffer, if anything, is a part of a line.
    g_Lines.store(0);
    state = WRITING;
    if (!g_Writing.compare_exchange_strong(state, IDLE)) {
        // A signal came meanwhile: the run ends by it as the handler would
        // have ended it, every other signal blocked as in the handler, and
        // until they are, one that comes waits for it too.
        sigset_t ending = OutputFile::EndingSignals();
        sigaddset(&ending, SIGBUS);
        ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
        g_Writing.store(IDLE);
        OutputFile::RemoveUnfinishedAndEndBy(state);
    }
}

// Puts a whole output on standard output.
void Append(const char* text, size_t count)
{
    const std::lock_guard<std::mutex> hold(g_Lock);
    while (count > g_Capacity - g_Count) {
        // One larger than the buffer goes out on its own, after what it holds.
        if (g_Count == 0)
            return Write(text, count, 0);
        const size_t lines = g_Lines.load();
        Write(g_Held, lines ? lines : g_Count, lines ? lines : g_Count);
    }
    std::memcpy(g_Held + g_Count, text, count);
    g_Count += count;
    size_t end = count;
    while (end > 0 && text[end - 1] != '\n' && text[end - 1] != '\r')
        --end;
    if (end > 0)
        g_Lines.store(g_Count - count + end);
    if (g_Terminal)
        Write(g_Held, g_Lines.load(), g_Lines.load());
}

// Puts a whole output on standard error, after what standard output holds.
void AppendError(const char* text, size_t count)
{
    const std::lock_guard<std::mutex> hold(g_Lock);
    Write(g_Held, g_Count, g_Count);
    WriteAll(STDERR_FILENO, text, count);
}

// Formats `format` completely, in a buffer on the stack unless it needs a
// larger one, and passes the text to `put`.
void Format(void (*put)(const char*, size_t), const char* format, va_list arguments)
{
    char text[1024];
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    if (length >= 0 && size_t(length) < sizeof text) {
        put(text, size_t(length));
    } else if (length >= 0) {
        std::vector<char> larger(size_t(length) + 1);
        std::vsnprintf(larger.data(), larger.size(), format, again);
        put(larger.data(), size_t(length));
    }
    va_end(again);
}

// The buffer of Console::Out() or Console::Err().
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(void (*put)(const char*, size_t)) : m_Put(put) {}

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const char byte = traits_type::to_char_type(c);
            m_Put(&byte, 1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override
    {
        m_Put(bytes, size_t(count));
        return count;
    }
    int sync() override
    {
        Console::Flush();
        return 0;
    }

private:
    void (*const m_Put)(const char*, size_t);
};

}  // namespace

void Console::Take()
{
    const std::lock_guard<std::mutex> hold(g_Lock);
    if (g_Capacity)
        return;
    struct stat info;
    g_File = ::fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode);
    g_Terminal = ::isatty(STDOUT_FILENO);
    g_Capacity = sizeof g_Held;
    std::atexit(FlushAll);
}

void Console::Print(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Format(Append, format, arguments);
    va_end(arguments);
}

void Console::PrintError(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Format(AppendError, format, arguments);
    va_end(arguments);
}

std::ostream& Console::Out()
{
    static ConsoleBuffer buffer(Append);
    static std::ostream stream(&buffer);
    return stream;
}

std::ostream& Console::Err()
{
    static ConsoleBuffer buffer(AppendError);
    static std::ostream stream(&buffer);
    return stream;
}

void Console::Flush()
{
    const std::lock_guard<std::mutex> hold(g_Lock);
    const size_t count = g_File ? g_Lines.load() : g_Count;
    Write(g_Held, count, count);
}

void Console::FlushAll()
{
    const std::lock_guard<std::mutex> hold(g_Lock);
    Write(g_Held, g_Count, g_Count);
}

bool Console::IsFile()
{
    return g_File;
}

bool Console::EndAfterWrite(int signal)
{
    if (!g_File)
        return false;
    int writing = WRITING;
    return g_Writing.compare_exchange_strong(writing, signal) || writing > 0;
}

void Console::WritePending()
{
    int state = IDLE;
    if (g_Writing.compare_exchange_strong(state, ENDED))
        WriteAll(STDOUT_FILENO, g_Held, g_Lines.load(), false);
}
