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

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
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

// The one directory a run made in `out`.
std::string DataDirectory(const std::string& out)
{
    for (const auto& entry : std::filesystem::directory_iterator(out))
        if (entry.is_directory())
            return entry.path().string();
    return std::string();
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
        run.dataDirectory = DataDirectory(outDir);
        return run;
    }

    test::TempDir m_Dir;
};

TEST_F(VerifierSpoolFilesTest, ASpoolThatCannotBeReadOrWrittenEndsTheRunWithoutAReport)
{
    const std::string input = m_Dir.Write("long.uvv", LongFile());
    struct Case {
        const char* name;
        // The unnamed files are the properties' spool, then those of the box tree.
        std::vector<std::string> faults;
        std::string message;  // before and after the data directory
        std::string spool;
        // The map being written when the run ends, removed; the text map
        // before it was made whole and stays.
        const char* removedMap;
    };
    const Case cases[] = {
        {"every read of the spools fails", {"NIVORA_FAULT_READS=all"}, "Failure to read output file ",
         "/(spool of the box tree): Input/output error\n", nullptr},
        {"the reads of the properties' spool fail", {"NIVORA_FAULT_READS=1"}, "Failure to read output file ",
         "/(spool of the fragment properties): Input/output error\n", "box_map.xml"},
        {"the writes of the properties' spool fail", {"NIVORA_FAULT_WRITES=1"}, "Failure to write output file ",
         "/(spool of the fragment properties): No space left on device\n", nullptr},
        // The files of a data directory that makes no unnamed files are the
        // spools as well.
        {"every read of the spools fails, without unnamed files",
         {"NIVORA_FAULT_REFUSE_UNNAMED=1", "NIVORA_FAULT_READS=all"}, "Failure to read output file ",
         "/(spool of the box tree): Input/output error\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnalysisRun run = Analyze(c.faults, input, "out");
        EXPECT_EQ(run.result.status, 255) << run.result.err;
        ASSERT_FALSE(run.dataDirectory.empty());
        const std::string removed =
            c.removedMap ? "The incomplete file " + run.dataDirectory + "/" + c.removedMap + " was removed.\n" : "";
        EXPECT_EQ(run.result.err, c.message + run.dataDirectory + c.spool + removed);
        EXPECT_EQ(run.result.out.find("Analysis complete."), std::string::npos);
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

}  // namespace
