// The picture size of the avcC record's SPS against its track: the cropped
// size against the track header and the sample entry, and the picture
// formats of the SD and HD profiles.

#include "video/AVCParser.h"

#include <gtest/gtest.h>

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

namespace {

using test::Texts;

struct TrackSizes {
    uint32_t trackWidth = 1920, trackHeight = 1080;
    uint16_t entryWidth = 1920, entryHeight = 1080;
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
    track.tkhd.width = sizes.trackWidth << 16;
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
