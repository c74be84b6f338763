// A data directory renamed away while the run writes into it, and a symbolic
// link to another folder put in its place (anyone who can rename in the
// directory above it can do it). The run made and removed its outputs by
// their paths, which then led into that folder: its later outputs replaced
// the folder's files of their names (a track file, a media file's report),
// and a run that failed removed them, its box maps and track files too,
// also when a signal ended it. The run now creates, names and removes every
// output relative to the directory it made, wherever that lies by then: the
// folder's files stay whole, and nothing is added to it.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/FileSystemFaults.h"
#include "support/MpdDocument.h"
#include "support/NamesBelow.h"
#include "support/PackageFixture.h"
#include "support/PackageSchemas.h"
#include "support/SampleContainer.h"
#include "support/SegmentedPresentation.h"
#include "support/TempDir.h"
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
        std::vector<std::string> args = c.args;
        // A run left alone names the outputs.
        const std::string clean = work.File("clean");
        ::mkdir(clean.c_str(), 0777);
        args.insert(args.end(), {"-o", clean, c.input});
        const test::ProcessResult whole = test::RunVerifierWithFaults({}, args, dir.Path());
        ASSERT_EQ(whole.status, 0) << whole.err;
        std::string trackFile;
        for (const std::string& name : test::NamesBelow(clean))
            if (name.compare(0, 6, "track-") == 0)
                trackFile = name;
        ASSERT_FALSE(trackFile.empty()) << whole.out;
        const auto named = [&](std::string text) {
            for (size_t at = text.find("@file"); at != std::string::npos; at = text.find("@file"))
                text.replace(at, 5, trackFile);
            return text;
        };
        const std::string swappedAt = named(c.swappedAt);
        std::string swapped;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(clean))
            if (swapped.empty() && entry.path().filename() == swappedAt)
                swapped = entry.path().parent_path().string();
        ASSERT_FALSE(swapped.empty());

        // The folder holds a file of each name the run writes there.
        const std::string folder = work.File("folder");
        for (const auto& [below, content] : TreeBelow(swapped)) {
            const std::string path = folder + "/" + below;
            std::filesystem::create_directories(content == "/" ? path : folder);
            if (content != "/")
                test::WriteTextFile(path, "someone else's " + below + "\n");
        }
        const std::map<std::string, std::string> before = TreeBelow(folder);

        const std::string out = work.File("out");
        ::mkdir(out.c_str(), 0777);
        const std::string moved = work.File("moved");
        std::vector<std::string> faults = {"NIVORA_FAULT_LINK_AT_NAMING=1:" + swappedAt + ":" + moved + ":" + folder +
                                           (c.signal ? ":" + std::to_string(c.signal) : "")};
        for (const std::string& fault : c.faults)
            faults.push_back(named(fault));
        args.resize(c.args.size());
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

}  // namespace
