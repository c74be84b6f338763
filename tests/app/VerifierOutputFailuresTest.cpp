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

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/DemuxPlan.h"
#include "support/MetadataSchemas.h"
#include "support/MetadataWriter.h"
#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/TempDir.h"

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
         "/RequiredMetadata.xml: File too large\nThe incomplete file was removed.\n", "RequiredMetadata.xml"},
        {"optional metadata", "movie.uvv",
         [&] { return test::ContainerWithMetadata(movieDocument, LargeDocument("MetadataTail", 2 * MB)); }, {}, 512 * 1024, nullptr,
         "/OptionalMetadata.xml: File too large\nThe incomplete file was removed.\n", "OptionalMetadata.xml"},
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
         {"-m", "schemas"}, 512 * 1024, nullptr, "/image3.png: File too large\nThe incomplete file was removed.\n",
         "metadata/Required/image3.png"},
        {"subtitle sample", "subtitles.uvv",
         [] {
             test::demux::FilePlan plan;
             plan.tracks.push_back(test::demux::Subtitle(2));
             plan.fragments.push_back(test::demux::FragmentPlan(2, {test::demux::Pattern(1, 2 * MB)}));
             return test::demux::BuildFile(plan);
         },
         {"-u"}, 512 * 1024, nullptr,
         "/track2-frag0-sample1-subs0.ttml: File too large\nThe incomplete file was removed.\n",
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
         nullptr, "/VerifierReport_small.xml: File too large\nThe incomplete file was removed.\n",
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

}  // namespace
