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

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/AacTrackFile.h"
#include "support/Ffmpeg.h"
#include "support/FileSystemFaults.h"
#include "support/NamesBelow.h"
#include "support/PackageFixture.h"
#include "support/PackageSchemas.h"
#include "support/Overwrite.h"
#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/SegmentedPresentation.h"
#include "support/Sha1.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

namespace {

// The 16-byte header of a 'free' box of `freeBytes` bytes of payload, at
// the end of `bytes`.
void AppendFreeBoxHeader(std::vector<uint8_t>& bytes, uint64_t freeBytes)
{
    const uint64_t size = 16 + freeBytes;
    const uint8_t header[16] = {0, 0, 0, 1, 'f', 'r', 'e', 'e', uint8_t(size >> 56), uint8_t(size >> 48),
                                uint8_t(size >> 40), uint8_t(size >> 32), uint8_t(size >> 24), uint8_t(size >> 16),
                                uint8_t(size >> 8), uint8_t(size)};
    bytes.insert(bytes.end(), header, header + sizeof header);
}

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
    AppendFreeBoxHeader(bytes, freeBytes);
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

    // The directory of the schemas the MPD mode loads, written the first time.
    std::string MpdSchemas() const
    {
        const std::string schemas = m_Dir.File("schemas");
        if (::mkdir(schemas.c_str(), 0777) == 0)
            test::WriteMpdSchemas(schemas);
        return schemas;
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

// A segment of a presentation cut while its box pass reads it, held there
// as above. Its name lacks its track type's extension: the line named the
// name it is known by below the data directory, which leads to no file.
TEST_F(VerifierInputChangedTest, ASegmentCutDuringItsBoxPass)
{
    const std::string schemas = MpdSchemas();
    const std::string directory = m_Dir.File("presentation");
    const std::string mpd = test::WriteSegmentedPresentation(directory, 1, 2000);
    const std::string segment = directory + "/segment-1.m4s";
    const uintmax_t size = std::filesystem::file_size(segment);
    ::mkdir(m_Out.c_str(), 0777);
    test::ChildProcess verifier(NIVORA_EXECUTABLE, {"-n", "-q", "-m", schemas, "-o", m_Out, mpd}, m_Dir.Path());
    ASSERT_TRUE(verifier.WaitForUnreadOutput(verifier.OutputCapacity() - 512));
    ASSERT_EQ(::truncate(segment.c_str(), off_t(size / 10)), 0);
    const test::ProcessResult run = verifier.Finish();
    EXPECT_EQ(run.status, 255) << run.err;
    EXPECT_NE(run.err.find("Input file changed during the analysis: " + segment + "\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("track-files"), std::string::npos) << run.err;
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
        // No track file stays: it was made of bytes that no file of the
        // digest's holds.
        EXPECT_FALSE(test::AnyStartsWith(test::NamesBelow(m_Out), "track-")) << run.out;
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

// The offset of the n-th (from 1) top-level box of `type` in `bytes`, 0 when
// there is none.
uint64_t NthTopLevelBox(const std::vector<uint8_t>& bytes, const std::string& type, int n)
{
    for (uint64_t at = 0; at + 8 <= bytes.size();) {
        const uint32_t size = uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
                              uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
        if (std::string(bytes.begin() + long(at) + 4, bytes.begin() + long(at) + 8) == type && --n == 0)
            return at;
        if (size < 8)
            break;
        at += size;
    }
    return 0;
}

// Bytes written over early in the file while the run goes on, after the
// run read them: the report would name the digest of the bytes the checks
// read, while the file with that digest is another. Whatever the file's
// state says (grown by a byte, or its modification time put back), the end
// check finds out before the report is made: a file written just before
// the run is read again for being too recent, one left alone since long
// before is caught by the change time that putting the modification time
// back moves. The moment is held as in CutDuringTheBoxPass: the box pass
// stands still past the bytes.
TEST_F(VerifierInputChangedTest, BytesReadEarlyWrittenOverUnderTheRunLeaveNoReport)
{
    enum Change { APPEND_BYTE, PUT_TIME_BACK, PUT_TIME_BACK_LEFT_ALONE };
    struct Case {
        const char* name;
        uint64_t hole;      // a 'free' box of this many bytes that the file system does not store
        bool demux;
        const char* box;    // the 10th top-level box of this type
        uint64_t at;        // the byte of it written over
        Change change;      // and how the file's state tells of it
    };
    const uint64_t large = uint64_t(48) << 20;
    const Case cases[] = {
        {"a small file, a fragment's sequence number, a byte appended", 0, false, "moof", 20, APPEND_BYTE},
        {"a small file, a fragment's sequence number, the time put back", 0, false, "moof", 20, PUT_TIME_BACK},
        {"a small file left alone, a fragment's sequence number, the time put back", 0, false, "moof", 20,
         PUT_TIME_BACK_LEFT_ALONE},
        {"a large file, a fragment's sequence number, a byte appended", large, false, "moof", 20, APPEND_BYTE},
        {"a large file, a fragment's sequence number, the time put back", large, false, "moof", 20, PUT_TIME_BACK},
        {"a large file left alone, a fragment's sequence number, the time put back", large, false, "moof", 20,
         PUT_TIME_BACK_LEFT_ALONE},
        {"a small file under -x, a sample byte, a byte appended", 0, true, "mdat", 40, APPEND_BYTE},
        {"a small file under -x, a sample byte, the time put back", 0, true, "mdat", 40, PUT_TIME_BACK},
        {"a small file left alone under -x, a sample byte, the time put back", 0, true, "mdat", 40,
         PUT_TIME_BACK_LEFT_ALONE},
        {"a large file under -x, a sample byte, a byte appended", large, true, "mdat", 40, APPEND_BYTE},
        {"a large file under -x, a sample byte, the time put back", large, true, "mdat", 40, PUT_TIME_BACK},
        {"a large file left alone under -x, a sample byte, the time put back", large, true, "mdat", 40,
         PUT_TIME_BACK_LEFT_ALONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_Out);
        ::mkdir(m_Out.c_str(), 0777);
        test::SampleLayout layout;
        layout.fragments = 200;
        layout.samplesPerFragment = 4;
        std::vector<uint8_t> bytes = test::BuildSampleContainer(layout);
        const uint64_t box = NthTopLevelBox(bytes, c.box, 10);
        ASSERT_GT(box, 0u);
        const uint32_t boxSize = uint32_t(bytes[box]) << 24 | uint32_t(bytes[box + 1]) << 16 |
                                 uint32_t(bytes[box + 2]) << 8 | bytes[box + 3];
        ASSERT_GT(boxSize, c.at + 4);
        const uint64_t head = bytes.size();
        if (c.hole)
            AppendFreeBoxHeader(bytes, c.hole);
        m_Dir.Write("input.uvv", bytes);
        if (c.hole)
            ASSERT_EQ(::truncate(m_Input.c_str(), off_t(head + 16 + c.hole)), 0);
        if (c.change == PUT_TIME_BACK_LEFT_ALONE)
            ASSERT_TRUE(test::LeaveAlone(m_Input));
        test::ChildProcess verifier(NIVORA_EXECUTABLE, Args(c.demux), m_Dir.Path());
        // A console of a page holds some 80 lines of progress: the box pass
        // stands still some 60 boxes past the 10th fragment.
        ASSERT_TRUE(verifier.SetOutputCapacity(4096));
        ASSERT_TRUE(verifier.WaitForUnreadOutput(verifier.OutputCapacity() - 512));
        const uint8_t original = bytes[box + c.at];
        ASSERT_TRUE(test::Overwrite(m_Input, box + c.at, {uint8_t(original ^ 0x5A)}, c.change != APPEND_BYTE));
        if (c.change == APPEND_BYTE)
            std::ofstream(m_Input, std::ios::app | std::ios::binary) << 'z';
        const test::ProcessResult run = verifier.Finish();
        ExpectChangedInputFailure(run, c.name);
        const std::vector<std::string> names = test::NamesBelow(m_Out);
        EXPECT_FALSE(test::AnyStartsWith(names, "track-")) << c.name;
        EXPECT_FALSE(test::AnyStartsWith(names, "box_map")) << c.name;
    }
}

// A package cut short after its central directory was read, while the data
// directory is made: its members past the cut were taken for members that
// cannot be read (CMPF 10), and the run ended with status 0 and a report.
TEST_F(VerifierInputChangedTest, APackageCutAfterItsDirectoryWasRead)
{
    const std::string schemas = m_Dir.File("schemas");
    ::mkdir(schemas.c_str(), 0777);
    ::mkdir(m_Out.c_str(), 0777);
    test::WritePackageSchemas(schemas);
    test::PackageLayout layout;
    test::ZipWriter zip;
    for (const auto& [name, text] : layout.Documents())
        zip.Add(name, text);
    const std::vector<uint8_t> bytes = zip.Build();
    // Into the central directory, and into the members' bytes.
    for (const unsigned percent : {96u, 60u}) {
        SCOPED_TRACE(percent);
        std::filesystem::remove_all(m_Out);
        ::mkdir(m_Out.c_str(), 0777);
        const std::string package = m_Dir.Write("pkg.uvz", bytes);
        const test::ProcessResult run = test::RunVerifierWithFaults(
            {"NIVORA_FAULT_CUT_AT_MKDIR=" + std::to_string(bytes.size() * percent / 100) + ":" + package},
            {"-n", "-j", "-m", schemas, "-o", m_Out, package}, m_Dir.Path());
        EXPECT_EQ(run.status, 255) << run.out << run.err;
        EXPECT_NE(run.err.find("Input file changed during the analysis: " + package + "\n"), std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("file read failure"), std::string::npos) << run.err;
        const std::vector<std::string> names = test::NamesBelow(m_Out);
        EXPECT_FALSE(test::AnyStartsWith(names, "MPReport")) << run.out;
        EXPECT_FALSE(test::AnyStartsWith(names, ".nivora-"));
    }
}

// A segment of a presentation replaced by another file (renamed over it)
// after its check: while the name it is read by was made (a link, which no
// run makes now), it was read by its own name, with a false finding that
// its kind is unknown, and the run ended with status 0; during its
// analysis, the run ended with status 0 and a report of a file no longer in
// the presentation. Written over in place during its analysis, it ended
// the run with a line that named the name it is known by below the data
// directory, not its own.
TEST_F(VerifierInputChangedTest, ASegmentReplacedAfterItsCheck)
{
    const std::string schemas = MpdSchemas();
    const std::string directory = m_Dir.File("presentation");
    const std::string mpd = test::WriteSegmentedPresentation(directory, 1, 2);
    const std::string segment = directory + "/segment-1.m4s";
    const std::string bytes = test::TempDir::Read(segment);
    const struct {
        const char* name;
        std::string fault;
    } cases[] = {
        // Where the media file lies is looked at once as it is checked, once
        // more as it is opened for its analysis: renamed over before that
        // look, once its descriptor is open.
        {"once it is opened for its analysis", "NIVORA_FAULT_RENAME_AT_READLINK=2:" + segment + ":"},
        {"during its analysis", "NIVORA_FAULT_RENAME_AT_NAMING=1:box_map.xml:" + segment + ":"},
        // Seen by the look at the file read as the analysis ends.
        {"written over in place during its analysis", "NIVORA_FAULT_WRITE_AT_NAMING=1:box_map.xml:" + segment + ":"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_Out);
        ::mkdir(m_Out.c_str(), 0777);
        const std::string other = m_Dir.Write("other.m4s", bytes);
        const test::ProcessResult run = test::RunVerifierWithFaults(
            {c.fault + other}, {"-n", "-q", "-m", schemas, "-o", m_Out, mpd}, m_Dir.Path());
        EXPECT_EQ(run.status, 255) << run.out << run.err;
        EXPECT_NE(run.err.find("Input file changed during the analysis: " + segment + "\n"), std::string::npos)
            << run.out << run.err;
        EXPECT_EQ(run.out.find("Internal warning: no link"), std::string::npos) << run.out;
        const std::vector<std::string> names = test::NamesBelow(m_Out);
        EXPECT_FALSE(test::AnyStartsWith(names, "MPDReport")) << run.out;
        EXPECT_FALSE(test::AnyStartsWith(names, "VerifierReport")) << run.out;
        EXPECT_FALSE(test::AnyStartsWith(names, ".nivora-"));
        std::ofstream(segment, std::ios::binary) << bytes;
    }
}

// A segment renamed over, once it is opened for its analysis, by another
// name of the very file read (a link to it, then a new hard link of it, as
// a tool that swaps a segment for a copy of itself leaves it): the system's
// record of the name the file was opened by is lost, while that name still
// leads to the file. The name a link for the analysis was made by (which no
// run makes now) was not made at all, and the segment was read by its own
// name with a false finding that the kind of the file is unknown, and
// status 0. Its name leads to the file read: the run ends with status 0.
TEST_F(VerifierInputChangedTest, ASegmentRenamedOverByAnotherNameOfItself)
{
    const std::string schemas = MpdSchemas();
    enum Rename { BY_A_LINK, BY_A_LINK_THEN_A_HARD_LINK };
    const struct {
        const char* name;
        Rename rename;
    } cases[] = {
        {"renamed over by a link to another name of it", BY_A_LINK},
        {"renamed over by a link to it, then by a new hard link of it", BY_A_LINK_THEN_A_HARD_LINK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir work(m_Dir.Path());
        const std::string directory = work.File("presentation");
        const std::string mpd = test::WriteSegmentedPresentation(directory, 1, 2);
        const std::string segment = directory + "/segment-1.m4s";
        // The segment's other name, and the names renamed over it in turn.
        ASSERT_EQ(::link(segment.c_str(), (directory + "/kept.m4s").c_str()), 0);
        const std::string byLink = work.File("by-link");
        ASSERT_EQ(::symlink("kept.m4s", byLink.c_str()), 0);
        const std::string byHardLink = work.File("by-hard-link");
        ASSERT_EQ(::link(segment.c_str(), byHardLink.c_str()), 0);
        // Where the media file lies is looked at once as it is checked, the
        // second time as it is opened for its analysis.
        std::string fault = "NIVORA_FAULT_RENAME_AT_READLINK=2:" + segment + ":" + byLink;
        if (c.rename == BY_A_LINK_THEN_A_HARD_LINK)
            fault += ":" + byHardLink;
        const std::string out = work.File("out");
        ::mkdir(out.c_str(), 0777);
        const test::ProcessResult run =
            test::RunVerifierWithFaults({fault}, {"-n", "-q", "-m", schemas, "-o", out, mpd}, m_Dir.Path());
        EXPECT_EQ(run.out.find("Internal warning"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("file type currently not supported"), std::string::npos) << run.out;
        const std::vector<std::string> names = test::NamesBelow(out);
        EXPECT_FALSE(test::AnyStartsWith(names, ".nivora-"));
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err.find("Input file changed"), std::string::npos) << run.err;
        EXPECT_TRUE(test::AnyStartsWith(names, "MPDReport")) << run.out;
        EXPECT_TRUE(test::AnyStartsWith(names, "VerifierReport")) << run.out;
        // The segment's name leads to the file read.
        EXPECT_TRUE(std::filesystem::equivalent(segment, directory + "/kept.m4s"));
    }
}

// The sourceSHA1 of every container report below `directory`, sorted.
std::vector<std::string> ReportedDigests(const std::string& directory)
{
    std::vector<std::string> digests;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        if (entry.path().filename() != "VerifierReport.xml")
            continue;
        const std::string report = test::TempDir::Read(entry.path().string());
        const size_t at = report.find("sourceSHA1=\"");
        if (at != std::string::npos)
            digests.push_back(report.substr(at + 12, 40));
    }
    std::sort(digests.begin(), digests.end());
    return digests;
}

// Moves the initialization segment of the presentation in `directory`
// (one of test::WriteSegmentedPresentation) into a folder of its own, "iA",
// reached through the link "i", as its MPD names it then
// ("i/init-stream$RepresentationID$.m4s"). "iB" holds an initialization
// segment of the same name, of a video track, and the link "i.new" leads
// to it. The initialization segment's path through "i".
std::string PutInitializationSegmentBehindALink(const std::string& directory, const std::string& mpd)
{
    for (const char* folder : {"/iA", "/iB"})
        EXPECT_EQ(::mkdir((directory + folder).c_str(), 0777), 0);
    EXPECT_EQ(::rename((directory + "/init.mp4").c_str(), (directory + "/iA/init-streama.m4s").c_str()), 0);
    test::ByteWriter video;
    test::WriteSampleMovie(video, test::SampleLayout());
    test::WriteTextFile(directory + "/iB/init-streama.m4s", std::string(video.Vector().begin(), video.Vector().end()));
    EXPECT_EQ(::symlink("iA", (directory + "/i").c_str()), 0);
    EXPECT_EQ(::symlink("iB", (directory + "/i.new").c_str()), 0);
    std::string text = test::TempDir::Read(mpd);
    const std::string named = "initialization=\"init.mp4\"";
    const size_t at = text.find(named);
    EXPECT_NE(at, std::string::npos) << text;
    if (at != std::string::npos)
        text.replace(at, named.size(), "initialization=\"i/init-stream$RepresentationID$.m4s\"");
    test::WriteTextFile(mpd, text);
    return directory + "/i/init-streama.m4s";
}

// The segments of a presentation lie in a folder reached through a link,
// "f" to "segA", which is re-pointed to "segB" while the run reads them, as
// deploys and live packagers swap one (ln -sfn to a new name, mv -T over
// the link). The folder found for the first segment was held by its path
// and never asked again where that path led: every later segment was read
// from "segA" and passed its end check, and the run ended with status 0
// and reports of files no name of the MPD led to when they were read. The
// presentation changed under the run, between two segments as while one is
// analysed, and the run ends so; as it does where "segA" is moved away
// (with a copy put in its place, the two renames leave it with no folder
// for a moment). A link made again to the same folder changes nothing.
// The initialization segments may lie in a folder of their own behind a
// link, "i" to "iA", re-pointed to "iB" (the same names, a video track's)
// between the first and the second segment. Where the held folder's path
// leads is asked before the second segment's initialization segment is
// opened through it, and the run ends there, before anything of the second
// segment is read, as it does for a folder of segments. Without that look,
// the end check of the initialization segment's name would end the run,
// but only once the second segment had been read against an
// initialization segment its name no longer led to (and without either,
// the run ended 0 with every report).
TEST_F(VerifierInputChangedTest, ASegmentFolderReachedThroughALinkRePointedDuringTheRun)
{
    const std::string schemas = MpdSchemas();
    const struct {
        const char* name;
        std::string at;     // after which naming the change is made
        const char* from;   // what is renamed, in the presentation's directory
        const char* to;     // the name it is given there
        // The file the run's one line names as one whose input changed,
        // below the presentation's directory; null where it reads on.
        const char* changed;
        bool initializationBehindALink;  // in "i", else "init.mp4" beside the MPD
    } cases[] = {
        {"re-pointed between the first and the second segment", "1:VerifierReport.xml", "f.new", "f",
         "f/segment-2.m4s", false},
        {"re-pointed while the second segment is analysed", "2:box_map.xml", "f.new", "f", "f/segment-2.m4s", false},
        {"the folder it leads to moved away between two segments", "1:VerifierReport.xml", "segA", "segA.old",
         "f/segment-2.m4s", false},
        {"made again to the same folder between two segments", "1:VerifierReport.xml", "f.same", "f", nullptr, false},
        {"the initialization segments' link re-pointed between the first and the second segment",
         "1:VerifierReport.xml", "i.new", "i", "i/init-streama.m4s", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir work(m_Dir.Path());
        const std::string directory = work.File("presentation");
        // The segments in "f" below the MPD, moved to "segA"; "segB" holds
        // segments of the same names and other bytes.
        const std::string mpd = test::WriteSegmentedPresentation(directory, 3, 1, std::vector<uint8_t>(4, 0), 1);
        test::WriteSegmentedPresentation(work.File("other"), 3, 1, std::vector<uint8_t>(4, 0x5A), 1);
        ASSERT_EQ(::rename((directory + "/f").c_str(), (directory + "/segA").c_str()), 0);
        ASSERT_EQ(::rename(work.File("other/f").c_str(), (directory + "/segB").c_str()), 0);
        ASSERT_EQ(::symlink("segA", (directory + "/f").c_str()), 0);
        ASSERT_EQ(::symlink("segB", (directory + "/f.new").c_str()), 0);
        ASSERT_EQ(::symlink("segA", (directory + "/f.same").c_str()), 0);
        const std::string init = c.initializationBehindALink ? PutInitializationSegmentBehindALink(directory, mpd)
                                                             : directory + "/init.mp4";
        const auto digest = [&](const std::string& folder, int segment) {
            return test::Sha1Hex(
                test::TempDir::Read(directory + "/" + folder + "/segment-" + std::to_string(segment) + ".m4s"));
        };
        ASSERT_NE(digest("segA", 2), digest("segB", 2));
        std::vector<std::string> read = {digest("segA", 1), digest("segA", 2), digest("segA", 3)};
        std::sort(read.begin(), read.end());
        const std::string out = work.File("out");
        ::mkdir(out.c_str(), 0777);
        const test::ProcessResult run = test::RunVerifierWithFaults(
            {"NIVORA_FAULT_RENAME_AT_NAMING=" + c.at + ":" + directory + "/" + c.to + ":" + directory + "/" + c.from},
            {"-n", "-q", "-m", schemas, "-o", out, mpd}, m_Dir.Path());
        ASSERT_FALSE(std::filesystem::exists(directory + "/" + c.from));
        const std::vector<std::string> names = test::NamesBelow(out);
        if (c.changed) {
            EXPECT_EQ(run.status, 255) << run.out << run.err;
            EXPECT_EQ(run.err, "Input file changed during the analysis: " + directory + "/" + c.changed + "\n");
            EXPECT_FALSE(test::AnyStartsWith(names, "MPDReport")) << run.out;
            EXPECT_FALSE(test::AnyStartsWith(names, "VerifierReport")) << run.out;
            // Changed between the two segments, the run ends as the second
            // one is opened: its analysis never begins.
            const std::string second = "Analyzing: " + directory + "/f/segment-2.m4s, using initialization segment " +
                                       init + "\n";
            if (c.at.compare(0, 2, "1:") == 0)
                EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), second.size())), second)
                    << run.out;
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(test::AnyStartsWith(names, "MPDReport")) << run.out;
        EXPECT_EQ(ReportedDigests(out), read);
    }
}

// The initialization segment of a presentation in a folder of its own
// behind a link, which is made to lead elsewhere at the last open of the
// initialization segment: after the look at where the held folder's path
// leads, before the file is opened through it. The folder "iA" is moved
// away and a link put in its place, to "iB", whose initialization segment
// of the same name is a video track's; or to the folder moved, which
// changes nothing. The initialization segment read was the one the folder
// held; its name was not asked again at the end of the last segment, as a
// media file's is, and the run ended with status 0 and the last segment's
// report read against a sound track's initialization segment, where its
// name led to a video track's.
TEST_F(VerifierInputChangedTest, AnInitializationSegmentsNameLedElsewhereAtItsLastOpen)
{
    const std::string schemas = MpdSchemas();
    const struct {
        const char* name;
        const char* to;  // where the link put in the place of "iA" leads
        bool changed;
    } cases[] = {
        {"to another folder", "iB", true},
        {"to the folder moved", "iA.old", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir work(m_Dir.Path());
        const std::string directory = work.File("presentation");
        const std::string mpd = test::WriteSegmentedPresentation(directory, 3, 1);
        const std::string init = PutInitializationSegmentBehindALink(directory, mpd);
        const std::string out = work.File("out");
        ::mkdir(out.c_str(), 0777);
        // Opened once as each segment is checked and once as it is analysed.
        const test::ProcessResult run = test::RunVerifierWithFaults(
            {"NIVORA_FAULT_LINK_AT_OPENING=6:init-streama.m4s:" + directory + "/iA.old:" + c.to},
            {"-n", "-q", "-m", schemas, "-o", out, mpd}, m_Dir.Path());
        ASSERT_TRUE(std::filesystem::exists(directory + "/iA.old/init-streama.m4s"));
        const std::vector<std::string> names = test::NamesBelow(out);
        if (c.changed) {
            EXPECT_EQ(run.status, 255) << run.out << run.err;
            EXPECT_EQ(run.err, "Input file changed during the analysis: " + init + "\n");
            EXPECT_FALSE(test::AnyStartsWith(names, "MPDReport")) << run.out;
            EXPECT_FALSE(test::AnyStartsWith(names, "VerifierReport")) << run.out;
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(test::AnyStartsWith(names, "MPDReport")) << run.out;
        EXPECT_EQ(ReportedDigests(out).size(), 3u);
    }
}

// Adds to the presentation of `mpd` (one of test::WriteSegmentedPresentation
// whose segments lie in the folder "f") a second Representation, "b", whose
// segments are copies of the first's in the folder "g".
void AddRepresentationInFolderG(const std::string& directory, const std::string& mpd)
{
    std::filesystem::copy(directory + "/f", directory + "/g");
    std::string text = test::TempDir::Read(mpd);
    const size_t begin = text.find("<Representation ");
    const size_t end = text.find("</Representation>");
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    std::string second = text.substr(begin, end + 17 - begin);
    for (const auto& [from, to] : {std::make_pair("id=\"a\"", "id=\"b\""), std::make_pair("media=\"f/", "media=\"g/")}) {
        const size_t at = second.find(from);
        ASSERT_NE(at, std::string::npos) << second;
        second.replace(at, std::string(from).size(), to);
    }
    text.insert(end + 17, second);
    test::WriteTextFile(mpd, text);
}

// A held folder of segments removed and made again under its name with
// other bytes (rm -rf f && cp -a fB f) just before a file of it is opened:
// after the look at where the folder's path leads, which still found the
// folder held. The file was opened through the handle of the removed
// folder, which holds nothing, and the run went on with "failed to find
// file" for a name that led to a file throughout: at the last file of the
// run, or the last a folder serves before it is let go (the next file of
// the folder, where there is one, is opened after the look at its path,
// which ends the run), as the segments are checked or analysed. A file
// found as the segments were checked that is not there as it is opened
// for its analysis is a change of the presentation too: rm -rf has
// removed the file and not yet its folder.
TEST_F(VerifierInputChangedTest, AHeldFolderMadeAgainJustBeforeAFileOfItIsOpened)
{
    const std::string schemas = MpdSchemas();
    const struct {
        const char* name;
        bool twoRepresentations;  // "b" in "g" after "a" in "f": "f" is let go for "g"
        // The open of segment-3.m4s before which "f" is made again, from 1:
        // each segment's file is opened as it is checked, then as it is
        // analysed.
        int open;
        bool folderMadeAgain;     // else only the file is removed
    } cases[] = {
        {"the last file of the run, as it is analysed", false, 2, true},
        {"the last file its folder serves before it is let go, as it is analysed", true, 3, true},
        {"the last file its folder serves before it is let go, as it is checked", true, 1, true},
        {"the file removed alone, as it is analysed", false, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir work(m_Dir.Path());
        const std::string directory = work.File("presentation");
        const std::string mpd = test::WriteSegmentedPresentation(directory, 3, 1, std::vector<uint8_t>(4, 0), 1);
        if (c.twoRepresentations)
            AddRepresentationInFolderG(directory, mpd);
        test::WriteSegmentedPresentation(work.File("other"), 3, 1, std::vector<uint8_t>(4, 0x5A), 1);
        const std::string copy = work.File("other/f");
        const std::string out = work.File("out");
        ::mkdir(out.c_str(), 0777);
        const test::ProcessResult run = test::RunVerifierWithFaults(
            {"NIVORA_FAULT_REMAKE_AT_OPENING=" + std::to_string(c.open) + ":segment-3.m4s" +
             (c.folderMadeAgain ? ":" + copy : std::string())},
            {"-n", "-q", "-m", schemas, "-o", out, mpd}, m_Dir.Path());
        ASSERT_EQ(std::filesystem::exists(copy), !c.folderMadeAgain);
        EXPECT_EQ(run.status, 255) << run.out << run.err;
        EXPECT_EQ(run.err, "Input file changed during the analysis: " + directory + "/f/segment-3.m4s\n");
        const std::vector<std::string> names = test::NamesBelow(out);
        EXPECT_FALSE(test::AnyStartsWith(names, "MPDReport")) << run.out;
        EXPECT_FALSE(test::AnyStartsWith(names, ".nivora-"));
    }
}

// The presentation's directory moved and a link to it left at its old
// path (mv p p2; ln -s p2 p) while the run reads it: its files never left
// it, but the directory's path had been resolved once for the run, and
// every file opened after the move was refused as one that "leads outside
// the MPD's directory through a symbolic link", the run ending with status
// 0 and those findings. Where the directory's path leads to it, the run
// reads on from where it lies now; where it leads to another directory (a
// copy of it), the presentation changed under the run. The move is made as
// a file directly in the directory is opened: the second segment's
// initialization segment, or the second segment itself.
TEST_F(VerifierInputChangedTest, APresentationMovedUnderALinkToIt)
{
    const std::string schemas = MpdSchemas();
    const struct {
        const char* name;
        const char* opening;     // the open before which the directory is moved
        uint32_t folders;        // of the segments below the MPD
        const char* linkedTo;    // where the link at its old path leads
        const char* changed;     // the file named as one whose input changed; null where the run reads on
    } cases[] = {
        {"at the second segment's initialization segment", "5:init.mp4", 1, "p2", nullptr},
        {"at the second segment", "2:segment-2.m4s", 0, "p2", nullptr},
        {"a link to a copy of it, at the second segment's initialization segment", "5:init.mp4", 1, "copy",
         "init.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir work(m_Dir.Path());
        const std::string directory = work.File("presentation");
        const std::string mpd =
            test::WriteSegmentedPresentation(directory, 3, 1, std::vector<uint8_t>(4, 0), c.folders);
        test::WriteSegmentedPresentation(work.File("copy"), 3, 1, std::vector<uint8_t>(4, 0x5A), c.folders);
        const std::string below = c.folders ? "/f" : "";
        std::vector<std::string> read;
        for (int segment = 1; segment <= 3; ++segment)
            read.push_back(test::Sha1Hex(
                test::TempDir::Read(directory + below + "/segment-" + std::to_string(segment) + ".m4s")));
        std::sort(read.begin(), read.end());
        const std::string out = work.File("out");
        ::mkdir(out.c_str(), 0777);
        const test::ProcessResult run = test::RunVerifierWithFaults(
            {"NIVORA_FAULT_LINK_AT_OPENING=" + std::string(c.opening) + ":" + work.File("p2") + ":" + c.linkedTo},
            {"-n", "-q", "-m", schemas, "-o", out, mpd}, m_Dir.Path());
        ASSERT_TRUE(std::filesystem::is_symlink(directory));
        const std::vector<std::string> names = test::NamesBelow(out);
        if (c.changed) {
            EXPECT_EQ(run.status, 255) << run.out << run.err;
            EXPECT_EQ(run.err, "Input file changed during the analysis: " + directory + "/" + c.changed + "\n");
            EXPECT_FALSE(test::AnyStartsWith(names, "MPDReport")) << run.out;
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.find("leads outside"), std::string::npos) << run.out;
        EXPECT_EQ(ReportedDigests(out), read);
        std::string report;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
            if (entry.path().filename().string().rfind("MPDReport", 0) == 0)
                report = test::TempDir::Read(entry.path().string());
        ASSERT_FALSE(report.empty()) << run.out;
        EXPECT_EQ(report.find("leads outside"), std::string::npos) << report;
    }
}

// An MPD replaced once its media files are verified: renamed over by an
// edited copy (as sed -i, an editor or a packager's update of a live MPD
// leaves it), or by a copy of the same bytes, which is another file under
// its name as much; and written over in place. The MPD's name must still
// lead to the file parsed, as a media file's must: a renamed MPD ended with
// status 0 and its report. A run that ends so keeps none of its outputs:
// those of each media file (its report, box maps and track files) stayed,
// as each media file had passed its own end check.
TEST_F(VerifierInputChangedTest, AnMpdReplacedOnceItsMediaFilesAreVerified)
{
    const std::string schemas = MpdSchemas();
    enum Change { RENAMED_OVER_EDITED, RENAMED_OVER_SAME_BYTES, WRITTEN_OVER_EDITED };
    const struct {
        const char* name;
        bool ffmpeg;  // a presentation of ffmpeg's dash muxer, else one written here
        bool demux;
        Change change;
    } cases[] = {
        {"renamed over by an edited copy", false, false, RENAMED_OVER_EDITED},
        {"renamed over by an edited copy, under -x", false, true, RENAMED_OVER_EDITED},
        {"renamed over by a copy of the same bytes", false, false, RENAMED_OVER_SAME_BYTES},
        {"written over in place by an edited copy, under -x", false, true, WRITTEN_OVER_EDITED},
        {"ffmpeg's, renamed over by an edited copy", true, false, RENAMED_OVER_EDITED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ffmpeg && test::FfmpegPath().empty()) {
            std::printf("ffmpeg is not installed: the case of its presentation is skipped "
                        "(tools/setup test installs it)\n");
            continue;
        }
        test::TempDir work(m_Dir.Path());
        const std::string directory = work.File("presentation");
        ::mkdir(directory.c_str(), 0777);
        std::string mpd;
        if (c.ffmpeg) {
            mpd = directory + "/manifest.mpd";
            ASSERT_TRUE(test::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=24", "-f", "lavfi", "-i",
                                      "sine=frequency=440:sample_rate=48000", "-t", "4", "-c:v", "libx264", "-g", "24",
                                      "-c:a", "aac", "-f", "dash", "-seg_duration", "2"},
                                     mpd));
        } else {
            mpd = test::WriteSegmentedPresentation(directory, 2, 2);
        }
        // Its media files: the last report made is that of the last of them.
        size_t mediaFiles = 0;
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            const std::string name = entry.path().filename().string();
            mediaFiles += name.rfind(c.ffmpeg ? "chunk-" : "segment-", 0) == 0;
        }
        ASSERT_GT(mediaFiles, 1u);
        std::string text = test::TempDir::Read(mpd);
        if (c.change != RENAMED_OVER_SAME_BYTES) {
            const size_t at = text.find("minBufferTime=\"PT");
            ASSERT_NE(at, std::string::npos) << text;
            text[at + 17] = text[at + 17] == '9' ? '8' : '9';
        }
        const std::string copy = work.Write("edited.mpd", text);
        const std::string fault = std::string(c.change == WRITTEN_OVER_EDITED ? "NIVORA_FAULT_WRITE_AT_NAMING="
                                                                               : "NIVORA_FAULT_RENAME_AT_NAMING=") +
                                  std::to_string(mediaFiles) + ":VerifierReport.xml:" + mpd + ":" + copy;
        const std::string out = work.File("out");
        ::mkdir(out.c_str(), 0777);
        std::vector<std::string> args = {"-n", "-q", "-m", schemas, "-o", out};
        if (c.demux)
            args.push_back("-x");
        args.push_back(mpd);
        const test::ProcessResult run = test::RunVerifierWithFaults({fault}, args, m_Dir.Path());
        EXPECT_EQ(run.status, 255) << run.out << run.err;
        EXPECT_NE(run.err.find("Input file changed during the analysis: " + mpd + "\n"), std::string::npos)
            << run.out << run.err;
        size_t analysed = 0;
        for (size_t at = run.out.find("Analyzing: "); at != std::string::npos; at = run.out.find("Analyzing: ", at + 1))
            ++analysed;
        EXPECT_EQ(analysed, mediaFiles) << run.out;
        EXPECT_EQ(run.out.find("MPD and media file analysis complete"), std::string::npos) << run.out;
        const std::vector<std::string> names = test::NamesBelow(out);
        for (const char* left : {"MPDReport", "VerifierReport", "box_map", "track-1", "track-2", ".nivora-"})
            EXPECT_FALSE(test::AnyStartsWith(names, left)) << left;
        // The track files were written: the run kept none.
        if (c.demux)
            EXPECT_NE(run.out.find("Demultiplexing track 1 to "), std::string::npos) << run.out;
    }
}

// A package renamed over by a copy of its own bytes once its media file was
// verified: the run ends as one whose input changed, and keeps none of its
// outputs, those of the media file (its report, box maps and track file)
// among them, which stayed as the media file had passed its own end check.
TEST_F(VerifierInputChangedTest, APackageReplacedOnceItsMediaFileIsVerified)
{
    const std::string schemas = m_Dir.File("schemas");
    ::mkdir(schemas.c_str(), 0777);
    ::mkdir(m_Out.c_str(), 0777);
    test::WritePackageSchemas(schemas);
    test::PackageLayout layout;
    layout.tracks = {{"Video", "uvv", ""}};
    test::ZipWriter zip;
    for (const auto& [name, text] : layout.Documents())
        zip.Add(name, text);
    test::SampleLayout media;
    media.fragments = 4;
    const std::vector<uint8_t> container = test::BuildSampleContainer(media);
    zip.Add(layout.MediaName(0), std::string(container.begin(), container.end()));
    const std::vector<uint8_t> bytes = zip.Build();
    const std::string package = m_Dir.Write("pkg.uvz", bytes);
    const std::string copy = m_Dir.Write("copy.uvz", bytes);
    const test::ProcessResult run =
        test::RunVerifierWithFaults({"NIVORA_FAULT_RENAME_AT_NAMING=1:VerifierReport.xml:" + package + ":" + copy},
                                    {"-n", "-j", "-x", "-m", schemas, "-o", m_Out, package}, m_Dir.Path());
    EXPECT_EQ(run.status, 255) << run.out << run.err;
    EXPECT_NE(run.err.find("Input file changed during the analysis: " + package + "\n"), std::string::npos)
        << run.out << run.err;
    EXPECT_NE(run.out.find("Demultiplexing track 1 to "), std::string::npos) << run.out;
    const std::vector<std::string> names = test::NamesBelow(m_Out);
    for (const char* left : {"MPReport", "VerifierReport", "box_map", "track-1", ".nivora-"})
        EXPECT_FALSE(test::AnyStartsWith(names, left)) << left;
}

// A package renamed over by a copy of its own bytes once its directory was
// read, where no member is copied out of it (its table of contents is
// empty): the end check compared the file that the package's name leads to
// with the one read only where a member was copied, and the run ended with
// status 0 and a report of a file no longer under the package's name.
TEST_F(VerifierInputChangedTest, APackageWithNothingCopiedRenamedOverByACopyOfItsBytes)
{
    const std::string schemas = m_Dir.File("schemas");
    ::mkdir(schemas.c_str(), 0777);
    ::mkdir(m_Out.c_str(), 0777);
    test::WritePackageSchemas(schemas);
    test::ZipWriter zip;
    zip.Add("TableOfContents.xml");
    const std::vector<uint8_t> bytes = zip.Build();
    const std::string package = m_Dir.Write("pkg.uvz", bytes);
    const std::string copy = m_Dir.Write("copy.uvz", bytes);
    // The first directory made is the data directory.
    const test::ProcessResult run =
        test::RunVerifierWithFaults({"NIVORA_FAULT_RENAME_AT_MKDIR=" + package + ":" + copy},
                                    {"-n", "-j", "-m", schemas, "-o", m_Out, package}, m_Dir.Path());
    EXPECT_EQ(run.status, 255) << run.out << run.err;
    EXPECT_NE(run.err.find("Input file changed during the analysis: " + package + "\n"), std::string::npos)
        << run.out << run.err;
    EXPECT_NE(run.out.find("Verifying TableOfContents.xml"), std::string::npos) << run.out;
    const std::vector<std::string> names = test::NamesBelow(m_Out);
    EXPECT_FALSE(test::AnyStartsWith(names, "MPReport"));
    EXPECT_FALSE(test::AnyStartsWith(names, ".nivora-"));
    EXPECT_EQ(test::TempDir::Read(package), std::string(bytes.begin(), bytes.end()));
}

// A container renamed over by a copy of its own bytes during its analysis
// is another file under its name: the run ends as one whose input changed,
// as the name of every input must still lead to the file read.
TEST_F(VerifierInputChangedTest, AContainerRenamedOverByACopyOfItsBytes)
{
    ::mkdir(m_Out.c_str(), 0777);
    test::SampleLayout layout;
    layout.fragments = 4;
    const std::vector<uint8_t> bytes = test::BuildSampleContainer(layout);
    m_Dir.Write("input.uvv", bytes);
    const std::string copy = m_Dir.Write("copy.uvv", bytes);
    const test::ProcessResult run = test::RunVerifierWithFaults(
        {"NIVORA_FAULT_RENAME_AT_NAMING=1:box_map.xml:" + m_Input + ":" + copy}, Args(true), m_Dir.Path());
    ExpectChangedInputFailure(run, "renamed over by a copy");
    const std::vector<std::string> names = test::NamesBelow(m_Out);
    EXPECT_FALSE(test::AnyStartsWith(names, "box_map")) << run.out;
    EXPECT_FALSE(test::AnyStartsWith(names, "track-")) << run.out;
    EXPECT_EQ(test::TempDir::Read(m_Input), std::string(bytes.begin(), bytes.end()));
}

// An input renamed over once the track file of its AAC track is named, seen
// as its stream has been parsed: the parser's state of the track was left
// behind, and under the sanitizers' leak check the run ended with 1.
TEST_F(VerifierInputChangedTest, AnAacTrackParsedWhenTheChangeIsSeenEndsWithTheFailureStatus)
{
    const std::vector<uint8_t> bytes = test::BuildAacTrackFile(test::LcConfig(2), 2, test::StereoLcUnits(16));
    const std::string input = m_Dir.Write("input.uva", bytes);
    const std::string copy = m_Dir.Write("copy.uva", bytes);
    ::mkdir(m_Out.c_str(), 0777);
    const test::ProcessResult run = test::RunVerifierWithFaults(
        {"NIVORA_FAULT_RENAME_AT_NAMING=1:track-1-mp4a.dat:" + input + ":" + copy}, {"-n", "-x", "-o", m_Out, input},
        m_Dir.Path());
    EXPECT_EQ(run.status, 255) << run.err;
    EXPECT_NE(run.err.find("Input file changed during the analysis: " + input + "\n"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("Parsing elementary stream for track 1..."), std::string::npos) << run.out;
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
