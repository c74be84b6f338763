#include "core/SpoolFile.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/OutputDirectory.h"
#include "core/OutputFile.h"
#include "core/RegularFile.h"
#include "core/RunFailure.h"
#include "core/SpoolText.h"
#include "core/Utilities.h"

namespace {

// What is written and read in one go: the spools of a long file run to
// gigabytes of short records and lines.
const size_t PIECE = size_t(1) << 20;

std::atomic<unsigned> g_HiddenNames{0};

// What the spool files hold together. The spools are written and read by
// the analysis's thread only.
uint64_t g_HeldInAll = 0;

// A new file of a hidden name of this process's own in the open
// `directory`, removed again as soon as it is open. No signal is taken
// between the two: a handler that ends the process there would leave the
// name behind.
int OpenHiddenFile(int directory)
{
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    int file = -1;
    int error = 0;
    do {
        const std::string name =
            ".nivora-spool-" + std::to_string(::getpid()) + "-" + std::to_string(g_HiddenNames.fetch_add(1));
        file = ::openat(directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        error = errno;
        if (file >= 0 && ::unlinkat(directory, name.c_str(), 0) != 0) {
            // A file that keeps its name would outlive the run.
            error = errno;
            ::close(file);
            file = -1;
            break;
        }
    } while (file < 0 && error == EEXIST);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return file;
}

}  // namespace

int OpenUnnamedFile(const std::string& directory)
{
    // In the directory as the run holds it: the name `directory` may lead
    // elsewhere by now.
    const OutputDirectory::Place* place = OutputDirectory::Find(directory);
    if (!place)
        return -1;
    return OutputDirectory::With(place, [](int held) {
        const int file = ::openat(held, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        return file >= 0 ? file : OpenHiddenFile(held);
    });
}

void SpoolCreateFailure(const std::string& name, int error)
{
    OutputFile::CreateFailure(name, error);
}

void SpoolWriteFailure(const std::string& name, int error)
{
    OutputFile::ReportWriteFailure(name, error);
    throw RunFailure(-1);
}

void SpoolReadFailure(const std::string& name, int error)
{
    OutputFile::ReadBackFailure(name, error ? std::strerror(error) : "the data read back is not what was written");
}

SpoolFile::SpoolFile(const std::string& directory, const std::string& name) : m_Name(name)
{
    m_Descriptor = OpenUnnamedFile(directory);
    if (m_Descriptor < 0)
        SpoolCreateFailure(m_Name, errno);
    // Only written through: the spool is read back by the descriptor.
    cookie_io_functions_t functions = {};
    functions.write = WriteStream;
    functions.seek = SeekStream;
    m_Stream = ::fopencookie(this, "w", functions);
    if (!m_Stream) {
        const int error = errno;
        ::close(m_Descriptor);
        SpoolCreateFailure(m_Name, error);
    }
    m_Buffer.reset(new char[PIECE]);
    std::setvbuf(m_Stream, m_Buffer.get(), _IOFBF, PIECE);
}

SpoolFile::~SpoolFile()
{
    // What the spool holds was read back through the descriptor as it was
    // needed, and the file has no name: a close that fails loses nothing.
    std::fclose(m_Stream);
    ::close(m_Descriptor);
    CountHeld(-int64_t(Held()));
}

uint64_t SpoolFile::HeldInAll()
{
    return g_HeldInAll;
}

void SpoolFile::CountHeld(int64_t bytes)
{
    g_HeldInAll = bytes < 0 && uint64_t(-bytes) > g_HeldInAll ? 0 : uint64_t(int64_t(g_HeldInAll) + bytes);
}

void SpoolFile::Grown(uint64_t end)
{
    if (end <= m_Size)
        return;
    CountHeld(int64_t(end - m_Size));
    m_Size = end;
}

bool SpoolFile::WriteAt(const void* bytes, size_t count, uint64_t offset)
{
    errno = 0;
    const size_t written = ::WriteAt(m_Descriptor, bytes, count, offset);
    Grown(offset + written);
    return written == count;
}

void SpoolFile::Release(uint64_t from, uint64_t end)
{
    end = std::min(end, m_Size);
    from = std::max(from, m_ReleasedUpTo);
    if (end <= from)
        return;
    m_ReleasedBytes += end - from;
    m_ReleasedUpTo = end;
    CountHeld(-int64_t(end - from));
    // Where the file system frees no range of a file, the bytes stay: the
    // run goes on as it would, on more disk.
    ::fallocate(m_Descriptor, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(from), off_t(end - from));
}

ssize_t SpoolFile::WriteStream(void* cookie, const char* bytes, size_t count)
{
    SpoolFile& file = *static_cast<SpoolFile*>(cookie);
    errno = 0;
    const size_t written = ::WriteAt(file.m_Descriptor, bytes, count, file.m_Written);
    file.m_Written += written;
    file.Grown(file.m_Written);
    if (written < count && file.m_WriteError == 0)
        file.m_WriteError = errno ? errno : EIO;
    // Fewer bytes than given mark the stream's error.
    return ssize_t(written);
}

int SpoolFile::SeekStream(void* cookie, off64_t* offset, int whence)
{
    // The stream asks where it stands; it is only ever appended to.
    SpoolFile& file = *static_cast<SpoolFile*>(cookie);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(file.m_Written) : -1;
    if (base < 0 || base + *offset < 0) {
        errno = EINVAL;
        return -1;
    }
    file.m_Written = uint64_t(base + *offset);
    *offset = off64_t(file.m_Written);
    return 0;
}

uint64_t SpoolFile::End() const
{
    const off_t at = ::ftello(m_Stream);
    return at > 0 ? uint64_t(at) : 0;
}

void SpoolFile::AppendRecord(const std::string& record)
{
    std::string length;
    SpoolText::AppendNumber(length, record.size());
    std::fwrite(length.data(), 1, length.size(), m_Stream);
    std::fwrite(record.data(), 1, record.size(), m_Stream);
}

void SpoolFile::Flush()
{
    if (std::fflush(m_Stream) != 0 || std::ferror(m_Stream))
        SpoolWriteFailure(m_Name, m_WriteError);
}

SpoolReader::SpoolReader(SpoolFile& file, uint64_t from, uint64_t to, bool releases)
    : m_File(file),
      m_Name(file.Name()),
      m_Descriptor(file.Descriptor()),
      m_Releases(releases),
      m_From(from),
      m_At(from),
      m_End(std::max(from, to))
{
    file.Flush();
    // Bytes given back read as zeros: a range read again after that would
    // be read as what it no longer is.
    if (from < m_End && from < file.Released())
        Failure(0);
}

SpoolReader::~SpoolReader()
{
    if (m_Releases)
        m_File.Release(m_From, Taken());
}

void SpoolReader::Failure(int error) const
{
    SpoolReadFailure(m_Name, error);
}

void SpoolReader::Fill(size_t size)
{
    if (m_Buffer.size() - m_Used >= size)
        return;
    if (m_Releases)
        m_File.Release(m_From, Taken());
    m_Buffer.erase(0, m_Used);
    m_Used = 0;
    // Asked for more than the range holds: the lengths read are not those written.
    if (size - m_Buffer.size() > m_End - m_At)
        Failure(0);
    while (m_Buffer.size() < size) {
        const size_t want = size_t(std::min<uint64_t>(std::max(PIECE, size - m_Buffer.size()), m_End - m_At));
        const size_t had = m_Buffer.size();
        m_Buffer.resize(had + want);
        errno = 0;
        const size_t got = ReadAt(m_Descriptor, &m_Buffer[had], want, m_At);
        m_Buffer.resize(had + got);
        m_At += got;
        // What was written is all in the file: a read comes short only when it fails.
        if (got != want)
            Failure(errno);
    }
}

void SpoolReader::Next(void* out, size_t size)
{
    Fill(size);
    std::memcpy(out, m_Buffer.data() + m_Used, size);
    m_Used += size;
}

uint64_t SpoolReader::NextNumber()
{
    // Most numbers are read from what the buffer holds already.
    if (m_Buffer.size() - m_Used >= SpoolText::MAX_NUMBER_BYTES) {
        SpoolText in(m_Buffer.data() + m_Used, SpoolText::MAX_NUMBER_BYTES);
        uint64_t value = 0;
        if (!in.ReadNumber(value))
            Failure(0);
        m_Used += SpoolText::MAX_NUMBER_BYTES - size_t(in.Left());
        return value;
    }
    uint64_t value = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
        uint8_t byte = 0;
        Next(&byte, 1);
        value |= uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return value;
    }
    Failure(0);
}

bool SpoolReader::NextRecord(std::string& record)
{
    if (AtEnd())
        return false;
    const uint64_t length = NextNumber();
    if (length > m_End - m_At + (m_Buffer.size() - m_Used))
        Failure(0);
    Fill(size_t(length));
    record.assign(m_Buffer, m_Used, size_t(length));
    m_Used += size_t(length);
    return true;
}

bool SpoolReader::CopyTo(FILE* out)
{
    while (!AtEnd()) {
        Fill(1);
        const size_t size = m_Buffer.size() - m_Used;
        if (std::fwrite(m_Buffer.data() + m_Used, 1, size, out) != size)
            return false;
        m_Used += size;
    }
    return true;
}
