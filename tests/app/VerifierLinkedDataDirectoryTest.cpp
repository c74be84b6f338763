// A data directory renamed away while the run writes into it, and a symbolic
// link to another folder put in its place (anyone who can rename in the
// directory above it can do it). The run made and removed its outputs by
// their paths, which then led into that folder: its later outputs replaced
// the folder's files of their names (a track file, a media file's report),
// and a run that failed removed them, its box maps and track files too,
// also when a signal ended it. The run now creates, names and removes every
// output relative to the directory it made, wherever that lies by then: the
// folder's files stay whole, and nothing is added to it.
//
// The same holds for what the run reads back of its own outputs: the
// documents it extracted and validates, the track files its stream parsers
// read, the subtitle samples and their images, and the report it signs in
// place. It opened them by their paths, and so read the folder's files of
// their names as its own (and reported on them), and signed its report in
// the folder, or failed for want of a file of its hidden name there.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "subtitles/ImageFileWriter.h"
#include "subtitles/URI.h"
#include "support/DemuxPlan.h"
#include "support/FileSystemFaults.h"
#include "support/MetadataWriter.h"
#include "support/MpdDocument.h"
#include "support/NamesBelow.h"
#include "support/PackageFixture.h"
#include "support/PackageSchemas.h"
#include "support/SampleContainer.h"
#include "support/SegmentedPresentation.h"
#include "support/SubtitleFrameRates.h"
#include "support/TempDir.h"
#include "support/TimedTextSchemas.h"
#include "support/VerifierOutput.h"
#include "support/ZipWriter.h"

namespace {

// Every file and directory below `directory`, by its path below it, with
// its bytes (a directory: "/").
std::map<std::string, std::string> TreeBelow(const std::string& directory)
{
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        const std::string below = std::filesystem::relative(entry.path(), directory).string();
        tree[below] = entry.is_directory() ? "/" : test::TempDir::Read(entry.path().string());
    }
    return tree;
}

// A folder "schemas" in `dir` with the package's and the MPD's schemas.
std::string PackageAndMpdSchemas(const test::TempDir& dir)
{
    const std::string schemas = dir.File("schemas");
    ::mkdir(schemas.c_str(), 0777);
    test::WritePackageSchemas(schemas);
    test::WriteMpdSchemas(schemas);
    return schemas;
}

// What a run left alone wrote.
struct LeftAlone {
    test::ProcessResult run;
    std::string trackFile;  // the name of a track file it wrote; empty for none
    std::string directory;  // where it wrote the file sought; empty where it wrote none

    // `text` with "@file" standing for the track file.
    std::string Named(std::string text) const
    {
        for (size_t at = text.find("@file"); at != std::string::npos; at = text.find("@file"))
            text.replace(at, 5, trackFile);
        return text;
    }
};

// Runs the verifier left alone on `args`, "-o", `clean` and `input`, in
// `workingDirectory`, and seeks the directory of its output named `file`
// ("@file": its track file, the last one listed).
LeftAlone RunLeftAlone(std::vector<std::string> args, const std::string& clean, const std::string& input,
                       const std::string& file, const std::string& workingDirectory)
{
    LeftAlone alone;
    ::mkdir(clean.c_str(), 0777);
    args.insert(args.end(), {"-o", clean, input});
    alone.run = test::RunVerifierWithFaults({}, args, workingDirectory);
    // Not the MPD mode's folder of links, "track-files".
    const std::regex trackFile("track-[0-9]+-.*\\.dat");
    for (const std::string& name : test::NamesBelow(clean))
        if (std::regex_match(name, trackFile))
            alone.trackFile = name;
    const std::string named = alone.Named(file);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(clean))
        if (alone.directory.empty() && entry.path().filename() == named)
            alone.directory = entry.path().parent_path().string();
    return alone;
}

// Gives `folder` a file of each name, and a directory of each directory,
// below `directory`, each file holding `content` of its path below it; what
// the folder holds then.
std::map<std::string, std::string> FillFolder(const std::string& folder, const std::string& directory,
                                              const std::function<std::string(const std::string&)>& content)
{
    for (const auto& [below, bytes] : TreeBelow(directory)) {
        const std::string path = folder + "/" + below;
        std::filesystem::create_directories(bytes == "/" ? path : folder);
        if (bytes != "/")
            test::WriteTextFile(path, content(below));
    }
    return TreeBelow(folder);
}

struct LinkedCase {
    const char* name;
    std::vector<std::string> args;  // before -o and the input
    std::string input;
    // The file at whose naming the directory it is in is swapped for a
    // link, the time it is named (from 1), and the faults besides, with
    // "@file" for the first name of a track file the run writes.
    const char* swappedAt;
    std::vector<std::string> faults;
    int signal;                     // the run ends by it, else with status 255
    std::vector<std::string> kept;  // in the swapped directory where it lies now
};

// A directory swapped for a link to a folder of someone else's that holds a
// file of every name the run writes into it, while the run writes: every
// file of the folder stays whole and nothing is added to it, however the
// run ends.
TEST(VerifierLinkedDataDirectory, AFailedRunLeavesTheLinkedFolderWhole)
{
    test::TempDir dir;
    test::SampleLayout layout;
    layout.fragments = 4;
    std::vector<uint8_t> bytes = test::BuildSampleContainer(layout);
    const std::string movie = dir.Write("movie.uvv", bytes);
    bytes.back() ^= 0x5A;
    const std::string editedMovie = dir.Write("edited-movie.uvv", bytes);

    // A package of one media file, and the same with a byte of that file
    // changed.
    const std::string schemas = dir.File("schemas");
    ::mkdir(schemas.c_str(), 0777);
    test::WritePackageSchemas(schemas);
    test::PackageLayout documents;
    documents.tracks = {{"Video", "uvv", ""}};
    const std::vector<uint8_t> media = test::BuildSampleContainer(layout);
    const auto packageOf = [&](uint8_t last) {
        test::ZipWriter zip;
        for (const auto& [name, text] : documents.Documents())
            zip.Add(name, text);
        std::string member(media.begin(), media.end());
        member.back() = char(last);
        zip.Add(documents.MediaName(0), member);
        return zip.Build();
    };
    const std::string package = dir.Write("pkg.uvz", packageOf(media.back()));
    const std::string editedPackage = dir.Write("edited-pkg.uvz", packageOf(uint8_t(media.back() ^ 0x5A)));

    test::WriteMpdSchemas(schemas);
    const std::string mpd = test::WriteSegmentedPresentation(dir.File("presentation"), 2, 2);

    const LinkedCase cases[] = {
        // Swapped once its box maps are made: the track file went into the
        // folder in place of its own, and the end of the run removed the
        // folder's box maps and track file.
        {"-x, the input changed, seen at the end", {"-n", "-x"}, movie, "box_map.xml",
         {"NIVORA_FAULT_WRITE_AT_NAMING=1:@file:" + movie + ":" + editedMovie}, 0, {}},
        // The signal's handler removed the folder's track file.
        {"-x, a signal once the track file is named", {"-n", "-x"}, movie, "@file", {}, SIGTERM,
         {"box_map.txt", "box_map.xml"}},
        // The data directory of the package's media file, swapped once its
        // box maps are made: its track file and report went into the folder,
        // and the end of the run removed them with the folder's box maps.
        {"-j -x, the package changed, seen at the end", {"-n", "-j", "-x", "-m", schemas}, package, "box_map.xml",
         {"NIVORA_FAULT_WRITE_AT_NAMING=1:@file:" + package + ":" + editedPackage}, 0, {}},
        // The data directory of a presentation's first media file: the
        // handler removed the folder's track file.
        {"-q -x, a signal once the first track file is named", {"-n", "-q", "-x", "-m", schemas}, mpd, "@file", {},
         SIGTERM, {"box_map.txt", "box_map.xml"}},
    };
    for (const LinkedCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir work(dir.Path());
        // A run left alone names the outputs.
        const LeftAlone alone = RunLeftAlone(c.args, work.File("clean"), c.input, c.swappedAt, dir.Path());
        ASSERT_EQ(alone.run.status, 0) << alone.run.err;
        ASSERT_FALSE(alone.trackFile.empty()) << alone.run.out;
        ASSERT_FALSE(alone.directory.empty());
        const std::string swappedAt = alone.Named(c.swappedAt);

        // The folder holds a file of each name the run writes there.
        const std::string folder = work.File("folder");
        const std::map<std::string, std::string> before =
            FillFolder(folder, alone.directory, [](const std::string& below) { return "someone else's " + below + "\n"; });

        const std::string out = work.File("out");
        ::mkdir(out.c_str(), 0777);
        const std::string moved = work.File("moved");
        std::vector<std::string> faults = {"NIVORA_FAULT_LINK_AT_NAMING=1:" + swappedAt + ":" + moved + ":" + folder +
                                           (c.signal ? ":" + std::to_string(c.signal) : "")};
        for (const std::string& fault : c.faults)
            faults.push_back(alone.Named(fault));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", out, c.input});
        const test::ProcessResult run = test::RunVerifierWithFaults(faults, args, dir.Path());
        if (c.signal) {
            EXPECT_EQ(run.signal, c.signal) << run.status << "\n" << run.err;
        } else {
            EXPECT_EQ(run.status, 255) << run.out << run.err;
            EXPECT_NE(run.err.find("Input file changed during the analysis: "), std::string::npos) << run.err;
            EXPECT_NE(run.out.find("Demultiplexing track 1 to "), std::string::npos) << run.out;
        }
        EXPECT_EQ(TreeBelow(folder), before);
        EXPECT_EQ(test::SortedNames(moved), c.kept);
    }
}

// A file of someone else's, of the name `name`: what the fault library puts
// into the folder for the hidden names too.
std::string Decoy(const std::string& name)
{
    return "<decoy>someone else's " + name + "</decoy>\n";
}

// The reports below each of `directories` (not through links).
std::vector<std::string> ReportsBelow(const std::vector<std::string>& directories)
{
    const std::regex report("(VerifierReport|MPReport|MPDReport).*\\.xml");
    std::vector<std::string> reports;
    for (const std::string& directory : directories)
        for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
            if (entry.is_regular_file() && std::regex_match(entry.path().filename().string(), report))
                reports.push_back(entry.path().string());
    return reports;
}

// The findings of those reports, as "code@offset", sorted: the paths in
// their details differ from run to run.
std::vector<std::string> FindingsOf(const std::vector<std::string>& reports)
{
    std::vector<std::string> findings;
    for (const std::string& report : reports)
        for (const test::ReportFinding& finding : test::ReportFindings(test::TempDir::Read(report)))
            findings.push_back(finding.code + "@" + std::to_string(finding.offset));
    std::sort(findings.begin(), findings.end());
    return findings;
}

struct ReadBackCase {
    const char* name;
    std::vector<std::string> args;  // before -o and the input
    std::string input;
    // The swap: made at the first naming (NIVORA_FAULT_LINK_AT_NAMING) or
    // opening (NIVORA_FAULT_LINK_AT_OPENING) of a file of the name `at`,
    // "@file" standing for a track file, of the directory that holds
    // `beside` in a run left alone.
    const char* variable;
    const char* at;
    const char* beside;
};

// The directory of a run's outputs swapped for a link to a folder that holds
// a decoy of every file the run writes there, at the moment the run is to
// read one back: the run reads and signs only what it wrote, in the tree it
// made. It ends as a run left alone does, with the same findings, and with
// signed reports; the folder's files stay as they were, and the folder gets
// nothing but the decoys of the run's hidden names.
TEST(VerifierLinkedDataDirectory, ARunReadsBackOnlyWhatItWrote)
{
    test::TempDir dir;
    const std::string schemas = PackageAndMpdSchemas(dir);
    test::WriteTimedTextSchemas(schemas);
    test::WriteTextFile(schemas + "/video-details-schema.xsd",
                        test::TempDir::Read(NIVORA_SOURCE_DIR "/schemas/video-details-schema.xsd"));

    const std::string metadata = dir.Write(
        "movie.uvu", test::ContainerWithMetadata(test::MetadataDocument("MetadataMovie", "<ContentID>urn:a</ContentID>"),
                                                 test::MetadataDocument("MetadataTail", "<ContentID>urn:b</ContentID>")));
    test::SampleLayout layout;
    layout.fragments = 4;
    const std::string movie = dir.Write("movie.uvv", test::BuildSampleContainer(layout));

    // A subtitle track of two documents, the first with two images.
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tt xmlns=\"" + URI::TT() +
                             "\"><body><p begin=\"1s\" end=\"2s\">text</p></body></tt>\n";
    const test::demux::Bytes document(text.begin(), text.end());
    const test::demux::Bytes image = test::PngFile(64, 32);
    test::demux::FilePlan plan;
    plan.tracks.push_back(test::demux::Subtitle(10000));
    test::demux::FragmentPlan first(10000, {test::demux::Join({document, image, image})});
    first.more = test::demux::Subs({{uint32_t(document.size()), uint32_t(image.size()), uint32_t(image.size())}});
    plan.fragments.push_back(first);
    plan.fragments.push_back(test::demux::FragmentPlan(10000, {document}));
    const std::string subtitles = dir.Write("track.uvt", test::demux::BuildFile(plan));
    test::WriteTextFile(dir.File("details.xml"),
                        "<MetadataSubtitleAnalyzer><TrackMetadata><Track><Format>Text</Format><TickRate>24000"
                        "</TickRate><VideoTimescale>24000</VideoTimescale><VideoNumUnitsInTick>1001"
                        "</VideoNumUnitsInTick></Track></TrackMetadata></MetadataSubtitleAnalyzer>");

    // A package of a video and a subtitle track: its documents, and the
    // description of the subtitles that the analysis of the video writes.
    test::PackageLayout documents;
    const std::string package =
        dir.Write("pkg.uvz", test::SubtitlePackage(test::SubtitleFrameRates().front(), documents).Build());

    const std::string mpd = test::WriteSegmentedPresentation(dir.File("presentation"), 2, 2);

    const char* const naming = "NIVORA_FAULT_LINK_AT_NAMING";
    const ReadBackCase cases[] = {
        {"the report, signed in place", {"-n"}, movie, "NIVORA_FAULT_LINK_AT_OPENING", ".nivora-*",
         "VerifierReport_movie.xml"},
        {"the metadata documents", {"-n", "-m", schemas}, metadata, naming, "RequiredMetadata.xml",
         "RequiredMetadata.xml"},
        {"-x, the track files", {"-n", "-x"}, movie, naming, "@file", "@file"},
        {"-u, the subtitle documents and their images",
         {"-n", "-u", "-f", "details.xml", "-s", dir.Path(), "-m", schemas}, subtitles, naming,
         "track10000-frag0-sample1-subs0.ttml", "track10000-frag0-sample1-subs0.ttml"},
        {"-j -u, the package's documents and the subtitles' description", {"-n", "-j", "-u", "-m", schemas},
         package, naming, "TableOfContents.xml", "TableOfContents.xml"},
        {"-q -x, a media file's track file", {"-n", "-q", "-x", "-m", schemas}, mpd, naming, "@file", "@file"},
    };
    for (const ReadBackCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir work(dir.Path());
        const std::string clean = work.File("clean");
        const LeftAlone alone = RunLeftAlone(c.args, clean, c.input, c.beside, dir.Path());
        ASSERT_EQ(alone.run.status, 0) << alone.run.err;
        ASSERT_FALSE(alone.directory.empty()) << alone.run.out;
        const std::string folder = work.File("folder");
        const std::map<std::string, std::string> before = FillFolder(folder, alone.directory, [](const std::string& below) {
            return Decoy(std::filesystem::path(below).filename().string());
        });

        const std::string out = work.File("out");
        ::mkdir(out.c_str(), 0777);
        const std::string moved = work.File("moved");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", out, c.input});
        const test::ProcessResult run = test::RunVerifierWithFaults(
            {std::string(c.variable) + "=1:" + alone.Named(c.at) + ":" + moved + ":" + folder,
             "NIVORA_FAULT_LINK_DECOYS=1"},
            args, dir.Path());
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        ASSERT_TRUE(std::filesystem::is_directory(moved)) << run.out;

        // Nothing of the folder changed, and nothing the run wrote is there.
        const std::map<std::string, std::string> after = TreeBelow(folder);
        for (const auto& [below, content] : before)
            EXPECT_EQ(after.count(below) ? after.at(below) : "(gone)", content) << below;
        for (const auto& [below, content] : after)
            if (!before.count(below))
                EXPECT_EQ(content, Decoy(std::filesystem::path(below).filename().string())) << below;

        // The reports, where the run made them, say what those of a run left
        // alone say, and their signatures hold.
        const std::vector<std::string> reports = ReportsBelow({out, moved});
        EXPECT_EQ(FindingsOf(reports), FindingsOf(ReportsBelow({clean})));
        for (const std::string& report : reports) {
            if (std::filesystem::path(report).filename().string().compare(0, 14, "VerifierReport") == 0) {
                const test::ProcessResult check = test::RunVerifier({"-a", report});
                EXPECT_EQ(check.status, 0) << report << "\n" << check.err;
            }
        }
    }
}

// The data directory of a package or an MPD renamed away while the run
// writes into it, and a regular file or a link to nothing put in its place.
// The package mode looked for each member's output directory by its path,
// found none there, skipped every member with a finding (FILE 3, FILE 2 for
// the link) and ended with 0 and "Found 1 errors"; the MPD mode looked for
// each media file's the same way and ended with 255 and two lines, "The
// output directory ... does not exist" and the reason. Each now makes the
// directories of the later files in the one it holds, wherever that lies,
// and ends as the run left alone does, with the same findings; nothing is
// made through the name swapped.
TEST(VerifierLinkedDataDirectory, ADataDirectoryReplacedByAFileOrALinkToNothing)
{
    test::TempDir dir;
    const std::string schemas = PackageAndMpdSchemas(dir);
    test::PackageLayout documents;
    documents.tracks = {{"Video", "uvv", ""}, {"Audio", "uva", ""}};
    test::ZipWriter zip;
    for (const auto& [name, text] : documents.Documents())
        zip.Add(name, text);
    for (size_t t = 0; t < documents.tracks.size(); ++t) {
        const std::vector<uint8_t> media =
            test::BuildSampleContainer(t == 0 ? test::SampleLayout() : test::SoundLayout());
        zip.Add(documents.MediaName(t), std::string(media.begin(), media.end()));
    }
    const std::string package = dir.Write("pkg.uvz", zip.Build());
    const std::string mpd = test::WriteSegmentedPresentation(dir.File("presentation"), 3, 2);

    const std::string nowhere = dir.File("nowhere");
    const struct {
        const char* name;
        std::vector<std::string> args;  // before -o and the input
        std::string input;
        const char* naming;  // at the first naming of a file of this name
        std::string target;  // of the link; empty: a regular file
    } cases[] = {
        // Once the package's documents are copied, before any member's
        // directory is made.
        {"-j, a file", {"-n", "-j", "-m", schemas}, package, "BaseLocations.xml", ""},
        {"-j -u, a link to nothing", {"-n", "-j", "-u", "-m", schemas}, package, "BaseLocations.xml", nowhere},
        // Once the first media file's box map is made.
        {"-q, a file", {"-n", "-q", "-m", schemas}, mpd, "box_map.xml", ""},
        {"-q -x, a link to nothing", {"-n", "-q", "-x", "-m", schemas}, mpd, "box_map.xml", nowhere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir work(dir.Path());
        const std::string clean = work.File("clean");
        const LeftAlone alone = RunLeftAlone(c.args, clean, c.input, c.naming, dir.Path());
        ASSERT_EQ(alone.run.status, 0) << alone.run.err;

        const std::string out = work.File("out");
        ::mkdir(out.c_str(), 0777);
        const std::string moved = work.File("moved");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", out, c.input});
        const test::ProcessResult run = test::RunVerifierWithFaults(
            {"NIVORA_FAULT_SWAP_AT_NAMING=1:" + std::string(c.naming) + ":" +
             std::filesystem::canonical(out).string() + ":" + moved + (c.target.empty() ? "" : ":" + c.target)},
            args, dir.Path());
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        ASSERT_TRUE(std::filesystem::is_directory(moved)) << run.out;
        EXPECT_EQ(FindingsOf(ReportsBelow({out, moved})), FindingsOf(ReportsBelow({clean})));
        EXPECT_EQ(ReportsBelow({out, moved}).size(), ReportsBelow({clean}).size());
        // What stands in its place is as it was put there.
        const std::vector<std::string> names = test::SortedNames(out);
        ASSERT_EQ(names.size(), 1u);
        const std::filesystem::file_status swapped = std::filesystem::symlink_status(out + "/" + names[0]);
        if (c.target.empty()) {
            EXPECT_TRUE(std::filesystem::is_regular_file(swapped));
            EXPECT_EQ(std::filesystem::file_size(out + "/" + names[0]), 0u);
        } else {
            EXPECT_TRUE(std::filesystem::is_symlink(swapped));
            EXPECT_FALSE(std::filesystem::exists(nowhere));
        }
    }
}

}  // namespace
