// The folders a run writes into, as users give them: a drop-box that may be
// written into and searched but not listed, a link, a relative path, none,
// a deep tree; and the descriptors a run of hundreds of media files holds
// for the directories of their outputs.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "subtitles/URI.h"
#include "support/DemuxPlan.h"
#include "support/FileSystemFaults.h"
#include "support/MpdSchemas.h"
#include "support/NamesBelow.h"
#include "support/PackageFixture.h"
#include "support/PackageSchemas.h"
#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/SegmentedPresentation.h"
#include "support/TempDir.h"
#include "support/TimedTextSchemas.h"
#include "support/Unprivileged.h"
#include "support/ZipWriter.h"

namespace {

// The files below `directory` whose names begin with `prefix`.
size_t CountBelow(const std::string& directory, const std::string& prefix)
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
        count += entry.path().filename().string().compare(0, prefix.size(), prefix) == 0;
    return count;
}

// The inputs of every mode, in one working directory.
class VerifierOutputFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Schemas = m_Dir.File("schemas");
        ::mkdir(m_Schemas.c_str(), 0777);
        test::WritePackageSchemas(m_Schemas);
        test::WriteMpdSchemas(m_Schemas);
        test::WriteTimedTextSchemas(m_Schemas);
        test::WriteTextFile(m_Schemas + "/video-details-schema.xsd",
                            test::TempDir::Read(NIVORA_SOURCE_DIR "/schemas/video-details-schema.xsd"));
    }

    const std::string& Schemas() const { return m_Schemas; }
    const test::TempDir& Dir() const { return m_Dir; }

    // The arguments but -o of a run of each mode on an input of its own.
    std::vector<std::pair<const char*, std::vector<std::string>>> EveryMode() const
    {
        test::SampleLayout layout;
        layout.fragments = 2;
        const std::string movie = m_Dir.Write("movie.uvv", test::BuildSampleContainer(layout));

        // A subtitle track of two documents, and the video details it is
        // verified against.
        test::demux::FilePlan plan;
        plan.tracks.push_back(test::demux::Subtitle(10000));
        for (int k = 0; k < 2; ++k) {
            const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tt xmlns=\"" + URI::TT() +
                                     "\"><body><p begin=\"" + std::to_string(k) + "s\" end=\"" +
                                     std::to_string(k + 1) + "s\">line</p></body></tt>\n";
            plan.fragments.push_back(test::demux::FragmentPlan(10000, {test::demux::Bytes(text.begin(), text.end())}));
        }
        const std::string track = m_Dir.Write("track.uvt", test::demux::BuildFile(plan));
        m_Dir.Write("details.xml", "<MetadataSubtitleAnalyzer><TrackMetadata><Track><Format>Text</Format><TickRate>"
                                   "24000</TickRate><VideoTimescale>24000</VideoTimescale><VideoNumUnitsInTick>1001"
                                   "</VideoNumUnitsInTick></Track></TrackMetadata></MetadataSubtitleAnalyzer>");

        // A standalone subtitle document and its description.
        m_Dir.Write("doc.ttml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tt xmlns=\"" + URI::TT() +
                                    "\"><body><p begin=\"1s\" end=\"3s\">Hello</p></body></tt>\n");
        m_Dir.Write("desc.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetadataSubtitleAnalyzer>\n"
                                "<TrackMetadata>\n<Track><FileName>doc.ttml</FileName><Format>Text</Format></Track>\n"
                                "</TrackMetadata>\n</MetadataSubtitleAnalyzer>\n");

        // A package of one video file in its presentation's folder.
        test::PackageLayout documents;
        documents.tracks = {{"Video", "uvv", ""}};
        test::ZipWriter zip;
        for (const auto& [name, text] : documents.Documents())
            zip.Add(name, text);
        const std::vector<uint8_t> media = test::BuildSampleContainer(layout);
        zip.Add(documents.MediaName(0), std::string(media.begin(), media.end()));
        const std::string package = m_Dir.Write("pkg.uvz", zip.Build());

        const std::string mpd = test::WriteSegmentedPresentation(m_Dir.File("presentation"), 2, 2);
        return {
            {"a container", {"-n", movie}},
            {"-x", {"-n", "-x", movie}},
            {"-z", {"-n", "-z", movie}},
            {"-u", {"-n", "-u", "-f", m_Dir.File("details.xml"), "-s", m_Dir.Path(), "-m", m_Schemas, track}},
            {"-w", {"-n", "-w", "-s", m_Dir.Path(), "desc.xml"}},
            {"-j", {"-n", "-j", "-u", "-x", "-m", m_Schemas, package}},
            {"-q", {"-n", "-q", "-x", "-m", m_Schemas, mpd}},
        };
    }

private:
    test::TempDir m_Dir;
    std::string m_Schemas;
};

// With `out` as the output directory: `args` and "-o", `out` before the
// input, its last.
std::vector<std::string> Into(std::vector<std::string> args, const std::string& out)
{
    args.insert(args.end() - 1, {"-o", out});
    return args;
}

// A folder that the run may write into and search but not list, such as a
// drop-box of mode 1733, held every output of every mode; the handles of
// the directories it held needed read permission, which the run has not
// there, and each run ended with 255 and "failed to create data directory
// ... Permission denied". Each now ends as it does in a folder of its own,
// with the same outputs.
TEST_F(VerifierOutputFolders, ADropBoxTakesTheOutputsOfEveryMode)
{
    // Someone else's drop-box where the run is root but for its permission
    // overrides; the user's own otherwise, which its owner too may not list.
    const bool root = ::geteuid() == 0;
    const mode_t dropBoxMode = root ? 01733 : 0300;
    const std::string dropBox = Dir().File("drop-box");
    ASSERT_EQ(::mkdir(dropBox.c_str(), 0700), 0);
    if (root)
        ASSERT_EQ(::chown(dropBox.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(dropBox.c_str(), dropBoxMode), 0);
    const std::string why = test::WhyNotBoundBy(dropBox);
    if (!why.empty())
        GTEST_SKIP() << "A run cannot be kept from listing a folder here: " << why;

    for (const auto& [mode, args] : EveryMode()) {
        SCOPED_TRACE(mode);
        test::TempDir own(Dir().Path());
        const test::ProcessResult alone = test::RunVerifierBoundByPermissions(Into(args, own.Path()), Dir().Path());
        ASSERT_EQ(alone.status, 0) << alone.out << alone.err;

        const test::ProcessResult run = test::RunVerifierBoundByPermissions(Into(args, dropBox), Dir().Path());
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err, alone.err);
        // Listed and emptied by the test, which may.
        ASSERT_EQ(::chmod(dropBox.c_str(), 0700), 0);
        EXPECT_EQ(test::PathsBelow(dropBox), test::PathsBelow(own.Path()));
        for (const auto& entry : std::filesystem::directory_iterator(dropBox))
            std::filesystem::remove_all(entry.path());
        ASSERT_EQ(::chmod(dropBox.c_str(), dropBoxMode), 0);
    }
}

// The output directory as users give it: a link to a folder, a path
// relative to the working directory, none (the working directory), and a
// folder deep below it. The modes that make directories below their data
// directory write there what they write into a folder given plainly.
TEST_F(VerifierOutputFolders, TheOutputDirectoryAsItIsGiven)
{
    auto modes = EveryMode();
    modes.erase(std::remove_if(modes.begin(), modes.end(),
                               [](const auto& mode) {
                                   const std::string name = mode.first;
                                   return name != "-x" && name != "-j" && name != "-q";
                               }),
                modes.end());
    std::string deep = "deep";
    for (int level = 1; level < 24; ++level)
        deep += "/level-" + std::to_string(level);
    std::filesystem::create_directories(Dir().File(deep));
    ASSERT_EQ(::symlink(Dir().File(deep).c_str(), Dir().File("link").c_str()), 0);
    for (const auto& [mode, args] : modes) {
        SCOPED_TRACE(mode);
        test::TempDir plain(Dir().Path());
        const test::ProcessResult alone = test::RunVerifier(Into(args, plain.Path()), Dir().Path());
        ASSERT_EQ(alone.status, 0) << alone.out << alone.err;
        const std::vector<std::string> expected = test::PathsBelow(plain.Path());

        // Each run in a working directory of its own, which holds a deep
        // tree and a link to its deepest folder.
        struct Given {
            const char* name;
            bool absolute;      // the working directory's path before `out`
            std::string out;    // empty: no -o
            std::string lands;  // where the outputs go, below the working directory
        } const given[] = {
            {"a link", false, "link", deep},
            {"a relative path", false, "./deep/level-1/../level-1", "deep/level-1"},
            {"a deep tree", true, deep, deep},
            {"no -o", false, "", "."},
        };
        for (const Given& g : given) {
            SCOPED_TRACE(g.name);
            test::TempDir work(Dir().Path());
            std::filesystem::create_directories(work.File(deep));
            ASSERT_EQ(::symlink(work.File(deep).c_str(), work.File("link").c_str()), 0);
            const std::vector<std::string> runArgs =
                g.out.empty() ? args : Into(args, g.absolute ? work.File(g.out) : g.out);
            const test::ProcessResult run = test::RunVerifier(runArgs, work.Path());
            EXPECT_EQ(run.status, 0) << run.out << run.err;
            std::vector<std::string> written;
            for (const std::string& name : test::PathsBelow(work.File(g.lands)))
                if (name.compare(0, 4, "deep") != 0 && name.compare(0, 5, "level") != 0 && name != "link")
                    written.push_back(name);
            EXPECT_EQ(written, expected);
        }
    }
}

// A presentation of 300 segment files and a package of 300 members run
// within 32 descriptors, as they did before the run held its directories:
// each file's directories are held while its outputs are made, not through
// the rest of the run. The run held up to 128 of them, four or five for
// each file, and at a limit of 32 the presentation ended with 255 at its
// fourth segment, "Too many open files", and the package at its eighth
// member; under a limit of 64 a package ended with 0 and members left
// unanalysed for want of a descriptor.
// One test a mode: each runs 300 files.
class VerifierOutputFoldersOfHundreds : public VerifierOutputFolders, public testing::WithParamInterface<bool> {};

TEST_P(VerifierOutputFoldersOfHundreds, HundredsOfFilesRunWithinThirtyTwoDescriptors)
{
    constexpr unsigned FILES = 300;
    std::vector<std::string> args;
    if (GetParam()) {
        args = {"-n", "-q", "-m", Schemas(), test::WriteSegmentedPresentation(Dir().File("presentation"), FILES, 1)};
    } else {
        test::PackageLayout documents;
        documents.tracks.assign(FILES, test::PackageTrack("Audio", "uva"));
        test::ZipWriter zip;
        for (const auto& [name, text] : documents.Documents())
            zip.Add(name, text);
        const std::vector<uint8_t> media = test::BuildSampleContainer(test::SoundLayout());
        for (size_t t = 0; t < FILES; ++t)
            zip.Add(documents.MediaName(t), std::string(media.begin(), media.end()));
        args = {"-n", "-j", "-m", Schemas(), Dir().Write("pkg.uvz", zip.Build())};
    }
    test::TempDir out(Dir().Path());
    const test::ProcessResult run = test::RunVerifierWithDescriptorLimit(32, Into(args, out.Path()));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("Too many open files"), std::string::npos) << run.err;
    EXPECT_EQ(CountBelow(out.Path(), "VerifierReport"), FILES);
}

INSTANTIATE_TEST_SUITE_P(PresentationAndPackage, VerifierOutputFoldersOfHundreds, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "APresentationOf300Segments" : "APackageOf300Members");
                         });

// The segments of a presentation may lie any number of folders below its
// MPD, and the outputs of each lie as deep below the data directory: each
// segment's folder is reached once for its outputs, in one step however
// deep. 64 folders deep the run ended with 255 at its first segment ("Too
// many levels of symbolic links"), and 60 deep it opened every folder above
// a segment's own again for each of its outputs, some 325 directories a
// segment.
TEST_F(VerifierOutputFolders, SegmentsFarBelowTheMpdAreVerifiedReachingEachFolderOnce)
{
    const auto presentation = [&](unsigned segments, unsigned depth) {
        return test::WriteSegmentedPresentation(
            Dir().File("deep-" + std::to_string(segments) + "-" + std::to_string(depth)), segments, 1,
            std::vector<uint8_t>(4, 0), depth);
    };
    for (unsigned depth : {64u, 94u}) {
        SCOPED_TRACE(std::to_string(depth) + " folders deep");
        test::TempDir out(Dir().Path());
        const test::ProcessResult run =
            test::RunVerifier(Into({"-n", "-q", "-m", Schemas(), presentation(3, depth)}, out.Path()));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(CountBelow(out.Path(), "VerifierReport"), 3u);
    }

    // The directories opened for each segment more, 60 folders deep.
    const auto opened = [&](unsigned segments) {
        test::TempDir out(Dir().Path());
        const std::string count = out.File("directories-opened");
        const test::ProcessResult run =
            test::RunVerifierWithFaults({"NIVORA_COUNT_DIRECTORY_OPENS=" + count},
                                        Into({"-n", "-q", "-m", Schemas(), presentation(segments, 60)}, out.Path()));
        EXPECT_EQ(run.status, 0) << run.err;
        return std::stoull(test::TempDir::Read(count));
    };
    const unsigned long long few = opened(4);
    const unsigned long long more = opened(8);
    ASSERT_GT(more, few);
    EXPECT_LE((more - few) / 4, 12u);
}

// A segment far below the MPD is read only where it lies inside the MPD's
// directory, and each folder that segments lie in is confined once for the
// run: the names read as links, to see where they lead, grow with the
// segments opened, a few for each, and not with the folders above them.
// Each segment's path was resolved folder by folder, every folder read as
// a link, each time the segment was opened: 8 segments 2 folders below the
// MPD took 176 such reads, 90 folders below 1,584, and 16 segments 3,168.
TEST_F(VerifierOutputFolders, TheFoldersOfSegmentsFarBelowTheMpdAreConfinedOnce)
{
    const auto reads = [&](unsigned segments, unsigned depth) {
        const std::string mpd = test::WriteSegmentedPresentation(
            Dir().File("looks-" + std::to_string(segments) + "-" + std::to_string(depth)), segments, 1,
            std::vector<uint8_t>(4, 0), depth);
        test::TempDir out(Dir().Path());
        const std::string count = Dir().File("links-read");
        const test::ProcessResult run = test::RunVerifierWithFaults(
            {"NIVORA_COUNT_LINK_READS=" + count}, Into({"-n", "-q", "-m", Schemas(), mpd}, out.Path()));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(CountBelow(out.Path(), "VerifierReport"), segments);
        return std::stoull(test::TempDir::Read(count));
    };
    const unsigned long long shallow = reads(8, 2);
    const unsigned long long deep = reads(8, 90);
    const unsigned long long more = reads(16, 90);
    // Both hold their segments in one folder below the MPD's.
    EXPECT_LE(deep, shallow);
    ASSERT_GT(more, deep);
    EXPECT_LE((more - deep) / 8, 8u);
}

// Where the system refuses openat2 (a kernel before 5.6: ENOSYS; a
// container's filter of system calls: EPERM or ENOSYS), a folder is opened
// by the names below the nearest one held, as often as one with openat2 is
// and to the same outputs: the refusal holds for the run. Each folder
// opened asked for openat2 again first, some twice the directory opens of
// a system that has it.
TEST_F(VerifierOutputFolders, WithoutOpenat2EachFolderIsOpenedAsOftenAsWithIt)
{
    const std::string mpd =
        test::WriteSegmentedPresentation(Dir().File("presentation"), 8, 1, std::vector<uint8_t>(4, 0), 60);
    const auto opened = [&](const std::vector<std::string>& faults, std::vector<std::string>& written) {
        test::TempDir out(Dir().Path());
        const std::string count = Dir().File("directories-opened");
        std::vector<std::string> settings = faults;
        settings.push_back("NIVORA_COUNT_DIRECTORY_OPENS=" + count);
        const test::ProcessResult run =
            test::RunVerifierWithFaults(settings, Into({"-n", "-q", "-m", Schemas(), mpd}, out.Path()));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        written = test::PathsBelow(out.Path());
        return std::stoull(test::TempDir::Read(count));
    };
    std::vector<std::string> expected;
    const unsigned long long with = opened({}, expected);
    for (const char* error : {"ENOSYS", "EPERM"}) {
        SCOPED_TRACE(error);
        std::vector<std::string> written;
        const unsigned long long without = opened({std::string("NIVORA_FAULT_REFUSE_OPENAT2=") + error}, written);
        EXPECT_LE(without * 5, with * 6) << without << " directory opens without openat2, " << with << " with it";
        EXPECT_EQ(written, expected);
    }
}

// A package member or a media file of an MPD that cannot be opened for
// want of a descriptor (EMFILE) was skipped with a finding, "Too many open
// files", in a run that ended with 0 without it; the run now ends with 255
// and one line that says so.
TEST_F(VerifierOutputFolders, AFileThatWantsADescriptorEndsTheRun)
{
    std::map<std::string, std::vector<std::string>> modes;
    for (const auto& [mode, args] : EveryMode())
        modes[mode] = args;
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string refused;  // every open of it but the first fails
    } cases[] = {
        {"a member, opened in the package", modes["-j"], "pkg.uvz"},
        {"a media file of an MPD", modes["-q"], "segment-2.m4s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir out(Dir().Path());
        const test::ProcessResult run = test::RunVerifierWithFaults({"NIVORA_FAULT_NO_DESCRIPTOR=" + c.refused},
                                                                    Into(c.args, out.Path()), Dir().Path());
        EXPECT_EQ(run.status, 255) << run.out;
        const std::string line = "Failure to read input file ";
        EXPECT_EQ(run.err.compare(0, line.size(), line), 0) << run.err;
        EXPECT_NE(run.err.find(c.refused + ": Too many open files\n"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("Too many open files"), std::string::npos) << run.out;
    }
}

}  // namespace
