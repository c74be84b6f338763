// A signal in the middle of a run left what was being written: SIGINT,
// SIGTERM or SIGHUP a 0-byte VerifierReport_*.xml that -a calls an invalid
// document, the other signals that end a process (SIGPIPE of a standard
// output closed early, SIGQUIT, SIGXCPU, ...) every file being written, and
// SIGKILL every file but the report cut under its own name. The files being
// written are now removed and the run ends by the signal (the shell shows
// 128 + its number); every file is written under a name of its own and
// takes its name only when whole (a report: and signed), so that no file of
// an output's name is ever cut, even by SIGKILL.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/ByteWriter.h"
#include "support/FileSystemFaults.h"
#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/TempDir.h"

namespace {

// Waits until `condition` holds while `verifier` runs; false when the run
// ended without it. No time is a condition of the test: a run on a busy
// machine only takes longer to get there.
bool WaitWhileRunning(const test::ChildProcess& verifier, const std::function<bool()>& condition,
                      std::chrono::microseconds pause)
{
    for (;;) {
        const bool ended = verifier.Ended();
        if (condition())
            return true;
        if (ended)
            return false;
        std::this_thread::sleep_for(pause);
    }
}

// Waits until `directory` holds a name that begins with one of `prefixes`.
bool WaitForName(const test::ChildProcess& verifier, const std::string& directory,
                 const std::vector<std::string>& prefixes)
{
    return WaitWhileRunning(
        verifier,
        [&] {
            for (const std::string& name : test::SortedNames(directory))
                for (const std::string& prefix : prefixes)
                    if (name.compare(0, prefix.size(), prefix) == 0)
                        return true;
            return false;
        },
        std::chrono::milliseconds(10));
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
// form, and the box maps the run finished before stay whole. The track file,
// a copy of the input's bytes that the end check has not yet vouched for,
// goes.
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
        EXPECT_TRUE(WaitForName(verifier, out, {".nivora-", "VerifierReport_"}));
        verifier.Signal(signal);
        const test::ProcessResult run = verifier.Finish();
        EXPECT_EQ(run.signal, signal) << run.status << "\n" << run.err;
        // The checks before the report made the directory of the metadata
        // images, which stayed behind empty: it goes with the run.
        EXPECT_EQ(test::SortedNames(out), (std::vector<std::string>{"box_map.txt", "box_map.xml"}));
        EXPECT_NE(test::TempDir::Read(out + "/box_map.xml").find("</cff>\n"), std::string::npos);
    }
}

// Standard output closed while the report is being written, as `nivora -x
// ... | head` closes it: the next line of progress raises SIGPIPE, which
// ended the process there and left the report's temporary file. The
// report, under its digest of a 'free' box of 256 MiB that the file system
// does not store, is removed, and the process ends by SIGPIPE (141 in a
// shell); the box maps finished before stay, the track file not yet vouched
// for goes.
TEST(VerifierSignals, AStandardOutputClosedEarlyLeavesNoUnfinishedFile)
{
    test::TempDir dir;
    std::vector<uint8_t> bytes = test::BuildSampleContainer();
    const uint64_t head = bytes.size();
    const uint64_t freeSize = 16 + (uint64_t(256) << 20);
    test::ByteWriter w;
    w.U32(1).FourCC("free").U64(freeSize);
    bytes.insert(bytes.end(), w.Data(), w.Data() + w.Size());
    const std::string input = dir.Write("movie.uvv", bytes);
    if (::truncate(input.c_str(), off_t(head + freeSize)) != 0)
        GTEST_SKIP() << "the file system takes no file of 256 MiB";
    const std::string config = dir.Write("skip.config", std::string("skip_subdirectory=true\n"));
    const std::string out = EmptyOutputDirectory(dir);
    test::ChildProcess verifier(NIVORA_EXECUTABLE, {"-c", config, "-x", "-o", out, input}, dir.Path());
    ASSERT_TRUE(verifier.WaitForOutput("Creating " + out + "/VerifierReport_movie.xml...\n"))
        << verifier.OutputSoFar();
    verifier.CloseOutput();
    const test::ProcessResult run = verifier.Finish();
    EXPECT_EQ(run.signal, SIGPIPE) << run.status << "\n" << run.err;
    // The empty directory of the metadata images goes too.
    EXPECT_EQ(test::SortedNames(out), (std::vector<std::string>{"box_map.txt", "box_map.xml"}));
}

// An input whose second fragment holds one sample of 2 GiB that the file
// system does not store, so that its copy into the track file under -x is
// under way for far longer than a test waits; empty when the file system
// takes no such file.
std::string InputWithALargeSample(const test::TempDir& dir)
{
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
        return std::string();
    return input;
}

// Waits until the copy of the large sample is under way: the box maps are
// done and the track file, under whatever name it is written, holds more
// than the first fragment's samples.
bool WaitForTheLargeCopy(const test::ChildProcess& verifier, const std::string& out)
{
    return WaitWhileRunning(
        verifier,
        [&] {
            struct stat info;
            if (::stat((out + "/box_map.xml").c_str(), &info) != 0)
                return false;
            for (const std::string& name : test::SortedNames(out)) {
                if (name.compare(0, 8, "box_map.") != 0 && ::stat((out + "/" + name).c_str(), &info) == 0 &&
                    info.st_size > 2 * (44 + 52 + 60))
                    return true;
            }
            return false;
        },
        std::chrono::milliseconds(1));
}

// The names in `directory` but the hidden temporary ones, which only a
// process killed without a handler leaves.
std::vector<std::string> NamesButTemporary(const std::string& directory)
{
    std::vector<std::string> names;
    for (const std::string& name : test::SortedNames(directory))
        if (name.compare(0, 8, ".nivora-") != 0)
            names.push_back(name);
    return names;
}

// A signal while a track file is being written under -x: the cut track file
// is not left beside the box maps, under its name or any other, and the
// process ends by the signal. Each signal whose default action ends the
// process does so: SIGINT, SIGTERM and SIGHUP did, and SIGQUIT, SIGPIPE,
// SIGALRM, the CPU limit's SIGXCPU, the user and timer signals, a real-time
// signal and a SIGBUS sent with kill ended the process and left the file.
// SIGKILL (a batch system's hard limit, the out-of-memory killer), which no
// handler sees, left it under the track's name; what it leaves now is a
// hidden temporary file.
// One test a signal: each run waits for the copy of a sample of 2 GiB.
class VerifierSignals : public testing::TestWithParam<int> {};

TEST_P(VerifierSignals, ASignalWhileATrackFileIsWrittenLeavesNoTrackFile)
{
    const int signal = GetParam();
    test::TempDir dir;
    const std::string input = InputWithALargeSample(dir);
    if (input.empty())
        GTEST_SKIP() << "the file system takes no file of 2 GiB";
    const std::string config = dir.Write("skip.config", std::string("skip_subdirectory=true\n"));

    SCOPED_TRACE(strsignal(signal));
    const std::string out = EmptyOutputDirectory(dir);
    test::ChildProcess verifier(NIVORA_EXECUTABLE, {"-c", config, "-x", "-o", out, input}, dir.Path());
    ASSERT_TRUE(WaitForTheLargeCopy(verifier, out)) << verifier.OutputSoFar();
    verifier.Signal(signal);
    const test::ProcessResult run = verifier.Finish();
    EXPECT_EQ(run.signal, signal) << run.status << "\n" << run.err;
    const std::vector<std::string> maps = {"box_map.txt", "box_map.xml"};
    EXPECT_EQ(signal == SIGKILL ? NamesButTemporary(out) : test::SortedNames(out), maps);
}

INSTANTIATE_TEST_SUITE_P(EachSignal, VerifierSignals,
                         testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2,
                                         SIGXCPU, SIGVTALRM, SIGPROF, SIGBUS, int(SIGRTMIN), SIGKILL),
                         [](const testing::TestParamInfo<int>& info) {
                             // sigabbrev_np is not in every C library: the number names the signal.
                             return "Signal" + std::to_string(info.param);
                         });

// SIGKILL while a box map is being written: no file of the map's name is
// left, whole or not. The process is killed at the last moment of the
// writing, when the XML map is whole and about to take its name (the text
// map, written before it, has its own).
TEST(VerifierSignals, SIGKILLWhileABoxMapIsWrittenLeavesNoFileOfItsName)
{
    test::TempDir dir;
    test::ByteWriter w;
    w.Box("ftyp", [&] {
        w.FourCC("ccff").U32(0);
        for (int i = 0; i < 1000; ++i)
            w.FourCC("iso6");
    });
    const std::string input = dir.Write("brands.uvv", std::vector<uint8_t>(w.Data(), w.Data() + w.Size()));
    const std::string config = dir.Write("skip.config", std::string("skip_subdirectory=true\n"));
    const std::string out = EmptyOutputDirectory(dir);
    const test::ProcessResult run =
        test::RunVerifierWithFaults({"NIVORA_FAULT_KILL_AT_RENAME=box_map.xml"}, {"-c", config, "-o", out, input});
    EXPECT_EQ(run.signal, SIGKILL) << run.status << "\n" << run.err;
    EXPECT_EQ(NamesButTemporary(out), std::vector<std::string>{"box_map.txt"});
}

}  // namespace
