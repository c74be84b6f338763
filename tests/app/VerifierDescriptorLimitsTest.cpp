// Runs under every limit on the descriptors a process may hold, from a few
// up to past what the run needs: each ends whole, with the totals of the
// run without a limit, or with 255 and its one line on standard error,
// having left nothing of a presentation behind. The limit is that of the
// shell's ulimit -n as the fault library keeps it (a descriptor numbered
// past it is refused), so that the sanitizers' runtime, which needs
// descriptors of its own to check a program that has none left, keeps its.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "subtitles/ImageFileWriter.h"
#include "support/FileSystemFaults.h"
#include "support/FragmentWriter.h"
#include "support/HevcWriter.h"
#include "support/MetadataSchemas.h"
#include "support/MetadataWriter.h"
#include "support/NamesBelow.h"
#include "support/MpdSchemas.h"
#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/SegmentedPresentation.h"
#include "support/TempDir.h"
#include "support/TimedTextSchemas.h"
#include "support/TimedTextSubtitleCorpus.h"

namespace {

// The console's last line of a run's totals ("... Found N errors and M
// warnings."), empty where it printed none.
std::string TotalsLine(const std::string& console)
{
    static const std::regex totals("[^\n]*Found [0-9]+ errors[^\n]*");
    std::string last;
    for (std::sregex_iterator at(console.begin(), console.end(), totals), end; at != end; ++at)
        last = at->str();
    return last;
}

struct Shape {
    const char* name;
    std::vector<std::string> args;  // all but -o
    // Whether a run that fails leaves nothing in the output directory: a
    // presentation whose failure comes before its first segment's outputs
    // are whole; elsewhere the box maps made whole stay, as ever.
    bool leavesNothing;
};

class VerifierDescriptorLimits : public ::testing::Test {
protected:
    // A presentation of three segments, with -x where `demux`: its track
    // files are copies, which no failure keeps.
    Shape Presentation(bool demux = false)
    {
        const std::string schemas = m_Dir.File("mpd-schemas");
        ::mkdir(schemas.c_str(), 0777);
        test::WriteMpdSchemas(schemas);
        const std::string mpd = test::WriteSegmentedPresentation(m_Dir.File("presentation"), 3, 1);
        if (demux)
            return {"-q -x on three segments", {"-n", "-q", "-x", "-m", schemas, mpd}, true};
        return {"-q on three segments", {"-n", "-q", "-m", schemas, mpd}, true};
    }

    // A container whose required metadata names three images it stores.
    Shape ContainerOfImages()
    {
        const std::string schemas = m_Dir.File("metadata-schemas");
        ::mkdir(schemas.c_str(), 0777);
        test::WriteMetadataSchemas(schemas);
        const std::vector<uint8_t> png = test::PngFile(800, 1200);
        std::string body;
        std::vector<test::MetadataImage> images;
        for (uint16_t item = 1; item <= 3; ++item) {
            body += "<RequiredImages><TrackReference>urn:dece:container:metadataimageindex:" +
                    std::to_string(item) + ".png</TrackReference><Width>800</Width><Height>1200</Height>"
                                           "</RequiredImages>\n";
            images.push_back({item, png});
        }
        body += "<TrackMetadata><Track><Video/><TrackReference>1</TrackReference></Track></TrackMetadata>";
        const std::string document = test::MetadataDocument("MetadataMovie", body);
        test::SampleLayout layout;
        layout.movieMetadata = [&](test::ByteWriter& w) {
            test::MetadataBoxFields fields = test::MetadataBoxFields::Required(document);
            fields.images = images;
            test::WriteMetadataBox(w, fields);
        };
        const std::string input = m_Dir.Write("images.uvu", test::BuildSampleContainer(layout));
        return {"a container of three metadata images", {"-n", "-m", schemas, input}, false};
    }

    // A standalone image document of 20 images, each shown in its turn.
    Shape DocumentOfImages()
    {
        const std::string dir = m_Dir.File("images");
        ::mkdir(dir.c_str(), 0777);
        ::mkdir((dir + "/schemas").c_str(), 0777);
        test::WriteTimedTextSchemas(dir + "/schemas");
        for (const char* name : {"subtitle-analyzer-schema.xsd", "video-details-schema.xsd"})
            test::WriteTextFile(dir + "/schemas/" + name,
                                test::TempDir::Read(std::string(NIVORA_SOURCE_DIR "/schemas/") + name));
        constexpr unsigned IMAGES = 20;
        std::string body = "<body region=\"r\">";
        const std::vector<uint8_t> png = test::PngFile(1920, 1080);
        for (unsigned i = 1; i <= IMAGES; ++i) {
            body += "<div begin=\"" + std::to_string(i) + "s\" end=\"" + std::to_string(i + 1) +
                    "s\" smpte:backgroundImage=\"urn:dece:container:subtitleimageindex:" + std::to_string(i) +
                    ".png\"/>";
            char name[32];
            std::snprintf(name, sizeof name, "/image%06u.png", i);
            test::WriteTextFile(dir + name, std::string(png.begin(), png.end()));
        }
        test::WriteTextFile(dir + "/doc.ttml",
                            test::CffDocument(false,
                                              "ttp:frameRate=\"24\" ttp:frameRateMultiplier=\"1000 1001\" "
                                              "ttp:tickRate=\"1000\" tts:extent=\"1920px 1080px\"",
                                              "<layout><region xml:id=\"r\" tts:origin=\"0px 0px\" "
                                              "tts:extent=\"1920px 1080px\"/></layout>\n",
                                              body + "</body>"));
        test::WriteTextFile(dir + "/desc.xml",
                            test::SubtitleDescription(
                                "", "<Track><FileName>doc.ttml</FileName><Format>Image</Format><TickRate>1000"
                                    "</TickRate><VideoTimescale>24000</VideoTimescale><VideoNumUnitsInTick>1001"
                                    "</VideoNumUnitsInTick><VideoWidth>1920</VideoWidth><VideoHeight>1080"
                                    "</VideoHeight><DocumentDuration>30000</DocumentDuration><Image><RootName>"
                                    "image.png</RootName><NumDigits>6</NumDigits></Image></Track>\n"));
        return {"-w on a document of 20 images", {"-n", "-w", "-s", dir, "-m", dir + "/schemas", "desc.xml"}, false};
    }

    // With -x, an 'hev1' track of four access units whose SPS has NAL and
    // VCL HRD parameters of 8 schedules: the model keeps two trace files of
    // each open for the track.
    Shape TracedSchedules()
    {
        namespace hevc = test::hevc;
        hevc::SpsFields sps;
        sps.ptl.levelIdc = 153;
        hevc::HrdFields& hrd = sps.vui.hrd;
        hrd.vcl = true;
        hrd.cpbCntMinus1 = 7;
        hrd.bitRateValueMinus1.clear();
        for (uint64_t i = 0; i < 8; ++i)
            hrd.bitRateValueMinus1.push_back(625000 - 1 + 1000 * i);
        hrd.cpbSizeValueMinus1 = {1000000 / 16 - 1};
        hevc::BufferingPeriodFields bp;
        bp.delays = {{1000, 0}};
        hevc::PicTimingFields pt;
        pt.auCpbRemovalDelayMinus1 = 1;
        hevc::SliceFields slice;
        slice.data = {0x80};
        const hevc::PpsFields pps;
        const std::vector<uint8_t> unit = test::Sample(
            {hevc::AudNalUnit(),
             hevc::SeiNalUnit({{0, hevc::BufferingPeriodPayload(bp, hrd)}, {1, hevc::PicTimingPayload(pt, sps.vui)}}),
             hevc::SliceNalUnit(slice, sps, pps)});
        hevc::HvcCFields record = hevc::HvcCOf(sps, pps);
        record.levelIdc = sps.ptl.levelIdc;
        test::SampleLayout layout;
        layout.width = 1920;
        layout.height = 1080;
        layout.hvcC = hevc::HvcCPayload(record);
        test::ByteWriter w;
        test::WriteSampleMovie(w, layout);
        test::WriteOneSampleFragments(w, layout.trackId, layout.sampleDuration, 1, 4, unit);
        const std::string input = m_Dir.Write("schedules.uvu", w.Vector());
        return {"-x on a track of 8 HRD schedules", {"-n", "-x", input}, false};
    }

    test::ProcessResult Run(const Shape& shape, const std::string& out, const std::vector<std::string>& faults)
    {
        std::vector<std::string> args = shape.args;
        args.insert(args.end() - 1, {"-o", out});
        return test::RunVerifierWithFaults(faults, args, m_Dir.Path());
    }

    // Runs `shape` under each limit from 5 on, until it has ended whole
    // under three limits one after another.
    void EveryLimit(const Shape& shape)
    {
        SCOPED_TRACE(shape.name);
        test::TempDir whole(m_Dir.Path());
        const test::ProcessResult alone = Run(shape, whole.Path(), {});
        ASSERT_EQ(alone.status, 0) << alone.err;
        const std::string totals = TotalsLine(alone.out);
        ASSERT_FALSE(totals.empty()) << alone.out;
        const std::vector<std::string> written = test::PathsBelow(whole.Path());

        unsigned failed = 0;
        unsigned wholeInARow = 0;
        for (unsigned limit = 5; limit < 64 && wholeInARow < 3; ++limit) {
            SCOPED_TRACE("ulimit -n " + std::to_string(limit));
            test::TempDir out(m_Dir.Path());
            const test::ProcessResult run =
                Run(shape, out.Path(), {"NIVORA_FAULT_DESCRIPTOR_LIMIT=" + std::to_string(limit)});
            if (run.status == 0) {
                ++wholeInARow;
                EXPECT_EQ(TotalsLine(run.out), totals);
                EXPECT_EQ(test::PathsBelow(out.Path()), written);
                EXPECT_EQ(run.err, "");
                continue;
            }
            wholeInARow = 0;
            ++failed;
            EXPECT_EQ(run.status, 255) << run.err;
            EXPECT_EQ(run.err.compare(0, 11, "Failure to "), 0) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_EQ(run.err.find("Too many open files\n"), run.err.size() - 20) << run.err;
            // An input is named by its own path, not by a name it is known
            // by that leads to no file (a media file's under its track
            // type's extension).
            const std::string input = "Failure to read input file ";
            if (run.err.compare(0, input.size(), input) == 0 && run.err.size() > input.size() + 22)
                EXPECT_TRUE(std::filesystem::exists(run.err.substr(input.size(), run.err.size() - input.size() - 22)))
                    << run.err;
            EXPECT_EQ(TotalsLine(run.out), "");
            if (shape.leavesNothing)
                EXPECT_EQ(test::PathsBelow(out.Path()), std::vector<std::string>{}) << run.err;
        }
        EXPECT_GT(failed, 0u);
        EXPECT_EQ(wholeInARow, 3u);
    }

    test::TempDir m_Dir;
};

// Under 10 to 16 descriptors, where it needs 17, a presentation ended with
// 255 and left its data directory, "track-files" and in it the hidden link
// to its first media file: the removal of the link had to open the folder
// again, could not, and forgot the link.
TEST_F(VerifierDescriptorLimits, APresentationEndsWholeOrLeavesNothing)
{
    EveryLimit(Presentation());
}

TEST_F(VerifierDescriptorLimits, APresentationWithItsTrackFilesEndsWholeOrLeavesNothing)
{
    EveryLimit(Presentation(true));
}

// Under 10 or 11 descriptors a container of three metadata images ended
// with 0 and three errors more, FILE 59 and SUBT 29 "unable to open image
// file" for an image that the run itself wrote, and without its
// metadata/Optional folder; the images of a -w document, under 7, with an
// error for every image it could not open.
TEST_F(VerifierDescriptorLimits, ImagesEndTheRunWhenNoDescriptorIsLeftForThem)
{
    EveryLimit(ContainerOfImages());
}

TEST_F(VerifierDescriptorLimits, ImagesOfADocumentEndTheRunWhenNoDescriptorIsLeftForThem)
{
    EveryLimit(DocumentOfImages());
}

}  // namespace

// The trace files of the HRD model, two held open for each schedule, were
// left out without a word where no descriptor was left for them, in a run
// that ended 0.
TEST_F(VerifierDescriptorLimits, TraceFilesEndTheRunWhenNoDescriptorIsLeftForThem)
{
    EveryLimit(TracedSchedules());
}
