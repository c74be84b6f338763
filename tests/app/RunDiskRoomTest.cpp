// The maps, the findings listed and the subtitle samples written of a run
// take one room on disk together, across every file the run reads. Each of
// them had only a room per file: a package's members or a presentation's
// segments, each well inside the gigabyte of maps a file has at least,
// added up to as much as they wrote.
//
// The runs are made by a program of the tests' that takes the room from the
// environment, at half of what the run writes when it has room.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/DiskRoom.h"
#include "support/Ffmpeg.h"
#include "support/LivePresentation.h"
#include "support/MpdSchemas.h"
#include "support/PackageFixture.h"
#include "support/PackageSchemas.h"
#include "support/Packager.h"
#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/SubtitleFrameRates.h"
#include "support/TempDir.h"
#include "support/TimedTextSchemas.h"
#include "support/VerifierOutput.h"
#include "support/ZipWriter.h"

namespace {

struct RoomCase {
    const char* name;
    // Writes the input into the work directory; the arguments of the run.
    std::function<std::vector<std::string>(test::TempDir&)> prepare;
    // The finding that says where the room ran out, and its words.
    const char* cut;
    const char* words;
};

std::string PrintName(const testing::TestParamInfo<RoomCase>& info)
{
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

std::string Schemas(test::TempDir& work)
{
    const std::string schemas = work.File("schemas");
    ::mkdir(schemas.c_str(), 0777);
    return schemas;
}

// A package of `layout`'s documents and `media`, run with `options`.
std::vector<std::string> Package(test::TempDir& work, const test::PackageLayout& layout,
                                 const std::vector<std::string>& media, std::vector<std::string> options)
{
    test::WritePackageSchemas(Schemas(work));
    test::ZipWriter zip;
    for (const auto& [name, text] : layout.Documents())
        zip.Add(name, text);
    for (size_t i = 0; i < layout.tracks.size(); ++i)
        zip.Add(layout.MediaName(i), media[i]);
    work.Write("pkg.uvz", zip.Build());
    options.insert(options.end(), {"-j", "-m", work.File("schemas"), "pkg.uvz"});
    return options;
}

const RoomCase CASES[] = {
    {"package of two media files",
     [](test::TempDir& work) {
         test::PackageLayout layout;
         layout.tracks = {{"Video", "uvv", ""}, {"Audio", "uva", ""}};
         const std::string media = test::Text(test::BuildSampleContainer());
         return Package(work, layout, {media, media}, {});
     },
     "FILE.73", "the box maps, the findings listed and the subtitle samples written of this run take up to"},
    {"package of a video and a subtitle track",
     [](test::TempDir& work) {
         const test::SubtitleFrameRate& rate = test::SubtitleFrameRates().front();
         test::PackageLayout layout;
         layout.tracks = {{"Video", "uvv", ""}, {"Subtitle", "uvt", "Text"}};
         layout.videoFrameRate = rate.metadataRate;
         test::WriteTimedTextSchemas(Schemas(work));
         work.Write("schemas/video-details-schema.xsd",
                    test::TempDir::Read(NIVORA_SOURCE_DIR "/schemas/video-details-schema.xsd"));
         return Package(work, layout,
                        {test::Text(test::VideoAtFrameRate(rate)), test::Text(test::SubtitlesAtFrameRate(rate))},
                        {"-u"});
     },
     "SUBT.105", "the subtitle samples written, the box maps and the findings listed of this run take"},
    {"presentation of segment files",
     [](test::TempDir& work) {
         test::WriteMpdSchemas(Schemas(work));
         const std::string mpd = test::WriteLivePresentation(
             work.File("live"), "<SegmentTemplate timescale=\"24000\" duration=\"48048\" startNumber=\"1\" "
                                "initialization=\"init.mp4\" media=\"segment-$Number$.m4s\"/>");
         return std::vector<std::string>{"-q", "-m", work.File("schemas"), mpd};
     },
     "FILE.73", "the box maps, the findings listed and the subtitle samples written of this run take up to"},
};

// What a run wrote: the box maps of all its files, and every finding its
// reports list, as "code: detail".
struct Written {
    uint64_t maps = 0;
    std::vector<std::string> findings;
};

// Runs the program of the tests' with `args`, writing into the folder "out"
// of `work`, and the room `room` where one is given; `report` is given the
// name and the text of each report. The bytes of the box maps of all its
// files.
uint64_t RunInRoom(test::TempDir& work, std::vector<std::string> args, const char* room,
                   const std::function<void(const std::string& name, const std::string& text)>& report)
{
    const std::string out = work.File("out");
    ::mkdir(out.c_str(), 0777);
    args.insert(args.begin(), {"-n", "-o", out});
    if (room)
        ::setenv("NIVORA_TEST_DISK_ROOM", room, 1);
    const test::ProcessResult run = test::RunProgram(NIVORA_DISK_ROOM_EXECUTABLE, args, work.Path());
    ::unsetenv("NIVORA_TEST_DISK_ROOM");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    uint64_t maps = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        if (name == "box_map.txt" || name == "box_map.xml")
            maps += entry.file_size();
        else if (name.find("Report") != std::string::npos)
            report(name, test::TempDir::Read(entry.path()));
    }
    std::filesystem::remove_all(out);
    return maps;
}

Written RunWith(const RoomCase& c, const char* room)
{
    test::TempDir work;
    Written written;
    written.maps = RunInRoom(work, c.prepare(work), room, [&](const std::string& name, const std::string& text) {
        if (name.rfind("VerifierReport", 0) == 0)
            for (const test::ReportFinding& f : test::ReportFindings(text))
                written.findings.push_back(f.code + ": " + f.detail);
    });
    return written;
}

class RunDiskRoom : public testing::TestWithParam<RoomCase> {};

TEST_P(RunDiskRoom, TheFilesOfARunShareItsRoom)
{
    const RoomCase& c = GetParam();
    const Written whole = RunWith(c, nullptr);
    ASSERT_GT(whole.maps, 0u);
    const uint64_t room = whole.maps / 2;
    const Written half = RunWith(c, std::to_string(room).c_str());
    // The maps of all the files stay inside the room, bar the lines of the
    // box admitted last and the frame of each file's maps.
    EXPECT_LE(half.maps, room + 4096);
    size_t cuts = 0;
    for (const std::string& f : half.findings)
        cuts += f.rfind(std::string(c.cut) + ": ", 0) == 0 && f.find(c.words) != std::string::npos;
    EXPECT_GE(cuts, 1u) << c.cut << " with \"" << c.words << "\" listed nowhere";
    // The first finding of every kind is listed whatever the room; the
    // others past it are counted (their details name the run's folders,
    // which differ from run to run).
    for (const std::string& f : whole.findings) {
        const std::string code = f.substr(0, f.find(": "));
        EXPECT_TRUE(std::any_of(half.findings.begin(), half.findings.end(),
                                [&](const std::string& g) { return g.rfind(code + ": ", 0) == 0; }))
            << code;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, RunDiskRoom, testing::ValuesIn(CASES), PrintName);

// What a run wrote, in bytes: the box maps of all its files, and the
// elements of the findings its reports list.
struct WrittenText {
    uint64_t maps = 0;
    test::FindingElements findings;
};

WrittenText RunOnPresentation(test::TempDir& work, const std::string& mpd, const char* room)
{
    WrittenText written;
    written.maps = RunInRoom(work, {"-q", "-m", work.File("schemas"), mpd}, room,
                             [&](const std::string&, const std::string& text) {
                                 written.findings += test::ReportFindingElements(text);
                             });
    return written;
}

TEST(RunDiskRoomOfRealMaterial, APresentationOfOneFrameFragmentsIsListedWholeInTheRoomOfWhatItWrites)
{
    // A packager's presentation of one AAC frame per fragment raises a
    // finding or two in each fragment: in the clear its reports write 6
    // bytes for each byte of its segments (with CENC 9) beside the maps'
    // 16. Each finding listed takes from the run's room the text its report
    // writes of it, so a room of just what the maps and the findings write
    // lists them whole; taken at the most each finding's text could take,
    // 1.21 times that and more, the last segments of such presentations
    // were listed in part. And past 64 MiB of input the room grows by what
    // real presentations write for each byte, their findings with their
    // maps, with a margin.
    SKIP_WITHOUT_FFMPEG();
    SKIP_WITHOUT_PACKAGER();
    test::TempDir work;
    const std::string silence = work.File("silence.mp4");
    ASSERT_TRUE(test::Ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "10", "-c:a", "aac", "-b:a",
                              "16k", "-f", "mp4"},
                             silence));
    ::mkdir(work.File("live").c_str(), 0777);
    const std::string mpd = work.File("live/manifest.mpd");
    const test::ProcessResult packaged = test::RunProgram(
        test::PackagerPath(), {"--quiet", "in=" + silence + ",stream=audio,init_segment=" + work.File("live/init.mp4") +
                                   ",segment_template=" + work.File("live/$Number$.m4s"),
                               "--segment_duration", "1", "--fragment_duration", "0.02", "--generate_static_live_mpd",
                               "--mpd_output", mpd});
    ASSERT_EQ(packaged.status, 0) << packaged.err;
    test::WriteMpdSchemas(Schemas(work));
    uint64_t inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(work.File("live")))
        inputs += entry.path().extension() == ".mpd" ? 0 : entry.file_size();

    const WrittenText whole = RunOnPresentation(work, mpd, nullptr);
    ASSERT_EQ(whole.findings.stops, 0u);
    ASSERT_GT(whole.findings.count, 400u);
    EXPECT_GT(whole.findings.bytes, 5 * inputs);
    EXPECT_LE((whole.maps + whole.findings.bytes) * 112 / 100, DiskRoom::GROWTH_PER_INPUT_BYTE * inputs)
        << whole.maps << " bytes of maps and " << whole.findings.bytes << " of findings of " << inputs << " bytes";

    // The MPD report's own findings, listed a level less deep than they
    // are taken at, take a few bytes more than they write.
    const std::string room = std::to_string(whole.maps + whole.findings.bytes + 1024);
    const WrittenText exact = RunOnPresentation(work, mpd, room.c_str());
    EXPECT_EQ(exact.findings.stops, 0u);
    EXPECT_EQ(exact.findings.count, whole.findings.count);
    EXPECT_EQ(exact.findings.bytes, whole.findings.bytes);
    EXPECT_EQ(exact.maps, whole.maps);
}

}  // namespace
