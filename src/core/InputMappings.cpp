#include "core/InputMappings.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/OutputFile.h"

namespace {

// Inputs mapped at once: the input, an initialization segment kept for its
// media file, a package and one of its members, a track file being parsed.
constexpr int MAPPING_SLOTS = InputMappings::SLOTS;

struct Mapping {
    // Claimed by a reader; start and end are valid once start is not 0.
    std::atomic<bool> m_Claimed{false};
    std::atomic<uintptr_t> m_Start{0};
    std::atomic<uintptr_t> m_End{0};
    std::atomic<bool> m_Faulted{false};
};

Mapping g_Mappings[MAPPING_SLOTS];
std::atomic<bool> g_AnyFaulted{false};
// Read by the handler, which may not ask the system for it.
uintptr_t g_PageSize = 4096;
struct sigaction g_Previous;

extern "C" void OnBusError(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    // Only a fault of a read past the end of the file (not a SIGBUS that a
    // process sent, whose address means nothing) inside an input's mapping
    // is a file cut short under the reader.
    const uintptr_t address = info->si_code == BUS_ADRERR ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    for (Mapping& mapping : g_Mappings) {
        const uintptr_t start = mapping.m_Start.load();
        const uintptr_t end = mapping.m_End.load();
        if (address == 0 || start == 0 || address < start || address >= end)
            continue;
        // The file ends before this page, so it ends before every later one
        // too: one mapping of zeros serves every read past the new end.
        const uintptr_t page = address & ~(g_PageSize - 1);
        void* zeros = ::mmap(reinterpret_cast<void*>(page), size_t(end - page), PROT_READ,
                             MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (zeros != MAP_FAILED) {
            mapping.m_Faulted.store(true);
            g_AnyFaulted.store(true);
            errno = savedErrno;
            return;
        }
        break;
    }
    // Sent by a process (kill -BUS): it ends the process as every signal
    // that ends it does.
    if (info->si_code <= 0) {
        OutputFile::RemoveUnfinishedAndEndBy(signal);
        // Returned: the console's write under way ends the process.
        errno = savedErrno;
        return;
    }
    // A fault of this process's own elsewhere: the files being written go,
    // then what would have happened without this handler (a sanitizer's
    // report, or the end by SIGBUS).
    OutputFile::RemoveUnfinished();
    if ((g_Previous.sa_flags & SA_SIGINFO) && g_Previous.sa_sigaction) {
        g_Previous.sa_sigaction(signal, info, context);
        return;
    }
    if (g_Previous.sa_handler != SIG_DFL && g_Previous.sa_handler != SIG_IGN && g_Previous.sa_handler) {
        g_Previous.sa_handler(signal);
        return;
    }
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // Returning runs the faulting read again, which now ends the process.
}

}  // namespace

int InputMappings::Add(const void* start, size_t length)
{
    const uintptr_t from = reinterpret_cast<uintptr_t>(start);
    if (from == 0 || length == 0)
        return NONE;
    for (int i = 0; i < MAPPING_SLOTS; ++i) {
        Mapping& mapping = g_Mappings[i];
        bool expected = false;
        if (!mapping.m_Claimed.compare_exchange_strong(expected, true))
            continue;
        mapping.m_Faulted.store(false);
        mapping.m_End.store(from + length);
        mapping.m_Start.store(from);
        return i;
    }
    return NONE;
}

bool InputMappings::Remove(int handle)
{
    if (handle < 0 || handle >= MAPPING_SLOTS)
        return false;
    Mapping& mapping = g_Mappings[handle];
    mapping.m_Start.store(0);
    mapping.m_End.store(0);
    const bool faulted = mapping.m_Faulted.exchange(false);
    mapping.m_Claimed.store(false);
    return faulted;
}

bool InputMappings::Faulted(int handle)
{
    return handle >= 0 && handle < MAPPING_SLOTS && g_Mappings[handle].m_Faulted.load();
}

bool InputMappings::AnyFaulted()
{
    return g_AnyFaulted.load();
}

void InputMappings::GuardReads()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0)
        g_PageSize = uintptr_t(page);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    // A signal that ends the process waits until a fault is dealt with.
    action.sa_mask = OutputFile::EndingSignals();
    struct sigaction previous;
    if (::sigaction(SIGBUS, &action, &previous) != 0)
        return;
    // Installed twice (an entry point run twice in one process): the first
    // handler found stays the one faults are passed on to.
    if (!((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction == OnBusError))
        g_Previous = previous;
}
