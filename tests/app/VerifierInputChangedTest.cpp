// An input that another process cuts short while the verifier reads it (a
// copy still being made, a file truncated under the run). The run died of
// SIGBUS at the first read of a page past the new end, leaving a 0-byte
// report; under -x a copy said "WriteToFile error - Input/output error". It
// now ends with status 255 and one message that the input changed, and
// leaves no report behind. An input that grows is fine, as it always was.
//
// The input is a small fragmented file followed by a large 'free' box that
// is a hole of a sparse file, made in a moment. The moments are held fast
// without a hook in the program: early, the verifier stands still in its box
// pass when the test stops reading its console (a progress line per box);
// later, the source digest of a file of many gigabytes, begun at the start,
// is still under way when the report is created.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/NamesBelow.h"
#include "support/Overwrite.h"
#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/Sha1.h"
#include "support/TempDir.h"

namespace {

// A fragmented file of `fragments` fragments followed by a 'free' box of
// `freeBytes` bytes that the file system does not store. The size of the part
// before the 'free' box.
uint64_t WriteInput(const std::string& path, uint32_t fragments, uint64_t freeBytes)
{
    test::SampleLayout layout;
    layout.fragments = fragments;
    std::vector<uint8_t> bytes = test::BuildSampleContainer(layout);
    const uint64_t head = bytes.size();
    const uint64_t size = 16 + freeBytes;
    const uint8_t header[16] = {0, 0, 0, 1, 'f', 'r', 'e', 'e', uint8_t(size >> 56), uint8_t(size >> 48),
                                uint8_t(size >> 40), uint8_t(size >> 32), uint8_t(size >> 24), uint8_t(size >> 16),
                                uint8_t(size >> 8), uint8_t(size)};
    bytes.insert(bytes.end(), header, header + sizeof header);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (::truncate(path.c_str(), off_t(head + size)) != 0)
        return 0;
    return head;
}

class VerifierInputChangedTest : public testing::Test {
protected:
    test::TempDir m_Dir;
    const std::string m_Input = m_Dir.File("input.uvv");
    const std::string m_Out = m_Dir.File("out");

    std::vector<std::string> Args(bool demux) const
    {
        std::vector<std::string> args = {"-n", "-o", m_Out};
        if (demux)
            args.push_back("-x");
        args.push_back(m_Input);
        return args;
    }

    void ExpectChangedInputFailure(const test::ProcessResult& run, const char* what)
    {
        EXPECT_EQ(run.status, 255) << what << " (signal " << run.signal << ")\n" << run.err;
        EXPECT_NE(run.err.find("Input file changed during the analysis: " + m_Input + "\n"), std::string::npos)
            << what << "\n" << run.err;
        EXPECT_EQ(run.out.find("Analysis complete."), std::string::npos) << what;
        const std::vector<std::string> names = test::NamesBelow(m_Out);
        EXPECT_FALSE(test::AnyStartsWith(names, "VerifierReport")) << what;
        EXPECT_FALSE(test::AnyStartsWith(names, ".nivora-")) << what;
    }
};

// Cut while the box pass reads the fragments: the fragments after the cut
// lie past the file's new end.
TEST_F(VerifierInputChangedTest, CutDuringTheBoxPass)
{
    for (const bool demux : {false, true}) {
        const char* what = demux ? "-x" : "default mode";
        std::filesystem::remove_all(m_Out);
        ::mkdir(m_Out.c_str(), 0777);
        // About 50 bytes of progress per box: the console pipe fills a
        // thousand boxes and more before the end of the pass.
        const uint32_t fragments = 2000;
        const uint64_t head = WriteInput(m_Input, fragments, uint64_t(64) << 20);
        ASSERT_GT(head, 0u);
        test::ChildProcess verifier(NIVORA_EXECUTABLE, Args(demux), m_Dir.Path());
        // Unread, the console holds the verifier at a box well inside the
        // fragments; the cut keeps the first tenth of them.
        ASSERT_TRUE(verifier.WaitForUnreadOutput(verifier.OutputCapacity() - 512)) << what;
        ASSERT_EQ(::truncate(m_Input.c_str(), off_t(head / 10)), 0);
        ExpectChangedInputFailure(verifier.Finish(), what);
        EXPECT_FALSE(test::AnyStartsWith(test::NamesBelow(m_Out), "track-")) << what;
    }
}

// Cut while the report's digest reads the file (on the thread that began it
// at the start of the run).
TEST_F(VerifierInputChangedTest, CutDuringTheReportsDigest)
{
    for (const bool demux : {false, true}) {
        const char* what = demux ? "-x" : "default mode";
        std::filesystem::remove_all(m_Out);
        ::mkdir(m_Out.c_str(), 0777);
        // Far more than the digest reads before the report is created (it
        // reads about half a gigabyte of a hole a second).
        const uint64_t head = WriteInput(m_Input, 2, uint64_t(16) << 30);
        if (head == 0)
            GTEST_SKIP() << "the file system takes no file of 16 GiB";
        test::ChildProcess verifier(NIVORA_EXECUTABLE, Args(demux), m_Dir.Path());
        ASSERT_TRUE(verifier.WaitForOutput("/VerifierReport_input.xml...\n")) << what << verifier.OutputSoFar();
        ASSERT_EQ(::truncate(m_Input.c_str(), off_t(head)), 0);
        const test::ProcessResult run = verifier.Finish();
        ExpectChangedInputFailure(run, what);
        // A track file written whole before the cut stays; none is cut.
        if (demux) {
            const std::vector<std::string> names = test::NamesBelow(m_Out);
            EXPECT_TRUE(test::AnyStartsWith(names, "track-1-avc1.dat")) << run.out;
        }
    }
}

// The offset and size of the last top-level box of `type` in `bytes`.
std::pair<uint64_t, uint32_t> LastTopLevelBox(const std::vector<uint8_t>& bytes, const std::string& type)
{
    std::pair<uint64_t, uint32_t> last = {0, 0};
    for (uint64_t at = 0; at + 8 <= bytes.size();) {
        const uint32_t size = uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
                              uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
        if (std::string(bytes.begin() + long(at) + 4, bytes.begin() + long(at) + 8) == type)
            last = {at, size};
        if (size < 8)
            break;
        at += size;
    }
    return last;
}

// A fragment of a long file written over in place between the two passes,
// the file's size unchanged: the fragment, whose tree has left memory, is
// read again for its second pass and must be what its first reading was.
// The moment is held fast as that of CutDuringTheBoxPass is: the console,
// made as small as the system allows, is no longer read once the box pass
// has ended, and the verifier stands still early in its second pass.
TEST_F(VerifierInputChangedTest, AFragmentWrittenOverBetweenThePasses)
{
    test::SampleLayout layout;
    layout.fragments = 300;
    layout.samplesPerFragment = 1;
    const std::vector<uint8_t> bytes = test::BuildSampleContainer(layout);
    const auto [moof, moofSize] = LastTopLevelBox(bytes, "moof");
    const auto [mdat, mdatSize] = LastTopLevelBox(bytes, "mdat");
    ASSERT_GT(moof, bytes.size() / 2);
    struct Case {
        const char* name;
        uint64_t at;
        std::vector<uint8_t> bytes;
        bool keepTime;  // the modification time put back: only the bytes tell
    };
    const Case cases[] = {
        {"the last fragment's size", moof, test::BigEndian32(moofSize + 16), false},
        {"the last fragment's type, to 'free'", moof + 4, {'f', 'r', 'e', 'e'}, false},
        {"the last fragment's sequence number", moof + 20, test::BigEndian32(999999), false},
        {"the last fragment's sequence number, the time put back", moof + 20, test::BigEndian32(999999), true},
        {"a byte of the last media data", mdat + mdatSize - 1, {0x5A}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_Out);
        ::mkdir(m_Out.c_str(), 0777);
        m_Dir.Write("input.uvv", bytes);
        test::ChildProcess verifier(NIVORA_EXECUTABLE, Args(false), m_Dir.Path());
        ASSERT_TRUE(verifier.SetOutputCapacity(4096));
        // A progress line per box, then the end of the box pass: at most two
        // pipes' worth later, the verifier waits at the second pass of a box
        // some 250 boxes on, long before the last fragment.
        ASSERT_TRUE(verifier.WaitForOutput("complete\r\n\n\n")) << verifier.OutputSoFar();
        ASSERT_TRUE(verifier.WaitForUnreadOutput(verifier.OutputCapacity() - 512));
        ASSERT_TRUE(test::Overwrite(m_Input, c.at, c.bytes, c.keepTime));
        const test::ProcessResult run = verifier.Finish();
        ExpectChangedInputFailure(run, c.name);
        EXPECT_EQ(run.err, "Input file changed during the analysis: " + m_Input + "\n");
        EXPECT_FALSE(test::AnyStartsWith(test::NamesBelow(m_Out), "box_map")) << c.name;
    }
}

// An input that grows under the run is read as it was when the run began:
// the report's digest is that of the bytes the run verified, and it is
// signed.
TEST_F(VerifierInputChangedTest, AnInputThatGrowsStillEndsInASignedReport)
{
    ::mkdir(m_Out.c_str(), 0777);
    const uint64_t head = WriteInput(m_Input, 2, uint64_t(32) << 20);
    ASSERT_GT(head, 0u);
    const std::string original = test::TempDir::Read(m_Input);
    test::ChildProcess verifier(NIVORA_EXECUTABLE, Args(true), m_Dir.Path());
    ASSERT_TRUE(verifier.WaitForOutput("/VerifierReport_input.xml...\n")) << verifier.OutputSoFar();
    {
        std::ofstream more(m_Input, std::ios::app | std::ios::binary);
        more << std::string(1 << 20, 'z');
    }
    const test::ProcessResult run = verifier.Finish();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Analysis complete."), std::string::npos);
    std::string report;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_Out))
        if (entry.path().filename() == "VerifierReport_input.xml")
            report = entry.path().string();
    ASSERT_FALSE(report.empty());
    EXPECT_NE(test::TempDir::Read(report).find("sourceSHA1=\"" + test::Sha1Hex(original) + "\""), std::string::npos);
    const test::ProcessResult check = test::RunVerifier({"-n", "-a", report});
    EXPECT_EQ(check.status, 0) << check.err;
}

}  // namespace
