#include "core/Console.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/OutputFile.h"
#include "support/TempDir.h"

namespace {

// The name of a subtitle document as the console gives it, long enough that
// the buffer fills in the middle of one.
std::string NamingLine(int n)
{
    return "Analyzing subtitle file /out/2026-12-16-035615-track/subtitles/track10000-frag" + std::to_string(n) +
           "-sample1-subs0.ttml\n";
}

struct PendingCase {
    const char* name;
    // Lines printed first, many more than the buffer holds.
    int lines;
    // What is printed then, each an output of its own; a null one flushes.
    std::vector<const char*> outputs;
    // What the console holds then, after the first lines.
    const char* written;
};

// A process whose console is a file, ended by SIGTERM after it printed: the
// file holds the whole lines printed, and no part of the one that was being
// built of several outputs, flushed or not. Before, the handler wrote what
// stdio held, the part of a line too, and a full buffer was written up to
// its last byte, a part of a line with it.
TEST(ConsoleDeathTest, ASignalWritesTheWholeLinesHeldAndNoPartOfOne)
{
    const PendingCase cases[] = {
        {"a line built of several outputs",
         0,
         {"Analyzing: a.uvu", ", using initialization segment i.uvu", "\n", "Analyzing: b.uvu", ", using"},
         "Analyzing: a.uvu, using initialization segment i.uvu\n"},
        {"a progress line",
         0,
         {"3 / 4 bytes processed (75 %) complete\r", "Parsing elementary"},
         "3 / 4 bytes processed (75 %) complete\r"},
        {"a part of a line flushed",
         0,
         {"Creating box_map.txt...\n", "Parsing elementary stream for track 1...", nullptr},
         "Creating box_map.txt...\n"},
        {"a part of a line after full buffers", 100, {"Analyzing subtitle file ", "/out/"}, ""},
    };
    test::TempDir dir;
    const std::string path = dir.File("console");
    for (const PendingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected;
        for (int n = 0; n < c.lines; ++n)
            expected += NamingLine(n);
        expected += c.written;
        EXPECT_EXIT(
            {
                const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (file < 0 || ::dup2(file, STDOUT_FILENO) < 0)
                    ::_exit(1);
                Console::Take();
                OutputFile::RemoveUnfinishedOnSignals();
                for (int n = 0; n < c.lines; ++n)
                    Console::Print("%s", NamingLine(n).c_str());
                for (const char* output : c.outputs) {
                    if (output)
                        Console::Print("%s", output);
                    else
                        Console::Flush();
                }
                ::raise(SIGTERM);
            },
            testing::KilledBySignal(SIGTERM), "");
        EXPECT_EQ(test::TempDir::Read(path), expected);
    }
}

}  // namespace
