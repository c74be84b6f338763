// The console of a run written to a file, which a batch system or a log
// keeps: standard output is flushed there only as a pass's percentage
// moves, and a run ended by SIGTERM left the file cut mid-line, without the
// last kilobytes it had printed (the name of the subtitle document being
// verified among them); and a message on standard error reached a file that
// standard output shares ahead of the progress lines printed before it. The
// lines printed now reach the file whole and in their order however the run
// ends.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "subtitles/URI.h"
#include "support/ByteWriter.h"
#include "support/DemuxPlan.h"
#include "support/FileSystemFaults.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"
#include "support/TrackFileSetting.h"

namespace {

using test::demux::Bytes;

const uint32_t TRACK = 10000;

// The lines of `console` that begin with `prefix`.
std::vector<std::string> LinesBeginningWith(const std::string& console, const std::string& prefix)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < console.size();) {
        const size_t end = console.find('\n', at);
        const std::string line = console.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line);
        at = end == std::string::npos ? console.size() : end + 1;
    }
    return lines;
}

// The name of the document of fragment `n` of the track.
std::string DocumentName(uint32_t n)
{
    return "track10000-frag" + std::to_string(n) + "-sample1-subs0.ttml";
}

// The lines of `console`, each with its end ('\n', or '\r' for a progress
// line that the next one overwrites), and a part of one that it ends with;
// the run's output directory `out` and the times that name its data
// directories taken out, which differ from run to run.
std::vector<std::string> Lines(const std::string& console, const std::string& out)
{
    static const std::regex TIME("[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}");
    std::vector<std::string> lines;
    for (size_t at = 0; at < console.size();) {
        const size_t end = std::min(console.find_first_of("\r\n", at), console.size() - 1) + 1;
        std::string line = console.substr(at, end - at);
        for (size_t folder = line.find(out); folder != std::string::npos; folder = line.find(out))
            line.replace(folder, out.size(), "OUT");
        lines.push_back(std::regex_replace(line, TIME, "TIME"));
        at = end;
    }
    return lines;
}

// A subtitle track of far more documents than the console's buffer holds the
// names of, each verified (-u) and named on the console as it is: one to a
// fragment, or as many as a fixture derived gives.
class VerifierConsoleSubtitles : public ::testing::Test {
protected:
    static constexpr uint32_t DOCUMENTS = 120;

    explicit VerifierConsoleSubtitles(uint32_t perFragment = 1) : m_PerFragment(perFragment) {}

    void SetUp() override
    {
        test::WriteTrackFileSetting(m_Dir.Path());
        const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tt xmlns=\"" + URI::TT() +
                                 "\"><body><p begin=\"1s\" end=\"2s\">line</p></body></tt>\n";
        test::demux::FilePlan plan;
        plan.tracks.push_back(test::demux::Subtitle(TRACK));
        for (uint32_t n = 0; n < DOCUMENTS / m_PerFragment; ++n)
            plan.fragments.push_back(
                test::demux::FragmentPlan(TRACK, std::vector<Bytes>(m_PerFragment, Bytes(text.begin(), text.end()))));
        m_Input = m_Dir.Write("track.uvt", test::demux::BuildFile(plan));
    }

    // A run with the console to a file, under the settings `faults` of the
    // fault library.
    test::ProcessResult Run(const std::vector<std::string>& faults)
    {
        const std::string out = Output(++m_Runs);
        ::mkdir(out.c_str(), 0777);
        return test::RunVerifierWithFaults(faults, {"-n", "-u", "-f", "details.xml", "-s", m_Dir.Path(), "-m",
                                                    m_Dir.File("schemas"), "-o", out, m_Input},
                                           m_Dir.Path());
    }

    // Expects the console to name the documents from the first on, each
    // once, in their order, each on a line of its own, all whole but one
    // that the console ends with, cut. Returns how many it names whole.
    static size_t NamedInOrder(const std::string& console)
    {
        const std::vector<std::string> named = LinesBeginningWith(console, "Analyzing subtitle file ");
        for (size_t n = 0; n < named.size(); ++n) {
            const std::string& line = named[n];
            const std::string name = "/" + DocumentName(uint32_t(n));
            if (EndsWith(line, name))
                continue;
            EXPECT_EQ(n + 1, named.size()) << line;
            EXPECT_TRUE(n > 0 && EndsWith(console, line)) << line;
            if (n > 0) {
                const std::string& before = named[n - 1];
                const std::string whole = before.substr(0, before.rfind('/')) + name;
                EXPECT_EQ(whole.compare(0, line.size(), line), 0) << line;
            }
            return n;
        }
        return named.size();
    }

    // The output directory of run `n`, from 1.
    std::string Output(int n) const { return m_Dir.File("run" + std::to_string(n) + "-out"); }

    static bool EndsWith(const std::string& text, const std::string& end)
    {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }

    const uint32_t m_PerFragment;
    test::TempDir m_Dir;
    std::string m_Input;
    int m_Runs = 0;
};

// The same documents, 30 to a fragment: few boxes, whose progress lines the
// console writes as their percentage moves, and as many names.
class VerifierConsoleSubtitleSamples : public VerifierConsoleSubtitles {
protected:
    VerifierConsoleSubtitleSamples() : VerifierConsoleSubtitles(30) {}
};

// A run ended by a signal just after it wrote a document, which it names on
// the console as it verifies it: the console holds the name of every
// document verified before, each on a whole line, the last one's last, and
// the run ends by the signal. Before, the file ended where stdio's buffer
// was last written, 4 KiB at a time, some lines and a part of one short.
TEST_F(VerifierConsoleSubtitles, ASignalLeavesEveryLinePrintedWhole)
{
    const uint32_t ENDED_AT = 90;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGXCPU, SIGUSR1}) {
        SCOPED_TRACE(strsignal(signal));
        const test::ProcessResult run =
            Run({"NIVORA_SIGNAL_AT_NAMING=1:" + DocumentName(ENDED_AT) + ":" + std::to_string(signal)});
        ASSERT_EQ(run.signal, signal) << run.status << "\n" << run.out << run.err;
        EXPECT_EQ(NamedInOrder(run.out), size_t(ENDED_AT)) << run.out;
        // Nothing was printed after the last name: the file ends with it.
        const std::string last = DocumentName(ENDED_AT - 1) + "\n";
        EXPECT_EQ(run.out.size() - run.out.rfind(last), last.size()) << run.out;
    }
}

// A signal that comes while the console is being written, in the middle of
// the names of the documents, just before the bytes go to the file or just
// after: the run ends by it once that write is done, so that the console
// holds the bytes of every write, that one's too, once each and nothing
// more. A handler that ended the run at once would lose them, one that wrote
// what the console held while the write was under way would write them
// twice.
TEST_F(VerifierConsoleSubtitles, ASignalDuringAWriteOfTheConsoleEndsTheRunAfterIt)
{
    for (const char* when : {"before", "after"}) {
        SCOPED_TRACE(when);
        const std::string count = m_Dir.File(std::string("written-") + when);
        const test::ProcessResult run = Run({"NIVORA_SIGNAL_AT_CONSOLE_WRITE=" + DocumentName(40) + ":" +
                                             std::to_string(SIGTERM) + ":" + when + ":" + count});
        ASSERT_EQ(run.signal, SIGTERM) << run.status << "\n" << run.out << run.err;
        EXPECT_EQ(std::to_string(run.out.size()), test::TempDir::Read(count));
        const size_t named = NamedInOrder(run.out);
        EXPECT_GT(named, 40u) << run.out;
        EXPECT_LT(named, size_t(DOCUMENTS)) << run.out;
    }
}

// A signal just before or just after each write of the console in turn, to
// a file, whatever was being printed then: the console holds the first lines
// of the run that no signal ended, each whole and once, and no part of the
// next. Before, a write of stdio's full buffer held the part of the line
// being printed that fitted, which the signal left cut.
// One test for the signals before the writes, one for those after: each
// runs the verifier once for every write of the console.
class VerifierConsoleSubtitleSamplesAtEachWrite : public VerifierConsoleSubtitleSamples,
                                                  public testing::WithParamInterface<const char*> {};

TEST_P(VerifierConsoleSubtitleSamplesAtEachWrite, ASignalAtAnyWriteLeavesOnlyWholeLinesOfTheRun)
{
    const test::ProcessResult whole = Run({});
    ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
    const std::vector<std::string> lines = Lines(whole.out, Output(m_Runs));
    ASSERT_FALSE(lines.empty());
    const char* when = GetParam();
    int writes = 0;
    for (;;) {
        ASSERT_LT(writes, 100);
        SCOPED_TRACE(std::string(when) + " write " + std::to_string(writes + 1));
        const std::string count = m_Dir.File("written");
        const test::ProcessResult run =
            Run({"NIVORA_SIGNAL_AT_CONSOLE_WRITE=:" + std::to_string(SIGTERM) + ":" + when + ":" + count,
                 "NIVORA_SIGNAL_AT_CONSOLE_WRITE_NUMBER=" + std::to_string(writes + 1)});
        if (run.signal == 0) {
            // Past the last write: the run as the first.
            EXPECT_EQ(Lines(run.out, Output(m_Runs)), lines);
            break;
        }
        ++writes;
        ASSERT_EQ(run.signal, SIGTERM) << run.status << "\n" << run.out << run.err;
        EXPECT_EQ(std::to_string(run.out.size()), test::TempDir::Read(count));
        const std::vector<std::string> printed = Lines(run.out, Output(m_Runs));
        ASSERT_LE(printed.size(), lines.size()) << run.out;
        for (size_t n = 0; n < printed.size(); ++n)
            EXPECT_EQ(printed[n], lines[n]) << n;
    }
    // The progress lines went out as they moved, the names in blocks.
    EXPECT_GT(writes, 20);
}

INSTANTIATE_TEST_SUITE_P(BeforeAndAfter, VerifierConsoleSubtitleSamplesAtEachWrite,
                         testing::Values("before", "after"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Standard output and standard error to one file, as `> log 2>&1` gives
// them: a top-level box of size zero after many boxes that the progress
// of the first pass names at the same percentage. The message that stops
// the parse on standard error comes after every progress line printed
// before it; before, it came after the first only, the rest of the lines
// of that percentage being still in stdio's buffer.
TEST(VerifierConsole, AMessageOnStandardErrorFollowsTheLinesPrintedBeforeIt)
{
    test::TempDir dir;
    const int BOXES = 40;
    test::ByteWriter w;
    w.Box("ftyp", [&] { w.FourCC("ccff").U32(0).FourCC("ccff").FourCC("iso6"); });
    for (int i = 1; i < BOXES; ++i)
        w.Box("free", [] {});
    // A 64-bit size of zero: no end to step to.
    w.U32(1).FourCC("free").U64(0);
    // Bytes after it keep every box before it in the first percent.
    w.Bytes(std::vector<uint8_t>(100 * w.Size(), 0));
    const std::string input = dir.Write("zero.uvu", std::vector<uint8_t>(w.Data(), w.Data() + w.Size()));
    const std::string out = dir.File("out");
    ::mkdir(out.c_str(), 0777);
    const test::ProcessResult run =
        test::RunProgram("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&1", NIVORA_EXECUTABLE, "-o", out, input}, dir.Path());
    EXPECT_EQ(run.status, 255) << run.out;
    const size_t message = run.out.find(") has a size of zero. Parsing aborted.\n");
    ASSERT_NE(message, std::string::npos) << run.out;
    const std::string before = run.out.substr(0, message);
    const std::string progress = " bytes processed (0 %) complete\r";
    size_t lines = 0;
    for (size_t at = before.find(progress); at != std::string::npos; at = before.find(progress, at + 1))
        ++lines;
    EXPECT_EQ(lines, size_t(BOXES)) << run.out;
    EXPECT_EQ(run.out.find(progress, message), std::string::npos) << run.out;
}

}  // namespace
