#include "core/OutputFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/Console.h"
#include "core/OutputDirectory.h"
#include "core/RegularFile.h"
#include "core/RunFailure.h"
#include "core/Utilities.h"

// A name to remove: its directory as the run holds it, and a copy of the
// name that stays put until its slot is emptied.
struct UnfinishedOutput {
    const OutputDirectory::Place* m_Place;
    char* m_Name;
};

namespace {

// The slots of one block of the table of unfinished files. A handful of
// files are open at once in every mode, a few dozen where the HRD traces of
// many schedules are; a run that opens more adds blocks.
constexpr size_t SLOTS_PER_BLOCK = 256;

// A block of the table: the temporary names of files not yet finished, and
// the block added when this one was full. The signal handler reads them
// with nothing but atomic loads. A block once added is never freed: the
// handler may be walking it.
struct SlotBlock {
    std::atomic<UnfinishedOutput*> m_Names[SLOTS_PER_BLOCK];
    std::atomic<SlotBlock*> m_Next;
};
static_assert(std::atomic<UnfinishedOutput*>::is_always_lock_free, "the signal handler reads the table without a lock");
static_assert(std::atomic<SlotBlock*>::is_always_lock_free, "the signal handler reads the table without a lock");

// The first block, zeroed before anything runs.
SlotBlock g_Unfinished;

// Set once the files are being removed to end the process: from then on a
// name taken out of the table is not freed, for the removal may be reading
// it on another thread.
std::atomic<bool> g_Removing{false};

// The signal that ends the process, once its handler has begun; 0 before.
std::atomic<int> g_EndingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it without a lock");

// Temporary names made by this process so far.
std::atomic<unsigned> g_TemporaryNames{0};

// The signals whose default action ends the process and that are no fault
// of its own, but the real-time ones, which are taken by number, and
// SIGXFSZ, which the run ignores.
const int ENDING_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGPIPE, SIGALRM, SIGTERM, SIGUSR1,
                              SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

// The slots emptied, to be taken again first, and the block the slots never
// taken yet are in: a slot is had at once, however many the run holds (the
// copies of every media file of an MPD wait for its end check) and however
// many files it opened before. Only the signal handler reads the table
// without this lock.
struct FreeSlots {
    std::mutex m_Lock;
    std::vector<std::atomic<UnfinishedOutput*>*> m_Emptied;
    SlotBlock* m_Last = &g_Unfinished;
    // The first slot of m_Last never taken, and the slots of every block.
    size_t m_Untaken = 0;
    size_t m_Slots = SLOTS_PER_BLOCK;
};
FreeSlots& Free()
{
    // Never destroyed: a file may be finished while the process exits.
    static FreeSlots* const slots = new FreeSlots;
    return *slots;
}

// A slot that holds `name` in `place`, in a block added when all are taken.
std::atomic<UnfinishedOutput*>* ClaimSlot(const OutputDirectory::Place* place, const std::string& name)
{
    std::unique_ptr<char[]> copy(new char[name.size() + 1]);
    std::memcpy(copy.get(), name.c_str(), name.size() + 1);
    std::unique_ptr<UnfinishedOutput> output(new UnfinishedOutput{place, copy.get()});
    FreeSlots& free = Free();
    std::lock_guard<std::mutex> lock(free.m_Lock);
    std::atomic<UnfinishedOutput*>* slot = nullptr;
    if (!free.m_Emptied.empty()) {
        slot = free.m_Emptied.back();
        free.m_Emptied.pop_back();
    } else {
        if (free.m_Untaken == SLOTS_PER_BLOCK) {
            // Whole before it is reachable.
            std::unique_ptr<SlotBlock> added(new SlotBlock());
            free.m_Last->m_Next.store(added.get());
            free.m_Last = added.release();
            free.m_Untaken = 0;
            free.m_Slots += SLOTS_PER_BLOCK;
        }
        // Room for every slot to be emptied: ReleaseSlot takes no memory.
        free.m_Emptied.reserve(free.m_Slots);
        slot = &free.m_Last->m_Names[free.m_Untaken++];
    }
    copy.release();
    slot->store(output.release());
    return slot;
}

void ReleaseSlot(std::atomic<UnfinishedOutput*>*& slot)
{
    if (!slot)
        return;
    UnfinishedOutput* output = slot->exchange(nullptr);
    if (output && !g_Removing.load()) {
        delete[] output->m_Name;
        delete output;
    }
    FreeSlots& free = Free();
    {
        std::lock_guard<std::mutex> lock(free.m_Lock);
        free.m_Emptied.push_back(slot);
    }
    slot = nullptr;
}

// Removes the name `slot` holds, and lets go of the slot. A name whose
// directory cannot be had now (no descriptor is left to open it again, as
// when the run ends for want of them) stays in the table, no longer the
// caller's, for the end of the run to remove (RemoveUnfinished): a failure
// never leaves a file of the run's for want of one descriptor.
void RemoveNamed(std::atomic<UnfinishedOutput*>*& slot)
{
    const UnfinishedOutput* output = slot ? slot->load() : nullptr;
    if (output && !OutputDirectory::RemoveIn(output->m_Place, output->m_Name))
        slot = nullptr;
    else
        ReleaseSlot(slot);
}

// The files committed under a scope and not yet kept: the slots that name
// the copies, the other outputs (each its directory and name), and where
// each scope's own begin in both. An MPD's run holds the outputs of every
// media file until its end check, three or more of each of hundreds of
// thousands of files under a few names (box_map.xml, VerifierReport.xml):
// each name is kept once, and an output by its directory and that name.
struct HeldFiles {
    std::mutex m_Lock;
    std::vector<std::atomic<UnfinishedOutput*>*> m_Slots;
    std::vector<std::pair<const OutputDirectory::Place*, const std::string*>> m_Others;
    std::unordered_set<std::string> m_OtherNames;
    std::vector<std::pair<size_t, size_t>> m_Scopes;
    bool m_InputFailed = false;
};
HeldFiles& Held()
{
    static HeldFiles held;
    return held;
}

// Lets go of what the innermost scope holds: the copies removed first when
// `remove`, the other outputs too when `removeOthers`.
void LetGoOfHeld(HeldFiles& held, bool remove, bool removeOthers)
{
    const size_t first = held.m_Scopes.empty() ? held.m_Slots.size() : held.m_Scopes.back().first;
    const size_t firstOther = held.m_Scopes.empty() ? held.m_Others.size() : held.m_Scopes.back().second;
    for (size_t i = first; i < held.m_Slots.size(); ++i) {
        if (remove)
            RemoveNamed(held.m_Slots[i]);
        else
            ReleaseSlot(held.m_Slots[i]);
    }
    held.m_Slots.resize(first);
    if (removeOthers) {
        for (size_t i = firstOther; i < held.m_Others.size(); ++i) {
            const auto& [place, name] = held.m_Others[i];
            std::atomic<UnfinishedOutput*>* slot = ClaimSlot(place, *name);
            RemoveNamed(slot);
        }
    }
    held.m_Others.resize(firstOther);
    if (held.m_Others.empty())
        held.m_OtherNames.clear();
}

extern "C" void RemoveUnfinishedOutputs(int signal)
{
    OutputFile::RemoveUnfinishedAndEndBy(signal);
}

// The directory of `path`, as a prefix to which a name is appended.
std::string DirectoryPrefix(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A name of this process's own, short whatever the name of the file it
// stands for is, hidden, and new with each call.
std::string TemporaryName()
{
    return ".nivora-" + std::to_string(::getpid()) + "-" + std::to_string(g_TemporaryNames.fetch_add(1));
}

}  // namespace

OutputFile::OutputFile(const std::string& path, const char* mode)
{
    Open(path, mode);
}

OutputFile::~OutputFile()
{
    // Whatever ends the run before the file is whole takes it away; the
    // failure says why in its own line.
    Discard();
}

bool OutputFile::Open(const std::string& path, const char* mode)
{
    Discard();
    m_Path = path;
    m_OpenError = 0;
    m_WriteError = 0;
    m_Stream.clear();
    m_WritingName.clear();

    m_Place = OutputDirectory::FindParent(path, m_Name);
    if (!m_Place) {
        m_OpenError = errno;
        return false;
    }
    const int access = std::strchr(mode, '+') ? O_RDWR : O_WRONLY;
    const int file = OutputDirectory::With(m_Place, [&](int directory) {
        // The rename at the end would fail on a directory; so does the
        // open, before anything is written.
        struct stat info;
        if (::fstatat(directory, m_Name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode)) {
            errno = EISDIR;
            return -1;
        }
        // A name of this process's own, short whatever the file's own name
        // is, hidden, and created new: never a file of someone else's. It is
        // in the table before the file is made, so that no signal comes
        // between the two and leaves the file.
        for (;;) {
            m_WritingName = TemporaryName();
            m_Slot = ClaimSlot(m_Place, m_WritingName);
            const int created =
                ::openat(directory, m_WritingName.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (created >= 0 || errno != EEXIST)
                return created;
            ReleaseSlot(m_Slot);
        }
    });
    m_WritingPath = DirectoryPrefix(path) + m_WritingName;
    if (file >= 0) {
        m_Descriptor = file;
        cookie_io_functions_t functions = {};
        functions.read = ReadStream;
        functions.write = WriteStream;
        functions.seek = SeekStream;
        functions.close = CloseStream;
        m_File = ::fopencookie(this, mode, functions);
        if (!m_File) {
            const int error = errno;
            ::close(file);
            m_Descriptor = -1;
            RemoveNamed(m_Slot);
            errno = error;
        }
    }
    if (!m_File) {
        m_OpenError = errno;
        ReleaseSlot(m_Slot);
        return false;
    }
    m_Pending = true;
    return true;
}

void OutputFile::Create(const std::string& path, const char* mode)
{
    if (Open(path, mode))
        return;
    CreateFailure(path, m_OpenError);
}

namespace {

// The one line of each failure of an output: its words, the file's name,
// ": " and the reason.
void SayFailure(const char* words, const std::string& path, const std::string& reason)
{
    Console::PrintError("%s%s: %s\n", words, PrintableName(path).c_str(), reason.c_str());
}

}  // namespace

void OutputFile::CreateFailure(const std::string& path, int error)
{
    ReportCreateFailure(path, error);
    throw RunFailure(-1);
}

void OutputFile::CreateDirectory(const std::string& path)
{
    if (!OutputDirectory::Make(path) && errno != EEXIST)
        CreateFailure(path, errno);
}

void OutputFile::CheckCreateFailure(const std::string& path, int error)
{
    if (DescriptorsRanOut(error))
        CreateFailure(path, error);
}

void OutputFile::ReportCreateFailure(const std::string& path, int error)
{
    SayFailure("Failure to create output file ", path, std::strerror(error ? error : EIO));
}

void OutputFile::ReadBackFailure(const std::string& path, const std::string& reason)
{
    ReportReadBackFailure(path, reason);
    throw RunFailure(-1);
}

void OutputFile::ReportReadBackFailure(const std::string& path, const std::string& reason)
{
    SayFailure("Failure to read output file ", path, reason);
}

int OutputFile::ReadBack(int access) const
{
    std::string reason;
    const int file = OutputDirectory::OpenIn(m_Place, m_WritingName, access, reason);
    if (file < 0)
        ReadBackFailure(m_Path, reason);
    return file;
}

int OutputFile::ReadBack(const std::string& path)
{
    std::string reason;
    const int file = OutputDirectory::OpenFile(path, O_RDONLY, reason);
    if (file < 0)
        ReadBackFailure(path, reason);
    return file;
}

bool OutputFile::WriteFailed() const
{
    return m_WriteError != 0 || m_Stream.bad() || (m_File && std::ferror(m_File));
}

void OutputFile::NoteWriteError(int error)
{
    if (m_WriteError == 0)
        m_WriteError = error;
}

void OutputFile::Check()
{
    if (WriteFailed())
        Fail(m_WriteError ? m_WriteError : errno);
}

bool OutputFile::TryClose()
{
    if (!m_File)
        return !WriteFailed();
    errno = 0;
    const bool flushed = std::fflush(m_File) == 0;
    if (!flushed)
        NoteWriteError(errno);
    const bool clean = flushed && !WriteFailed();
    errno = 0;
    const bool closed = std::fclose(m_File) == 0;
    if (!closed)
        NoteWriteError(errno);
    m_File = nullptr;
    return clean && closed;
}

void OutputFile::Close()
{
    if (!TryClose())
        Fail(m_WriteError);
}

void OutputFile::Commit()
{
    if (m_File)
        Close();
    if (!m_Pending)
        return;
    if (Rename() != 0)
        Fail(errno);
    m_WritingPath = m_Path;
    m_WritingName = m_Name;
    ReleaseSlot(m_Slot);
    m_Pending = false;
    HeldFiles& held = Held();
    std::lock_guard<std::mutex> lock(held.m_Lock);
    if (!held.m_Scopes.empty())
        held.m_Others.emplace_back(m_Place, &*held.m_OtherNames.insert(m_Name).first);
}

int OutputFile::Rename() const
{
    return OutputDirectory::With(m_Place, [&](int directory) {
        return ::renameat(directory, m_WritingName.c_str(), directory, m_Name.c_str());
    });
}

void OutputFile::CommitCopy()
{
    if (m_File)
        Close();
    if (!m_Pending)
        return;
    HeldFiles& held = Held();
    std::unique_lock<std::mutex> lock(held.m_Lock);
    // Under a scope the copy stays the run's under its own name: in the
    // table before it has the name, so that no signal comes between.
    std::atomic<UnfinishedOutput*>* named = held.m_Scopes.empty() ? nullptr : ClaimSlot(m_Place, m_Name);
    if (Rename() != 0) {
        const int error = errno;
        ReleaseSlot(named);
        lock.unlock();
        Fail(error);
    }
    if (named)
        held.m_Slots.push_back(named);
    m_WritingPath = m_Path;
    m_WritingName = m_Name;
    ReleaseSlot(m_Slot);
    m_Pending = false;
}

void OutputFile::FinishCopy()
{
    Close();
    CommitCopy();
}

OutputFile::Scope::Scope() : m_Exceptions(std::uncaught_exceptions())
{
    HeldFiles& held = Held();
    std::lock_guard<std::mutex> lock(held.m_Lock);
    held.m_Scopes.emplace_back(held.m_Slots.size(), held.m_Others.size());
}

OutputFile::Scope::~Scope()
{
    HeldFiles& held = Held();
    std::lock_guard<std::mutex> lock(held.m_Lock);
    const bool failed = std::uncaught_exceptions() > m_Exceptions;
    // Left in the order they began, the files of an inner scope follow
    // those of the one around it: what it keeps becomes that one's.
    if (failed || held.m_Scopes.size() == 1)
        LetGoOfHeld(held, failed, failed && held.m_InputFailed);
    held.m_Scopes.pop_back();
}

void OutputFile::KeepCommitted()
{
    HeldFiles& held = Held();
    std::lock_guard<std::mutex> lock(held.m_Lock);
    // Within another scope they wait for that one's input: a media file's
    // outputs are of the presentation its MPD describes, and stand only if
    // that MPD is still the one read.
    if (held.m_Scopes.size() == 1)
        LetGoOfHeld(held, false, false);
}

void OutputFile::NoteInputFailed()
{
    HeldFiles& held = Held();
    std::lock_guard<std::mutex> lock(held.m_Lock);
    held.m_InputFailed = true;
}

size_t OutputFile::HeldCount()
{
    HeldFiles& held = Held();
    std::lock_guard<std::mutex> lock(held.m_Lock);
    return held.m_Slots.size();
}

void OutputFile::Finish()
{
    Close();
    Commit();
}

void OutputFile::Fail(int error)
{
    // A later call (a seek, the close) fails for the write that failed first.
    ReportWriteFailure(m_Path, m_WriteError ? m_WriteError : error);
    FailReported();
}

void OutputFile::FailReported()
{
    // Whatever reached the disk is cut short; it must not pass for the whole
    // file. The line before said why.
    Discard();
    throw RunFailure(-1);
}

void OutputFile::ReportWriteFailure(const std::string& path, int error)
{
    ReportWriteFailure(path, error ? std::strerror(error) : "the data could not all be written");
}

void OutputFile::ReportWriteFailure(const std::string& path, const std::string& reason)
{
    SayFailure("Failure to write output file ", path, reason);
}

void OutputFile::Discard()
{
    Abandon();
    RemoveWritten();
}

void OutputFile::Abandon()
{
    if (m_File)
        std::fclose(m_File);
    m_File = nullptr;
}

ssize_t OutputFile::ReadStream(void* cookie, char* bytes, size_t count)
{
    const OutputFile& file = *static_cast<OutputFile*>(cookie);
    ssize_t n;
    do
        n = ::read(file.m_Descriptor, bytes, count);
    while (n < 0 && errno == EINTR);
    return n;
}

ssize_t OutputFile::WriteStream(void* cookie, const char* bytes, size_t count)
{
    OutputFile& file = *static_cast<OutputFile*>(cookie);
    size_t done = 0;
    while (done < count) {
        errno = 0;
        const ssize_t n = ::write(file.m_Descriptor, bytes + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            file.NoteWriteError(n < 0 && errno ? errno : EIO);
            break;
        }
        done += size_t(n);
    }
    // Fewer bytes than given mark the stream's error.
    return ssize_t(done);
}

int OutputFile::SeekStream(void* cookie, off64_t* offset, int whence)
{
    const OutputFile& file = *static_cast<OutputFile*>(cookie);
    const off64_t at = ::lseek64(file.m_Descriptor, *offset, whence);
    if (at < 0)
        return -1;
    *offset = at;
    return 0;
}

int OutputFile::CloseStream(void* cookie)
{
    OutputFile& file = *static_cast<OutputFile*>(cookie);
    const int result = ::close(file.m_Descriptor);
    file.m_Descriptor = -1;
    return result;
}

void OutputFile::RemoveWritten()
{
    if (!m_Pending)
        return;
    RemoveNamed(m_Slot);
    m_Pending = false;
}

sigset_t OutputFile::EndingSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : ENDING_SIGNALS)
        sigaddset(&signals, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        sigaddset(&signals, signal);
    return signals;
}

void OutputFile::RemoveUnfinishedOnSignals()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemoveUnfinishedOutputs;
    // One handler at a time: a second signal (a SIGBUS sent too) waits,
    // blocked, for the first to end the process.
    action.sa_mask = EndingSignals();
    sigaddset(&action.sa_mask, SIGBUS);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&action.sa_mask, signal) != 1 || signal == SIGBUS)
            continue;
        struct sigaction current;
        if (::sigaction(signal, nullptr, &current) != 0)
            continue;
        // Ignored from the start (nohup, a background job), or handled by
        // someone else's handler (a profiler's timer): it stays so.
        const bool ours = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == RemoveUnfinishedOutputs;
        if (current.sa_handler != SIG_DFL && !ours)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

void OutputFile::RemoveUnfinished()
{
    g_Removing.store(true);
    OutputDirectory::KeepHandles();
    for (SlotBlock* block = &g_Unfinished; block; block = block->m_Next.load()) {
        for (const std::atomic<UnfinishedOutput*>& slot : block->m_Names) {
            if (const UnfinishedOutput* output = slot.load())
                OutputDirectory::RemoveIn(output->m_Place, output->m_Name);
        }
    }
    // The directories made for outputs that are gone now go too.
    OutputDirectory::RemoveEmpty();
}

void OutputFile::RemoveUnfinishedAndEndBy(int signal)
{
    if (Console::EndAfterWrite(signal))
        return;
    // The first signal ends the process. A second one that a thread of its
    // own takes meanwhile waits for that, blocked as the first handler's
    // thread blocks every other ending signal.
    int none = 0;
    if (!g_EndingSignal.compare_exchange_strong(none, signal)) {
        for (;;)
            ::pause();
    }
    RemoveUnfinished();
    // The lines printed reach the console, which may be a file kept.
    Console::WritePending();
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // Blocked while the handler runs, the signal waits; unblocked alone, it
    // is delivered at once with its default action. Returning from the
    // handler would unblock every signal that came meanwhile too, to be
    // delivered lowest number first, whichever came first.
    ::raise(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

void OutputFile::RemoveUnfinishedAndExit(int status)
{
    RemoveUnfinished();
    // Not from a signal handler: the console's lock may be taken.
    Console::FlushAll();
    ::_exit(status);
}

size_t OutputFile::UnfinishedCount()
{
    size_t count = 0;
    for (SlotBlock* block = &g_Unfinished; block; block = block->m_Next.load()) {
        for (const std::atomic<UnfinishedOutput*>& slot : block->m_Names)
            count += slot.load() != nullptr;
    }
    return count;
}

OutputFile::StreamBuffer::int_type OutputFile::StreamBuffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize OutputFile::StreamBuffer::xsputn(const char* bytes, std::streamsize count)
{
    FILE* file = m_Owner.m_File;
    if (!file || count <= 0)
        return 0;
    errno = 0;
    const size_t written = std::fwrite(bytes, 1, size_t(count), file);
    if (written < size_t(count))
        m_Owner.NoteWriteError(errno);
    return std::streamsize(written);
}

int OutputFile::StreamBuffer::sync()
{
    FILE* file = m_Owner.m_File;
    if (!file)
        return -1;
    errno = 0;
    if (std::fflush(file) != 0) {
        m_Owner.NoteWriteError(errno);
        return -1;
    }
    return 0;
}
