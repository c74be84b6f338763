// The scratch directories of the fuzz targets, seen from runs of the replay
// of the demultiplexing target, which writes the track files and metadata
// documents of each input into a directory of its own: none outlives the
// runs, however they end.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/TempDir.h"

namespace {

// Where the target makes its directory: memory-backed where the machine has
// it.
std::string ScratchBase()
{
    struct stat info;
    if (::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && ::access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return "/tmp";
}

// The target's directories there of the process `pid`.
size_t DirectoriesOf(pid_t pid)
{
    const std::string prefix = "nivora-demux-fuzz-" + std::to_string(pid) + "-";
    size_t count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(ScratchBase(), error))
        count += entry.path().filename().string().compare(0, prefix.size(), prefix) == 0;
    return count;
}

// Each run of the target left its directory behind, empty but for the
// folder of the metadata's images, which the emptying after each input
// left, so that the directory could not be removed at the end: machines
// that fuzz every day gathered them. A run that ends as libFuzzer ends one
// that crashes, times out or is interrupted, where no exit handler runs
// (here by SIGKILL), leaves its own, which the next run of the target
// removes.
TEST(ScratchFiles, RunsOfTheDemuxTargetLeaveNoDirectory)
{
    test::TempDir seeds;
    seeds.Write("sample", test::BuildSampleContainer());
    seeds.Write("sound", test::BuildSampleContainer(test::SoundLayout()));

    test::ChildProcess killed(NIVORA_DEMUX_REPLAY, {seeds.Path()});
    // Said before each input, once the directory is made.
    const bool running = killed.WaitForError("Running ");
    const size_t made = DirectoriesOf(killed.Pid());
    killed.Signal(SIGKILL);
    const test::ProcessResult ended = killed.Finish();
    ASSERT_TRUE(running) << ended.err;
    ASSERT_EQ(ended.signal, SIGKILL) << ended.err;
    EXPECT_EQ(made, 1u);

    test::ChildProcess replay(NIVORA_DEMUX_REPLAY, {seeds.Path()});
    const test::ProcessResult run = replay.Finish();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Replayed 2 inputs"), std::string::npos) << run.err;
    EXPECT_EQ(DirectoriesOf(replay.Pid()), 0u);
    EXPECT_EQ(DirectoriesOf(killed.Pid()), 0u);
}

}  // namespace
