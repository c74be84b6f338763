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

#include "core/BitReader.h"
#include "core/Console.h"
#include "core/FileProperties.h"
#include "core/InputDigest.h"
#include "core/OutputDirectory.h"
#include "core/OutputFile.h"
#include "core/RegularFile.h"
#include "core/Sha1Digest.h"
#include "core/Utilities.h"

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
// The findings' report text is handed on in pieces of about this size.
const size_t ERROR_XML_CHUNK = 64 * 1024;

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

// The longest name, in bytes, that the file system of `directory` takes:
// asked of the directory as the run holds it where it holds one for its
// outputs, as deep as the folders of a presentation may lie, and of its path
// otherwise.
size_t FileNameLimit(const std::string& directory)
{
    const OutputDirectory::Place* place = OutputDirectory::Known(directory) ? OutputDirectory::Find(directory) : nullptr;
    long limit = place ? OutputDirectory::With(place, [](int held) { return int(::fpathconf(held, _PC_NAME_MAX)); })
                       : -1;
    if (limit <= 0)
        limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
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

void Analyzer::PrintErrors(Parsable* parsable, std::ostream& output, bool recurse)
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
            output << m_Options->ColorForLevel(colour) << error.FormatText() << m_Options->ColorNormal() << '\n';
            ++registry.m_PrintedMessageCount;
            printedAny = true;
            if (error.GetSeverity() == SEVERITY_ERROR)
                printedError = true;
        });
        if (printedError || (printedAny && m_Options->MessageLevelForParsable(&item) == MESSAGE_LEVEL_INFO) ||
            level == MESSAGE_LEVEL_INFO)
            output << m_Options->ColorNormal() << m_Options->ColorNormal() << '\n';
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

void Analyzer::SummarizeErrors(ErrorCountMap& warningMap, ErrorCountMap& errorMap)
{
    // Findings past the bound on those listed were only counted: one more
    // says how many, and the summaries count them with their kinds.
    ListedFindings& listed = FileProperties::GlobalFileProperties().m_ListedFindings;
    if (listed.NoteDue())
        AddError(listed.TakeNote());
    MapParsableErrors(this, errorMap, warningMap);
    listed.AddToSummaries(errorMap, warningMap);
}

void Analyzer::OutputErrors(ErrorCountMap& warningMap, ErrorCountMap& errorMap)
{
    SummarizeErrors(warningMap, errorMap);

    if (ConfigOptions::GlobalConfigOptions().m_Verbose) {
        for (Parsable* child : Children())
            PrintErrors(child, Console::Out(), true);
        PrintErrors(this, Console::Out(), false);
        return;
    }

    const auto printSummary = [this](const ErrorCountMap& counts, MessageLevel colour, const char* kind) {
        for (const auto& [error, count] : counts) {
            Console::Print("%sFound %u instance%s of %s:\n%s%s\n\n", m_Options->ColorForLevel(colour), count,
                           count != 1 ? "s" : "", kind, error.FormatText().c_str(), m_Options->ColorNormal());
        }
    };
    printSummary(warningMap, MESSAGE_LEVEL_WARNING, "warning");
    printSummary(errorMap, MESSAGE_LEVEL_ERROR, "error");
    if (!warningMap.empty() || !errorMap.empty())
        Console::Print("See report for individual errors / warnings.\n\n");
}

void Analyzer::PrintErrorXml(Parsable* parsable, std::ostream& report, int depth)
{
    WriteErrorXml(parsable, depth, false,
                  [&report](const char* bytes, size_t length) { report.write(bytes, std::streamsize(length)); });
}

void Analyzer::CanonicalErrorXml(Parsable* parsable, const TextSink& sink, int depth)
{
    WriteErrorXml(parsable, depth, true, sink);
}

void Analyzer::WriteErrorXml(Parsable* parsable, int depth, bool canonical, const TextSink& sink)
{
    if (!parsable)
        return;
    // A report lists up to millions of findings: they are put together a
    // buffer at a time, not a string and a stream write each.
    std::string buffer;
    buffer.reserve(ERROR_XML_CHUNK + 8192);
    Error::XmlRows rows;
    parsable->VisitPreOrder([&](Parsable& item) {
        item.VisitFindings([&](const Error& error) {
            if (canonical)
                error.AppendCanonicalXml(buffer, depth, rows);
            else
                error.AppendXml(buffer, depth, rows);
            if (buffer.size() >= ERROR_XML_CHUNK) {
                sink(buffer.data(), buffer.size());
                buffer.clear();
            }
        });
    });
    if (!buffer.empty())
        sink(buffer.data(), buffer.size());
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
    // The directory as the run holds it: the data directory of a package or
    // an MPD (or a folder of it) that the run made is the one it made,
    // wherever that lies by now, and never what its path leads to.
    if (!OutputDirectory::FindHeld(outputDirectory)) {
        const int error = errno;
        // One the run made or wrote into already is an output of its own
        // that is gone, as a descriptor wanting is a want of its own: no
        // finding of a member or a media file, but the end of the run.
        if (DescriptorsRanOut(error) || OutputDirectory::Known(outputDirectory))
            OutputFile::CreateFailure(outputDirectory, error);
        struct stat info;
        if (::stat(outputDirectory.c_str(), &info) != 0) {
            AddError(Error(FILE_SOURCE, 2, SEVERITY_ERROR, 0, "Failed to open directory %s: %s",
                           outputDirectory.c_str(), std::strerror(errno)));
        } else {
            AddError(Error(FILE_SOURCE, 3, SEVERITY_ERROR, 0, "Output directory: %s: %s", outputDirectory.c_str(),
                           std::strerror(S_ISDIR(info.st_mode) ? error : ENOTDIR)));
        }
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
        if (OutputDirectory::Make(path)) {
            m_DataDirectoryPath = path;
            return true;
        }
        const int error = errno;
        OutputFile::CheckCreateFailure(path, error);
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

void Analyzer::StartSourceSHA1()
{
    if (BitReader* reader = m_Options->m_ActiveBitReader)
        reader->AttachDigest();
}

void Analyzer::CheckSourceUnchanged()
{
    if (BitReader* reader = m_Options->m_ActiveBitReader)
        if (InputDigest* digest = reader->Digest())
            digest->CheckUnchanged();
}

void Analyzer::CalcSourceSHA1(std::string& digest)
{
    BitReader* reader = m_Options->m_ActiveBitReader;
    if (!reader || reader->BufferSize() == 0)
        return;
    const uint64_t size = reader->BufferSize();
    const uint8_t* data = reader->GetBuffer(0, size);
    if (!data)
        return;
    // The digest of a file is the one taken ahead of the analysis's reads of
    // it; only a reader of memory is hashed here, in place.
    reader->AttachDigest();
    InputDigest* source = reader->Digest();
    if (source && source->Size() != size)
        source = nullptr;
    uint8_t sum[Sha1Digest::SIZE];
    std::optional<Sha1Digest> hash;
    if (!source)
        hash.emplace();
    uint64_t done = 0;
    uint64_t lastPercent = 0;
    uint64_t released = 0;
    // The progress lines are the same however the digest was taken.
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
        if (hash && !hash->Update(data + done, size_t(end - done)))
            hash->Fail();
        done = end;
        // The digest reads every byte once: hashed pages need not stay resident.
        if (done - released >= RELEASE_STEP || done == size) {
            reader->ReleasePages(released, done - released);
            released = done;
        }
        const uint64_t percent = done * 100 / size;
        if (percent > lastPercent || percent == 100) {
            Console::Print("Computing SHA1 (%llu%% complete)\r", static_cast<unsigned long long>(percent));
            Console::Flush();
            lastPercent = percent;
        }
    }
    // What was hashed is what the file held only when the file was neither
    // cut short nor written over while it was read.
    reader->CheckInput();
    Console::Print("\n");

    if (source)
        source->Sum(sum);
    else if (!hash->Final(sum))
        hash->Fail();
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
