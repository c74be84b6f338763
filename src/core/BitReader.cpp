#include "core/BitReader.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Console.h"
#include "core/InputDigest.h"
#include "core/InputMappings.h"
#include "core/KeyedHash.h"
#include "core/OutputFile.h"
#include "core/RegularFile.h"
#include "core/RunFailure.h"
#include "core/Utilities.h"

const uint8_t BitReader::LOW_BITMASK[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};
const uint8_t BitReader::HIGH_BITMASK[9] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};

bool BitReader::s_AheadOfDigest = false;
int BitReader::s_PartialFailures = 0;
int BitReader::s_PartialByteFailures = 0;
int BitReader::s_PartialShortFailures = 0;
int BitReader::s_PartialLongFailures = 0;

namespace {
// Bytes given back to the system at a time by ReleasePages.
constexpr uint64_t RELEASE_BATCH = 32ull << 20;
// The largest gap between two ranges that ReleasePages gathers as one.
constexpr uint64_t RELEASE_GAP = 1ull << 20;
// The least that the end of the data gives back. A shorter file (a segment
// of a presentation) is read again by the next pass at once: giving it back
// at the end of each pass and faulting it in again costs more than holding
// it, and each call flushes the TLB of every core that runs this process.
constexpr uint64_t RELEASE_AT_END = 1ull << 20;
const char* const TOO_MANY_FAILURES =
    "Error has occurred 10 times; cannot resolve box or element boundaries - exiting";

// The first input whose mapping faulted and that is no longer mapped, with
// the error of a read that failed (0 for a file cut short), and the readers
// mapped, by handle: what CheckInputs names.
struct FaultedInput {
    std::string m_Path;
    int m_Error = 0;
    // A file that the run wrote and read back.
    bool m_Output = false;
};
FaultedInput& ChangedInput()
{
    static FaultedInput input;
    return input;
}
const BitReader* g_MappedReaders[InputMappings::SLOTS];

// The first read failure noted by NoteReadFailure.
FaultedInput& FailedRead()
{
    static FaultedInput input;
    return input;
}
}

BitReader::BitReader(const char* path, bool /*noRemap*/) : m_Path(path ? path : ""), m_FilePath(m_Path)
{
    if (!path)
        return;
    uint64_t size = 0;
    m_FileDescriptor = OpenRegularFile(m_Path, m_OpenFailure, &size);
    if (m_FileDescriptor >= 0)
        MapOpenFile(0, size);
}

BitReader::BitReader(int descriptor, const std::string& name, const std::string& path)
    : m_Path(name), m_FilePath(path.empty() ? name : path)
{
    const int64_t size = TakeOpenFile(descriptor);
    if (size >= 0)
        MapOpenFile(0, uint64_t(size));
}

BitReader::BitReader(int descriptor, const std::string& path, uint64_t offset, uint64_t length)
    : m_Path(path), m_FilePath(path)
{
    const int64_t size = TakeOpenFile(descriptor);
    if (size < 0)
        return;
    if (offset > uint64_t(size) || length > uint64_t(size) - offset) {
        // Mapped pages past the end of the file fault on the first read.
        m_OpenFailure = "The range runs past the end of the file";
        return;
    }
    MapOpenFile(offset, length);
}

int64_t BitReader::TakeOpenFile(int descriptor)
{
    m_FileDescriptor = descriptor;
    struct stat info;
    if (m_FileDescriptor < 0 || ::fstat(m_FileDescriptor, &info) != 0) {
        m_OpenFailure = std::strerror(descriptor < 0 ? EBADF : errno);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        m_OpenFailure = NotARegularFileReason(info.st_mode);
        return -1;
    }
    return int64_t(info.st_size);
}

void BitReader::MapOpenFile(uint64_t offset, uint64_t length)
{
    if (length == 0) {
        m_OpenFailure = "The file is empty";
        return;
    }
    // A mapping starts on a page: the range is mapped from the page that
    // holds its first byte, and the data begins inside the mapping.
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    const uint64_t slack = offset % page;
    if (length > uint64_t(SIZE_MAX) - slack) {
        m_OpenFailure = std::strerror(ENOMEM);
        return;
    }
    void* map = ::mmap(nullptr, size_t(slack + length), PROT_READ, MAP_PRIVATE, m_FileDescriptor, off_t(offset - slack));
    if (map == MAP_FAILED) {
        m_OpenFailure = std::strerror(errno);
        return;
    }
    m_MapSlack = slack;
    m_Buffer = static_cast<const uint8_t*>(map) + slack;
    m_BufferSize = m_FileSize = m_Visible = length;
    m_MappedLength = slack + length;
    m_MapOffset = offset;
    struct stat info;
    if (::fstat(m_FileDescriptor, &info) == 0) {
        m_MappedFileSize = uint64_t(info.st_size);
        m_Device = uint64_t(info.st_dev);
        m_Inode = uint64_t(info.st_ino);
        m_SeenModifiedSeconds = int64_t(info.st_mtim.tv_sec);
        m_SeenModifiedNanoseconds = int64_t(info.st_mtim.tv_nsec);
        // A name other than the file's own path leads to no file.
        struct stat named;
        m_NamedByPath = m_FilePath == m_Path && ::stat(m_FilePath.c_str(), &named) == 0 &&
                        named.st_dev == info.st_dev && named.st_ino == info.st_ino;
    } else {
        m_MappedFileSize = offset + length;
    }
    m_SeenFileSize = m_MappedFileSize;
    m_MappingHandle = InputMappings::Add(map, size_t(m_MappedLength));
    if (m_MappingHandle == InputMappings::NONE) {
        // A mapping that the handler of SIGBUS does not know of would end
        // the process without a word if the file were cut short under it.
        ::munmap(map, size_t(m_MappedLength));
        m_Buffer = nullptr;
        m_BufferSize = m_FileSize = m_MappedLength = m_Visible = 0;
        ::close(m_FileDescriptor);
        m_FileDescriptor = -1;
        Console::PrintError("Failure to map input file %s: too many input files are mapped at once\n",
                            PrintableName(m_FilePath).c_str());
        throw RunFailure(-1);
    }
    g_MappedReaders[m_MappingHandle] = this;
}

BitReader::BitReader(const uint8_t* buffer, uint64_t size, const std::string& name)
    : m_Buffer(buffer), m_BufferSize(buffer ? size : 0), m_Visible(m_BufferSize), m_MappedLength(buffer ? size : 0),
      m_FileSize(buffer ? size : 0), m_Path(name), m_FilePath(name)
{
}

BitReader::~BitReader()
{
    // The digest reads a descriptor of its own; its thread stops first.
    m_Digest.reset();
    if (m_MappingHandle != InputMappings::NONE) {
        g_MappedReaders[m_MappingHandle] = nullptr;
        if (InputMappings::Remove(m_MappingHandle) && ChangedInput().m_Path.empty()) {
            ChangedInput() = {m_FilePath, AsLongAsMapped() ? EIO : 0, m_Output};
        }
    }
    if (m_FileDescriptor >= 0) {
        if (m_Buffer)
            ::munmap(const_cast<uint8_t*>(m_Buffer - m_MapSlack), size_t(m_MappedLength));
        ::close(m_FileDescriptor);
    }
}

void BitReader::ReleasePages(uint64_t offset, uint64_t length) const
{
    // Offsets are the data's; the data ends where the mapping does.
    const uint64_t dataLength = m_MappedLength - m_MapSlack;
    if (m_FileDescriptor < 0 || !m_Buffer || offset >= dataLength)
        return;
    const uint64_t end = length > dataLength - offset ? dataLength : offset + length;
    // Every release updates the page tables and flushes the TLB, which on
    // virtual machines costs about as much for a few pages as for many: a
    // pass that gives back each movie fragment as it goes would spend more
    // time in these calls than in its own work. A range that starts within
    // or shortly after the gathered one joins it, the small gap between
    // them (a fragment's boxes between two runs of samples) included.
    if (m_ReleaseEnd > m_ReleaseStart && offset >= m_ReleaseStart && offset <= m_ReleaseEnd + RELEASE_GAP) {
        m_ReleaseEnd = end > m_ReleaseEnd ? end : m_ReleaseEnd;
    } else {
        ReleasePendingPages();
        m_ReleaseStart = offset;
        m_ReleaseEnd = end;
    }
    const uint64_t gathered = m_ReleaseEnd - m_ReleaseStart;
    if (gathered >= RELEASE_BATCH || (m_ReleaseEnd == dataLength && gathered >= RELEASE_AT_END))
        ReleasePendingPages();
}

void BitReader::ReleasePendingPages() const
{
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    // Whole pages inside the range only, counted from the mapping's start
    // (the page below the data's first byte).
    const uint64_t first = (m_MapSlack + m_ReleaseStart + page - 1) / page * page;
    const uint64_t last = (m_MapSlack + m_ReleaseEnd) / page * page;
    if (last > first &&
        ::madvise(const_cast<uint8_t*>(m_Buffer - m_MapSlack) + first, size_t(last - first), MADV_DONTNEED) == 0)
        m_ReleasedBytes += last - first;
    m_ReleaseStart = m_ReleaseEnd = 0;
}

bool BitReader::SetBufferSize(uint64_t size)
{
    if (size >= m_FileSize)
        return false;
    // The cursor may now stand past the logical end; every read checks for that.
    m_BufferSize = size;
    m_Visible = std::min(m_Visible, size);
    m_LentEnd = std::min(m_LentEnd, size);
    return true;
}

void BitReader::AttachDigest(bool begin)
{
    if (m_FileDescriptor < 0 || !m_Buffer || m_Digest)
        return;
    m_Digest = std::make_unique<InputDigest>(m_FileDescriptor, m_MapOffset, m_FileSize, m_FilePath, begin);
    m_Visible = std::min(m_BufferSize, m_Digest->Taken());
}

bool BitReader::Reveal(uint64_t end) const
{
    if (end > m_BufferSize)
        end = m_BufferSize;
    if (end > m_Visible && m_Digest)
        m_Visible = std::min(m_BufferSize, m_Digest->WaitFor(end));
    return end <= m_Visible;
}

bool BitReader::RevealRange(uint64_t start, uint64_t end) const
{
    // A read of no bytes waits for none and borrows none.
    if (Readable(start, end) || start == end)
        return true;
    if (!m_Digest)
        return false;
    uint64_t lentStart = 0;
    uint64_t lentEnd = 0;
    if (s_AheadOfDigest && m_Digest->LendAhead(m_Buffer, start, end, lentStart, lentEnd)) {
        m_Visible = std::min(m_BufferSize, m_Digest->Taken());
        m_LentStart = lentStart;
        m_LentEnd = std::min(m_BufferSize, lentEnd);
        return true;
    }
    return Reveal(end);
}

bool BitReader::RevealFits(uint64_t nBits) const
{
    return FitsInData(nBits) && RevealRange(m_BitPosition >> 3, (m_BitPosition + nBits + 7) >> 3);
}

const uint8_t* BitReader::GetBufferSlow(uint64_t offset, uint64_t length) const
{
    if (offset > m_BufferSize || length > m_BufferSize - offset || !RevealRange(offset, offset + length))
        return nullptr;
    return m_Buffer + offset;
}

uint64_t BitReader::ReadFixedSlow(unsigned n)
{
    if (RevealFits(n)) {
        const uint64_t value = PeekUnchecked(m_BitPosition, n);
        m_BitPosition += n;
        return value;
    }
    ReportOverrun(n);
    return 0;
}

void BitReader::ReportOverrun(uint64_t nBits) const
{
    const uint64_t position = m_BitPosition >> 3;
    const uint64_t count = (nBits + 7) >> 3;
    Console::PrintError("ReadBits: Failed to get buffer at byte position %" PRIu64 "(0x%" PRIx64 ") for %" PRIu64
                        "(0x%" PRIx64 ") bytes.\nTotal buffer size is %" PRIu64 "(0x%" PRIx64 ")bytes.\n",
                        position, position, count, count, m_BufferSize, m_BufferSize);
}

bool BitReader::ReadBits(uint8_t* destination, uint64_t n)
{
    // Bits skipped are not read.
    if (!destination) {
        if (!FitsInData(n))
            return false;
        m_BitPosition += n;
        return true;
    }
    if (n == 0)
        return true;
    if (!Fits(n) && !RevealFits(n)) {
        ReportOverrun(n);
        return false;
    }
    const uint64_t fullBytes = n >> 3;
    const unsigned tailBits = unsigned(n & 7);
    if ((m_BitPosition & 7) == 0) {
        std::memcpy(destination, m_Buffer + (m_BitPosition >> 3), size_t(fullBytes));
        m_BitPosition += fullBytes << 3;
    } else {
        for (uint64_t i = 0; i < fullBytes; ++i) {
            destination[i] = uint8_t(PeekUnchecked(m_BitPosition, 8));
            m_BitPosition += 8;
        }
    }
    if (tailBits) {
        destination[fullBytes] = uint8_t(PeekUnchecked(m_BitPosition, tailBits) << (8 - tailBits));
        m_BitPosition += tailBits;
    }
    return true;
}

uint64_t BitReader::ReadPartialSlow(int n)
{
    uint64_t value = 0;
    if (static_cast<unsigned>(n) > 64u) {
        Console::PrintError("Error: ReadPartial: nBits = %d which is greater than 64\n", n);
        ++s_PartialFailures;
    } else if (n != 0) {
        if (Fits(unsigned(n)) || RevealFits(unsigned(n))) {
            value = PeekUnchecked(m_BitPosition, unsigned(n));
            m_BitPosition += unsigned(n);
        } else {
            ReportOverrun(unsigned(n));
            ++s_PartialFailures;
        }
    }
    if (s_PartialFailures >= 10) {
        Console::PrintError("%s\n", TOO_MANY_FAILURES);
        throw RunFailure(-1);
    }
    return value;
}

uint64_t BitReader::PartialLimitFailure(const char* function, int n, int limit, int& counter, int exitStatus)
{
    Console::PrintError("Error: %s: nBits = %d which is greater than %d\n", function, n, limit);
    if (++counter >= 10) {
        Console::PrintError("%s\n", TOO_MANY_FAILURES);
        throw RunFailure(exitStatus);
    }
    return 0;
}

bool BitReader::ReadString(std::string& out, uint64_t maxBytes)
{
    const uint64_t start = m_BitPosition >> 3;
    // A string that ends inside the data reads even when maxBytes would reach
    // past the end; only the bytes that exist are searched.
    const uint64_t available = start < m_BufferSize ? m_BufferSize - start : 0;
    const uint64_t searchable = maxBytes < available ? maxBytes : available;
    RevealRange(start, start + searchable);
    const void* nul = searchable ? std::memchr(m_Buffer + start, 0, size_t(searchable)) : nullptr;
    if (!nul) {
        out = maxBytes > available ? "String max bytes goes beyond end of file"
                                   : "No NULL terminator found in string";
        return false;
    }
    const uint64_t length = uint64_t(static_cast<const uint8_t*>(nul) - (m_Buffer + start));
    out.assign(reinterpret_cast<const char*>(m_Buffer + start), size_t(length));
    const uint64_t advance = (length + 1) << 3;
    if (FitsInData(advance) && Readable(start, (m_BitPosition + advance + 7) >> 3))
        m_BitPosition += advance;
    return true;
}

bool BitReader::CopyFits(uint64_t count) const
{
    const uint64_t start = m_BitPosition >> 3;
    if (start <= m_BufferSize && count <= m_BufferSize - start)
        return Reveal(start + count);
    Console::PrintError("WriteToFiledata request past file length. Current = %" PRIu64 " count = %" PRIu64
                        " size = %" PRIu64 "\n",
                        start, count, m_BufferSize);
    return false;
}

bool BitReader::WriteToFile(OutputFile& file, uint64_t count)
{
    if (!CopyFits(count))
        return false;
    if (count == 0)
        return true;
    const uint64_t start = m_BitPosition >> 3;
    if (std::fwrite(m_Buffer + start, 1, size_t(count), file.File()) != size_t(count))
        CopyFailure(file, errno, start, 0);
    const uint64_t advance = count << 3;
    if (Fits(advance))
        m_BitPosition += advance;
    return true;
}

bool BitReader::CopyToFile(OutputFile& file, uint64_t count)
{
    if (m_FileDescriptor < 0)
        return WriteToFile(file, count);
    if (!CopyFits(count))
        return false;
    if (count == 0)
        return true;
    // What the stream holds goes first, and the descriptor then stands where
    // the stream does; afterwards the stream is moved past the bytes the
    // descriptor wrote.
    FILE* stream = file.File();
    const int out = file.Descriptor();
    const uint64_t start = m_BitPosition >> 3;
    off_t at = -1;
    const bool copied = std::fflush(stream) == 0 && (at = ::ftello(stream)) >= 0 &&
                        ::lseek(out, at, SEEK_SET) == at &&
                        CopyFileBytes(m_FileDescriptor, m_MapOffset + start, out, count) &&
                        ::fseeko(stream, at + off_t(count), SEEK_SET) == 0;
    if (!copied)
        CopyFailure(file, errno, start, count);
    const uint64_t advance = count << 3;
    if (Fits(advance))
        m_BitPosition += advance;
    return true;
}

void BitReader::CopyFailure(OutputFile& file, int error, uint64_t start, uint64_t count) const
{
    // A file cut short under the copy fails the read (or the kernel's read
    // of the mapping for the write): that is no failure of the output.
    CheckInput();
    // Nor is a read of the input that failed: a copy within the system
    // does not tell which of its two files failed it, so the bytes it
    // copied are read once more to tell.
    if (m_FileDescriptor >= 0 && count > 0) {
        const size_t step = size_t(std::min<uint64_t>(count, 1u << 20));
        std::unique_ptr<uint8_t[]> probe(new uint8_t[step]);
        for (uint64_t done = 0; done < count;) {
            const size_t want = size_t(std::min<uint64_t>(step, count - done));
            errno = 0;
            if (ReadAt(m_FileDescriptor, probe.get(), want, m_MapOffset + start + done) != want)
                ShortReadFailure(m_FilePath, errno);
            done += want;
        }
    }
    file.Fail(error);
}

uint64_t BitReader::Checksum(uint64_t offset, uint64_t length) const
{
    if (!m_Buffer || offset >= m_BufferSize)
        return 0;
    const uint64_t count = std::min(length, m_BufferSize - offset);
    RevealRange(offset, offset + count);
    KeyedHash hash;
    hash.Add(m_Buffer + offset, size_t(count));
    return hash.Value();
}

void BitReader::CheckMappingFault() const
{
    if (!InputMappings::Faulted(m_MappingHandle))
        return;
    ShortReadFailure(m_FilePath, AsLongAsMapped() ? EIO : 0, m_Output);
}

bool BitReader::AsLongAsMapped() const
{
    struct stat info;
    return m_FileDescriptor >= 0 && ::fstat(m_FileDescriptor, &info) == 0 && uint64_t(info.st_size) >= m_MappedFileSize;
}

bool BitReader::InputChanged() const
{
    if (InputMappings::Faulted(m_MappingHandle))
        return true;
    struct stat info;
    if (m_FileDescriptor < 0 || !m_Buffer || ::fstat(m_FileDescriptor, &info) != 0)
        return false;
    const uint64_t size = uint64_t(info.st_size);
    if (size < m_MappedFileSize)
        return true;
    const bool moved = int64_t(info.st_mtim.tv_sec) != m_SeenModifiedSeconds ||
                       int64_t(info.st_mtim.tv_nsec) != m_SeenModifiedNanoseconds;
    if (size > m_SeenFileSize) {
        // Grown: the time moved with the append.
        m_SeenFileSize = size;
        m_SeenModifiedSeconds = int64_t(info.st_mtim.tv_sec);
        m_SeenModifiedNanoseconds = int64_t(info.st_mtim.tv_nsec);
    } else if (moved) {
        return true;
    }
    struct stat named;
    return m_NamedByPath && (::stat(m_FilePath.c_str(), &named) != 0 || uint64_t(named.st_dev) != m_Device ||
                             uint64_t(named.st_ino) != m_Inode);
}

void BitReader::CheckInput() const
{
    CheckMappingFault();
    if (InputChanged())
        InputChangedFailure(m_FilePath);
}

void BitReader::CheckInputs()
{
    CheckReadFailures();
    if (!InputMappings::AnyFaulted())
        return;
    const FaultedInput gone = ChangedInput();
    if (!gone.m_Path.empty())
        ShortReadFailure(gone.m_Path, gone.m_Error, gone.m_Output);
    for (int handle = 0; handle < InputMappings::SLOTS; ++handle) {
        if (g_MappedReaders[handle] && InputMappings::Faulted(handle))
            g_MappedReaders[handle]->CheckMappingFault();
    }
    InputChangedFailure(std::string());
}

void BitReader::ShortReadFailure(const std::string& path, int error)
{
    if (error != 0)
        InputReadFailure(path, error);
    InputChangedFailure(path);
}

void BitReader::ShortReadFailure(const std::string& path, int error, bool output)
{
    if (output)
        OutputFile::ReadBackFailure(path, error ? std::strerror(error) : OutputFile::SHORTER_THAN_WRITTEN);
    ShortReadFailure(path, error);
}

void BitReader::InputReadFailure(const std::string& path, int error)
{
    OutputFile::NoteInputFailed();
    Console::PrintError("Failure to read input file %s: %s\n", PrintableName(path).c_str(),
                        std::strerror(error ? error : EIO));
    throw RunFailure(-1);
}

void BitReader::CheckOpenFailure(const std::string& path, const std::string& reason)
{
    if (const int error = DescriptorsRanOutIn(reason))
        InputReadFailure(path, error);
}

void BitReader::NoteReadFailure(const std::string& path, int error, bool output)
{
    FaultedInput& failed = FailedRead();
    if (failed.m_Path.empty() && !failed.m_Error)
        failed = {path, error ? error : EIO, output};
}

void BitReader::CheckReadFailures()
{
    const FaultedInput& failed = FailedRead();
    if (failed.m_Error && failed.m_Output)
        OutputFile::ReadBackFailure(failed.m_Path, std::strerror(failed.m_Error));
    if (failed.m_Error)
        InputReadFailure(failed.m_Path, failed.m_Error);
}

void BitReader::InputChangedFailure(const std::string& path)
{
    OutputFile::NoteInputFailed();
    Console::PrintError("Input file changed during the analysis: %s\n", PrintableName(path).c_str());
    throw RunFailure(-1);
}
