// The table of the input mappings that the handler of SIGBUS guards: a run
// never reads a mapping that the handler does not know of, and a SIGBUS that
// is no fault of a read of an input ends the process as the other ending
// signals do.

#include "core/InputMappings.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/BitReader.h"
#include "core/OutputFile.h"
#include "core/RunFailure.h"
#include "core/WorkerThread.h"
#include "support/TempDir.h"

namespace {

// One input more than the table holds, mapped at once: the run ends with
// the reason, instead of reading the last one unguarded (a cut of it would
// then end the process by SIGBUS, without a word).
TEST(InputMappings, MoreInputsThanTheTableHoldsEndTheRun)
{
    test::TempDir dir;
    const std::string path = dir.Write("input.uvu", std::string(100, 'y'));
    std::vector<std::unique_ptr<BitReader>> readers;
    testing::internal::CaptureStderr();
    const int status = StatusOfRun([&] {
        for (int i = 0; i <= InputMappings::SLOTS; ++i)
            readers.emplace_back(new BitReader(path.c_str()));
        return 0;
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failure to map input file " + path + ": too many input files are mapped at once\n");
    EXPECT_EQ(status, -1);
    EXPECT_EQ(readers.size(), size_t(InputMappings::SLOTS));
    // The readers made read their files; once they are gone, a new one is
    // guarded again.
    EXPECT_EQ(readers.back()->ReadByte(), 'y');
    readers.clear();
    BitReader again(path.c_str());
    EXPECT_EQ(again.ReadByte(), 'y');
}

// A SIGBUS that another process sends (kill -BUS) is no read of a mapping
// past the end of a file cut short: it ends the process by SIGBUS and the
// files not finished are removed, as for every signal that ends it. It was
// taken for a fault, swallowed with the handler gone, and the run went on.
TEST(InputMappingsDeathTest, ABusErrorSentByAnotherProcessEndsTheProcess)
{
    test::TempDir dir;
    const std::string input = dir.Write("input.uvu", std::string(100, 'y'));
    EXPECT_EXIT(
        {
            std::signal(SIGBUS, SIG_DFL);
            rlimit noCore;
            noCore.rlim_cur = noCore.rlim_max = 0;
            ::setrlimit(RLIMIT_CORE, &noCore);
            InputMappings::GuardReads();
            OutputFile::RemoveUnfinishedOnSignals();
            BitReader reader(input.c_str());
            OutputFile file(dir.File("box_map.txt"));
            std::fputs("Boxes", file.File());
            std::fflush(file.File());
            std::thread worker = StartWorkerThread([] { ::kill(::getpid(), SIGBUS); });
            worker.join();
            // Not ended by the signal: ended after a while, without the
            // file's removal.
            std::this_thread::sleep_for(std::chrono::seconds(20));
            std::_Exit(reader.ReadByte() == 'y' ? 3 : 4);
        },
        testing::KilledBySignal(SIGBUS), "");
    EXPECT_EQ(test::SortedNames(dir.Path()), std::vector<std::string>{"input.uvu"});
}

}  // namespace
