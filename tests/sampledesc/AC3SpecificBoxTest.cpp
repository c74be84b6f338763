/*
 * Checks how a 'dac3' configuration box is read from movies built in memory: its fields, its
 * findings, the bit rate derived from its code and its effect on the stream preprocessing.
 * ParsedDac3 writes a sound movie around the bytes a test supplies, parses it and finds the box
 * again. The tests then compare findings, properties and decoded fields with expected values. The
 * registration tests build their movies themselves and look into the global FileProperties, which
 * is shared state and so is read right after the parse it belongs to.
 */
#include "sampledesc/AC3SpecificBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "sampledesc/SampleEntryBox.h"
#include "support/AudioEntryWriter.h"
#include "support/BoxFindings.h"
#include "support/ParsedFile.h"

namespace {

// Wraps the bytes from `write` in an audio entry of type `entry`, parses the movie and looks the
// box up again. `box` points into the tree held by `file`, so it may be used only while this
// object lives. It stays null when the entry or the box is missing or the box has another class,
// so tests assert on it before use.
struct ParsedDac3 {
    explicit ParsedDac3(const std::function<void(test::ByteWriter&)>& write, const char* entry = "ac-3")
    {
        test::WriteSoundMovie(w, [&] { test::WriteAudioEntry(w, entry, test::AudioEntryFields(), [&] { write(w); }); });
        file.reset(new test::ParsedFile(w));
        const Box* stsd = test::SampleDescriptionOf(*file);
        const Box* e = stsd ? stsd->FirstChildOfType(Box::StringToBoxType(entry)) : nullptr;
        box = e ? dynamic_cast<const AC3SpecificBox*>(e->FirstChildOfType(fourCC('d', 'a', 'c', '3'))) : nullptr;
    }
    test::ByteWriter w;
    std::unique_ptr<test::ParsedFile> file;
    const AC3SpecificBox* box = nullptr;
};

TEST(AC3SpecificBox, ValidBoxRecordsEveryField)
{
    test::Dac3Fields fields;
    fields.bsmod = 5;
    ParsedDac3 p([&](test::ByteWriter& w) { test::WriteDac3(w, fields); });
    ASSERT_NE(p.box, nullptr);
    EXPECT_EQ(test::OwnFindings(p.box), std::vector<std::string>());
    // The size of 11 is the 8-byte box header plus 3 payload bytes, into which the seven fields
    // are packed as bits. The list is compared whole and in order, so a property added, dropped or
    // moved by the parser fails here.
    EXPECT_EQ(test::PropertyTexts(*p.box),
              (std::vector<std::string>{"offset=" + std::to_string(p.box->ByteOffset()), "size=11", "type=dac3",
                                        "fscod=0", "bit_stream_id=8", "bsmod=5", "acmod=7", "lfeon=1",
                                        "bitrate_code=18", "reserved=0"}));
    const AC3InfoType& info = p.box->m_AC3Info;
    EXPECT_EQ(info.fscod, 0u);
    EXPECT_EQ(info.bsid, 8u);
    EXPECT_EQ(info.bsmod, 5u);
    EXPECT_EQ(info.acmod, 7u);
    EXPECT_EQ(info.lfeon, 1u);
    EXPECT_EQ(info.bit_rate_code, 18u);
    EXPECT_EQ(info.reserved, 0u);
    EXPECT_EQ(p.box->BitRate(), 640000u);
}

TEST(AC3SpecificBox, Rules)
{
    // Every finding names the box as a whole.
    const struct {
        const char* name;
        std::function<void(test::Dac3Fields&)> change;
        // Rule, offset from the start of the box, then the detail text; AtBox adapts this to where
        // the box lies in the file. An empty list means the value is accepted, as a bsid of 6 is.
        std::vector<std::string> expected;
    } cases[] = {
        {"bsid 6", [](test::Dac3Fields& f) { f.bsid = 6; }, {}},
        {"bsid 16", [](test::Dac3Fields& f) { f.bsid = 16; }, {"dac3.4@0:found 16"}},
        {"fscod 1", [](test::Dac3Fields& f) { f.fscod = 1; }, {"dac3.3@0:found 1"}},
        {"dual mono", [](test::Dac3Fields& f) { f.acmod = 0; }, {"dac3.5@0:"}},
        {"bit rate code 19", [](test::Dac3Fields& f) { f.bitRateCode = 19; }, {"dac3.1@0:found 19"}},
        {"bit rate code 31", [](test::Dac3Fields& f) { f.bitRateCode = 31; }, {"dac3.1@0:found 31"}},
        {"reserved", [](test::Dac3Fields& f) { f.reserved = 3; }, {"dac3.6@0:found 3"}},
        {"all at once, in reading order",
         [](test::Dac3Fields& f) {
             // The findings follow the order of the fields in the payload, not the rule numbers:
             // fscod (3), bsid (4), acmod (5), bit rate code (1), reserved (6).
             f.fscod = 3;
             f.bsid = 0;
             f.acmod = 0;
             f.bitRateCode = 20;
             f.reserved = 31;
         },
         {"dac3.3@0:found 3", "dac3.4@0:found 0", "dac3.5@0:", "dac3.1@0:found 20", "dac3.6@0:found 31"}},
    };
    for (const auto& c : cases) {
        // Fresh valid defaults for each case, so that a finding can come only from the fields this
        // case changes.
        test::Dac3Fields fields;
        c.change(fields);
        ParsedDac3 p([&](test::ByteWriter& w) { test::WriteDac3(w, fields); });
        ASSERT_NE(p.box, nullptr) << c.name;
        EXPECT_EQ(test::OwnFindings(p.box), test::AtBox(p.box, c.expected)) << c.name;
    }
}

TEST(AC3SpecificBox, BitRateFollowsTheCodeTable)
{
    const struct {
        unsigned code;
        uint32_t bitRate;
    } cases[] = {{0, 32000}, {1, 40000}, {4, 64000}, {9, 160000}, {10, 192000}, {14, 384000},
                 {15, 448000}, {17, 576000}, {18, 640000}, {19, 0}, {31, 0}};
    for (const auto& c : cases) {
        // Built directly, without a movie, so that a code can be set without parsing. Code 18 is
        // the last one with a rate; the codes tried above it, 19 and 31, give 0 and not a stale or
        // out-of-range table entry.
        AC3SpecificBox box(nullptr, "dac3", nullptr);
        box.m_AC3Info.bit_rate_code = uint8_t(c.code);
        EXPECT_EQ(box.BitRate(), c.bitRate) << c.code;
    }
}

TEST(AC3SpecificBox, ParentMustBeTheAC3OrProtectedEntry)
{
    ParsedDac3 enca([](test::ByteWriter& w) { test::WriteDac3(w, test::Dac3Fields()); }, "enca");
    ASSERT_NE(enca.box, nullptr);
    EXPECT_EQ(test::OwnFindings(enca.box), std::vector<std::string>());

    // Under an AAC entry the box is still read completely.
    ParsedDac3 mp4a([](test::ByteWriter& w) { test::WriteDac3(w, test::Dac3Fields()); }, "mp4a");
    ASSERT_NE(mp4a.box, nullptr);
    EXPECT_EQ(test::OwnFindings(mp4a.box),
              test::AtBox(mp4a.box, {"FILE.10@0:[dac3] box expects [ac-3] or [enca] as parent, found [mp4a]"}));
    // The reserved bits are the last field of the payload, so finding their value shows that the
    // wrong parent did not stop the reading.
    EXPECT_EQ(mp4a.box->Find("reserved").StringValue(), "0");
}

// The length is checked against the 3 payload bytes before any field is read: 3 - 0 = 3 and 3 - 2
// = 1 bytes are missing. A partly filled box would show here as a recorded property or a changed
// member.
TEST(AC3SpecificBox, TruncatedBoxesReadNothing)
{
    const struct {
        const char* name;
        size_t payload;
        std::string expected;
    } cases[] = {
        {"empty", 0, "BOX .4@0:[dac3] box, found 3 too few bytes"},
        {"two bytes", 2, "BOX .4@0:[dac3] box, found 1 too few bytes"},
    };
    for (const auto& c : cases) {
        // Bytes that would give a bsid of 8 were they read.
        ParsedDac3 p(
            [&](test::ByteWriter& w) { w.Box("dac3", [&] { w.Bytes(std::vector<uint8_t>(c.payload, 0x10)); }); });
        ASSERT_NE(p.box, nullptr) << c.name;
        EXPECT_EQ(test::OwnFindings(p.box), test::AtBox(p.box, {c.expected})) << c.name;
        // Looking up a property that was never recorded yields one of type BAD.
        EXPECT_EQ(p.box->Find("fscod").Type(), uint32_t(Property::BAD)) << c.name;
        // In bits, 0x10 is 00 01000 0: two for fscod, then five that make a bsid of 8. The member
        // still being 0 shows that even the complete first byte was left alone.
        EXPECT_EQ(p.box->m_AC3Info.bsid, 0u) << c.name;
    }
}

TEST(AC3SpecificBox, RegistersItsSampleEntryForTheStreamPreprocessing)
{
    // Two AC-3 tracks: each track's entry is filed under its track_ID.
    test::ByteWriter w;
    auto ac3Track = [&](uint32_t trackId) {
        return test::SoundTrackWithEntries(
            w,
            [&] {
                test::WriteAudioEntry(w, "ac-3", test::AudioEntryFields(),
                                      [&] { test::WriteDac3(w, test::Dac3Fields()); });
            },
            1, trackId);
    };
    test::WriteMovie(w, {ac3Track(100), ac3Track(101)});
    test::ParsedFile file(w);
    const std::map<uint32_t, SampleEntryBox*>& entries =
        FileProperties::GlobalFileProperties().m_StreamPreprocessEntries;
    ASSERT_EQ(entries.size(), 2u);
    const uint32_t ac3 = fourCC('a', 'c', '-', '3');
    // What is registered is the sample entry around the 'dac3', not the 'dac3' itself. The map is
    // keyed by track_ID (100, 101), while SampleDescriptionOf counts tracks from 0.
    EXPECT_EQ(static_cast<Box*>(entries.at(100)), test::SampleDescriptionOf(file, 0)->FirstChildOfType(ac3));
    EXPECT_EQ(static_cast<Box*>(entries.at(101)), test::SampleDescriptionOf(file, 1)->FirstChildOfType(ac3));
}

// Registration needs both a track, for the key, and a sample entry, for the value. Each case lacks
// at least one of them, and pass 2 must still succeed with nothing registered.
TEST(AC3SpecificBox, RegistersNothingOutsideASampleEntryOfATrack)
{
    const struct {
        const char* name;
        std::function<void(test::ByteWriter&)> write;
    } cases[] = {
        {"at the top level", [](test::ByteWriter& w) { test::WriteDac3(w, test::Dac3Fields()); }},
        {"in the movie box, outside any track",
         [](test::ByteWriter& w) {
             w.Box("moov", [&] {
                 test::WriteMovieHeader(w, 1);
                 test::WriteDac3(w, test::Dac3Fields());
             });
         }},
        {"in a track, but not in a sample entry",
         [](test::ByteWriter& w) {
             // Here a track_ID is available; what is missing is the sample entry around the box.
             test::TrackFields track = test::SoundTrack(100);
             track.minf = [&] { test::WriteDac3(w, test::Dac3Fields()); };
             test::WriteMovie(w, {track});
         }},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        c.write(w);
        test::ParsedFile file(w);
        EXPECT_TRUE(file.Pass2()) << c.name;
        EXPECT_TRUE(FileProperties::GlobalFileProperties().m_StreamPreprocessEntries.empty()) << c.name;
    }
}

}  // namespace
