// The one type every output file of an analysis is written through: a file
// is whole or not there, whatever ends the run (a failed write, a failure
// elsewhere, an exception, a signal), and takes its name only when complete.

#include "core/OutputFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/OutputDirectory.h"
#include "core/RunFailure.h"
#include "core/WorkerThread.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

namespace {

// Every signal whose default action ends the process and that a process
// sends to another (a shell, a batch system's limits, a closed pipe, a
// timer), but SIGXFSZ, which the verifier ignores so that a file-size limit
// shows as a failed write.
std::vector<int> EndingSignals()
{
    std::vector<int> signals = {SIGHUP, SIGINT,  SIGQUIT,   SIGPIPE,   SIGALRM, SIGTERM, SIGUSR1,
                                SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        signals.push_back(signal);
    return signals;
}

// In a child process: as it starts when nobody ignores `signal`, with no
// core file for the signals whose default action writes one.
void StartAsARun(int signal)
{
    std::signal(signal, SIG_DFL);
    const rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

// In a child process that a signal is to end: ends it otherwise, after a
// while, should the signal not.
[[noreturn]] void WaitToBeEnded()
{
    std::this_thread::sleep_for(std::chrono::seconds(20));
    std::_Exit(3);
}

// `count` files created and closed but not finished, in `dir`: file-0 ...
std::vector<std::unique_ptr<OutputFile>> UnfinishedFiles(const test::TempDir& dir, size_t count)
{
    std::vector<std::unique_ptr<OutputFile>> files;
    for (size_t i = 0; i < count; ++i) {
        files.emplace_back(new OutputFile(dir.File("file-" + std::to_string(i))));
        std::fputs("part", files.back()->File());
        if (!files.back()->TryClose())
            std::_Exit(3);
    }
    return files;
}

// Every file is written under a hidden name of its own beside its own name,
// which it takes when finished: a process killed in a way that no handler
// sees (SIGKILL, the out-of-memory killer) leaves no file of an output's
// name cut short. Track files, box maps and the other files were written
// under their own names from the start. A file read back while it is
// written ("w+b") reads what was written.
TEST(OutputFile, EveryFileTakesItsNameOnlyWhenFinished)
{
    for (const char* mode : {"wb", "w", "w+b"}) {
        SCOPED_TRACE(mode);
        test::TempDir dir;
        const std::string path = dir.File("map.txt");
        {
            OutputFile file(path, mode);
            ASSERT_TRUE(file.IsOpen());
            std::fputs("first line\n", file.File());
            file.Stream() << "second line\n" << std::flush;
            EXPECT_EQ(file.Path(), path);
            EXPECT_EQ(file.WritingPath().rfind(dir.Path() + "/.nivora-", 0), 0u) << file.WritingPath();
            const std::string hidden = file.WritingPath().substr(dir.Path().size() + 1);
            EXPECT_EQ(test::SortedNames(dir.Path()), std::vector<std::string>{hidden});
            if (std::strchr(mode, '+')) {
                char back[6] = {};
                std::rewind(file.File());
                EXPECT_EQ(std::fread(back, 1, 5, file.File()), 5u);
                EXPECT_STREQ(back, "first");
                std::fseek(file.File(), 0, SEEK_END);
            }
            EXPECT_EQ(OutputFile::UnfinishedCount(), 1u);
            file.Finish();
            EXPECT_EQ(OutputFile::UnfinishedCount(), 0u);
            EXPECT_EQ(file.WritingPath(), path);
        }
        EXPECT_EQ(test::TempDir::Read(path), "first line\nsecond line\n");
        EXPECT_EQ(test::SortedNames(dir.Path()), std::vector<std::string>{"map.txt"});
    }
}

TEST(OutputFile, AReportTakesItsNameOnlyWhenComplete)
{
    test::TempDir dir;
    const std::string path = dir.File("Report.xml");
    // A report of an earlier run stays what it was until this one is whole.
    dir.Write("Report.xml", "<old/>\n");
    {
        OutputFile report(path);
        ASSERT_TRUE(report.IsOpen());
        report.Stream() << "<new>";
        report.Check();
        EXPECT_NE(report.WritingPath(), path);
        EXPECT_EQ(report.WritingPath().substr(0, dir.Path().size() + 1), dir.Path() + "/");
        EXPECT_EQ(test::TempDir::Read(path), "<old/>\n");
        report.Stream() << "</new>\n";
        report.Close();
        EXPECT_EQ(test::TempDir::Read(path), "<old/>\n");
        EXPECT_EQ(test::TempDir::Read(report.WritingPath()), "<new></new>\n");
        report.Commit();
        EXPECT_EQ(report.WritingPath(), path);
    }
    EXPECT_EQ(test::TempDir::Read(path), "<new></new>\n");
    EXPECT_EQ(test::SortedNames(dir.Path()), std::vector<std::string>{"Report.xml"});
}

// A file that the run wrote is opened again where it was written, never
// through its path: with its directory swapped for a link to a folder that
// holds files of its names, the run reads and changes its own bytes, under
// its temporary name and under its own, and the folder's files stay as they
// were. One that is no longer where it was written ends the run, with its
// name and the reason.
TEST(OutputFile, AFileIsReadBackWhereItWasWritten)
{
    test::TempDir dir;
    const std::string data = dir.File("data");
    ASSERT_TRUE(OutputDirectory::Make(data));
    OutputFile report(data + "/Report.xml");
    ASSERT_TRUE(report.IsOpen());
    std::fputs("<Report/>", report.File());
    report.Close();
    const std::string hidden = report.WritingPath().substr(data.size() + 1);

    const std::string moved = dir.File("moved");
    ASSERT_EQ(::rename(data.c_str(), moved.c_str()), 0);
    ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0777), 0);
    for (const std::string& name : {std::string("Report.xml"), hidden})
        dir.Write("folder/" + name, "someone else's");
    ASSERT_EQ(::symlink(dir.File("folder").c_str(), data.c_str()), 0);

    const auto contents = [](int file) {
        char bytes[64] = {};
        const ssize_t got = ::pread(file, bytes, sizeof bytes - 1, 0);
        ::close(file);
        return std::string(bytes, got > 0 ? size_t(got) : 0);
    };
    const int signing = report.ReadBack(O_RDWR);
    ASSERT_GE(signing, 0);
    ASSERT_EQ(::pwrite(signing, "<Signed/>", 9, 0), 9);
    EXPECT_EQ(contents(signing), "<Signed/>");
    report.Commit();
    EXPECT_EQ(contents(report.ReadBack()), "<Signed/>");
    EXPECT_EQ(contents(OutputFile::ReadBack(data + "/Report.xml")), "<Signed/>");
    EXPECT_EQ(test::TempDir::Read(moved + "/Report.xml"), "<Signed/>");
    for (const std::string& name : {std::string("Report.xml"), hidden})
        EXPECT_EQ(test::TempDir::Read(dir.File("folder/" + name)), "someone else's") << name;

    ASSERT_EQ(::unlink((moved + "/Report.xml").c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_THROW(OutputFile::ReadBack(data + "/Report.xml"), RunFailure);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failure to read output file " + data + "/Report.xml: " + std::strerror(ENOENT) + "\n");
    EXPECT_EQ(test::TempDir::Read(dir.File("folder/Report.xml")), "someone else's");
}

// Whatever ends the run before a file is finished (here the failure of
// another file) removes it, and says so.
TEST(OutputFile, AFileNotFinishedIsRemovedWithItsOwner)
{
    test::TempDir dir;
    for (const char* mode : {"wb", "w+b"}) {
        const std::string path = dir.File("cut.dat");
        testing::internal::CaptureStderr();
        try {
            OutputFile file(path, mode);
            ASSERT_TRUE(file.IsOpen());
            std::fputs("half of it", file.File());
            std::fflush(file.File());
            throw RunFailure(-1);
        } catch (const RunFailure& failure) {
            EXPECT_EQ(failure.Status(), -1);
        }
        // What failed says why in its own line; the removal adds none.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(test::SortedNames(dir.Path()).empty());
        EXPECT_EQ(OutputFile::UnfinishedCount(), 0u);
    }
}

TEST(OutputFile, FilesThatCannotBeCreated)
{
    test::TempDir dir;
    ::mkdir(dir.File("taken").c_str(), 0777);
    const struct {
        const char* name;
        std::string path;
        int error;
    } cases[] = {
        // The rename at the end would fail: so does the open, before
        // anything is written.
        {"a directory at the name", dir.File("taken"), EISDIR},
        {"no such directory", dir.File("missing/file"), ENOENT},
    };
    for (const auto& c : cases) {
        OutputFile file(c.path);
        EXPECT_FALSE(file.IsOpen()) << c.name;
        EXPECT_EQ(file.OpenError(), c.error) << c.name;
        EXPECT_EQ(test::SortedNames(dir.Path()), std::vector<std::string>{"taken"}) << c.name;
        EXPECT_EQ(OutputFile::UnfinishedCount(), 0u) << c.name;
        // Create says why in the words of every output of the analysis.
        testing::internal::CaptureStderr();
        int status = 0;
        try {
            OutputFile().Create(c.path);
        } catch (const RunFailure& failure) {
            status = failure.Status();
        }
        EXPECT_EQ(status, -1) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Failure to create output file " + c.path + ": " + std::strerror(c.error) + "\n")
            << c.name;
    }
}

// A write that fails, wherever it shows (a write, the flush, the close),
// ends the run with the reason and leaves nothing of the file. Under a file
// size limit, in a child process.
TEST(OutputFileDeathTest, AFailedWriteEndsTheRunAndLeavesNothing)
{
    test::TempDir dir;
    const std::string text(64 * 1024, 'x');
    const struct {
        const char* name;
        const char* mode;
        bool stream;
    } cases[] = {
        {"stdio", "wb", false},
        {"stream", "wb", true},
        {"read back, stream", "w+b", true},
    };
    for (const auto& c : cases) {
        const std::string path = dir.File("out.dat");
        EXPECT_EXIT(
            {
                test::LimitFileSizes(4096);
                std::_Exit(StatusOfRun([&] {
                    OutputFile file(path, c.mode);
                    if (c.stream)
                        file.Stream() << text;
                    else
                        std::fputs(text.c_str(), file.File());
                    file.Finish();
                    return 0;
                }) & 0xFF);
            },
            testing::ExitedWithCode(255),
            // A write through stdio that fails before the close left no
            // reason behind it: the file's own stream keeps it.
            "^Failure to write output file " + path + ": File too large\n$")
            << c.name;
        EXPECT_TRUE(test::SortedNames(dir.Path()).empty()) << c.name;
    }
}

// Every signal that ends the process (SIGINT, SIGTERM, SIGHUP, a closed
// pipe's SIGPIPE, SIGQUIT, the CPU limit's SIGXCPU, the timers' signals, the
// user signals, the real-time ones) removes every file not yet finished,
// keeps the finished ones, and ends the process by the signal. Only the
// first three did; the others left what was being written.
TEST(OutputFileDeathTest, EndingSignalsRemoveTheFilesNotFinished)
{
    for (const int signal : EndingSignals()) {
        test::TempDir dir;
        EXPECT_EXIT(
            {
                StartAsARun(signal);
                OutputFile::RemoveUnfinishedOnSignals();
                OutputFile done(dir.File("done.txt"));
                std::fputs("whole", done.File());
                done.Finish();
                OutputFile track(dir.File("track-1-avc1.dat"));
                std::fputs("part of a track", track.File());
                std::fflush(track.File());
                OutputFile report(dir.File("Report.xml"));
                report.Stream() << "<Report>" << std::flush;
                // From a thread of the analysis's own, as a digest would: the
                // signal is not taken there.
                std::thread worker = StartWorkerThread([signal] { ::kill(::getpid(), signal); });
                worker.join();
                WaitToBeEnded();
            },
            testing::KilledBySignal(signal), "");
        EXPECT_EQ(test::SortedNames(dir.Path()), std::vector<std::string>{"done.txt"}) << strsignal(signal);
        EXPECT_EQ(test::TempDir::Read(dir.File("done.txt")), "whole");
    }
}

// A run started with a signal ignored (nohup, a background job, a shell
// that ignores SIGPIPE or SIGQUIT) keeps ignoring it.
TEST(OutputFileDeathTest, AnIgnoredSignalStaysIgnored)
{
    for (const int signal : {SIGHUP, SIGPIPE, SIGQUIT}) {
        test::TempDir dir;
        EXPECT_EXIT(
            {
                std::signal(signal, SIG_IGN);
                OutputFile::RemoveUnfinishedOnSignals();
                OutputFile file(dir.File("kept.txt"));
                ::raise(signal);
                file.Finish();
                std::_Exit(0);
            },
            testing::ExitedWithCode(0), "")
            << strsignal(signal);
        EXPECT_EQ(test::SortedNames(dir.Path()), std::vector<std::string>{"kept.txt"}) << strsignal(signal);
    }
}

// A second signal that comes while the handler of the first removes the
// files ends nothing of its own: the process ends by the first. Here the
// second comes to a thread that takes signals (a library's) while the main
// thread removes thousands of files: its handler ran as well, and ended the
// process by SIGINT before the first was done.
TEST(OutputFileDeathTest, ASecondSignalDuringTheHandlerLeavesTheFirstOnesEnd)
{
    test::TempDir dir;
    EXPECT_EXIT(
        {
            StartAsARun(SIGTERM);
            StartAsARun(SIGINT);
            OutputFile::RemoveUnfinishedOnSignals();
            const auto files = UnfinishedFiles(dir, 4000);
            std::atomic<bool> ready{false};
            std::thread library([&ready] {
                sigset_t term;
                sigemptyset(&term);
                sigaddset(&term, SIGTERM);
                pthread_sigmask(SIG_BLOCK, &term, nullptr);
                ready = true;
                for (;;)
                    ::pause();
            });
            library.detach();
            const std::string first = files.front()->WritingPath();
            std::thread worker = StartWorkerThread([&] {
                while (!ready) {
                }
                ::kill(::getpid(), SIGTERM);
                // The handler has begun once the first file is gone.
                while (::access(first.c_str(), F_OK) == 0) {
                }
                ::kill(::getpid(), SIGINT);
            });
            worker.join();
            WaitToBeEnded();
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_TRUE(test::SortedNames(dir.Path()).empty());
}

// More files open at once than one block of the table of unfinished files
// holds: each is still removed by a signal. Past the 256th, a file was
// written without the handler knowing of it, and left.
TEST(OutputFileDeathTest, EveryFileIsRemovedHoweverManyAreOpen)
{
    test::TempDir dir;
    EXPECT_EXIT(
        {
            StartAsARun(SIGTERM);
            OutputFile::RemoveUnfinishedOnSignals();
            const auto files = UnfinishedFiles(dir, 700);
            std::thread worker = StartWorkerThread([] { ::kill(::getpid(), SIGTERM); });
            worker.join();
            WaitToBeEnded();
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_TRUE(test::SortedNames(dir.Path()).empty());
}

TEST(OutputFile, WorkerThreadsNeverTakeTheEndingSignals)
{
    const std::vector<int> signals = EndingSignals();
    std::vector<int> taken;
    std::thread worker = StartWorkerThread([&] {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        for (const int signal : signals)
            if (sigismember(&mask, signal) != 1)
                taken.push_back(signal);
    });
    worker.join();
    EXPECT_EQ(taken, std::vector<int>());
    // The starting thread's own mask is as it was.
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGTERM), 0);
}

// Any exception that leaves the analysis (no memory, a vector or string
// grown past its limit, anything else) ends the run as a failure of the run
// does: the files not finished are removed, one line says why, and the
// status is -1. They reached std::terminate without unwinding, which left
// every file as it was.
TEST(OutputFile, AStrayExceptionEndsTheRunAsAFailureDoes)
{
    test::TempDir dir;
    const std::string path = dir.File("track-1-avc1.dat");
    const struct {
        const char* name;
        std::function<void()> thrower;
        std::string line;
    } cases[] = {
        {"no memory", [] { throw std::bad_alloc(); }, "Internal error: std::bad_alloc - exiting\n"},
        {"a vector past its limit", [] { std::vector<int>().reserve(~size_t(0)); },
         "Internal error: vector::reserve - exiting\n"},
        {"no standard exception", [] { throw 7; }, "Internal error: an exception of unknown type - exiting\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        const int status = StatusOfRun([&] {
            OutputFile file(path);
            std::fputs("half of it", file.File());
            c.thrower();
            return 0;
        });
        EXPECT_EQ(status, -1) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line)
            << c.name;
        EXPECT_TRUE(test::SortedNames(dir.Path()).empty()) << c.name;
        EXPECT_EQ(OutputFile::UnfinishedCount(), 0u) << c.name;
    }
}

// The analysis of a media file within that of its MPD (or of a member
// within its package's) writes its outputs under a scope of its own, inside
// the MPD's: they are of the presentation the MPD describes, and stand only
// once the MPD passed its end check too. The inner scope handed nothing on:
// its copies and its report stayed whatever ended the run after it.
TEST(OutputFileDeathTest, AnInnerScopeHandsWhatItKeepsToTheOneAroundIt)
{
    enum Ending { OUTER_KEPT, RUN_FAILED, OUTER_INPUT_CHANGED };
    const struct {
        const char* name;
        Ending ending;
        int left;  // 1: the copy stays, 2: the report stays
    } cases[] = {
        {"the outer input passes its end check", OUTER_KEPT, 3},
        {"the run fails after", RUN_FAILED, 2},
        {"the outer input changed", OUTER_INPUT_CHANGED, 0},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const std::string copy = dir.File("track-1-mp4a.dat");
        const std::string report = dir.File("VerifierReport.xml");
        EXPECT_EXIT(
            {
                const int status = StatusOfRun([&] {
                    OutputFile::Scope outer;
                    {
                        OutputFile::Scope inner;
                        OutputFile track(copy);
                        std::fputs("samples", track.File());
                        track.FinishCopy();
                        OutputFile map(report);
                        std::fputs("<report/>", map.File());
                        map.Finish();
                        OutputFile::KeepCommitted();
                    }
                    if (OutputFile::HeldCount() != 1)
                        return 9;
                    if (c.ending == OUTER_KEPT) {
                        OutputFile::KeepCommitted();
                        return OutputFile::HeldCount() == 0 ? 0 : 9;
                    }
                    if (c.ending == OUTER_INPUT_CHANGED)
                        OutputFile::NoteInputFailed();
                    throw RunFailure(-1);
                });
                std::_Exit(status == 9 ? 9
                                       : int(std::filesystem::exists(copy)) | int(std::filesystem::exists(report)) << 1);
            },
            testing::ExitedWithCode(c.left), "")
            << c.name;
    }
}

// An exception that leaves a thread of the analysis cannot unwind the
// analysis: the process ends at once as a failure ends the run, the files
// not finished removed. It called std::terminate, which left them.
TEST(OutputFileDeathTest, AnExceptionOutOfAWorkerThreadEndsTheRun)
{
    test::TempDir dir;
    EXPECT_EXIT(
        {
            StartAsARun(SIGABRT);
            OutputFile file(dir.File("box_map.xml"));
            std::fputs("<cff>", file.File());
            std::fflush(file.File());
            std::thread worker = StartWorkerThread([] { throw std::runtime_error("no buffers"); });
            worker.join();
            std::_Exit(3);
        },
        testing::ExitedWithCode(255), "^Internal error: no buffers - exiting\n$");
    EXPECT_TRUE(test::SortedNames(dir.Path()).empty());
}

}  // namespace
