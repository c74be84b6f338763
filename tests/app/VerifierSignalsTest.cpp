// SIGINT, SIGTERM or SIGHUP in the middle of a run left what was being
// written: a 0-byte VerifierReport_*.xml that -a calls an invalid document.
// The files being written are now removed and the run ends by the signal
// (the shell shows 128 + its number); a report is written under a name of
// its own and takes its name only when whole and signed, so that no file of
// a report's or a track's name is ever cut.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ByteWriter.h"
#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/TempDir.h"

namespace {

// Waits until `directory` holds a name that begins with one of `prefixes`.
bool WaitForName(const std::string& directory, const std::vector<std::string>& prefixes)
{
    for (int i = 0; i < 30000; ++i) {
        for (const std::string& name : test::SortedNames(directory))
            for (const std::string& prefix : prefixes)
                if (name.compare(0, prefix.size(), prefix) == 0)
                    return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The output directory "out" in `dir`, emptied for the next run.
std::string EmptyOutputDirectory(const test::TempDir& dir)
{
    const std::string out = dir.File("out");
    std::filesystem::remove_all(out);
    ::mkdir(out.c_str(), 0777);
    return out;
}

// A signal while the report is being written (its digest of a long input
// under way): the process ends by the signal, the report is not there in any
// form, and every file the run finished before stays whole.
TEST(VerifierSignals, ASignalWhileTheReportIsWrittenLeavesNoReport)
{
    test::TempDir dir;
    // The sample container followed by a 'free' box of 16 GiB that the file
    // system does not store: its digest takes far longer than the test.
    std::vector<uint8_t> bytes = test::BuildSampleContainer();
    const uint64_t head = bytes.size();
    const uint64_t freeSize = 16 + (uint64_t(16) << 30);
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(uint8_t(1u >> shift));
    bytes.insert(bytes.end(), {'f', 'r', 'e', 'e'});
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.push_back(uint8_t(freeSize >> shift));
    const std::string input = dir.Write("movie.uvv", bytes);
    if (::truncate(input.c_str(), off_t(head + freeSize)) != 0)
        GTEST_SKIP() << "the file system takes no file of 16 GiB";
    const std::string config = dir.Write("skip.config", std::string("skip_subdirectory=true\n"));

    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string out = EmptyOutputDirectory(dir);
        test::ChildProcess verifier(NIVORA_EXECUTABLE, {"-c", config, "-x", "-o", out, input}, dir.Path());
        ASSERT_TRUE(verifier.WaitForOutput("Creating " + out + "/VerifierReport_movie.xml...\n"))
            << verifier.OutputSoFar();
        // The report's file exists from here on, under whatever name it is
        // written.
        EXPECT_TRUE(WaitForName(out, {".nivora-", "VerifierReport_"}));
        verifier.Signal(signal);
        const test::ProcessResult run = verifier.Finish();
        EXPECT_EQ(run.signal, signal) << run.status << "\n" << run.err;
        // The checks before the report made the directory of the metadata images.
        EXPECT_EQ(test::SortedNames(out),
                  (std::vector<std::string>{"box_map.txt", "box_map.xml", "metadata", "track-1-avc1.dat"}));
        // The track file, finished before, is whole: two fragments of three
        // samples, each a length field and 40, 48 or 56 bytes.
        EXPECT_EQ(test::TempDir::Read(out + "/track-1-avc1.dat").size(), 2u * (44 + 52 + 60));
        EXPECT_NE(test::TempDir::Read(out + "/box_map.xml").find("</cff>\n"), std::string::npos);
    }
}

// A signal while a track file is being written under -x: the cut track file
// is not left beside the box maps. The second fragment holds one sample of
// 2 GiB that the file system does not store, so its copy into the track file
// is under way for far longer than the test waits.
TEST(VerifierSignals, ASignalWhileATrackFileIsWrittenLeavesNoTrackFile)
{
    test::TempDir dir;
    test::SampleLayout layout;
    layout.fragments = 1;
    std::vector<uint8_t> bytes = test::BuildSampleContainer(layout);
    const uint32_t sampleSize = 0x80000000u;
    test::ByteWriter w;
    const size_t moofStart = w.Size();
    size_t dataOffsetField = 0;
    w.Box("moof", [&] {
        w.FullBox("mfhd", 0, 0, [&] { w.U32(2); });
        w.Box("traf", [&] {
            w.FullBox("tfhd", 0, 0x020000, [&] { w.U32(layout.trackId); });
            w.FullBox("tfdt", 1, 0, [&] { w.U64(uint64_t(layout.sampleDuration) * layout.samplesPerFragment); });
            w.FullBox("trun", 1, 0x000701, [&] {
                w.U32(1);
                dataOffsetField = w.Size();
                w.U32(0);
                w.U32(layout.sampleDuration).U32(sampleSize).U32(0x02000000u);
            });
        });
    });
    // The sample follows the 16-byte header of an 'mdat' of 64-bit size.
    w.Patch(dataOffsetField, w.Size() - moofStart + 16, 4);
    const uint64_t mdatSize = 16 + uint64_t(sampleSize);
    w.U32(1).FourCC("mdat").U64(mdatSize);
    bytes.insert(bytes.end(), w.Data(), w.Data() + w.Size());
    const std::string input = dir.Write("movie.uvv", bytes);
    if (::truncate(input.c_str(), off_t(bytes.size() + sampleSize)) != 0)
        GTEST_SKIP() << "the file system takes no file of 2 GiB";
    const std::string config = dir.Write("skip.config", std::string("skip_subdirectory=true\n"));

    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string out = EmptyOutputDirectory(dir);
        const std::string track = out + "/track-1-avc1.dat";
        test::ChildProcess verifier(NIVORA_EXECUTABLE, {"-c", config, "-x", "-o", out, input}, dir.Path());
        // Past the first fragment's samples: the copy of the large one is under way.
        bool copying = false;
        for (int i = 0; i < 30000 && !copying; ++i) {
            struct stat info;
            copying = ::stat(track.c_str(), &info) == 0 && info.st_size > 2 * (44 + 52 + 60);
            if (!copying)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(copying) << verifier.OutputSoFar();
        verifier.Signal(signal);
        const test::ProcessResult run = verifier.Finish();
        EXPECT_EQ(run.signal, signal) << run.status << "\n" << run.err;
        EXPECT_EQ(test::SortedNames(out), (std::vector<std::string>{"box_map.txt", "box_map.xml"}));
    }
}

}  // namespace
