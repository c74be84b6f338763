/*
 * Checks audio sample entries from the bytes to the findings: the fixed fields, the configuration
 * box that must go with the coding, the channel and rate limits per media profile, and what an
 * entry records about its track. EntryFile builds a one-track movie, sets the profile, runs pass 2
 * and finds the entry. Small factories supply the functions that write its child boxes and can be
 * combined. Most tests run a table of cases through it and compare complete lists of findings.
 * Track properties land in the global FileProperties, so they are read before the next file is
 * parsed.
 */
#include "sampledesc/AudioSampleEntryBox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "core/MediaProfiles.h"
#include "core/OutputFile.h"
#include "support/AudioEntryWriter.h"
#include "support/BoxFindings.h"
#include "support/ParsedFile.h"
#include "support/TempDir.h"
#include "support/TrackWriter.h"

namespace {

using Children = std::function<void(test::ByteWriter&)>;

const uint32_t HD = MediaProfiles::HD_MEDIA_PROFILE;
const uint32_t SD = MediaProfiles::SD_MEDIA_PROFILE;
const uint32_t PD = MediaProfiles::PD_MEDIA_PROFILE;

// The rate field is 16.16 fixed point, with the hertz in the upper half: 48000 << 16 is
// 3145728000. That exceeds a signed 32-bit int, so the unsigned suffix is needed.
const uint32_t RATE_48K = 48000u << 16;
const uint32_t RATE_44K1 = 44100u << 16;  // 2890137600

// A movie with one sound track (track_ID 100) whose sample description holds
// one entry; pass 2 runs under the given media profile.
struct EntryFile {
    // `entry` points into the tree owned by `file` and is valid only as long as this object. It
    // stays null when no entry of the type is found or it is not an AudioSampleEntryBox, so tests
    // assert on it first.
    EntryFile(const char* type, const test::AudioEntryFields& fields, const Children& children,
              uint32_t profile = HD)
    {
        test::WriteSoundMovie(w, [&] {
            test::WriteAudioEntry(w, type, fields, [&] {
                // A case may give {} for an entry without children; calling an empty std::function
                // would throw.
                if (children)
                    children(w);
            });
        });
        // The last argument holds pass 2 back, so that the profile can be set first.
        file.reset(new test::ParsedFile(w, FILE_KIND_UVU, false));
        // This has to stand between opening the file and running pass 2, because the channel and
        // rate rules checked there depend on the profile.
        FileProperties::GlobalFileProperties().m_MediaProfile = profile;
        test::RunPass2(*file);
        const Box* stsd = test::SampleDescriptionOf(*file);
        entry = stsd ? dynamic_cast<AudioSampleEntryBox*>(stsd->FirstChildOfType(Box::StringToBoxType(type)))
                     : nullptr;
    }
    test::ByteWriter w;
    std::unique_ptr<test::ParsedFile> file;
    AudioSampleEntryBox* entry = nullptr;
};

// Like the factories below, this writes nothing itself. It returns a function that the entry
// writer calls once the entry's own fields are out, so the child box ends up inside the entry.
Children Esds()
{
    return [](test::ByteWriter& w) { test::WriteEsds(w); };
}
Children Dac3()
{
    return [](test::ByteWriter& w) { test::WriteDac3(w, test::Dac3Fields()); };
}
Children Dec3()
{
    return [](test::ByteWriter& w) {
        w.Box("dec3", [&] { test::WriteDec3Payload(w, 640, 0, {test::Dec3Substream()}); });
    };
}
Children Dmlp()
{
    return [](test::ByteWriter& w) { test::WriteDmlp(w, test::DmlpFields()); };
}
Children Ddts(unsigned streamConstruction = 1)
{
    // Captured by value, since the returned function runs after this call has ended.
    return [streamConstruction](test::ByteWriter& w) {
        test::DdtsFields f;
        f.streamConstruction = streamConstruction;
        test::WriteDdts(w, f);
    };
}
Children Free()
{
    // A box that is no coding's configuration box, used as the unexpected child.
    return [](test::ByteWriter& w) { w.Box("free", [&] { w.Zeros(4); }); };
}
Children Sinf(const char* format)
{
    // Only the pointer is captured, so `format` must outlive the returned function; the callers
    // pass string literals.
    return [format](test::ByteWriter& w) { test::WriteSinf(w, format); };
}
Children All(const std::vector<Children>& parts)
{
    // Writes the parts in the order given. Tests rely on this, since the first child is the one
    // that starts at offset 36 of the entry. The parts are copied into the function and must not
    // be empty functions.
    return [parts](test::ByteWriter& w) {
        for (const Children& part : parts)
            part(w);
    };
}

// The configuration box that suits a coding.
Children ConfigFor(const std::string& coding, unsigned streamConstruction = 1)
{
    if (coding == "mp4a")
        return Esds();
    if (coding == "ac-3")
        return Dac3();
    if (coding == "ec-3")
        return Dec3();
    if (coding == "mlpa")
        return Dmlp();
    // Whatever is not named above gets a 'ddts', which covers dtsc, dtse, dtsh and dtsl. For the
    // codings above, `streamConstruction` has no effect.
    return Ddts(streamConstruction);
}

TEST(AudioSampleEntryBox, ValidEntryRecordsItsFieldsAndItsTrack)
{
    EntryFile f("mp4a", test::AudioEntryFields(), Esds());
    AudioSampleEntryBox* entry = f.entry;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(test::OwnFindings(entry), std::vector<std::string>());
    // The sampling rate is not among the recorded properties; the list ends with reserved3, so the
    // rate is checked through m_SampleRate below.
    EXPECT_EQ(test::PropertyTexts(*entry),
              (std::vector<std::string>{"offset=" + std::to_string(entry->ByteOffset()),
                                        "size=" + std::to_string(entry->Size()), "type=mp4a", "reserved_0=0",
                                        "reserved_1=0", "reserved_2=0", "reserved_3=0", "reserved_4=0", "reserved_5=0",
                                        "data_ref_index=1", "reserved2_0=0", "reserved2_1=0", "channel_count=2",
                                        "sample_size=16", "predefined=0", "reserved3=0"}));
    EXPECT_EQ(entry->m_ChannelCount, 2u);
    EXPECT_EQ(entry->m_SampleSize, 16u);
    EXPECT_EQ(entry->m_SampleRate, RATE_48K);
    EXPECT_EQ(entry->m_Format, fourCC('m', 'p', '4', 'a'));
    EXPECT_EQ(entry->m_TrackId, 100u);
    // This code is the prefix of the entry's own findings, as in ASEB.1. Faults in the fields
    // shared with other sample entries carry VSEB instead.
    EXPECT_EQ(entry->BoxErrorSource(), fourCC('A', 'S', 'E', 'B'));
    EXPECT_EQ(entry->Children().size(), 1u);

    const FileProperties& registry = FileProperties::GlobalFileProperties();
    EXPECT_EQ(registry.m_AudioFormats, (std::map<uint32_t, uint32_t>{{100, fourCC('m', 'p', '4', 'a')}}));
    EXPECT_EQ(registry.m_SampleEntries.at(100), entry);
    // The count covers AAC entries with one or two channels, while the track ID is noted only for
    // exactly two; the cases of TrackPropertiesOfTheFirstEntry show the difference.
    EXPECT_EQ(registry.m_AacTwoChannelEntryCount, 1u);
    EXPECT_EQ(registry.m_AacTwoChannelTrackId, 100u);
}

TEST(AudioSampleEntryBox, FieldRules)
{
    // Offsets from the entry's start: the reserved words at 16 and 20, then
    // channelcount 24, samplesize 26, pre_defined 28, reserved 30.
    const struct {
        const char* name;
        std::function<void(test::AudioEntryFields&)> change;
        // Rule, offset from the entry's start, then the detail. The shared fields follow the
        // 8-byte header, so their reserved byte with index 3 is reported at 8 + 3 = 11.
        std::vector<std::string> expected;
    } cases[] = {
        {"first reserved word", [](test::AudioEntryFields& f) { f.reserved2[0] = 1; },
         {"ASEB.1@16:Expected 0, got 1"}},
        {"second reserved word", [](test::AudioEntryFields& f) { f.reserved2[1] = 0xFFFFFFFF; },
         {"ASEB.1@20:Expected 0, got 4294967295"}},
        {"sample size 24", [](test::AudioEntryFields& f) { f.sampleSize = 24; }, {"ASEB.3@26:Expected 16, got 24"}},
        {"pre_defined", [](test::AudioEntryFields& f) { f.preDefined = 1; }, {"ASEB.4@28:Expected 0, got 1"}},
        {"reserved", [](test::AudioEntryFields& f) { f.reserved3 = 5; }, {"ASEB.1@30:Expected 0, got 5"}},
        {"reserved byte of the shared fields", [](test::AudioEntryFields& f) { f.reserved[3] = 2; },
         {"VSEB.2@11:Expected 0, got 2"}},
        {"all at once, in reading order",
         [](test::AudioEntryFields& f) {
             // The findings must come out by ascending offset (16, 20, 26, 28, 30), which is why
             // rule 1 appears again after rules 3 and 4.
             f.reserved2[0] = 3;
             f.reserved2[1] = 4;
             f.sampleSize = 8;
             f.preDefined = 0xFFFF;
             f.reserved3 = 1;
         },
         {"ASEB.1@16:Expected 0, got 3", "ASEB.1@20:Expected 0, got 4", "ASEB.3@26:Expected 16, got 8",
          "ASEB.4@28:Expected 0, got 65535", "ASEB.1@30:Expected 0, got 1"}},
    };
    for (const auto& c : cases) {
        // The defaults are valid for AAC under HD, two channels at 48 kHz, so no channel or rate
        // finding mixes with those of the changed field.
        test::AudioEntryFields fields;
        c.change(fields);
        EntryFile f("mp4a", fields, Esds());
        ASSERT_NE(f.entry, nullptr) << c.name;
        EXPECT_EQ(test::OwnFindings(f.entry), test::AtBox(f.entry, c.expected)) << c.name;
        // The fields are read on and the children parsed.
        EXPECT_EQ(f.entry->Children().size(), 1u) << c.name;
        EXPECT_EQ(f.entry->Find("reserved3").Type(), uint32_t(Property::INTEGER)) << c.name;
    }
}

TEST(AudioSampleEntryBox, ParentMustBeTheSampleDescription)
{
    test::ByteWriter w;
    test::TrackFields track = test::SoundTrack(100);
    // Puts the entry straight into the 'minf', with no sample description in between. It therefore
    // has to be looked up by its path below.
    track.minf = [&] {
        w.Box("minf", [&] { test::WriteAudioEntry(w, "mp4a", test::AudioEntryFields(), [&] { test::WriteEsds(w); }); });
    };
    test::WriteMovie(w, {track});
    test::ParsedFile file(w);
    const Box* entry = test::TrackAt(file, 0)->FirstBoxInPath("mdia.minf.mp4a");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(test::OwnFindings(entry),
              test::AtBox(entry, {"FILE.10@0:[mp4a] box expects [stsd] as parent, found [minf]"}));
    // reserved3 is the last recorded field, so the wrong parent is reported without stopping the
    // reading.
    EXPECT_EQ(entry->Find("reserved3").StringValue(), "0");
}

// The entry is read in two steps, each checked for its full length first: 8 bytes of shared
// fields, then 20 bytes of audio fields. With 26 bytes of payload, 28 - 26 = 2 are missing, and
// not even the channel count, whose bytes are present, is recorded. Children are not reached,
// hence the finding of 0 configuration boxes, and no channel or rate finding is expected.
TEST(AudioSampleEntryBox, TruncatedEntriesReadNoFurther)
{
    const struct {
        const char* name;
        size_t payload;
        std::vector<std::string> expected;
        // Shows how far the reading got: "type" when the shared fields failed, "data_ref_index"
        // when they were read and the audio fields were not.
        const char* lastProperty;
    } cases[] = {
        {"empty", 0,
         {"BOX .4@0:[ac-3] box, found 8 too few bytes", "ASEB.11@0:Found 0 [ac-3] boxes  within [ac-3] box"}, "type"},
        {"shared fields only", 8,
         {"BOX .4@0:[ac-3] box, found 20 too few bytes", "ASEB.11@0:Found 0 [ac-3] boxes  within [ac-3] box"},
         "data_ref_index"},
        {"cut in the sampling rate", 26,
         {"BOX .4@0:[ac-3] box, found 2 too few bytes", "ASEB.11@0:Found 0 [ac-3] boxes  within [ac-3] box"},
         "data_ref_index"},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        test::WriteSoundMovie(w, [&] { w.Box("ac-3", [&] { w.Zeros(c.payload); }); });
        test::ParsedFile file(w);
        const AudioSampleEntryBox* entry =
            dynamic_cast<const AudioSampleEntryBox*>(test::SampleDescriptionOf(file)->FirstChildOfType(
                fourCC('a', 'c', '-', '3')));
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(test::OwnFindings(entry), test::AtBox(entry, c.expected)) << c.name;
        EXPECT_EQ(entry->Properties().back().Name(), c.lastProperty) << c.name;
        // The coding comes from the box type, so it is known even when no field could be read.
        EXPECT_EQ(entry->m_Format, fourCC('a', 'c', '-', '3')) << c.name;
    }
}

TEST(AudioSampleEntryBox, ConfigurationBoxCount)
{
    // All findings name the entry as a whole; the profile is HD and the
    // fields are valid.
    const struct {
        const char* name;
        const char* type;
        Children children;
        // The first brackets name the coding, the second the entry's own type; they differ for
        // 'enca', whose coding comes from its 'sinf' and shows as XXXX without one. The unexpected
        // boxes match the children beyond one, leaving 'sinf' aside: two 'dac3' give "2 boxes plus
        // 1 unexpected", while a lone wrong box gives "0 boxes" and no addition. Offset 36 is the
        // first child: 8 header bytes plus 28 bytes of fields.
        std::vector<std::string> expected;
    } cases[] = {
        {"mp4a with esds", "mp4a", Esds(), {}},
        {"ac-3 with dac3", "ac-3", Dac3(), {}},
        {"ec-3 with dec3", "ec-3", Dec3(), {}},
        {"mlpa with dmlp", "mlpa", Dmlp(), {}},
        {"dtsc with ddts", "dtsc", Ddts(), {}},
        {"dtse with ddts", "dtse", Ddts(), {}},
        {"dtsh with ddts", "dtsh", Ddts(), {}},
        {"dtsl with ddts", "dtsl", Ddts(), {}},
        {"mp4a with esds and another box", "mp4a", All({Esds(), Free()}),
         {"ASEB.10@0:Found 1 [mp4a] boxes plus 1 unexpected boxes within [mp4a] box"}},
        {"ac-3 without children", "ac-3", {}, {"ASEB.11@0:Found 0 [ac-3] boxes  within [ac-3] box"}},
        {"ac-3 with two dac3", "ac-3", All({Dac3(), Dac3()}),
         {"ASEB.11@0:Found 2 [ac-3] boxes plus 1 unexpected boxes within [ac-3] box"}},
        {"ec-3 with a dac3", "ec-3", Dac3(),
         {"ASEB.12@0:Found 0 [ec-3] boxes  within [ec-3] box",
          "FILE.10@36:[dac3] box expects [ac-3] or [enca] as parent, found [ec-3]"}},
        {"mlpa with only another box", "mlpa", Free(), {"ASEB.14@0:Found 0 [mlpa] boxes  within [mlpa] box"}},
        {"dtsh with esds and ddts", "dtsh", All({Esds(), Ddts()}),
         {"ASEB.13@0:Found 1 [dtsh] boxes plus 1 unexpected boxes within [dtsh] box",
          "FILE.10@36:[esds] box expects [mp4a] or [enca] as parent, found [dtsh]"}},
        {"enca (mp4a) with sinf and esds", "enca", All({Sinf("mp4a"), Esds()}), {}},
        {"enca (ac-3) with two sinf and dac3", "enca", All({Sinf("ac-3"), Sinf("ac-3"), Dac3()}), {}},
        {"enca (mlpa) with sinf and no dmlp", "enca", Sinf("mlpa"),
         {"ASEB.14@0:Found 0 [mlpa] boxes  within [enca] box"}},
        {"enca without sinf", "enca", Esds(),
         {"ASEB.7@0:Found no [sinf] boxes, expect at least 1 when box type is [enca]",
          "ASEB.10@0:Found 0 [XXXX] boxes  within [enca] box"}},
        {"enca of an unknown coding", "enca", All({Sinf("xyz "), Esds()}),
         {"ASEB.10@0:Found 0 [xyz ] boxes  within [enca] box"}},
    };
    for (const auto& c : cases) {
        test::AudioEntryFields fields;
        // The MLP entry gives its rate in hertz.
        if (std::string(c.type) == "mlpa")
            fields.sampleRate = 48000;
        EntryFile f(c.type, fields, c.children);
        ASSERT_NE(f.entry, nullptr) << c.name;
        // The only finding not raised by the entry itself is the one of the
        // misplaced configuration box.
        std::vector<std::string> found = test::OwnFindings(f.entry);
        // The entry's own findings come first and those of its children are appended in child
        // order, which is the order the expected lists use.
        for (const Parsable* child : f.entry->Children()) {
            const std::vector<std::string> more = test::OwnFindings(child);
            for (const std::string& m : more) {
                // True when the text starts with FILE.10, the finding about a wrong parent. Other
                // findings of the children do not matter to this test and are dropped.
                if (m.rfind("FILE.10", 0) == 0)
                    found.push_back(m);
            }
        }
        EXPECT_EQ(found, test::AtBox(f.entry, c.expected)) << c.name;
    }
}

TEST(AudioSampleEntryBox, ChannelAndRateRules)
{
    const struct {
        const char* type;
        // The profile picks the limits, and sometimes the wording as well: for AAC, PD follows the
        // same limits as HD and its message even says "HD profile".
        uint32_t profile;
        uint16_t channels;
        // The raw 32-bit field. The MLP entry holds plain hertz and the other codings 16.16 fixed
        // point, so the right rate in the wrong notation is a fault: 48000 for 'mp4a', 3145728000
        // for 'mlpa'. The messages print the raw value.
        uint32_t rate;
        // For DTS this value, not the entry type, decides between Master Audio and other streams:
        // a 'dtsh' with 14 is reported as 'dtsl'. The cases with 13 and 18 lie just outside the
        // range and get the ordinary channel limits. 'dtsc' keeps its own limits. Codings without
        // a 'ddts' use 0, which nothing reads.
        unsigned streamConstruction;  // of the 'ddts'
        // Without the offset, which is put in below. A coding the profile does not allow gives
        // that one finding and ends the checks: 'mlpa' under SD with 12 channels at 44100 raises
        // no channel or rate finding.
        std::vector<std::string> expected;  // details of the entry's findings, in order
    } cases[] = {
        // AAC: one or two channels always, six under SD, five to eight otherwise.
        {"mp4a", SD, 1, RATE_48K, 0, {}},
        {"mp4a", SD, 2, RATE_48K, 0, {}},
        {"mp4a", SD, 6, RATE_48K, 0, {}},
        {"mp4a", SD, 5, RATE_48K, 0,
         {"ASEB.2:Track 100: expected 1, 2 or 6 when mp4a audio format and SD profile; found 5"}},
        {"mp4a", HD, 0, RATE_48K, 0,
         {"ASEB.2:Track 100: expected 1, 2, 5, 6, 7 or 8 when mp4a audio format and HD profile; found 0"}},
        {"mp4a", HD, 3, RATE_48K, 0,
         {"ASEB.2:Track 100: expected 1, 2, 5, 6, 7 or 8 when mp4a audio format and HD profile; found 3"}},
        {"mp4a", HD, 7, RATE_48K, 0, {}},
        {"mp4a", HD, 9, RATE_48K, 0,
         {"ASEB.2:Track 100: expected 1, 2, 5, 6, 7 or 8 when mp4a audio format and HD profile; found 9"}},
        {"mp4a", PD, 4, RATE_48K, 0,
         {"ASEB.2:Track 100: expected 1, 2, 5, 6, 7 or 8 when mp4a audio format and HD profile; found 4"}},
        {"mp4a", HD, 2, RATE_44K1, 0,
         {"ASEB.16:Track 100: expected 48kHz when profile is cfhd and mp4a audio format; found 2890137600"}},
        {"mp4a", SD, 2, 48000, 0,
         {"ASEB.16:Track 100: expected 48kHz when profile is cfsd and mp4a audio format; found 48000"}},
        // AC-3: at most 5.1 under every profile.
        {"ac-3", HD, 6, RATE_48K, 0, {}},
        {"ac-3", HD, 7, RATE_48K, 0,
         {"ASEB.2:Track 100: expected maximum 5.1 channels when ac-3 audio format; found 7"}},
        {"ac-3", SD, 6, RATE_44K1, 0,
         {"ASEB.16:Track 100: expected 48kHz when profile is cfsd and ac-3 audio format; found 2890137600"}},
        // E-AC-3: 5.1 under SD, 7.1 under HD, no limit otherwise.
        {"ec-3", SD, 6, RATE_48K, 0, {}},
        {"ec-3", SD, 7, RATE_48K, 0,
         {"ASEB.2:Track 100: expected maximum 5.1 channels when profile is SD_PROFILE and ec-3 audio format; found "
          "7"}},
        {"ec-3", HD, 8, RATE_48K, 0, {}},
        {"ec-3", HD, 9, RATE_48K, 0,
         {"ASEB.2:Track 100: expected maximum 7.1 when profile is HD_PROFILE and ec-3 audio format; found 9"}},
        {"ec-3", PD, 16, RATE_48K, 0, {}},
        {"ec-3", PD, 2, 0, 0,
         {"ASEB.16:Track 100: expected 48kHz when profile is cfpd and ec-3 audio format; found 0"}},
        // MLP: HD only, rate in hertz.
        {"mlpa", HD, 8, 96000, 0, {}},
        {"mlpa", HD, 2, 48000, 0, {}},
        {"mlpa", HD, 9, 48000, 0, {"ASEB.2:Track 100: expected 2, 6 or 8 when mlp audio format; found 9"}},
        {"mlpa", HD, 2, RATE_48K, 0,
         {"ASEB.16:Track 100: expected 48kHz or 96kHz when profile is cfhd and mlp audio format; found 3145728000"}},
        {"mlpa", SD, 12, 44100, 0, {"ASEB.15:Track 100: Audio format is MLP (mlpa), media profile is cfsd"}},
        // DTS core: six channels under SD, seven otherwise.
        {"dtsc", SD, 6, RATE_48K, 1, {}},
        {"dtsc", SD, 7, RATE_48K, 1,
         {"ASEB.2:Track 100: expected maximum of 6 when profile is cfsd and 'dtsc' audio format; found 7"}},
        {"dtsc", HD, 7, RATE_48K, 1, {}},
        {"dtsc", HD, 8, RATE_48K, 1,
         {"ASEB.2:Track 100: expected maximum of 7 when profile is cfhd and 'dtsc' audio format; found 8"}},
        {"dtsc", HD, 2, RATE_44K1, 1,
         {"ASEB.16:Track 100: expected 48kHz when profile is cfhd and 'dtsc' audio format; found 2890137600"}},
        // DTS-HD Master Audio (stream construction 14 to 17): HD only.
        {"dtsl", SD, 6, RATE_44K1, 15,
         {"ASEB.15:Track 100: Audio format is DTS-HD Master Audio (dtsl), media profile is cfsd"}},
        {"dtsh", SD, 2, RATE_48K, 14,
         {"ASEB.15:Track 100: Audio format is DTS-HD Master Audio (dtsl), media profile is cfsd"}},
        {"dtsl", HD, 8, RATE_48K, 17, {}},
        {"dtsl", HD, 9, RATE_48K, 15,
         {"ASEB.2:Track 100: expected maximum of 8 when profile is cfhd and 'dtsl' audio format; found 9"}},
        // Other DTS streams: eight under HD, six otherwise.
        {"dtse", SD, 6, RATE_48K, 13, {}},
        {"dtse", SD, 7, RATE_48K, 18,
         {"ASEB.2:Track 100: expected maximum of 6 when profile is cfsd and 'dtse' audio format; found 7"}},
        {"dtsh", HD, 8, RATE_48K, 1, {}},
        {"dtsh", HD, 2, RATE_44K1, 1,
         {"ASEB.16:Track 100: expected 48kHz when profile is cfhd and 'dtsh' audio format; found 2890137600"}},
        {"dtsh", PD, 2, RATE_48K, 15,
         {"ASEB.15:Track 100: Audio format is DTS-HD Master Audio (dtsl), media profile is cfpd"}},
        // Channels and rate both wrong: the channel finding first.
        {"ac-3", HD, 0xFFFF, 1, 0,
         {"ASEB.2:Track 100: expected maximum 5.1 channels when ac-3 audio format; found 65535",
          "ASEB.16:Track 100: expected 48kHz when profile is cfhd and ac-3 audio format; found 1"}},
    };
    for (const auto& c : cases) {
        test::AudioEntryFields fields;
        fields.channelCount = c.channels;
        fields.sampleRate = c.rate;
        EntryFile f(c.type, fields, ConfigFor(c.type, c.streamConstruction), c.profile);
        ASSERT_NE(f.entry, nullptr) << c.type;
        std::vector<std::string> expected;
        // Cuts at the first colon only, since the details contain colons too. "ASEB.2:Track 100:
        // expected ..." becomes "ASEB.2", the text AtOffset gives for this entry's position, then
        // "Track 100: expected ...".
        for (const std::string& e : c.expected)
            expected.push_back(e.substr(0, e.find(':')) + test::AtOffset(f.entry) + e.substr(e.find(':') + 1));
        EXPECT_EQ(test::OwnFindings(f.entry), expected)
            << c.type << ", profile " << c.profile << ", " << c.channels << " channels, rate " << c.rate;
    }
}

// The 'sinf' names the original coding, and from then on the entry counts as E-AC-3: its limits
// apply, its name appears in the message, and the registry files it under the track instead of
// 'enca'.
TEST(AudioSampleEntryBox, ProtectedEntryIsCheckedAsItsOriginalCoding)
{
    test::AudioEntryFields fields;
    // One more than the eight channels that E-AC-3 may have under HD, the default profile of
    // EntryFile.
    fields.channelCount = 9;
    EntryFile f("enca", fields, All({Sinf("ec-3"), Dec3()}));
    ASSERT_NE(f.entry, nullptr);
    EXPECT_EQ(f.entry->m_Format, fourCC('e', 'c', '-', '3'));
    EXPECT_EQ(test::OwnFindings(f.entry),
              test::AtBox(f.entry, {"ASEB.2@0:Track 100: expected maximum 7.1 when profile is HD_PROFILE and ec-3 "
                                    "audio format; found 9"}));
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_AudioFormats,
              (std::map<uint32_t, uint32_t>{{100, fourCC('e', 'c', '-', '3')}}));
}

TEST(AudioSampleEntryBox, TrackPropertiesOfTheFirstEntry)
{
    const struct {
        const char* name;
        const char* type;
        uint16_t channels;
        Children children;
        // For 'enca' this is the coding named by the 'sinf'. Without a 'sinf' it is 0, and the
        // track still gets an entry in m_AudioFormats with that 0.
        uint32_t format;
        // Counts AAC entries of one or two channels, protected ones included; AC-3 stereo and AAC
        // 5.1 leave it at 0.
        uint32_t twoChannelEntries;
        // Set for exactly two channels: AAC mono is counted above but leaves this at 0.
        uint32_t twoChannelTrack;
    } cases[] = {
        {"AAC stereo", "mp4a", 2, Esds(), fourCC('m', 'p', '4', 'a'), 1, 100},
        {"AAC mono", "mp4a", 1, Esds(), fourCC('m', 'p', '4', 'a'), 1, 0},
        {"AAC 5.1", "mp4a", 6, Esds(), fourCC('m', 'p', '4', 'a'), 0, 0},
        {"AC-3 stereo", "ac-3", 2, Dac3(), fourCC('a', 'c', '-', '3'), 0, 0},
        {"protected AAC stereo", "enca", 2, All({Sinf("mp4a"), Esds()}), fourCC('m', 'p', '4', 'a'), 1, 100},
        {"protected, no original coding", "enca", 2, Esds(), 0, 0, 0},
    };
    for (const auto& c : cases) {
        test::AudioEntryFields fields;
        fields.channelCount = c.channels;
        EntryFile f(c.type, fields, c.children);
        ASSERT_NE(f.entry, nullptr) << c.name;
        // Holds even for the protected entry without an original coding: the track reaches the
        // entry by its type, not by its coding.
        EXPECT_EQ(f.entry->m_TrackId, 100u) << c.name;
        EXPECT_EQ(f.entry->m_Format, c.format) << c.name;
        const FileProperties& registry = FileProperties::GlobalFileProperties();
        EXPECT_EQ(registry.m_AudioFormats, (std::map<uint32_t, uint32_t>{{100, c.format}})) << c.name;
        EXPECT_EQ(registry.m_AacTwoChannelEntryCount, c.twoChannelEntries) << c.name;
        EXPECT_EQ(registry.m_AacTwoChannelTrackId, c.twoChannelTrack) << c.name;
    }
}

TEST(AudioSampleEntryBox, AnEntryTheTrackDidNotChooseNamesTrack0)
{
    // The track hands its properties to its first 'ac-3' entry only; the
    // second one's messages name track 0.
    test::ByteWriter w;
    test::AudioEntryFields wide;
    // Above the six channels allowed for AC-3, so both entries raise a message, and the message
    // shows which track ID the entry knows.
    wide.channelCount = 8;
    test::WriteSoundMovie(
        w,
        [&] {
            test::WriteAudioEntry(w, "ac-3", wide, [&] { test::WriteDac3(w, test::Dac3Fields()); });
            test::WriteAudioEntry(w, "ac-3", wide, [&] { test::WriteDac3(w, test::Dac3Fields()); });
        },
        2);
    test::ParsedFile file(w);
    std::vector<Box*> entries;
    test::SampleDescriptionOf(file)->ChildrenOfType(fourCC('a', 'c', '-', '3'), entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(test::OwnFindings(entries[0]),
              test::AtBox(entries[0], {"ASEB.2@0:Track 100: expected maximum 5.1 channels when ac-3 audio format; "
                                       "found 8"}));
    EXPECT_EQ(test::OwnFindings(entries[1]),
              test::AtBox(entries[1], {"ASEB.2@0:Track 0: expected maximum 5.1 channels when ac-3 audio format; "
                                       "found 8"}));
    // The last entry of the track is its sample entry, and its configuration
    // box the one registered for the stream preprocessing.
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    // The maps hold one entry per track, so the later entry has replaced the first under 100. This
    // is the opposite of the track properties, which went to the first entry.
    EXPECT_EQ(static_cast<Box*>(registry.m_SampleEntries.at(100)), entries[1]);
    EXPECT_EQ(static_cast<Box*>(registry.m_StreamPreprocessEntries.at(100)), entries[1]);
}

TEST(AudioSampleEntryBox, StreamPreprocessingConvertsAC3AndEAC3TrackFiles)
{
    const struct {
        const char* type;
        Children children;
        // Depends on the configuration box and not on the entry type alone: an 'ac-3' entry that
        // holds just a 'free' box converts nothing, while an 'enca' with a 'dac3' does.
        bool converts;
    } cases[] = {
        {"ac-3", Dac3(), true},
        {"ec-3", Dec3(), true},
        {"enca", All({Sinf("ac-3"), Dac3()}), true},
        {"mp4a", Esds(), false},
        {"ac-3", Free(), false},
    };
    for (const auto& c : cases) {
        EntryFile f(c.type, test::AudioEntryFields(), c.children);
        ASSERT_NE(f.entry, nullptr) << c.type;
        // Starts with the little-endian sync word 77 0B and has an odd length. Swapping the bytes
        // of each complete word gives 0B 77, then 02 01; the fifth byte has no partner and stays
        // 03.
        const std::vector<uint8_t> stream = {0x77, 0x0B, 0x01, 0x02, 0x03};
        test::TempDir dir;
        OutputFile track(dir.File("track-100.dat"), "w+b");
        ASSERT_TRUE(track.IsOpen());
        FILE* file = track.File();
        std::fwrite(stream.data(), 1, stream.size(), file);
        // The file is handed over still open, with its position after the last byte written. The
        // conversion works in place on this same stream.
        f.entry->StreamParsingPreprocess(track);
        // The position may be anywhere after the call, and a stream open for update needs a
        // reposition between writing and reading.
        std::rewind(file);
        std::vector<uint8_t> after(stream.size());
        // Asserts the full length, so a file cut short by the conversion fails here before the
        // bytes are compared.
        ASSERT_EQ(std::fread(after.data(), 1, after.size(), file), after.size());
        track.Discard();
        const std::vector<uint8_t> converted = {0x0B, 0x77, 0x02, 0x01, 0x03};
        EXPECT_EQ(after, c.converts ? converted : stream) << c.type;
        // Demultiplexing finds the entry of a track that needs converting.
        const std::map<uint32_t, SampleEntryBox*>& registered =
            FileProperties::GlobalFileProperties().m_StreamPreprocessEntries;
        // The registration must agree with the conversion: a track that is registered but not
        // converted, or the reverse, fails. The exact comparison also needs the registry to start
        // empty for each file.
        if (c.converts)
            EXPECT_EQ(registered, (std::map<uint32_t, SampleEntryBox*>{{100u, f.entry}})) << c.type;
        else
            EXPECT_TRUE(registered.empty()) << c.type;
    }
}

}  // namespace
