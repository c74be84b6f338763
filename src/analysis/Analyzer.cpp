#include "analysis/Analyzer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "core/ReadAhead.h"
#include "core/RegularFile.h"
#include "core/Utilities.h"
#include "core/WorkerThread.h"

namespace {

const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');

// Progress is told at the end of a step of this many bytes, the last step
// shorter.
const uint64_t SHA1_PROGRESS_STEP = 4096;
// Bytes handed to the digest at a time at most: the digest does not depend
// on how its input is cut, and large pieces let the hash run at the speed of
// its CPU instructions.
const uint64_t SHA1_CHUNK_SIZE = 8ull << 20;
// Data directory names tried with a suffix before the run gives up: far more
// than the runs that can start in one second on one input name.
const unsigned DATA_DIRECTORY_SUFFIX_LIMIT = 9999;
// Hashed bytes are let go of in steps of this size.
const uint64_t RELEASE_STEP = 64ull << 20;
// Output names are kept within this many bytes even where a file system says
// it takes more: other systems may have to hold the outputs too.
const size_t LONGEST_FILE_NAME = 255;
// What stands for the cut part of a name: "~" and 8 hex digits.
const size_t NAME_DIGEST_LENGTH = 9;
// A UTF-8 character has at most this many continuation bytes.
const size_t MAX_CONTINUATION_BYTES = 3;

// The last component of a path as POSIX basename(3) gives it, for a path of
// any length: trailing slashes do not count, an empty path gives "." and a
// path of slashes only gives "/".
std::string BaseName(const std::string& path)
{
    if (path.empty())
        return ".";
    const std::string::size_type end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return "/";
    const std::string::size_type slash = path.rfind('/', end);
    const std::string::size_type begin = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(begin, end + 1 - begin);
}

// `name` cut before the last "." + ext, wherever it stands (case-sensitive).
std::string CutAtLastExtension(const std::string& name, const std::string& ext)
{
    const std::string::size_type at = name.rfind("." + ext);
    return at == std::string::npos ? name : name.substr(0, at);
}

bool EndsWith(const std::string& text, const std::string& ending)
{
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// The longest name, in bytes, that the file system of `directory` takes.
size_t FileNameLimit(const std::string& directory)
{
    const long limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    return limit > 0 && size_t(limit) < LONGEST_FILE_NAME ? size_t(limit) : LONGEST_FILE_NAME;
}

// "~" and the CRC-32 of `name` as 8 lower-case hex digits.
std::string NameDigest(const std::string& name)
{
    const CRC32& table = CRC32::Instance();
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : name)
        crc = table.GetTableValue(crc, uint8_t(c));
    char text[NAME_DIGEST_LENGTH + 1];
    std::snprintf(text, sizeof text, "~%08x", unsigned(~crc));
    return text;
}

// The local time as the data directory's name begins with it.
std::string TimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[64] = "";
    if (::localtime_r(&now, &local))
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    return stamp;
}

}  // namespace

Analyzer::Analyzer(ConfigOptions& settings, const std::string& name, BitReader* reader)
    : Parsable(reader, name.c_str(), nullptr), m_Options(&settings)
{
}

Analyzer::~Analyzer() = default;

int Analyzer::Analyze()
{
    return 0;
}

MessageLevel Analyzer::ListingLevel(Parsable* parsable) const
{
    // The analyzer's own findings follow the default level; every parsed item
    // follows the level the settings give for it.
    if (parsable == this)
        return ConfigOptions::GlobalConfigOptions().DefaultMessageLevel();
    return m_Options->MessageLevelForParsable(parsable);
}

void Analyzer::PrintErrors(Parsable* parsable, FILE* output, bool recurse)
{
    if (!parsable)
        return;
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const auto print = [&](Parsable& item) {
        const MessageLevel level = ListingLevel(&item);
        bool printedError = false;
        bool printedAny = false;
        item.VisitFindings([&](const Error& error) {
            const bool isWarning = error.GetSeverity() == SEVERITY_WARNING;
            if (isWarning && level == MESSAGE_LEVEL_ERROR)
                return;
            // Infos are shown in the error colour: only warnings stand apart.
            const MessageLevel colour = isWarning ? MESSAGE_LEVEL_WARNING : MESSAGE_LEVEL_ERROR;
            std::fprintf(output, "%s%s%s\n", m_Options->ColorForLevel(colour), error.FormatText().c_str(),
                         m_Options->ColorNormal());
            ++registry.m_PrintedMessageCount;
            printedAny = true;
            if (error.GetSeverity() == SEVERITY_ERROR)
                printedError = true;
        });
        if (printedError || (printedAny && m_Options->MessageLevelForParsable(&item) == MESSAGE_LEVEL_INFO) ||
            level == MESSAGE_LEVEL_INFO)
            std::fprintf(output, "%s%s\n", m_Options->ColorNormal(), m_Options->ColorNormal());
    };
    if (recurse)
        parsable->VisitPreOrder(print);
    else
        print(*parsable);
}

void Analyzer::MapParsableErrors(Parsable* parsable, ErrorCountMap& errorMap, ErrorCountMap& warningMap)
{
    if (parsable)
        parsable->VisitPreOrder([&](Parsable& item) {
            item.VisitFindings([&](const Error& error) { MapError(error, errorMap, warningMap); });
        });
}

void Analyzer::OutputErrors(ErrorCountMap& warningMap, ErrorCountMap& errorMap)
{
    // Findings past the bound on those listed were only counted: one more
    // says how many, and the summaries count them with their kinds.
    ListedFindings& listed = FileProperties::GlobalFileProperties().m_ListedFindings;
    if (listed.NoteDue())
        AddError(listed.TakeNote());
    MapParsableErrors(this, errorMap, warningMap);
    listed.AddToSummaries(errorMap, warningMap);

    if (ConfigOptions::GlobalConfigOptions().m_Verbose) {
        for (Parsable* child : Children())
            PrintErrors(child, stdout, true);
        PrintErrors(this, stdout, false);
        return;
    }

    const auto printSummary = [this](const ErrorCountMap& counts, MessageLevel colour, const char* kind) {
        for (const auto& [error, count] : counts) {
            std::printf("%sFound %u instance%s of %s:\n%s%s\n\n", m_Options->ColorForLevel(colour), count,
                        count != 1 ? "s" : "", kind, error.FormatText().c_str(), m_Options->ColorNormal());
        }
    };
    printSummary(warningMap, MESSAGE_LEVEL_WARNING, "warning");
    printSummary(errorMap, MESSAGE_LEVEL_ERROR, "error");
    if (!warningMap.empty() || !errorMap.empty())
        std::printf("See report for individual errors / warnings.\n\n");
}

void Analyzer::PrintErrorXml(Parsable* parsable, std::ostream& report, int depth)
{
    if (!parsable)
        return;
    parsable->VisitPreOrder([&](Parsable& item) {
        item.VisitFindings([&](const Error& error) { error.FormatXml(report, depth); });
    });
}

std::string Analyzer::DataDirectoryName(const std::string& stamp, const std::string& extension,
                                        const std::string& suffix) const
{
    return FittedFileName(m_Options->OutputDirectory(), stamp + "-", GetBaseFilenameWithNoExtension(extension),
                          suffix);
}

bool Analyzer::CreateDataDirectory(const std::string& extension)
{
    const std::string outputDirectory = m_Options->OutputDirectory();
    struct stat info;
    if (::stat(outputDirectory.c_str(), &info) != 0) {
        const int error = errno;
        AddError(Error(FILE_SOURCE, 2, SEVERITY_ERROR, 0, "Failed to open directory %s: %s", outputDirectory.c_str(),
                       std::strerror(error)));
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        AddError(Error(FILE_SOURCE, 3, SEVERITY_ERROR, 0, "Output directory: %s: %s", outputDirectory.c_str(),
                       std::strerror(ENOTDIR)));
        return false;
    }

    m_DataDirectoryPath = outputDirectory;
    if (m_Options->m_SkipSubdirectory) {
        m_DataDirectoryName.clear();
        return true;
    }

    // Runs started in the same second on inputs of the same name (parallel
    // batch jobs) meet at one name. mkdir claims a name atomically; a name
    // taken already gives way to the first free one with a numeric suffix,
    // which the name makes room for where it is long.
    const std::string stamp = TimeStamp();
    for (unsigned suffix = 0;; ++suffix) {
        m_DataDirectoryName = DataDirectoryName(stamp, extension, suffix == 0 ? "" : "-" + std::to_string(suffix));
        const std::string path = outputDirectory + "/" + m_DataDirectoryName;
        if (::mkdir(path.c_str(), 0777) == 0) {
            m_DataDirectoryPath = path;
            return true;
        }
        const int error = errno;
        if (error != EEXIST || suffix == DATA_DIRECTORY_SUFFIX_LIMIT) {
            AddError(Error(FILE_SOURCE, 4, SEVERITY_ERROR, 0, "Data directory path: %s: %s", path.c_str(),
                           std::strerror(error)));
            return false;
        }
    }
}

std::string Analyzer::CreateOutDirectoryName(const std::string& extension, bool wholeName)
{
    const std::string outputDirectory = m_Options->OutputDirectory();
    if (m_Options->m_SkipSubdirectory) {
        m_DataDirectoryName.clear();
        m_DataDirectoryPath = outputDirectory;
    } else {
        m_DataDirectoryName = wholeName ? TimeStamp() + "-" + GetBaseFilenameWithNoExtension(extension)
                                        : DataDirectoryName(TimeStamp(), extension, "");
        m_DataDirectoryPath = outputDirectory + "/" + m_DataDirectoryName;
    }
    return m_DataDirectoryPath;
}

namespace {

// A descriptor of its own for the file behind `reader`, when the file still
// holds all of the reader's `size` bytes; -1 for a reader of memory or a file
// no longer as long as the mapping. The file read is the one mapped, not
// whatever its path names by now.
int SourceFile(const BitReader& reader, uint64_t size)
{
    int file = reader.Descriptor() < 0 ? -1 : ::fcntl(reader.Descriptor(), F_DUPFD_CLOEXEC, 0);
    struct stat held;
    if (file >= 0 && (::fstat(file, &held) != 0 || uint64_t(held.st_size) < reader.FileOffset() + size)) {
        ::close(file);
        file = -1;
    }
    return file;
}

}  // namespace

// The SHA-1 of an input's bytes, read from its file and hashed on a thread of
// its own while the analysis goes on: on a long file the digest is most of
// the work of a run that does not parse the streams, and it needs nothing
// else of the analysis. The thread touches nothing but its own descriptor and
// buffers.
class SourceDigest {
public:
    // Takes `file`, which it closes.
    SourceDigest(const BitReader& reader, int file, uint64_t size)
        : m_Reader(&reader), m_File(file), m_Offset(reader.FileOffset()), m_Size(size)
    {
        m_Thread = StartWorkerThread([this] { Run(); });
    }
    ~SourceDigest()
    {
        m_Stop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        ::close(m_File);
    }
    SourceDigest(const SourceDigest&) = delete;
    SourceDigest& operator=(const SourceDigest&) = delete;

    // Whether the digest is of the bytes `reader` now reads: the same reader
    // of the same range of the same file.
    bool IsOf(const BitReader& reader, uint64_t size) const
    {
        struct stat now;
        struct stat hashed;
        return m_Reader == &reader && m_Offset == reader.FileOffset() && m_Size == size &&
               reader.Descriptor() >= 0 && ::fstat(reader.Descriptor(), &now) == 0 &&
               ::fstat(m_File, &hashed) == 0 && now.st_dev == hashed.st_dev && now.st_ino == hashed.st_ino;
    }
    // Waits for the digest; false when it was not made (no memory for the
    // buffers), for the caller to hash the input as if nothing had been
    // started. A file that came short of its bytes ends the run: it was cut
    // under the analysis.
    bool Wait(CryptoPP::byte (&sum)[CryptoPP::SHA1::DIGESTSIZE])
    {
        if (m_Thread.joinable())
            m_Thread.join();
        if (m_Short)
            BitReader::InputChangedFailure(m_Reader->Path());
        if (m_Whole)
            std::memcpy(sum, m_Sum, sizeof m_Sum);
        return m_Whole;
    }

private:
    void Run()
    {
        try {
            CryptoPP::SHA1 hash;
            ReadAhead ahead(m_File, m_Offset, m_Size);
            ReadAhead::Block block;
            uint64_t done = 0;
            while (!m_Stop && ahead.Next(block)) {
                if (!block.whole) {
                    m_Short = true;
                    break;
                }
                hash.Update(block.data, block.length);
                done += block.length;
            }
            m_Whole = !m_Stop && !m_Short && done == m_Size;
            if (m_Whole)
                hash.Final(m_Sum);
        } catch (...) {
            // Out of memory for the buffers: the report's digest is then
            // computed where it is needed.
            m_Whole = false;
        }
    }

    const BitReader* const m_Reader;
    const int m_File;
    const uint64_t m_Offset;
    const uint64_t m_Size;
    std::atomic<bool> m_Stop{false};
    // Written by the thread, read after it has been joined.
    bool m_Whole = false;
    bool m_Short = false;
    CryptoPP::byte m_Sum[CryptoPP::SHA1::DIGESTSIZE] = {};
    std::thread m_Thread;
};

void Analyzer::StartSourceSHA1()
{
    const BitReader* reader = m_Options->m_ActiveBitReader;
    // Already under way for this input.
    if (m_SourceDigest && reader && m_SourceDigest->IsOf(*reader, reader->BufferSize()))
        return;
    m_SourceDigest.reset();
    if (!reader || reader->BufferSize() < SOURCE_SHA1_BESIDE_FROM || !reader->GetBuffer(0, reader->BufferSize()))
        return;
    const int file = SourceFile(*reader, reader->BufferSize());
    if (file < 0)
        return;
    try {
        m_SourceDigest = std::make_unique<SourceDigest>(*reader, file, reader->BufferSize());
    } catch (const std::system_error&) {
        // No thread to be had: the digest is computed when the report needs it.
        ::close(file);
    }
}

void Analyzer::CalcSourceSHA1(std::string& digest)
{
    // A digest started earlier is taken only for the input it was started on.
    const std::unique_ptr<SourceDigest> started = std::move(m_SourceDigest);
    const BitReader* reader = m_Options->m_ActiveBitReader;
    if (!reader || reader->BufferSize() == 0)
        return;
    const uint64_t size = reader->BufferSize();
    const uint8_t* data = reader->GetBuffer(0, size);
    if (!data)
        return;

    CryptoPP::byte sum[CryptoPP::SHA1::DIGESTSIZE];
    const bool hashed = started && started->IsOf(*reader, size) && started->Wait(sum);
    // A file no longer as long as it was is not hashed at all: the pages of
    // its mapping past the new end hold nothing to hash.
    if (!hashed)
        reader->CheckInput();
    // Only a reader of a file has a descriptor; a reader of memory (or a
    // file whose descriptor cannot be had) is hashed in place.
    const int file = hashed ? -1 : SourceFile(*reader, size);
    // The file is read a block ahead of the hash on a thread of its own, so
    // that reading and hashing do not take turns. Reading rather than hashing
    // the mapping: on virtual machines whose page tables are kept by the
    // host, mapping a file's pages costs more than copying them.
    std::optional<ReadAhead> ahead;
    if (file >= 0)
        ahead.emplace(file, reader->FileOffset(), size);
    ReadAhead::Block block;
    // The bytes of `block` are those of [blockStart, blockEnd) of the data.
    uint64_t blockStart = 0;
    uint64_t blockEnd = 0;
    CryptoPP::SHA1 hash;
    uint64_t done = 0;
    uint64_t lastPercent = 0;
    uint64_t released = 0;
    // The progress lines are the same whether the digest was ready or not.
    while (done < size) {
        // The piece ends where the next whole percentage is first reached at
        // the end of a progress step, so the progress lines are the same
        // whatever the piece size. done <= size, and a mapped file is far
        // below 2^64 / 100 bytes.
        const uint64_t nextPercentAt = ((lastPercent + 1) * size + 99) / 100;
        uint64_t end = (nextPercentAt + SHA1_PROGRESS_STEP - 1) / SHA1_PROGRESS_STEP * SHA1_PROGRESS_STEP;
        if (end - done > SHA1_CHUNK_SIZE)
            end = done + SHA1_CHUNK_SIZE;
        if (end > size)
            end = size;
        for (uint64_t at = done; at < end && !hashed;) {
            if (at == blockEnd && ahead) {
                if (ahead->Next(block)) {
                    blockStart = at;
                    blockEnd = at + block.length;
                } else {
                    ahead.reset();
                }
            }
            // A block the file did not give whole was cut from the file under
            // the analysis. Hashing the mapping instead would read pages past
            // the file's new end.
            if (ahead && !block.whole) {
                ahead.reset();
                ::close(file);
                BitReader::InputChangedFailure(reader->Path());
            }
            const uint64_t until = ahead ? std::min(end, blockEnd) : end;
            hash.Update(ahead ? block.data + (at - blockStart) : data + at, size_t(until - at));
            at = until;
        }
        done = end;
        // The digest reads every byte once: hashed pages need not stay resident.
        if (done - released >= RELEASE_STEP || done == size) {
            reader->ReleasePages(released, done - released);
            released = done;
        }
        const uint64_t percent = done * 100 / size;
        if (percent > lastPercent || percent == 100) {
            std::printf("Computing SHA1 (%llu%% complete)\r", static_cast<unsigned long long>(percent));
            std::fflush(stdout);
            lastPercent = percent;
        }
    }
    // The reading thread ends before the descriptor it reads is closed.
    ahead.reset();
    if (file >= 0)
        ::close(file);
    // What was hashed is what the file held only when the file was neither
    // cut short nor written over while it was read.
    reader->CheckInput();
    std::printf("\n");

    if (!hashed)
        hash.Final(sum);
    CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(digest), true);
    encoder.Put(sum, sizeof sum);
    encoder.MessageEnd();
}

bool Analyzer::VerifyFileExtension(const std::string& ext) const
{
    return CheckFileExtension(m_Options->Filename(), ext);
}

bool Analyzer::CheckFileExtension(const std::string& fileName, const std::string& ext)
{
    return EndsWith(ToLowerAscii(fileName), "." + ext);
}

std::string Analyzer::RemoveExtension(const std::string& fileName)
{
    // Only a dot in the last path component starts an extension: a dotted
    // directory name is not one.
    const std::string::size_type dot = fileName.rfind('.');
    const std::string::size_type slash = fileName.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return fileName;
    return fileName.substr(0, dot);
}

std::string Analyzer::GetBaseFilenameWithNoExtension(const std::string& ext) const
{
    return CutAtLastExtension(BaseName(m_Options->Filename()), ext);
}

std::string Analyzer::TruncateFileWithExtension(const std::string& fileName, const std::string& ext, size_t n)
{
    const std::string ending = "." + ext;
    if (!EndsWith(fileName, ending))
        return fileName;
    const size_t stem = fileName.size() - ending.size();
    // Only the file's own name is shortened, never the directories before it.
    const std::string::size_type slash = fileName.rfind('/', stem == 0 ? 0 : stem - 1);
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t keep = n < stem - nameStart ? stem - n : nameStart;
    return fileName.substr(0, keep) + ending;
}

std::string Analyzer::FittedFileName(const std::string& directory, const std::string& prefix,
                                     const std::string& name, const std::string& ending)
{
    const size_t limit = FileNameLimit(directory);
    const size_t fixed = prefix.size() + ending.size();
    if (fixed + name.size() <= limit)
        return prefix + name + ending;
    const size_t room = limit > fixed ? limit - fixed : 0;
    size_t keep = room > NAME_DIGEST_LENGTH ? room - NAME_DIGEST_LENGTH : 0;
    // A character of several bytes is kept whole or not at all; a name that
    // is not UTF-8 loses no more than a character would.
    for (size_t k = 0; k < MAX_CONTINUATION_BYTES && keep > 0 && (uint8_t(name[keep]) & 0xC0) == 0x80; ++k)
        --keep;
    return prefix + name.substr(0, keep) + NameDigest(name).substr(0, room - keep) + ending;
}

std::string Analyzer::DataDirectoryFilePath(const std::string& prefix, std::string name, const std::string& ending,
                                            size_t longestPath) const
{
    const size_t fixed = m_DataDirectoryPath.size() + 1 + prefix.size();
    if (longestPath != std::string::npos && fixed + name.size() > longestPath && fixed < longestPath)
        name.resize(longestPath - fixed);
    return m_DataDirectoryPath + "/" + FittedFileName(m_DataDirectoryPath, prefix, name, ending);
}
