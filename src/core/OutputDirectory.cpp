#include "core/OutputDirectory.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/OutputFile.h"

namespace {

// One directory the run made: its path, and the device and inode it was
// made with, which tell it from another directory put under its name since.
// Never freed once noted: the signal handler may be walking them.
struct MadeDirectory {
    const char* m_Path;
    dev_t m_Device;
    ino_t m_Inode;
    MadeDirectory* m_Before;  // the one made before it
};

// The last directory made; from it, every one back to the first.
std::atomic<MadeDirectory*> g_LastMade{nullptr};
std::atomic<size_t> g_Made{0};
static_assert(std::atomic<MadeDirectory*>::is_always_lock_free, "the signal handler reads the list without a lock");

// Holds back the ending signals for as long as it lives, on this thread.
class EndingSignalsHeld {
public:
    EndingSignalsHeld()
    {
        const sigset_t ending = OutputFile::EndingSignals();
        pthread_sigmask(SIG_BLOCK, &ending, &m_Previous);
    }
    ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_Previous, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t m_Previous;
};

}  // namespace

bool OutputDirectory::Make(const std::string& path)
{
    // Taken before the directory is made: once it is, noting it takes no
    // memory that could fail to come.
    std::unique_ptr<char[]> copy(new char[path.size() + 1]);
    std::memcpy(copy.get(), path.c_str(), path.size() + 1);
    std::unique_ptr<MadeDirectory> made(new MadeDirectory{copy.get(), 0, 0, nullptr});

    // Made and noted with the ending signals held back: a signal between
    // the two would leave the directory behind.
    int error = 0;
    {
        const EndingSignalsHeld held;
        if (::mkdir(path.c_str(), 0777) != 0) {
            error = errno;
        } else {
            struct stat info;
            // One that cannot be looked at cannot be told from another put
            // in its place: it is left.
            if (::lstat(path.c_str(), &info) == 0) {
                made->m_Device = info.st_dev;
                made->m_Inode = info.st_ino;
                made->m_Before = g_LastMade.load();
                while (!g_LastMade.compare_exchange_weak(made->m_Before, made.get())) {
                }
                made.release();
                copy.release();
                g_Made.fetch_add(1);
            }
        }
    }
    errno = error;
    return error == 0;
}

void OutputDirectory::RemoveEmpty()
{
    const int saved = errno;
    // A directory is made after the one that holds it: the last made first
    // empties each before its own turn comes.
    for (const MadeDirectory* made = g_LastMade.load(); made; made = made->m_Before) {
        struct stat info;
        if (::lstat(made->m_Path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == made->m_Device &&
            info.st_ino == made->m_Inode)
            ::rmdir(made->m_Path);  // fails, and the directory stays, when it is not empty
    }
    errno = saved;
}

size_t OutputDirectory::MadeCount()
{
    return g_Made.load();
}
