// Every output file of a run is one owned object that is removed unless it
// was completed. Only some writers registered what they wrote for removal:
// with a 2 MB document in moov/meta/'xml ' and a file-size limit of 512 KiB
// (ulimit -f 1024) the run said "Write failure: File too large", ended with
// 255 and left RequiredMetadata.xml cut at 1,048,576 bytes; so did the
// optional metadata, the metadata images and the container report itself.
// Here a write of each kind fails, under a file-size limit that only that
// file passes (the console does not count), or the file cannot take its
// name (a rename that fails as on a full disk, for the box counts, which
// are smaller than every file before them): the run ends as before, with
// its message and status, and the file is not there, neither under its own
// name nor under a temporary one.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/DemuxPlan.h"
#include "support/FileSystemFaults.h"
#include "support/MetadataSchemas.h"
#include "support/MetadataWriter.h"
#include "support/MpdDocument.h"
#include "support/Overwrite.h"
#include "support/PackageFixture.h"
#include "support/PackageSchemas.h"
#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/SegmentedPresentation.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

namespace {

const uint64_t MB = uint64_t(1) << 20;

// A document of about `bytes` bytes that is still one element.
std::string LargeDocument(const std::string& root, uint64_t bytes)
{
    return test::MetadataDocument(root, "<!-- " + std::string(size_t(bytes), 'x') + " -->");
}

// A PNG of `bytes` bytes in all.
std::vector<uint8_t> LargePng(uint64_t bytes)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.resize(size_t(bytes), 0);
    return png;
}

struct FailureCase {
    const char* name;
    const char* input;                           // its name in the scratch directory
    std::function<std::vector<uint8_t>()> bytes;  // the input's bytes
    std::vector<std::string> options;            // before -c and -o
    uint64_t sizeLimit;                          // on every file the run makes; 0 for none
    const char* failingRename;                   // an output whose rename fails, when not null
    std::string message;                         // on standard error
    std::string output;                          // the file that must not be there afterwards
};

TEST(VerifierOutputFailures, AFailedWriteOfEachKindLeavesNothingCut)
{
    const std::string movieDocument = test::MetadataDocument("MetadataMovie", "");
    const std::string urn = "urn:dece:container:metadataimageindex:";
    const FailureCase cases[] = {
        {"box map", "many.uvv",
         [] {
             std::vector<uint8_t> bytes = test::BuildSampleContainer();
             // Fewer top-level boxes than would open the spool of the box
             // tree, whose writes the limit would stop first.
             for (int i = 0; i < 200; ++i)
                 bytes.insert(bytes.end(), {0, 0, 0, 8, 'f', 'r', 'e', 'e'});
             return bytes;
         },
         {}, 8 * 1024, nullptr, "/box_map.txt: File too large\n", "box_map.txt"},
        {"spool of a long file", "many.uvv",
         [] {
             std::vector<uint8_t> bytes = test::BuildSampleContainer();
             for (int i = 0; i < 5000; ++i)
                 bytes.insert(bytes.end(), {0, 0, 0, 8, 'f', 'r', 'e', 'e'});
             return bytes;
         },
         {}, 64 * 1024, nullptr, "/(spool of the box tree): File too large\n", "box_map.txt"},
        {"required metadata", "movie.uvv", [&] { return test::ContainerWithMetadata(LargeDocument("MetadataMovie", 2 * MB), std::string()); }, {},
         512 * 1024, nullptr,
         "/RequiredMetadata.xml: File too large\n", "RequiredMetadata.xml"},
        {"optional metadata", "movie.uvv",
         [&] { return test::ContainerWithMetadata(movieDocument, LargeDocument("MetadataTail", 2 * MB)); }, {}, 512 * 1024, nullptr,
         "/OptionalMetadata.xml: File too large\n", "OptionalMetadata.xml"},
        {"metadata image", "images.uvu",
         [&] {
             const std::string document = test::MetadataDocument(
                 "MetadataMovie", "<RequiredImages><TrackReference>" + urn +
                                      "3.png</TrackReference><Width>800</Width><Height>1200</Height></RequiredImages>\n"
                                      "<TrackMetadata><Track><Video/><TrackReference>1</TrackReference></Track>"
                                      "</TrackMetadata>");
             test::SampleLayout layout;
             layout.movieMetadata = [&](test::ByteWriter& w) {
                 test::MetadataBoxFields fields = test::MetadataBoxFields::Required(document);
                 fields.images = {{3, LargePng(2 * MB)}};
                 test::WriteMetadataBox(w, fields);
             };
             return test::BuildSampleContainer(layout);
         },
         {"-m", "schemas"}, 512 * 1024, nullptr, "/image3.png: File too large\n",
         "metadata/Required/image3.png"},
        {"subtitle sample", "subtitles.uvv",
         [] {
             test::demux::FilePlan plan;
             plan.tracks.push_back(test::demux::Subtitle(2));
             plan.fragments.push_back(test::demux::FragmentPlan(2, {test::demux::Pattern(1, 2 * MB)}));
             return test::demux::BuildFile(plan);
         },
         {"-u"}, 512 * 1024, nullptr,
         "/track2-frag0-sample1-subs0.ttml: File too large\n",
         "subtitles/track2-frag0-sample1-subs0.ttml"},
        {"track file", "track.uvv",
         [] {
             test::demux::FilePlan plan;
             plan.tracks = {test::demux::Video(1)};
             plan.fragments = {{1, test::demux::Samples(1, {2 * MB})}};
             return test::demux::BuildFile(plan);
         },
         {"-x"}, 512 * 1024, nullptr, "File too large\n", "track-1-avc1.dat"},
        // The maps are a few hundred bytes, the report more than a thousand.
        {"container report", "small.uvv", [] { return std::vector<uint8_t>{0, 0, 0, 8, 'f', 'r', 'e', 'e'}; }, {}, 1024,
         nullptr, "/VerifierReport_small.xml: File too large\n",
         "VerifierReport_small.xml"},
        {"box counts", "small.uvv", [] { return std::vector<uint8_t>{0, 0, 0, 8, 'f', 'r', 'e', 'e'}; }, {"-z"}, 0,
         "box_counts.txt", "/box_counts.txt: No space left on device\n", "box_counts.txt"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        ::mkdir(dir.File("schemas").c_str(), 0777);
        test::WriteMetadataSchemas(dir.File("schemas"));
        const std::vector<uint8_t> bytes = c.bytes();
        const std::string input = dir.Write(c.input, bytes);
        const std::string config = dir.Write("skip.config", std::string("skip_subdirectory=true\n"));
        const std::string out = dir.File("out");
        ::mkdir(out.c_str(), 0777);
        std::vector<std::string> args = {"-n"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-c", config, "-o", out, input});
        const test::ProcessResult run = test::RunVerifierWithOutputSizeLimit(
            c.sizeLimit, args, dir.Path(),
            c.failingRename ? test::FailingRenameOf(c.failingRename) : std::vector<std::string>());
        EXPECT_EQ(run.status, 255) << run.out << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        struct stat info;
        EXPECT_NE(::lstat((out + "/" + c.output).c_str(), &info), 0) << c.output;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
            EXPECT_NE(entry.path().filename().string().rfind(".nivora-", 0), 0u) << entry.path();
        // The box counts are written after the analysis, which completed.
        if (!c.failingRename) {
            EXPECT_EQ(run.out.find("Analysis complete."), std::string::npos) << run.out;
        }
    }
}

// A run that ends with a failure removes the outputs it does not keep, and
// left the directories it had made for them: empty, 55 of them for an MPD
// of ten segments, 362 with -x, one data directory at least in every mode.
// They go now: each directory the run made that is empty once its outputs
// are gone, whether the run ends with 255 or by a signal. What the run keeps
// stays with its directory, and a directory that was there before the run
// stays even when empty.

// Every path below `directory`, relative to it, sorted.
std::vector<std::string> PathsBelow(const std::string& directory)
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
        paths.push_back(entry.path().lexically_relative(directory).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Forty small fragments, 6 MiB of free space, so that the file is hashed
// beside the analysis, and the random access box at the end, which the box
// pass reads long before the digest gets there.
std::vector<uint8_t> FragmentsThenFreeSpace()
{
    test::SampleLayout layout;
    layout.fragments = 40;
    layout.samplesPerFragment = 4;
    layout.fileMetadata = [](test::ByteWriter& w) { w.Box("free", [&] { w.Zeros(size_t(6) << 20); }); };
    return test::BuildSampleContainer(layout);
}

// A byte of the random access box written over once the box pass has read
// it, with the digest held back before it: the digest finds the change.
test::ProcessResult ReadAheadWrittenOver(test::TempDir& work, const std::string& out, bool demux)
{
    const std::vector<uint8_t> bytes = FragmentsThenFreeSpace();
    const std::string input = work.Write("input.uvv", bytes);
    const size_t n = bytes.size();
    const uint64_t mfra = n - (uint32_t(bytes[n - 4]) << 24 | uint32_t(bytes[n - 3]) << 16 |
                               uint32_t(bytes[n - 2]) << 8 | bytes[n - 1]);
    const std::string release = work.File("release");
    std::vector<std::string> args = {"-n", "-o", out};
    if (demux)
        args.push_back("-x");
    args.push_back(input);
    test::ChildProcess verifier(NIVORA_EXECUTABLE, args, work.Path(), 0,
                                {std::string("LD_PRELOAD=") + NIVORA_FILE_SYSTEM_FAULTS, "NIVORA_FAULT_INPUT=input.uvv",
                                 "NIVORA_HOLD_INPUT_READS=" + std::to_string(1u << 20) + ":" + release});
    verifier.WaitForOutput("Parsing (pass 2): 0 % complete", 60);
    test::Overwrite(input, mfra + 4, {uint8_t(bytes[mfra + 4] ^ 0x5A)}, true);
    work.Write("release", "");
    return verifier.Finish();
}

// A presentation of two segments whose MPD is renamed over by an edited
// copy once both are verified.
test::ProcessResult PresentationChanged(test::TempDir& work, const std::string& out, bool demux)
{
    const std::string schemas = work.File("schemas");
    ::mkdir(schemas.c_str(), 0777);
    test::WriteMpdSchemas(schemas);
    const std::string mpd = test::WriteSegmentedPresentation(work.File("presentation"), 2, 2);
    std::string text = test::TempDir::Read(mpd);
    const size_t at = text.find("minBufferTime=\"PT") + 17;
    text[at] = text[at] == '9' ? '8' : '9';
    const std::string copy = work.Write("edited.mpd", text);
    std::vector<std::string> args = {"-n", "-q", "-m", schemas, "-o", out};
    if (demux)
        args.push_back("-x");
    args.push_back(mpd);
    return test::RunVerifierWithFaults({"NIVORA_FAULT_RENAME_AT_NAMING=2:VerifierReport.xml:" + mpd + ":" + copy}, args,
                                       work.Path());
}

// A package renamed over by a copy of its bytes once its media file is verified.
test::ProcessResult PackageChanged(test::TempDir& work, const std::string& out)
{
    const std::string schemas = work.File("schemas");
    ::mkdir(schemas.c_str(), 0777);
    test::WritePackageSchemas(schemas);
    test::PackageLayout layout;
    layout.tracks = {{"Video", "uvv", ""}};
    test::ZipWriter zip;
    for (const auto& [name, text] : layout.Documents())
        zip.Add(name, text);
    const std::vector<uint8_t> container = test::BuildSampleContainer();
    zip.Add(layout.MediaName(0), std::string(container.begin(), container.end()));
    const std::vector<uint8_t> bytes = zip.Build();
    const std::string package = work.Write("pkg.uvz", bytes);
    const std::string copy = work.Write("copy.uvz", bytes);
    return test::RunVerifierWithFaults({"NIVORA_FAULT_RENAME_AT_NAMING=1:VerifierReport.xml:" + package + ":" + copy},
                                       {"-n", "-j", "-x", "-m", schemas, "-o", out, package}, work.Path());
}

// A standalone subtitle document whose report is longer than the limit on
// the size of files.
test::ProcessResult SubtitleReportUnwritten(test::TempDir& work, const std::string& out)
{
    work.Write("doc.ttml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tt xmlns=\"http://www.w3.org/ns/ttml\">"
                           "<body><p begin=\"1s\" end=\"3s\">Hello</p></body></tt>\n");
    work.Write("desc.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetadataSubtitleAnalyzer>\n<TrackMetadata>\n"
                           "<Track><FileName>doc.ttml</FileName><Format>Text</Format></Track>\n"
                           "</TrackMetadata>\n</MetadataSubtitleAnalyzer>\n");
    return test::RunVerifierWithOutputSizeLimit(1024, {"-n", "-w", "-s", work.Path(), "-o", out, "desc.xml"},
                                                work.Path());
}

// The box counts, written last, that cannot take their name: the report
// and the box maps stay. With `metadataBefore`, the directory of the
// metadata images is there before the run, which makes it otherwise.
test::ProcessResult BoxCountsUnnamed(test::TempDir& work, const std::string& out, bool metadataBefore)
{
    if (metadataBefore)
        ::mkdir((out + "/metadata").c_str(), 0777);
    const std::string input = work.Write("small.uvv", test::BuildSampleContainer());
    const std::string config = work.Write("skip.config", std::string("skip_subdirectory=true\n"));
    return test::RunVerifierWithOutputSizeLimit(0, {"-n", "-z", "-c", config, "-o", out, input}, work.Path(),
                                                test::FailingRenameOf("box_counts.txt"));
}

struct DirectoryCase {
    const char* name;
    // Runs the verifier on its input in `work`, with `out` as its output directory.
    std::function<test::ProcessResult(test::TempDir& work, const std::string& out)> run;
    int signal;       // that ends the run; 0: it ends with 255
    const char* err;  // a part of its standard error
    std::vector<std::string> left;  // below the output directory afterwards
};

TEST(VerifierOutputFailures, ARunThatFailsLeavesNoEmptyDirectoryItMade)
{
    const std::vector<std::string> kept = {"VerifierReport_small.xml", "box_map.txt", "box_map.xml"};
    const DirectoryCase cases[] = {
        {"bytes read ahead written over, found by the digest",
         [](test::TempDir& work, const std::string& out) { return ReadAheadWrittenOver(work, out, false); }, 0,
         "Input file changed during the analysis: ", {}},
        {"bytes read ahead written over, found by the digest, under -x",
         [](test::TempDir& work, const std::string& out) { return ReadAheadWrittenOver(work, out, true); }, 0,
         "Input file changed during the analysis: ", {}},
        {"an MPD renamed over once its media files are verified",
         [](test::TempDir& work, const std::string& out) { return PresentationChanged(work, out, false); }, 0,
         "Input file changed during the analysis: ", {}},
        {"an MPD renamed over once its media files are verified, under -x",
         [](test::TempDir& work, const std::string& out) { return PresentationChanged(work, out, true); }, 0,
         "Input file changed during the analysis: ", {}},
        {"a package renamed over once its media file is verified, under -x", PackageChanged, 0,
         "Input file changed during the analysis: ", {}},
        {"a box map that cannot be written",
         [](test::TempDir& work, const std::string& out) {
             std::vector<uint8_t> bytes = test::BuildSampleContainer();
             for (int i = 0; i < 200; ++i)
                 bytes.insert(bytes.end(), {0, 0, 0, 8, 'f', 'r', 'e', 'e'});
             return test::RunVerifierWithOutputSizeLimit(8 * 1024, {"-n", "-o", out, work.Write("many.uvv", bytes)},
                                                         work.Path());
         },
         0, "/box_map.txt: File too large\n", {}},
        {"a standalone subtitle report that cannot be written", SubtitleReportUnwritten, 0, ": File too large\n", {}},
        // The console, not read, holds the run in its box pass.
        {"a signal during the box pass",
         [](test::TempDir& work, const std::string& out) {
             test::SampleLayout layout;
             layout.fragments = 300;
             layout.samplesPerFragment = 1;
             const std::string input = work.Write("long.uvv", test::BuildSampleContainer(layout));
             test::ChildProcess verifier(NIVORA_EXECUTABLE, {"-n", "-o", out, input}, work.Path());
             verifier.SetOutputCapacity(4096);
             verifier.WaitForUnreadOutput(verifier.OutputCapacity() - 512);
             verifier.Signal(SIGTERM);
             return verifier.Finish();
         },
         SIGTERM, "", {}},
        {"box counts that cannot take their name",
         [](test::TempDir& work, const std::string& out) { return BoxCountsUnnamed(work, out, false); }, 0,
         "/box_counts.txt: No space left on device\n", kept},
        {"box counts that cannot take their name, the metadata directory made before",
         [](test::TempDir& work, const std::string& out) { return BoxCountsUnnamed(work, out, true); }, 0,
         "/box_counts.txt: No space left on device\n",
         {"VerifierReport_small.xml", "box_map.txt", "box_map.xml", "metadata"}},
    };
    for (const DirectoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir work;
        const std::string out = work.File("out");
        ::mkdir(out.c_str(), 0777);
        const test::ProcessResult run = c.run(work, out);
        if (c.signal) {
            EXPECT_EQ(run.signal, c.signal) << run.status << "\n" << run.err;
        } else {
            EXPECT_EQ(run.status, 255) << run.out << run.err;
        }
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_EQ(PathsBelow(out), c.left);
    }
}

}  // namespace
