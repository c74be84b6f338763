// The picture size of the avcC record's SPS against its track: the cropped
// size against the track header and the sample entry, and the picture
// formats of the SD and HD profiles.

#include "video/AVCParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "boxes/Box.h"
#include "core/FileProperties.h"
#include "sampledesc/SampleEntryFixture.h"
#include "support/AvcWriter.h"
#include "support/ParsedFile.h"
#include "support/TrackWriter.h"
#include "video/AvcFixture.h"
#include "video/VideoFormat.h"

namespace {

using test::Texts;

struct TrackSizes {
    uint32_t trackWidth = 1920, trackHeight = 1080;
    uint16_t entryWidth = 1920, entryHeight = 1080;
    // The track width in 16.16 where it has a fraction; 0: trackWidth.
    uint32_t trackWidthFixed = 0;
};

// A movie whose one video track carries the SPS in its avcC, in a file of
// the media profile that `profileVersion` names ('ainf'; none when empty).
std::vector<uint8_t> MovieWith(const test::SpsFields& sps, const TrackSizes& sizes, const std::string& profileVersion)
{
    test::AvcCFields fields;
    fields.sps = {test::SpsNalUnit(sps)};
    fields.profile = sps.profileIdc;
    fields.highProfileFields = sps.profileIdc == 100;
    const std::vector<uint8_t> payload = test::AvcCPayload(fields);

    test::ByteWriter w;
    test::TrackFields track = test::VideoTrack(1);
    track.tkhd.width = sizes.trackWidthFixed ? sizes.trackWidthFixed : sizes.trackWidth << 16;
    track.tkhd.height = sizes.trackHeight << 16;
    track.minf = [&] {
        w.Box("minf", [&] {
            test::WriteMediaTypeHeader(w, "vide");
            test::WriteDataInformation(w);
            w.Box("stbl", [&] {
                w.FullBox("stsd", 0, 0, [&] {
                    w.U32(1);
                    test::VisualEntry entry;
                    entry.type = "avc1";
                    entry.width = sizes.entryWidth;
                    entry.height = sizes.entryHeight;
                    entry.children = {};
                    entry.moreChildren = [&](test::ByteWriter& e) { e.Box("avcC", [&] { e.Bytes(payload); }); };
                    test::WriteVisualEntry(w, entry);
                });
                for (const char* type : {"stts", "stsc", "stco"})
                    w.FullBox(type, 0, 0, [&] { w.U32(0); });
                w.FullBox("stsz", 0, 0, [&] { w.U32(0).U32(0); });
            });
        });
    };
    test::WriteMovie(w, {track}, [&] {
        if (!profileVersion.empty())
            w.FullBox("ainf", 0, 0, [&] { w.Str(profileVersion).StrZ("urn:dece:apid:org:dece:test"); });
    });
    return w.Vector();
}

// The picture size findings (AVCE 25, 26, 27, 36) of the record.
Texts FrameSizeFindings(const test::SpsFields& sps, const TrackSizes& sizes, const std::string& profileVersion)
{
    test::AvcSettings settings;
    test::ParsedFile file(MovieWith(sps, sizes, profileVersion));
    Box* avcC = file.Path("moov.trak.mdia.minf.stbl.stsd.avc1.avcC");
    if (!avcC)
        return {"no avcC"};
    Texts found;
    for (const std::string& text : test::FindingTexts(avcC->Errors())) {
        for (const char* code : {"AVCE.25:", "AVCE.26:", "AVCE.27:", "AVCE.36:"})
            if (text.rfind(code, 0) == 0)
                found.push_back(text);
    }
    return found;
}

test::SpsFields Sps(std::function<void(test::SpsFields&)> change)
{
    test::SpsFields s;
    change(s);
    return s;
}

TEST(AVCParserFrameSize, CroppedSizeAndPictureFormats)
{
    struct Case {
        const char* name;
        test::SpsFields sps;
        TrackSizes sizes;
        std::string profile;
        Texts findings;
    };
    const Case cases[] = {
        {"1920x1088 cropped to 1080 at 24 fps", Sps([](test::SpsFields& s) {
             s.vui.timeScale = 48;
             s.vui.numUnitsInTick = 1;
         }),
         {}, "h210", {}},
        {"1440x1080 with aspect 14 in a 1920x1080 track", Sps([](test::SpsFields& s) {
             s.widthInMbsMinus1 = 89;
             s.vui.aspectRatioIdc = 14;
         }),
         {1920, 1080, 1440, 1080}, "h210", {}},
        {"1440x810: sub-sampled by 0.75 both ways", Sps([](test::SpsFields& s) {
             s.widthInMbsMinus1 = 89;
             s.heightInMapUnitsMinus1 = 50;
             s.cropBottom = 3;
             s.vui.timeScale = 48;
             s.vui.numUnitsInTick = 1;
         }),
         {1920, 1080, 1440, 810}, "h210", {}},
        {"interlaced 1920x1080", Sps([](test::SpsFields& s) {
             s.frameMbsOnly = false;
             s.heightInMapUnitsMinus1 = 33;
             s.cropBottom = 2;
         }),
         {}, "h210", {}},
        {"SD 704x480 with aspect 3 in a 640x480 track", Sps([](test::SpsFields& s) {
             s.profileIdc = 66;
             s.widthInMbsMinus1 = 43;
             s.heightInMapUnitsMinus1 = 29;
             s.cropBottom = 0;
             s.vui.aspectRatioIdc = 3;
             s.vui.timeScale = 60000;
         }),
         {640, 480, 704, 480}, "s210", {}},
        {"uncropped 1088 rows in a 1080-row track", Sps([](test::SpsFields& s) { s.frameCropping = false; }), {},
         "p210",
         {"AVCE.25: Cropped vertical picture size (1088) does not match subsampled track height (1080)",
          "AVCE.36: Cropped vertical picture size (1088) exceed maximum height (1080)"}},
        // A format matches a track no larger than it in one dimension.
        {"track narrower than the picture", Sps([](test::SpsFields&) {}), {1280, 1080, 1920, 1080}, "h210",
         {"AVCE.25: Cropped horizontal picture size (1920) does not match subsampled track width (1280)"}},
        // The sub-sampling is taken from the sizes themselves: a 1280x720
        // track over a 1920x1080 picture is sub-sampled by 1.5 both ways,
        // which its square pixels agree with, and 1280x720 is an HD format.
        {"1920x1080 picture in a 1280x720 track", Sps([](test::SpsFields&) {}), {1280, 720, 1920, 1080}, "h210", {}},
        {"sample entry smaller than the picture", Sps([](test::SpsFields&) {}), {1920, 1080, 1280, 720}, "h210",
         {"AVCE.36: Cropped horizontal picture size (1920) exceeds maximum width (1280)",
          "AVCE.36: Cropped vertical picture size (1080) exceed maximum height (720)"}},
        {"no timing in an HD file", Sps([](test::SpsFields& s) { s.vui.timing = false; }), {}, "h210",
         {"AVCE.27: num_units_in_tick is missing or zero, cannot check Media Profile"}},
        {"time_scale 1: a frame rate of 0", Sps([](test::SpsFields& s) { s.vui.timeScale = 1; }), {}, "h210",
         {"AVCE.27: Unrecognized Video Format (1920x1080, 0/1 fps, SubSample 1.000h 1.000v, aspect_ratio_idc: 1)"}},
        {"aspect 255 with a SAR width of 0", Sps([](test::SpsFields& s) { s.vui.aspectRatioIdc = 255; }), {}, "h210",
         {"AVCE.25: Vertical aspect is zero, unable to test",
          "AVCE.27: Unrecognized Video Format (1920x1080, 24000/1001 fps, SubSample 1.000h 1.000v, "
          "aspect_ratio_idc: 255)"}},
        {"track height 0", Sps([](test::SpsFields&) {}), {1920, 0, 1920, 1080}, "p210",
         {"AVCE.25: Track Height is zero, unable to test"}},
        {"no aspect ratio: sizes unchecked, no format matches", Sps([](test::SpsFields& s) {
             s.vui.aspectRatioIdc.reset();
             s.frameCropping = false;
         }),
         {}, "h210",
         {"AVCE.27: Unrecognized Video Format (1920x1080, 24000/1001 fps, SubSample 1.000h 1.000v, "
          "aspect_ratio_idc: 0)"}},
        {"crop larger than the picture", Sps([](test::SpsFields& s) { s.cropLeft = s.cropRight = uint64_t(1) << 31; }),
         {}, "p210",
         {"AVCE.25: Cropping (8589934592 horizontal, 8 vertical samples) leaves nothing of the coded picture "
          "(1920x1088)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FrameSizeFindings(c.sps, c.sizes, c.profile), c.findings);
    }
}

// A 4:2:0 progressive picture of `width` x `height`: the macroblocks that
// hold it, cropped at the right and the bottom.
void CodePicture(test::SpsFields& s, uint64_t width, uint64_t height)
{
    s.widthInMbsMinus1 = (width + 15) / 16 - 1;
    s.heightInMapUnitsMinus1 = (height + 15) / 16 - 1;
    s.frameCropping = true;
    s.cropLeft = s.cropTop = 0;
    s.cropRight = ((s.widthInMbsMinus1 + 1) * 16 - width) / 2;
    s.cropBottom = ((s.heightInMapUnitsMinus1 + 1) * 16 - height) / 2;
}

// Every picture format of the SD and HD profiles, in a track of the size the
// table gives, with the sample aspect ratio and frame rate of its row and the
// picture its row sub-samples the track to: each is a format of its profile,
// and none breaks the cropping rules. The 854-wide formats stand for 480 x
// 16/9 = 853 1/3 columns, so some of their pictures are a column short of the
// sub-sampled 854 (704 of 704.55 at 40:33, 640 of 640.5 at 4:3, 426 of 427).
TEST(AVCParserFrameSize, EveryPictureFormatOfTheProfilesPasses)
{
    struct Table {
        const VideoFormat* rows;
        const char* profile;
    };
    size_t checked = 0;
    for (const Table& table : {Table{SD_Profile, "s210"}, Table{HD_Profile, "h210"}}) {
        for (const VideoFormat* row = table.rows; row->m_Height != 0; ++row) {
            uint64_t width = uint64_t(std::lround(row->m_HorizontalSubsampling * row->m_Width));
            const uint64_t height = uint64_t(std::lround(row->m_VerticalSubsampling * row->m_Height));
            // The one row whose picture does not fill its track at its own
            // SAR: 560 columns at 9:8 show 630 of the 640.5 that 854 x 3/4
            // asks for. The picture that fills the track has 570.
            if (row->m_AspectRatioIdc == 255 && row->m_SarWidth == 9 && row->m_SarHeight == 8)
                width = 570;
            test::SpsFields sps;
            CodePicture(sps, width, height);
            sps.vui.aspectRatioIdc = row->m_AspectRatioIdc;
            sps.vui.sarWidth = row->m_SarWidth;
            sps.vui.sarHeight = row->m_SarHeight;
            sps.vui.timeScale = 2 * row->m_FrameRateNum;
            sps.vui.numUnitsInTick = row->m_FrameRateDen;
            TrackSizes sizes{row->m_Width, row->m_Height, uint16_t(width), uint16_t(height)};
            SCOPED_TRACE(std::string(table.profile) + " " + std::to_string(row->m_Width) + "x" +
                         std::to_string(row->m_Height) + " at " + std::to_string(row->m_FrameRateNum) + "/" +
                         std::to_string(row->m_FrameRateDen) + ", picture " + std::to_string(width) + "x" +
                         std::to_string(height) + ", aspect_ratio_idc " + std::to_string(row->m_AspectRatioIdc));
            EXPECT_EQ(FrameSizeFindings(sps, sizes, table.profile), Texts{});
            ++checked;
        }
    }
    EXPECT_EQ(checked, 58u + 44u);
}

// Standard-definition pictures shown 16:9 through their sample aspect ratio,
// in tracks as wide as the shown picture, in exact 16.16 arithmetic: the
// sub-sampled width rounds up to the even size at or above it.
TEST(AVCParserFrameSize, AnamorphicStandardDefinitionPictures)
{
    struct Case {
        const char* name;
        uint64_t width, height;
        unsigned sarWidth, sarHeight;
        TrackSizes sizes;
        Texts findings;
    };
    // 720 x 32/27 = 853 1/3 columns: 0x3555_5555 in 16.16, 1/3 of a column
    // cut off at 2^-16, whose sub-sampled width is a hair under 720.
    const uint32_t width853 = 0x03555555;
    const Case cases[] = {
        {"720x576 at 64:45 in a 1024 track", 720, 576, 64, 45, {1024, 576, 720, 576}, {}},
        {"720x480 at 32:27 in an 853.33 track", 720, 480, 32, 27, {853, 480, 720, 480, width853}, {}},
        {"704x576 at 16:11 in a 1024 track", 704, 576, 16, 11, {1024, 576, 704, 576}, {}},
        {"718 columns are two short of 1024 x 45/64", 718, 576, 64, 45, {1024, 576, 720, 576},
         {"AVCE.25: Cropped horizontal picture size (718) does not match subsampled track width (720)"}},
        {"720 columns in a 1000 track: 703.125 asks for 704", 720, 576, 64, 45, {1000, 576, 720, 576},
         {"AVCE.25: Cropped horizontal picture size (720) does not match subsampled track width (704)"}},
        {"720x480 at 32:27 in a 854 track", 720, 480, 32, 27, {854, 480, 720, 480}, {}},
        {"720x480 at 32:27 in an 856 track: 722.25 asks for 724", 720, 480, 32, 27, {856, 480, 720, 480},
         {"AVCE.25: Cropped horizontal picture size (720) does not match subsampled track width (724)"}},
        {"sample entry narrower than the picture", 720, 576, 64, 45, {1024, 576, 704, 576},
         {"AVCE.36: Cropped horizontal picture size (720) exceeds maximum width (704)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SpsFields sps;
        CodePicture(sps, c.width, c.height);
        sps.vui.aspectRatioIdc = 255;
        sps.vui.sarWidth = c.sarWidth;
        sps.vui.sarHeight = c.sarHeight;
        EXPECT_EQ(FrameSizeFindings(sps, c.sizes, ""), c.findings);
    }
}

TEST(AVCParserFrameSize, RecordStoresTheTrackFrameRate)
{
    test::AvcSettings settings;
    test::SpsFields sps;
    sps.vui.timeScale = 60000;
    test::ParsedFile file(MovieWith(sps, TrackSizes(), ""));
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    ASSERT_EQ(registry.m_FrameRateNumerators.count(1), 1u);
    EXPECT_EQ(registry.m_FrameRateNumerators.at(1), 30000u);
    EXPECT_EQ(registry.m_FrameRateDenominators.at(1), 1001u);
}

}  // namespace
