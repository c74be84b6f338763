// The SHA-1 of an input's bytes is taken by the system's OpenSSL, which
// hashes with the fastest instructions the processor has, in every mode and
// by the end check. Whole runs with the library of
// support/preload/FileSystemFaults.cpp loaded, which counts the bytes given
// to OpenSSL's digests and makes their calls fail.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/FileSystemFaults.h"
#include "support/LivePresentation.h"
#include "support/MpdSchemas.h"
#include "support/NamesBelow.h"
#include "support/Overwrite.h"
#include "support/PackageFixture.h"
#include "support/PackageSchemas.h"
#include "support/SampleContainer.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

namespace {

// A container of `freeBytes` of free space beside a few fragments: under 4
// MiB it is hashed before its analysis, from 4 MiB on beside it.
std::vector<uint8_t> Container(size_t freeBytes)
{
    test::SampleLayout layout;
    layout.fragments = 6;
    layout.fileMetadata = [freeBytes](test::ByteWriter& w) { w.Box("free", [&] { w.Zeros(freeBytes); }); };
    return test::BuildSampleContainer(layout);
}

// Times an hour ahead: no state of the file can vouch for its bytes, and the
// end check reads them again.
bool SetTimesAhead(const std::string& path)
{
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const timespec ahead[2] = {{now.tv_sec + 3600, 0}, {now.tv_sec + 3600, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), ahead, 0) == 0;
}

uint64_t SizeOf(const std::string& path)
{
    return uint64_t(std::filesystem::file_size(path));
}

class VerifierInputDigestTest : public testing::Test {
protected:
    test::TempDir m_Dir;

    // Runs the verifier with `faults` and `args` and an output directory of
    // its own, which is returned in `out`.
    test::ProcessResult Run(std::vector<std::string> faults, const std::vector<std::string>& args, std::string& out)
    {
        out = m_Dir.File("out-" + std::to_string(++m_Runs));
        ::mkdir(out.c_str(), 0777);
        std::vector<std::string> all = {"-n", "-o", out};
        all.insert(all.end(), args.begin(), args.end());
        return test::RunVerifierWithFaults(faults, all, m_Dir.Path());
    }

    // The bytes a run with `args` gave OpenSSL's digests.
    uint64_t Digested(const std::vector<std::string>& args)
    {
        const std::string count = m_Dir.File("digested-" + std::to_string(m_Runs + 1));
        std::string out;
        const test::ProcessResult run = Run({"NIVORA_COUNT_DIGESTED=" + count}, args, out);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        const std::string text = test::TempDir::Read(count);
        return text.empty() ? ~uint64_t(0) : std::stoull(text);
    }

    int m_Runs = 0;
};

// Every byte of a container goes through OpenSSL's SHA-1 once, hashed
// before its analysis or beside it, and once more where the end check reads
// it again.
TEST_F(VerifierInputDigestTest, AContainersBytesAreHashedByOpenSsl)
{
    const struct {
        const char* name;
        size_t freeBytes;
        bool readAgain;
    } cases[] = {
        {"hashed before the analysis", size_t(1) << 20, false},
        {"hashed beside the analysis", size_t(5) << 20, false},
        {"read again by the end check", size_t(1) << 20, true},
        {"beside the analysis, read again", size_t(5) << 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = m_Dir.Write("input.uvv", Container(c.freeBytes));
        ASSERT_TRUE(c.readAgain ? SetTimesAhead(input) : test::LeaveAlone(input));
        EXPECT_EQ(Digested({input}), (c.readAgain ? 2 : 1) * SizeOf(input));
    }
}

// A package's members: a media file's bytes where it lies in the package,
// and the documents as they are copied out of it, each once. A presentation
// of four media segments: the MPD and each segment once, the initialization
// segment with each of them.
TEST_F(VerifierInputDigestTest, PackagesAndPresentationsAreHashedByOpenSsl)
{
    const std::string schemas = m_Dir.File("schemas");
    ::mkdir(schemas.c_str(), 0777);
    test::WritePackageSchemas(schemas);
    const std::string mpdSchemas = m_Dir.File("mpd-schemas");
    ::mkdir(mpdSchemas.c_str(), 0777);
    test::WriteMpdSchemas(mpdSchemas);

    test::PackageLayout layout;
    layout.tracks = {{"Video", "uvv", ""}};
    const std::vector<uint8_t> media = Container(size_t(5) << 20);
    test::ZipWriter zip;
    uint64_t members = 0;
    for (const auto& [name, text] : layout.Documents()) {
        zip.Add(name, text);
        members += text.size();
    }
    zip.Add(layout.MediaName(0), std::string(media.begin(), media.end()));
    members += media.size();
    const std::string package = m_Dir.Write("pkg.uvz", zip.Build());
    ASSERT_TRUE(test::LeaveAlone(package));
    EXPECT_EQ(Digested({"-j", "-m", schemas, package}), members);

    const std::string mpd = test::WriteLivePresentation(
        m_Dir.File("live"), "<SegmentTemplate timescale=\"24000\" duration=\"48048\" startNumber=\"1\" "
                            "initialization=\"init.mp4\" media=\"segment-$Number$.m4s\"/>");
    ASSERT_FALSE(mpd.empty());
    // The initialization segment is read with each media segment.
    uint64_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_Dir.File("live"))) {
        const std::string path = entry.path().string();
        ASSERT_TRUE(test::LeaveAlone(path));
        files += (entry.path().filename() == "init.mp4" ? 4 : 1) * SizeOf(path);
    }
    EXPECT_EQ(Digested({"-q", "-m", mpdSchemas, mpd}), files);
}

// A digest that the library fails to take ends the run with 255 and its one
// line, with no report: on the thread that hashes beside the analysis, on
// the analysis's own before it, and in the end check.
TEST_F(VerifierInputDigestTest, ADigestThatFailsEndsTheRun)
{
    const struct {
        const char* name;
        size_t freeBytes;
        bool readAgain;
        const char* calls;
    } cases[] = {
        {"hashed before the analysis", size_t(1) << 20, false, "all"},
        {"hashed beside the analysis", size_t(5) << 20, false, "3"},
        // The file's two blocks are hashed by the first two calls.
        {"read again by the end check", size_t(1) << 20, true, "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = m_Dir.Write("input.uvv", Container(c.freeBytes));
        ASSERT_TRUE(c.readAgain ? SetTimesAhead(input) : test::LeaveAlone(input));
        std::string out;
        const test::ProcessResult run =
            Run({"NIVORA_FAULT_DIGEST_UPDATES=" + std::string(c.calls)}, {input}, out);
        EXPECT_EQ(run.status, 255) << run.out << run.err;
        EXPECT_EQ(run.err, "Internal error: the SHA-1 digest failed: the library gives no reason - exiting\n");
        const std::vector<std::string> names = test::NamesBelow(out);
        for (const char* output : {"VerifierReport", ".nivora-"})
            EXPECT_FALSE(test::AnyStartsWith(names, output)) << output;
    }
}

}  // namespace
