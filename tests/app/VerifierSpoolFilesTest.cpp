// The files in which a long file's fragments wait for the maps and the report
// (the spools: unnamed files of the data directory) on file systems that the
// test machine does not have, made with a library loaded into the verifier.
//
// Only writes of the spools were checked: with every read of them failing,
// a long file ended with status 0, nothing on standard error, box maps that
// missed most fragments and a signed report that missed their findings; and
// the spool of the fragments' properties kept them in memory when a write
// failed. On a file system that makes no unnamed files (NFS, CIFS, FUSE) the
// spool was not opened, every fragment stayed in memory, and the limits on
// the trees held in memory, which applied only with a spool, did not apply:
// the findings depended on the file system (past 65,536 of those trees).
//
// A full disk at some moments of a long file's run killed it: a write of the
// spool that failed while fragments went into it left them deleted but still
// listed, deleted again at the end (SIGSEGV); a box whose parse a failed read
// of the spool ended was never deleted (the checking build's leak check
// ended such runs with status 1); a write of a spool's stream that failed
// lost its reason; and a failed write of the signature named the report's
// hidden temporary file instead of the report.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/FileSystemFaults.h"
#include "support/NamesBelow.h"
#include "support/SampleContainer.h"
#include "support/TempDir.h"
#include "support/VerifierOutput.h"

namespace {

// Past its first 256 top-level boxes, whose trees stay in memory, a file's
// fragments wait in the spools; each has findings of its own.
std::vector<uint8_t> LongFile()
{
    test::SampleLayout layout;
    layout.fragments = 200;
    layout.samplesPerFragment = 1;
    layout.trackFragmentEnd = [](test::ByteWriter& w) { w.FullBox("tfdt", 1, 0, [&] { w.U64(0); }); };
    return test::BuildSampleContainer(layout);
}

// A file whose fragments go to the spool in several runs of boxes (256 at a
// time) past the first 256 top-level boxes.
std::vector<uint8_t> LongerFile()
{
    test::SampleLayout layout;
    layout.fragments = 450;
    layout.samplesPerFragment = 1;
    return test::BuildSampleContainer(layout);
}

// The one directory a run made in `out`; where the run left none, having
// failed and kept nothing in it, the one its messages name.
std::string DataDirectory(const std::string& out, const std::string& messages)
{
    for (const auto& entry : std::filesystem::directory_iterator(out))
        if (entry.is_directory())
            return entry.path().string();
    return test::DataDirectoryNamedIn(messages, out);
}

bool Exists(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

struct AnalysisRun {
    test::ProcessResult result;
    std::string dataDirectory;
};

class VerifierSpoolFilesTest : public testing::Test {
protected:
    // Runs the verifier on `input` with `faults`, into an output directory of
    // its own named `out`.
    AnalysisRun Analyze(const std::vector<std::string>& faults, const std::string& input, const std::string& out)
    {
        const std::string outDir = m_Dir.File(out);
        std::filesystem::remove_all(outDir);
        ::mkdir(outDir.c_str(), 0777);
        AnalysisRun run;
        run.result = test::RunVerifierWithFaults(faults, {"-n", "-o", outDir, input}, m_Dir.Path());
        run.dataDirectory = DataDirectory(outDir, run.result.err);
        return run;
    }

    test::TempDir m_Dir;
};

TEST_F(VerifierSpoolFilesTest, ASpoolThatCannotBeReadOrWrittenEndsTheRunWithoutAReport)
{
    const std::string input = m_Dir.Write("long.uvv", LongFile());
    const std::string longer = m_Dir.Write("longer.uvv", LongerFile());
    struct Case {
        const char* name;
        // The unnamed files are the properties' spool, then those of the box tree.
        std::vector<std::string> faults;
        std::string message;  // before and after the data directory
        std::string spool;
        // The map being written when the run ends, removed; the text map
        // before it was made whole and stays.
        const char* removedMap;
        const std::string* file = nullptr;  // the long file when none
    };
    const Case cases[] = {
        {"every read of the spools fails", {"NIVORA_FAULT_READS=all"}, "Failure to read output file ",
         "/(spool of the box tree): Input/output error\n", nullptr},
        {"the reads of the properties' spool fail", {"NIVORA_FAULT_READS=1"}, "Failure to read output file ",
         "/(spool of the fragment properties): Input/output error\n", "box_map.xml"},
        {"the writes of the properties' spool fail", {"NIVORA_FAULT_WRITES=1"}, "Failure to write output file ",
         "/(spool of the fragment properties): No space left on device\n", nullptr},
        // The spool of the records of the fragments that have left memory,
        // which the random access box reads in its parse (a file that spools
        // a run of them before): the box was never deleted.
        {"the reads of the fragments' records fail", {"NIVORA_FAULT_READS=7"}, "Failure to read output file ",
         "/(spool of the box tree): Input/output error\n", nullptr, &longer},
        // The files of a data directory that makes no unnamed files are the
        // spools as well.
        {"every read of the spools fails, without unnamed files",
         {"NIVORA_FAULT_REFUSE_UNNAMED=1", "NIVORA_FAULT_READS=all"}, "Failure to read output file ",
         "/(spool of the box tree): Input/output error\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnalysisRun run = Analyze(c.faults, c.file ? *c.file : input, "out");
        EXPECT_EQ(run.result.status, 255) << run.result.err;
        ASSERT_FALSE(run.dataDirectory.empty());
        EXPECT_EQ(run.result.err, c.message + run.dataDirectory + c.spool);
        EXPECT_EQ(run.result.out.find("Analysis complete."), std::string::npos);
        // The data directory stays where it holds the map kept, and only then.
        EXPECT_EQ(Exists(run.dataDirectory), c.removedMap != nullptr) << c.name;
        if (!Exists(run.dataDirectory))
            continue;
        const std::vector<std::string> names = test::NamesBelow(run.dataDirectory);
        EXPECT_FALSE(test::AnyStartsWith(names, "VerifierReport")) << c.name;
        EXPECT_FALSE(test::AnyStartsWith(names, "box_map.xml")) << c.name;
        EXPECT_EQ(test::AnyStartsWith(names, "box_map.txt"), c.removedMap != nullptr) << c.name;
        EXPECT_FALSE(test::AnyStartsWith(names, ".nivora-")) << c.name;
    }
}

// More findings than are held in memory (16,384) on a box that stays there:
// an edit list of 9,000 entries, each with a media rate of 2 and a fraction.
std::vector<uint8_t> ManyFindingsInMemory()
{
    test::SampleLayout layout;
    layout.trackEdits = [](test::ByteWriter& w) {
        w.FullBox("elst", 0, 0, [&] {
            w.U32(9000);
            for (uint32_t i = 0; i < 9000; ++i)
                w.U32(1001).U32(0).U16(2).U16(1);
        });
    };
    return test::BuildSampleContainer(layout);
}

TEST_F(VerifierSpoolFilesTest, TheFindingsPastThoseHeldInMemoryWaitInASpoolOfTheirOwn)
{
    const std::string input = m_Dir.Write("edits.uvv", ManyFindingsInMemory());
    // Every finding is listed, none left out for the number held.
    const AnalysisRun whole = Analyze({}, input, "whole");
    ASSERT_EQ(whole.result.status, 0) << whole.result.err;
    const std::string report = test::TempDir::Read(whole.dataDirectory + "/VerifierReport_edits.xml");
    size_t rates = 0, notes = 0;
    for (const test::ReportFinding& f : test::ReportFindings(report)) {
        rates += f.code == "elst.2";
        notes += f.code == "FILE.70";
    }
    EXPECT_EQ(rates, 18000u);
    EXPECT_EQ(notes, 0u);

    // The properties' spool is the first unnamed file, the findings' the
    // second: a read of it that fails ends the run without a report, the
    // box maps, whole before, staying.
    const AnalysisRun failed = Analyze({"NIVORA_FAULT_READS=2"}, input, "failed");
    EXPECT_EQ(failed.result.status, 255) << failed.result.err;
    EXPECT_EQ(failed.result.err, "Failure to read output file " + failed.dataDirectory +
                                     "/(spool of the findings): Input/output error\n");
    const std::vector<std::string> names = test::NamesBelow(failed.dataDirectory);
    EXPECT_FALSE(test::AnyStartsWith(names, "VerifierReport"));
    EXPECT_TRUE(test::AnyStartsWith(names, "box_map.xml"));
    EXPECT_FALSE(test::AnyStartsWith(names, ".nivora-"));
}

TEST_F(VerifierSpoolFilesTest, AFileSystemWithoutUnnamedFilesGivesTheSameFindingsAndMaps)
{
    const std::string input = m_Dir.Write("input.uvv", LongFile());
    const AnalysisRun unnamed = Analyze({}, input, "unnamed");
    const AnalysisRun hidden = Analyze({"NIVORA_FAULT_REFUSE_UNNAMED=1"}, input, "hidden");
    ASSERT_EQ(unnamed.result.status, 0) << unnamed.result.err;
    ASSERT_EQ(hidden.result.status, 0) << hidden.result.err;
    EXPECT_EQ(hidden.result.err, unnamed.result.err);
    const auto findings = [](const AnalysisRun& run) {
        std::vector<std::string> texts;
        const std::string report = test::TempDir::Read(run.dataDirectory + "/VerifierReport_input.xml");
        for (const test::ReportFinding& f : test::ReportFindings(report))
            texts.push_back(f.code + "@" + std::to_string(f.offset) + ": " + f.detail);
        return texts;
    };
    const std::vector<std::string> expected = findings(unnamed);
    EXPECT_GT(expected.size(), 200u);
    EXPECT_EQ(findings(hidden), expected);
    for (const char* map : {"/box_map.txt", "/box_map.xml"})
        EXPECT_EQ(test::TempDir::Read(hidden.dataDirectory + map), test::TempDir::Read(unnamed.dataDirectory + map))
            << map;
    // The hidden files were removed as soon as they were made.
    EXPECT_FALSE(test::AnyStartsWith(test::NamesBelow(hidden.dataDirectory), ".nivora-"));
}

// A full disk at any moment of the run: the first write of every file the
// run makes (the spools, the maps, the report), the second run of fragments
// into the spool, the middle of the run and the last write of an output, the
// close of the report once signed (the spools are closed after it, with
// nothing more to give). Each ends the run with status 255 and the failure's
// own words, whatever it was writing, and leaves nothing behind.
TEST_F(VerifierSpoolFilesTest, AFullDiskAtAnyMomentEndsTheRunWithItsMessage)
{
    const std::string input = m_Dir.Write("long.uvv", LongerFile());
    const std::string log = m_Dir.File("writes.log");
    const AnalysisRun whole = Analyze({"NIVORA_FAULT_WRITE_LOG=" + log}, input, "whole");
    ASSERT_EQ(whole.result.status, 0) << whole.result.err;
    const std::vector<test::LoggedWrite> writes = test::ReadWriteLog(log);
    ASSERT_GT(writes.size(), 20u);

    const auto named = [](const test::LoggedWrite& w) { return w.file.rfind("unnamed ", 0) != 0; };
    const int signedReportClosed = std::find_if(writes.rbegin(), writes.rend(), named)->number;
    std::vector<int> moments = {writes[writes.size() / 2].number, signedReportClosed};
    std::map<std::string, int> seen;
    for (const test::LoggedWrite& write : writes) {
        if (++seen[write.file] == 1 || (write.file == "unnamed 7" && seen[write.file] == 2))
            moments.push_back(write.number);
    }
    // The records of the spooled fragments (the box tree's last spool file)
    // go in runs, which the table must reach more than once.
    ASSERT_GE(seen["unnamed 7"], 2);
    std::sort(moments.begin(), moments.end());
    moments.erase(std::unique(moments.begin(), moments.end()), moments.end());

    const std::string report = "/VerifierReport_long.xml";
    for (const int moment : moments) {
        const test::LoggedWrite& write = writes[size_t(moment - 1)];
        SCOPED_TRACE("write " + std::to_string(moment) + ": " + write.call + " of " + write.file);
        const AnalysisRun run =
            Analyze({"NIVORA_FAULT_WRITE_NUMBERS=" + std::to_string(moment)}, input, "full");
        const std::string& err = run.result.err;
        EXPECT_EQ(run.result.status, 255) << err;
        EXPECT_NE(err.find(": No space left on device\n"), std::string::npos) << err;
        // Every message names the file by its own name: never a hidden
        // temporary, never without the reason.
        EXPECT_EQ(err.find(".nivora-"), std::string::npos) << err;
        EXPECT_EQ(err.find("could not all be written"), std::string::npos) << err;
        if (moment == signedReportClosed) {
            const std::string name = run.dataDirectory + report;
            EXPECT_EQ(err, "Failure to write output file " + name +
                               ": No space left on device\n");
        } else {
            EXPECT_NE(err.find("Failure to write output file " + run.dataDirectory + "/"), std::string::npos) << err;
        }
        EXPECT_EQ(run.result.out.find("Analysis complete."), std::string::npos);
        // A data directory that stays holds what the run kept.
        EXPECT_FALSE(run.dataDirectory.empty()) << err;
        if (!Exists(run.dataDirectory))
            continue;
        const std::vector<std::string> names = test::NamesBelow(run.dataDirectory);
        EXPECT_FALSE(names.empty());
        EXPECT_FALSE(test::AnyStartsWith(names, "VerifierReport"));
        EXPECT_FALSE(test::AnyStartsWith(names, ".nivora-"));
    }
}

// The same on file systems too small for the run: file-size limits of
// several sizes (what any user can set) and, where the test may mount one,
// small file systems of their own.
TEST_F(VerifierSpoolFilesTest, AFullDiskOfAnySizeEndsTheRunWithItsMessage)
{
    const std::string input = m_Dir.Write("long.uvv", LongerFile());
    const auto expectFailure = [](const test::ProcessResult& run, const std::string& reason) {
        ASSERT_EQ(run.status, 255) << run.err;
        EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Failure to write output file "), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(".nivora-"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("Analysis complete."), std::string::npos);
    };
    // In blocks of 512 bytes: each file the run writes is bound by it.
    for (const unsigned blocks : {8u, 64u, 256u, 1024u}) {
        SCOPED_TRACE(std::to_string(blocks) + " blocks a file");
        const std::string out = m_Dir.File("limited-" + std::to_string(blocks));
        ::mkdir(out.c_str(), 0777);
        expectFailure(test::RunVerifierWithFileSizeLimit(blocks, {"-n", "-o", out, input}, m_Dir.Path()),
                      ": File too large\n");
        EXPECT_FALSE(test::AnyStartsWith(test::NamesBelow(out), "VerifierReport"));
        EXPECT_FALSE(test::AnyStartsWith(test::NamesBelow(out), ".nivora-"));
    }

    // A file system of its own for the output directory, in a mount
    // namespace of the run's own, gone with it.
    const std::string mountPoint = m_Dir.File("small");
    ::mkdir(mountPoint.c_str(), 0777);
    if (test::RunProgram("/usr/bin/unshare", {"--mount", "/bin/true"}).status != 0)
        GTEST_SKIP() << "no mount namespace can be made here (the test is not run as root): the small file systems "
                        "are not tried";
    for (const unsigned kib : {64u, 256u, 512u, 768u, 1024u}) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        const std::string mount = "mount -t tmpfs -o size=" + std::to_string(kib) + "k nivora \"$1\" && shift && " +
                                  "exec \"$@\"";
        expectFailure(test::RunProgram("/usr/bin/unshare", {"--mount", "/bin/sh", "-c", mount, "sh", mountPoint,
                                                            NIVORA_EXECUTABLE, "-n", "-o", mountPoint, input},
                                       m_Dir.Path()),
                      ": No space left on device\n");
    }
}

}  // namespace
