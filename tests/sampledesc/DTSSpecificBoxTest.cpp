/*
 * Writes sound movies whose sample entry holds a 'ddts' box, parses them and checks what the box
 * records and reports. ParsedDdts does the writing, the parsing and the search for the box, and
 * the tests then compare its findings with offsets counted from the box start. Field rules start
 * from valid default fields and change a few of them. The later tests vary the parent entry and
 * the number of payload bytes, down to a box cut off by the end of the data.
 */
#include "sampledesc/DTSSpecificBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/AudioEntryWriter.h"
#include "support/BoxFindings.h"
#include "support/ParsedFile.h"

namespace {

// The 'ddts' under an entry of type `entry` in a sound track.
struct ParsedDdts {
    // The callback writes the whole box, header included, so a test can put a malformed 'ddts' in
    // the same place as a valid one.
    explicit ParsedDdts(const std::function<void(test::ByteWriter&)>& write, const char* entry = "dtsl")
    {
        test::WriteSoundMovie(w, [&] { test::WriteAudioEntry(w, entry, test::AudioEntryFields(), [&] { write(w); }); });
        file.reset(new test::ParsedFile(w));
        const Box* stsd = test::SampleDescriptionOf(*file);
        // Each step passes a null on, so a missing description, entry or box leaves the pointer
        // null for the test's own ASSERT_NE.
        const Box* e = stsd ? stsd->FirstChildOfType(Box::StringToBoxType(entry)) : nullptr;
        box = e ? e->FirstChildOfType(fourCC('d', 'd', 't', 's')) : nullptr;
    }
    test::ByteWriter w;
    std::unique_ptr<test::ParsedFile> file;
    // Points into the tree reached through `file`, so it must not be used after this object is
    // gone.
    const Box* box = nullptr;
};

TEST(DTSSpecificBox, ValidBoxRecordsEveryField)
{
    ParsedDdts p([](test::ByteWriter& w) { test::WriteDdts(w, test::DdtsFields()); });
    const DTSSpecificBox* ddts = dynamic_cast<const DTSSpecificBox*>(p.box);
    ASSERT_NE(ddts, nullptr);
    EXPECT_EQ(test::OwnFindings(ddts), std::vector<std::string>());
    // The whole list is compared, so an extra, missing or reordered property fails as well. The
    // size of 28 is the 8-byte header plus 20 bytes of payload.
    EXPECT_EQ(test::PropertyTexts(*ddts),
              (std::vector<std::string>{"offset=" + std::to_string(ddts->ByteOffset()), "size=28", "type=ddts",
                                        "sample_frequence=48000", "max_bitrate=1536000", "avg_bitrate=1536000",
                                        "pcm_sample_depth=24", "frame_duration=1", "stream_construction=1",
                                        "core_lfe_present=1", "corelayout=9", "core_size=4064", "stereo_downmix=0",
                                        "representative_type=0", "channel_layout=15", "dts_reserved=0"}));
    EXPECT_EQ(ddts->m_DTSSamplingFrequency, 48000u);
    EXPECT_EQ(ddts->m_StreamConstruction, 1u);
    EXPECT_EQ(ddts->m_CoreSize, 4064u);
    EXPECT_EQ(ddts->m_ChannelLayout, 15u);
    // Nothing of the box is left for the entry's walk to report.
    EXPECT_EQ(test::OwnFindings(p.box->FirstAncestorOfType(fourCC('d', 't', 's', 'l'))),
              std::vector<std::string>());
}

TEST(DTSSpecificBox, Rules)
{
    // Offsets from the box start: the depth field ends at 21, the core size
    // in byte 24, the payload at 28.
    const struct {
        const char* name;
        // Applied to a fresh set of default fields, which give no finding by themselves, so the
        // expected list shows the effect of this change alone.
        std::function<void(test::DdtsFields&)> change;
        std::vector<std::string> expected;
    } cases[] = {
        {"depth 16", [](test::DdtsFields& f) { f.pcmSampleDepth = 16; }, {}},
        {"depth 20", [](test::DdtsFields& f) { f.pcmSampleDepth = 20; }, {"ddts.1@21:found 20"}},
        {"core size 4065", [](test::DdtsFields& f) { f.coreSize = 4065; }, {"ddts.3@24:found 4065"}},
        {"no core, layout 1",
         [](test::DdtsFields& f) {
             // Without a core the layout is not checked: layout 1 passes here and is reported in
             // the next row, where the core size is 100.
             f.coreSize = 0;
             f.coreLayout = 1;
         },
         {}},
        {"core, layout 1",
         [](test::DdtsFields& f) {
             f.coreSize = 100;
             f.coreLayout = 1;
         },
         {"ddts.2@28:found 1"}},
        {"core, layout 10",
         [](test::DdtsFields& f) {
             f.coreSize = 100;
             f.coreLayout = 10;
         },
         {"ddts.2@28:found 10"}},
        {"core, layout 0", [](test::DdtsFields& f) { f.coreLayout = 0; }, {}},
        {"core, layout 2", [](test::DdtsFields& f) { f.coreLayout = 2; }, {}},
        {"representation 7 without channel layout",
         [](test::DdtsFields& f) {
             // Types 5, 6 and 7 are reported when the channel layout is 0, while type 4 is not.
             // The default layout of 15 is enough for type 7 to pass.
             f.representationType = 7;
             f.channelLayout = 0;
         },
         {"ddts.4@28:found 7"}},
        {"representation 5 without channel layout",
         [](test::DdtsFields& f) {
             f.representationType = 5;
             f.channelLayout = 0;
         },
         {"ddts.4@28:found 5"}},
        {"representation 4 without channel layout",
         [](test::DdtsFields& f) {
             f.representationType = 4;
             f.channelLayout = 0;
         },
         {}},
        {"representation 7 with channel layout", [](test::DdtsFields& f) { f.representationType = 7; }, {}},
        {"reserved", [](test::DdtsFields& f) { f.reserved = 3; }, {"ddts.5@28:reserved=3"}},
        {"all at once, in reading order",
         [](test::DdtsFields& f) {
             // Depth and core size are reported at 21 and 24, while the payload is still being
             // read. The reserved value follows at its end, and the two rules that combine fields
             // come last, representation type before core layout.
             f.pcmSampleDepth = 8;
             f.coreSize = 5000;
             f.coreLayout = 63;
             f.representationType = 6;
             f.channelLayout = 0;
             f.reserved = 1;
         },
         {"ddts.1@21:found 8", "ddts.3@24:found 5000", "ddts.5@28:reserved=1", "ddts.4@28:found 6",
          "ddts.2@28:found 63"}},
    };
    for (const auto& c : cases) {
        test::DdtsFields fields;
        c.change(fields);
        ParsedDdts p([&](test::ByteWriter& w) { test::WriteDdts(w, fields); });
        ASSERT_NE(p.box, nullptr) << c.name;
        EXPECT_EQ(test::OwnFindings(p.box), test::AtBox(p.box, c.expected)) << c.name;
    }
}

TEST(DTSSpecificBox, ParentMustBeADTSOrProtectedEntry)
{
    for (const char* entry : {"dtsc", "dtse", "dtsh", "dtsl", "enca"}) {
        ParsedDdts p([](test::ByteWriter& w) { test::WriteDdts(w, test::DdtsFields()); }, entry);
        ASSERT_NE(p.box, nullptr) << entry;
        EXPECT_EQ(test::OwnFindings(p.box), std::vector<std::string>()) << entry;
    }
    // Under an AAC entry the box is still read completely.
    ParsedDdts p([](test::ByteWriter& w) { test::WriteDdts(w, test::DdtsFields()); }, "mp4a");
    ASSERT_NE(p.box, nullptr);
    EXPECT_EQ(test::OwnFindings(p.box),
              test::AtBox(p.box, {"FILE.10@0:[ddts] box expects [dtsc], [dtse], [dtsh], [dtsl] or [enca] as parent, "
                                  "found [mp4a]"}));
    // This is the last property the box records, so its presence shows that the wrong parent did
    // not stop the reading.
    EXPECT_EQ(p.box->Find("dts_reserved").StringValue(), "0");
}

TEST(DTSSpecificBox, TruncatedBoxesReadNothing)
{
    const struct {
        const char* name;
        // The box needs 20 payload bytes, so 0 bytes leave 20 missing and 19 leave 1.
        size_t payload;
        std::string expected;
    } cases[] = {
        {"empty", 0, "BOX .4@0:[ddts] box, found 20 too few bytes"},
        {"one byte short", 19, "BOX .4@0:[ddts] box, found 1 too few bytes"},
    };
    for (const auto& c : cases) {
        ParsedDdts p([&](test::ByteWriter& w) { w.Box("ddts", [&] { w.Zeros(c.payload); }); });
        ASSERT_NE(p.box, nullptr) << c.name;
        EXPECT_EQ(test::OwnFindings(p.box), test::AtBox(p.box, {c.expected})) << c.name;
        // Looking up a name that was not recorded gives a property of type BAD. This is the first
        // payload field, and it is absent even with 19 bytes present, so the length is tested
        // before any field is read.
        EXPECT_EQ(p.box->Find("sample_frequence").Type(), uint32_t(Property::BAD)) << c.name;
        // The box's end is where the entry's walk takes up again: no second finding.
        EXPECT_EQ(test::OwnFindings(p.box->FirstAncestorOfType(fourCC('d', 't', 's', 'l'))),
                  std::vector<std::string>())
            << c.name;
    }
}

TEST(DTSSpecificBox, BoxCutByTheEndOfTheData)
{
    // A 'ddts' that claims 28 bytes where the data ends 5 bytes into its
    // payload: nothing is read beyond the data.
    test::ByteWriter w;
    // Of the 28 bytes claimed, 8 are header and 5 are payload, so 28 - 8 - 5 = 15 are missing. The
    // count comes from the bytes present, not from the claimed size.
    w.U32(28).FourCC("ddts").Zeros(5);
    test::BoxChain chain(w, {0});
    ASSERT_TRUE(chain.Parsed());
    // No sample entry surrounds the box here, so the parent rule reports too, ahead of the missing
    // bytes.
    EXPECT_EQ(test::OwnFindings(chain.Last()),
              (std::vector<std::string>{
                  "FILE.10@0:[ddts] box expects [dtsc], [dtse], [dtsh], [dtsl] or [enca] as parent, found [XXXX]",
                  "BOX .4@0:[ddts] box, found 15 too few bytes"}));
}

}  // namespace
