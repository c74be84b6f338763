// What the console says when a file cannot be written or an input cannot be
// read: the failure's lines name the file once and give the system's reason.
//
// A disk that filled up while box_map.xml was written (a write before its
// last) said "the data could not all be written": the writers of the map's
// text learn of a failed write from the stream's state only, after errno has
// moved on. A failed copy of a track's samples (-x) said "WriteToFile error -
// No space left on device" without naming the track file. An input refused
// for lack of address space (ulimit -v), or a device given as the input, got
// a second, false line: that the same name under the stream directory does
// not exist. A full disk at the last write of the signed report said it in
// two lines of two forms of their own ("Error writing signed report file
// (...): ...", "Failure to sign report file ..."), and one during a copy of
// a track's samples "WriteToFile error - ": every failed write now says
// "Failure to write output file ", the name and the reason, once. The
// failures are made by the preload library of the tests
// (support/preload/FileSystemFaults.cpp).

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/DemuxPlan.h"
#include "support/FileSystemFaults.h"
#include "support/MetadataSchemas.h"
#include "support/MetadataWriter.h"
#include "support/NamesBelow.h"
#include "support/PackageFixture.h"
#include "support/PackageSchemas.h"
#include "support/ZipWriter.h"
#include "support/SampleContainer.h"
#include "support/SegmentedPresentation.h"
#include "support/TempDir.h"
#include "support/TimedTextSchemas.h"
#include "subtitles/URI.h"

namespace {

// The number of times `part` stands in `text`.
size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The first write (or copy into it) of the `ordinal`-th file the run named
// in its log (1 for the first), its last (its close counts), and how many
// it had.
struct FileWrites {
    int first = 0;
    int last = 0;
    int count = 0;
};

FileWrites WritesOfNamedFile(const std::vector<test::LoggedWrite>& log, int ordinal)
{
    std::map<std::string, int> ordinals;
    FileWrites writes;
    for (const test::LoggedWrite& write : log) {
        if (write.file.rfind("unnamed ", 0) == 0)
            continue;
        // A file is numbered by its first write; a close ends one numbered.
        if (write.call == "close") {
            const auto known = ordinals.find(write.file);
            if (known != ordinals.end() && known->second == ordinal)
                writes.last = write.number;
            continue;
        }
        const auto known = ordinals.emplace(write.file, int(ordinals.size()) + 1).first;
        if (known->second != ordinal)
            continue;
        writes.last = write.number;
        if (writes.count++ == 0)
            writes.first = write.number;
    }
    return writes;
}

struct MessageCase {
    const char* name;
    std::string input;                  // its name in the scratch directory
    std::function<std::vector<uint8_t>()> bytes;
    uint64_t sparseSize;                // for an input of no bytes of its own
    std::vector<std::string> options;   // before -c and -o
    // The file whose first write fails (its order among the files the run
    // names), 0 for none; and the least number of writes it takes.
    int failingFile;
    int leastWrites;
    bool lastWrite;                     // its last write fails instead, or its close
    std::vector<std::string> faults;    // of the library, besides that write
    const char* file;                   // the file the failure is about, in the output directory; null: the input
    const char* reason;
    // The whole of standard error, with "@" for the file's path.
    std::string err;
    bool analysisCompletes = false;  // the file failed is written after it
};

TEST(VerifierFailureMessages, EachFailureNamesItsFileAndReasonOnce)
{
    const std::string keyText =
        test::KeyText(test::demux::KID_A) + ":" + test::demux::KeyOf(test::demux::KEY_A).ToString();
    const MessageCase cases[] = {
        // Its map is longer than the stream's buffer of a megabyte: the
        // first write fails long before the file is closed.
        {"a write of box_map.xml",
         "long.uvv",
         [] {
             test::SampleLayout layout;
             layout.fragments = 1200;
             layout.samplesPerFragment = 1;
             return test::BuildSampleContainer(layout);
         },
         0, {}, 2, 2, false, {}, "box_map.xml", "No space left on device",
         "Failure to write output file @: No space left on device\n"},
        {"a copy of a track's samples",
         "track.uvv",
         [] {
             test::demux::FilePlan plan;
             plan.tracks = {test::demux::Video(1)};
             plan.fragments = {{1, test::demux::Samples(1, {4096, 4096})}};
             return test::demux::BuildFile(plan);
         },
         0, {"-x"}, 3, 1, false, {}, "track-1-avc1.dat", "No space left on device",
         "Failure to write output file @: No space left on device\n"},
        // The last write of the track file is its close.
        {"the close of a track file",
         "track.uvv",
         [] {
             test::demux::FilePlan plan;
             plan.tracks = {test::demux::Video(1)};
             plan.fragments = {{1, test::demux::Samples(1, {4096, 4096})}};
             return test::demux::BuildFile(plan);
         },
         0, {"-x"}, 3, 1, true, {}, "track-1-avc1.dat", "No space left on device",
         "Failure to write output file @: No space left on device\n"},
        // Samples larger than the stream's buffer are written as they are
        // decrypted.
        {"a decrypted track's samples",
         "encrypted.uvv",
         [] {
             test::demux::FilePlan plan;
             plan.tracks = {test::demux::EncryptedTrack(true, 2)};
             plan.fragments = {test::demux::EncryptedFragment({"", true, 8, false}, 2,
                                                              test::demux::Samples(1, {40000}), 1)};
             return test::demux::BuildFile(plan);
         },
         0, {"-x", "-k", keyText}, 3, 1, false, {}, "track-2-encv.dat", "No space left on device",
         "Failure to write output file @: No space left on device\n"},
        // An input that the system's limit on the address space of the
        // process (ulimit -v) leaves no room to map. The name tried last,
        // under the stream directory, names nothing.
        {"an input too large for the address space",
         "large.uvv", nullptr, uint64_t(1) << 30, {}, 0, 0, false,
         {"NIVORA_FAULT_INPUT=large.uvv", "NIVORA_FAULT_INPUT_ADDRESS_ROOM=" + std::to_string(64u << 20)}, nullptr,
         "Cannot allocate memory", "Failed to open \"./@\"\n@: Cannot allocate memory\n"},
        {"a device", "/dev/zero", nullptr, 0, {}, 0, 0, false, {}, nullptr, "Not a regular file (a character device)",
         "Failed to open \"./@\"\n@: Not a regular file (a character device)\n"},
        // Written after the analysis, the box maps and the report: the
        // failure does not end the run early, but it fails it.
        {"the box counts", "small.uvv", [] { return test::BuildSampleContainer(); }, 0, {"-z"}, 4, 1, false, {},
         "box_counts.txt", "No space left on device",
         "Failure to write output file @: No space left on device\n", true},
        // The report is signed once written: the signature goes into it
        // with a write of its own, and its close is the last.
        {"the signed report's last write", "small.uvv", [] { return test::BuildSampleContainer(); }, 0, {}, 3, 1,
         true, {}, "VerifierReport_small.xml", "No space left on device",
         "Failure to write output file @: No space left on device\n"},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::string input = c.input;
        if (c.bytes) {
            input = dir.Write(c.input, c.bytes());
        } else if (c.sparseSize) {
            input = dir.Write(c.input, std::string());
            ASSERT_EQ(::truncate(input.c_str(), off_t(c.sparseSize)), 0);
        }
        const std::string config = dir.Write("skip.config", std::string("skip_subdirectory=true\n"));
        const std::string out = dir.File("out");
        std::vector<std::string> args = {"-n"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-c", config, "-o", out, input});
        std::vector<std::string> faults = c.faults;
        if (c.failingFile) {
            // A run with every write logged tells the number of the one to fail.
            ::mkdir(out.c_str(), 0777);
            const std::string log = dir.File("writes.log");
            const test::ProcessResult whole =
                test::RunVerifierWithFaults({"NIVORA_FAULT_WRITE_LOG=" + log}, args, dir.Path());
            ASSERT_EQ(whole.status, 0) << whole.err;
            const FileWrites writes = WritesOfNamedFile(test::ReadWriteLog(log), c.failingFile);
            ASSERT_GE(writes.count, c.leastWrites);
            faults.push_back("NIVORA_FAULT_WRITE_NUMBERS=" + std::to_string(c.lastWrite ? writes.last : writes.first));
            std::filesystem::remove_all(out);
        }
        ::mkdir(out.c_str(), 0777);
        const test::ProcessResult run = test::RunVerifierWithFaults(faults, args, dir.Path());
        EXPECT_EQ(run.status, 255) << run.out << run.err;
        const std::string path = c.file ? out + "/" + c.file : input;
        std::string expected = c.err;
        for (size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@', at + path.size()))
            expected.replace(at, 1, path);
        EXPECT_EQ(run.err, expected);
        EXPECT_EQ(Count(run.err, c.reason), 1u) << run.err;
        if (c.file) {
            EXPECT_EQ(Count(run.err, path), 1u) << run.err;
            EXPECT_FALSE(test::AnyStartsWith(test::NamesBelow(out), c.file));
            EXPECT_FALSE(test::AnyStartsWith(test::NamesBelow(out), ".nivora-"));
        }
        EXPECT_EQ(run.out.find("Analysis complete.") != std::string::npos, c.analysisCompletes) << run.out;
    }
}

// The report of a package or of a presentation that cannot be created: the
// console said "Failure to create output file: " and the name, not why; it
// said it then on standard output, and says it now in the one form of a
// file that cannot be created, on standard error.
TEST(VerifierFailureMessages, AReportThatCannotBeCreatedSaysWhy)
{
    test::TempDir dir;
    const std::string schemas = dir.File("schemas");
    ::mkdir(schemas.c_str(), 0777);
    test::WritePackageSchemas(schemas);
    test::WriteMpdSchemas(schemas);
    test::PackageLayout layout;
    test::ZipWriter zip;
    for (const auto& [name, text] : layout.Documents())
        zip.Add(name, text);
    const std::string package = dir.Write("pkg.uvz", zip.Build());
    const std::string mpd = test::WriteSegmentedPresentation(dir.File("presentation"), 2, 2);
    const std::string config = dir.Write("skip.config", std::string("skip_subdirectory=true\n"));
    const struct {
        const char* name;
        std::string mode;
        std::string input;
        const char* report;
    } cases[] = {
        {"a package", "-j", package, "MPReport_pkg.xml"},
        {"a presentation", "-q", mpd, "MPDReport_manifest.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.File(std::string("out-") + c.report);
        ::mkdir(out.c_str(), 0777);
        const std::string report = out + "/" + c.report;
        ::mkdir(report.c_str(), 0777);
        const test::ProcessResult run =
            test::RunVerifier({"-n", c.mode, "-m", schemas, "-c", config, "-o", out, c.input}, dir.Path());
        EXPECT_EQ(run.status, 255) << run.out << run.err;
        EXPECT_EQ(run.err, "Failure to create output file " + report + ": Is a directory\n");
        EXPECT_EQ(Count(run.out + run.err, report + ":"), 1u) << run.out << run.err;
    }
}

// Each failure that docs/failures.md names has one form, said once on standard
// error: "Failure to create output file ", "Failure to write output file ",
// "Failure to read output file " or "Failure to read input file ", the
// file's name, ": " and the reason. A report that could not be created was
// said in four forms, two of them on standard output ("Failed to create
// output file: X: r", "Failure to create output file: X: r", "Error: could
// not create output file: X: r", "*** Failed to open output file "X" for
// demux ***"); a copy of an input's bytes that the run read back (a
// metadata document, a package member) was called an input; a track file
// that could not be mapped for its parser was a line on standard output in
// a run that ended 0; a failed read of the report being signed gave four
// lines, none of them a failed read of an output. The failures are made by the preload library of the tests
// (support/preload/FileSystemFaults.cpp), or by a directory standing where
// the file would go.

const char* const CREATE = "Failure to create output file ";
const char* const WRITE = "Failure to write output file ";
const char* const READ_OUTPUT = "Failure to read output file ";
const char* const READ_INPUT = "Failure to read input file ";

class VerifierFailureForms : public testing::Test {
protected:
    void SetUp() override
    {
        ::mkdir(m_Schemas.c_str(), 0777);
        test::WritePackageSchemas(m_Schemas);
        test::WriteMpdSchemas(m_Schemas);
        test::WriteMetadataSchemas(m_Schemas);
        test::WriteTimedTextSchemas(m_Schemas);
        for (const char* schema : {"subtitle-analyzer-schema.xsd", "video-details-schema.xsd"})
            m_Dir.Write("schemas/" + std::string(schema),
                        test::TempDir::Read(NIVORA_SOURCE_DIR "/schemas/" + std::string(schema)));
        m_Config = m_Dir.Write("skip.config", std::string("skip_subdirectory=true\n"));

        m_Small = m_Dir.Write("small.uvv", test::BuildSampleContainer());
        m_Dir.Write("meta.uvv",
                    test::ContainerWithMetadata(test::MetadataDocument("MetadataMovie", ""), std::string()));
        test::demux::FilePlan plan;
        plan.tracks = {test::demux::Video(1)};
        plan.fragments = {{1, test::demux::Samples(1, {4096, 4096})}};
        m_Dir.Write("track.uvv", test::demux::BuildFile(plan));

        test::PackageLayout layout;
        test::ZipWriter zip;
        for (const auto& [name, text] : layout.Documents())
            zip.Add(name, text);
        m_Package = m_Dir.Write("pkg.uvz", zip.Build());
        m_Mpd = test::WriteSegmentedPresentation(m_Dir.File("presentation"), 2, 2);

        m_Dir.Write("doc.ttml",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tt xmlns=\"" + URI::TT() + "\" xmlns:tts=\"" +
                        URI::TTS() +
                        "\" tts:extent=\"1920px 1080px\">\n<head><layout><region xml:id=\"r\" tts:origin=\"160px "
                        "864px\" tts:extent=\"1600px 108px\"/></layout></head>\n<body region=\"r\"><p begin=\"1s\" "
                        "end=\"3s\">Hello</p></body>\n</tt>\n");
        m_Dir.Write("desc.xml",
                    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetadataSubtitleAnalyzer>\n<MediaProfile>HD"
                    "</MediaProfile>\n<TrackMetadata>\n<Track><FileName>doc.ttml</FileName><Format>Text</Format>"
                    "<TickRate>1000</TickRate><VideoWidth>1920</VideoWidth><VideoHeight>1080</VideoHeight>"
                    "<VideoTimescale>24000</VideoTimescale><VideoNumUnitsInTick>1001</VideoNumUnitsInTick>"
                    "<DocumentDuration>10000</DocumentDuration></Track>\n</TrackMetadata>\n"
                    "</MetadataSubtitleAnalyzer>\n");
    }

    test::TempDir m_Dir;
    const std::string m_Schemas = m_Dir.File("schemas");
    std::string m_Config;
    std::string m_Small;
    std::string m_Package;
    std::string m_Mpd;
};

// Each kind of failure in each mode where it can be had.
TEST_F(VerifierFailureForms, EachFailureIsOneLineOfItsFormOnStandardError)
{
    enum class Mode { CONTAINER, PACKAGE, MPD, SUBTITLES, SIGNATURE };
    struct Case {
        const char* name;
        Mode mode;
        const char* container;  // the input of Mode::CONTAINER
        std::vector<std::string> options;  // before -c and -o
        const char* words;
        // The file named, in the output directory (empty: the input), and
        // a directory put in its place before the run.
        std::string file;
        bool block;
        std::vector<std::string> faults;
        bool lastWrite;  // the run's last write fails (the report's)
        const char* reason;
        int status;
    };
    const std::string member = test::PackageLayout().Folder() + "/MovieMetadata.xml";
    const Case cases[] = {
        {"the container's report", Mode::CONTAINER, "small.uvv", {}, CREATE, "VerifierReport_small.xml", true, {},
         false, "Is a directory", 255},
        {"a track file", Mode::CONTAINER, "track.uvv", {"-x"}, CREATE, "track-1-avc1.dat", true, {}, false,
         "Is a directory", 255},
        {"the required metadata document", Mode::CONTAINER, "meta.uvv", {}, CREATE, "RequiredMetadata.xml", true, {},
         false, "Is a directory", 255},
        {"the box counts", Mode::CONTAINER, "small.uvv", {"-z"}, CREATE, "box_counts.txt", true, {}, false,
         "Is a directory", 255},
        {"the package's report", Mode::PACKAGE, nullptr, {}, CREATE, "MPReport_pkg.xml", true, {}, false,
         "Is a directory", 255},
        // A finding of the package's report too, which goes on.
        {"a package member", Mode::PACKAGE, nullptr, {}, CREATE, member, true, {}, false, "Is a directory", 0},
        {"the presentation's report", Mode::MPD, nullptr, {}, CREATE, "MPDReport_manifest.xml", true, {}, false,
         "Is a directory", 255},
        {"the subtitle report", Mode::SUBTITLES, nullptr, {}, CREATE, "SubtitleReport_desc.xml", true, {}, false,
         "Is a directory", 255},

        {"the container's report", Mode::CONTAINER, "small.uvv", {}, WRITE, "VerifierReport_small.xml", false, {},
         true, "No space left on device", 255},
        {"the package's report", Mode::PACKAGE, nullptr, {}, WRITE, "MPReport_pkg.xml", false, {}, true,
         "No space left on device", 255},
        {"the presentation's report", Mode::MPD, nullptr, {}, WRITE, "MPDReport_manifest.xml", false, {}, true,
         "No space left on device", 255},
        {"the subtitle report", Mode::SUBTITLES, nullptr, {}, WRITE, "SubtitleReport_desc.xml", false, {}, true,
         "No space left on device", 255},

        {"a track file mapped for its parser", Mode::CONTAINER, "track.uvv", {"-x"}, READ_OUTPUT, "track-1-avc1.dat",
         false, {"NIVORA_FAULT_MAP=track-1-avc1.dat"}, false, "Cannot allocate memory", 255},
        {"the required metadata document", Mode::CONTAINER, "meta.uvv", {}, READ_OUTPUT, "RequiredMetadata.xml",
         false, {"NIVORA_FAULT_INPUT=RequiredMetadata.xml", "NIVORA_FAULT_INPUT_READS=all"}, false,
         "Input/output error", 255},
        // Read under its hidden name while it is signed.
        {"the report signed", Mode::CONTAINER, "small.uvv", {}, READ_OUTPUT, "VerifierReport_small.xml", false,
         {"NIVORA_FAULT_INPUT=.nivora-*", "NIVORA_FAULT_INPUT_READS=all"}, false, "Input/output error", 255},
        {"a package member", Mode::PACKAGE, nullptr, {}, READ_OUTPUT, member, false,
         {"NIVORA_FAULT_INPUT=MovieMetadata.xml", "NIVORA_FAULT_INPUT_READS=all"}, false, "Input/output error", 255},

        {"the container", Mode::CONTAINER, "small.uvv", {}, READ_INPUT, "", false,
         {"NIVORA_FAULT_INPUT=small.uvv", "NIVORA_FAULT_INPUT_READS=all"}, false, "Input/output error", 255},
        {"the package", Mode::PACKAGE, nullptr, {}, READ_INPUT, "", false,
         {"NIVORA_FAULT_INPUT=pkg.uvz", "NIVORA_FAULT_INPUT_READS=all"}, false, "Input/output error", 255},
        {"the presentation", Mode::MPD, nullptr, {}, READ_INPUT, "", false,
         {"NIVORA_FAULT_INPUT=manifest.mpd", "NIVORA_FAULT_INPUT_READS=all"}, false, "Input/output error", 255},
        {"the subtitle document", Mode::SUBTITLES, nullptr, {}, READ_INPUT, "", false,
         {"NIVORA_FAULT_INPUT=doc.ttml", "NIVORA_FAULT_INPUT_READS=all"}, false, "Input/output error", 255},
        {"the report checked", Mode::SIGNATURE, nullptr, {}, READ_INPUT, "", false,
         {"NIVORA_FAULT_INPUT=VerifierReport_small.xml", "NIVORA_FAULT_INPUT_READS=all"}, false,
         "Input/output error", 255},
    };
    // The report whose signature -a checks.
    const std::string signedOut = m_Dir.File("signed");
    ::mkdir(signedOut.c_str(), 0777);
    ASSERT_EQ(test::RunVerifier({"-c", m_Config, "-o", signedOut, m_Small}, m_Dir.Path()).status, 0);
    const std::string signedReport = signedOut + "/VerifierReport_small.xml";

    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.words) + c.name);
        const std::string out = m_Dir.File("out-" + std::to_string(index++));
        ::mkdir(out.c_str(), 0777);
        std::vector<std::string> args = {"-n"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string input;
        switch (c.mode) {
        case Mode::CONTAINER:
            input = m_Dir.File(c.container);
            args.insert(args.end(), {"-m", m_Schemas, "-c", m_Config, "-o", out, input});
            break;
        case Mode::PACKAGE:
            input = m_Package;
            args.insert(args.end(), {"-j", "-m", m_Schemas, "-c", m_Config, "-o", out, input});
            break;
        case Mode::MPD:
            input = m_Mpd;
            args.insert(args.end(), {"-q", "-m", m_Schemas, "-c", m_Config, "-o", out, input});
            break;
        case Mode::SUBTITLES:
            input = m_Dir.File("doc.ttml");
            args.insert(args.end(),
                        {"-w", "-s", m_Dir.Path(), "-m", m_Schemas, "-c", m_Config, "-o", out, "desc.xml"});
            break;
        case Mode::SIGNATURE:
            input = signedReport;
            args.insert(args.end(), {"-a", signedReport});
            break;
        }
        const std::string path = c.file.empty() ? input : out + "/" + c.file;
        std::vector<std::string> faults = c.faults;
        if (c.lastWrite) {
            // A run with every write logged tells the number of the last
            // of a file that has a name (the spools have none).
            const std::string log = m_Dir.File("writes-" + std::to_string(index) + ".log");
            const test::ProcessResult whole =
                test::RunVerifierWithFaults({"NIVORA_FAULT_WRITE_LOG=" + log}, args, m_Dir.Path());
            ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
            int last = 0;
            for (const test::LoggedWrite& write : test::ReadWriteLog(log)) {
                if (write.file.rfind("unnamed ", 0) != 0)
                    last = write.number;
            }
            ASSERT_NE(last, 0);
            faults.push_back("NIVORA_FAULT_WRITE_NUMBERS=" + std::to_string(last));
            std::filesystem::remove_all(out);
            ::mkdir(out.c_str(), 0777);
        }
        if (c.block)
            std::filesystem::create_directories(path);

        const test::ProcessResult run = test::RunVerifierWithFaults(faults, args, m_Dir.Path());
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        const std::string line = c.words + path + ": " + c.reason;
        // The one line, once, on standard error; nothing of it on standard
        // output, in any form.
        EXPECT_EQ(Count(run.err, line + "\n"), 1u) << run.err;
        EXPECT_EQ(Count(run.out, path + ":"), 0u) << run.out;
        EXPECT_EQ(Count(run.out, "Failure to"), 0u) << run.out;
        // And no other line: that the file cut short, or the report of a
        // package or an MPD left unfinished, was removed goes without saying.
        EXPECT_EQ(Count(run.err, "\n"), 1u) << run.err;
    }
}

}  // namespace
