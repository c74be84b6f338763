/*
 * Tests how the 'sgpd' box of a track fragment and the entries in it are parsed and checked.
 * Parsing finds the track through the fragment header, chooses an entry class from the track's
 * handler and the grouping type, and steps through the entries by the lengths the box gives. The
 * tests write such a box into a small movie, parse it and compare findings, properties and entries
 * as text, with those of the box kept apart from those of its entries. Some rules depend on
 * file-wide state, such as the configured keys, which must be set before parsing.
 */
#include "sampledesc/SampleGroupDescriptionBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "sampledesc/AudioCencSampleEncryptionInfoGrpEntry.h"
#include "sampledesc/SampleGroupFixture.h"
#include "sampledesc/SyncSampleEntry.h"
#include "sampledesc/VisualCencSampleEncryptionInfoGrpEntry.h"
#include "sampledesc/VisualRandomAccesssEntry.h"
#include "support/BoxFindings.h"

namespace {

// "@offset:" of a finding `delta` bytes into an entry.
std::string AtEntry(const SampleGroupDescriptionEntry* entry, uint64_t delta = 0)
{
    // The result is a place in the file: for an entry at 1000, a delta of 4 gives "@1004:".
    return "@" + std::to_string(entry->ByteOffset() + delta) + ":";
}

// An entry whose slot is too short still has an object in m_Entries. The suffix tells it apart
// from an entry whose fields were read.
std::vector<std::string> EntryNames(const SampleGroupDescriptionBox& sgpd)
{
    std::vector<std::string> names;
    for (const SampleGroupDescriptionEntry* e : sgpd.m_Entries)
        names.push_back(e->Name() + "/" + e->XmlNodeName() + (e->m_FieldsRead ? "" : " (unread)"));
    return names;
}

TEST(SampleGroupDescriptionBox, RecordsTheBoxAndItsSeigEntries)
{
    test::ConfiguredKeys keys({test::KeyText(0), test::KeyText(0x10)});
    test::GroupedFragment f(test::ENCRYPTED_VIDEO, 4,
                            {test::Sgpd({test::Seig(1, 8, test::Kid(0x10)), test::ClearSeig()}),
                             test::Sbgp({{4, 0x10001}})});
    SampleGroupDescriptionBox* sgpd = f.Sgpd();
    ASSERT_NE(sgpd, nullptr);
    EXPECT_EQ(test::OwnFindings(sgpd), std::vector<std::string>());
    // The size is 24 + 2 * 20 = 64: 8 bytes of box header, 4 of version and flags, 4 each for
    // grouping_type, default_length and entry_count, then two entries of 20 bytes.
    EXPECT_EQ(test::PropertyTexts(*sgpd),
              (std::vector<std::string>{"offset=" + std::to_string(sgpd->ByteOffset()), "size=64", "type=sgpd",
                                        "version=1", "flags=00 00 00", "grouping_type=seig", "default_length=20",
                                        "entry_count=2", "found_track_ID=1", "found_hdlr_type =vide"}));
    EXPECT_EQ(sgpd->m_GroupingType, fourCC('s', 'e', 'i', 'g'));
    EXPECT_EQ(sgpd->m_DefaultLength, 20u);
    EXPECT_EQ(sgpd->m_EntryCount, 2u);
    // The box carries no track ID of its own; this one comes from the 'tfhd' of the fragment
    // around it.
    EXPECT_EQ(sgpd->m_TrackId, 1u);
    ASSERT_EQ(EntryNames(*sgpd), (std::vector<std::string>{"VideData[0]/VisualCencSampleEncryptionInfoGrpEntry",
                                                           "VideData[1]/VisualCencSampleEncryptionInfoGrpEntry"}));
    // The entries are the box's children, in file order.
    ASSERT_EQ(sgpd->Children().size(), 2u);
    EXPECT_EQ(sgpd->Children()[0], sgpd->m_Entries[0]);

    const SampleGroupDescriptionEntry* first = sgpd->m_Entries[0];
    // The first entry follows the 24 bytes of header and fixed fields that a version 1 box has.
    EXPECT_EQ(first->ByteOffset(), sgpd->ByteOffset() + 24);
    EXPECT_EQ(test::PropertyTexts(*first),
              (std::vector<std::string>{"is_encrypted=1", "iv_size=8", "KID=" + test::KeyText(0x10)}));
    EXPECT_TRUE(first->IsEncrypted());
    EXPECT_EQ(first->IVSize(), 8u);
    ASSERT_NE(first->GetKID(), nullptr);
    EXPECT_EQ(first->GetKID()[0], 0x10);
    // Kid(0x10) counts up from 0x10, so the last of its 16 bytes is 0x10 + 15 = 0x1F.
    EXPECT_EQ(first->GetKID()[15], 0x1F);
    EXPECT_EQ(test::OwnFindings(first), std::vector<std::string>());

    const SampleGroupDescriptionEntry* second = sgpd->m_Entries[1];
    EXPECT_FALSE(second->IsEncrypted());
    EXPECT_EQ(second->IVSize(), 0u);
    EXPECT_EQ(test::OwnFindings(second), std::vector<std::string>());

    // Counted from 1.
    EXPECT_EQ(sgpd->GetSampleEntry(0), nullptr);
    EXPECT_EQ(sgpd->GetSampleEntry(1), first);
    EXPECT_EQ(sgpd->GetSampleEntry(2), second);
    // An index past the last entry gives null, just as 0 does, so a caller tests the result and
    // not the index.
    EXPECT_EQ(sgpd->GetSampleEntry(3), nullptr);
    EXPECT_EQ(sgpd->GetSampleEntry(0xFFFFFFFF), nullptr);
}

// In a video track the grouping type picks the class: 'sync' and 'rap ' have their own, and
// another type such as 'roll' is read as an encryption entry. A sound track gets its encryption
// class even for 'sync'. The KID text differs too: packed digits for video, spaced ones for sound
// and hint.
TEST(SampleGroupDescriptionBox, EntryClassFollowsTheHandlerAndGroupingType)
{
    const struct {
        const char* name;
        uint32_t track;
        const char* groupingType;
        // Written as the default_length of the box: 20 for an encryption entry, 1 for 'sync' and
        // 'rap '.
        uint32_t entryBytes;
        std::string expected;
        std::vector<std::string> properties;
    } cases[] = {
        {"video seig", test::CLEAR_VIDEO, "seig", 20, "VideData[0]/VisualCencSampleEncryptionInfoGrpEntry",
         {"is_encrypted=0", "iv_size=0", "KID=00000000000000000000000000000000"}},
        {"video, any other type", test::CLEAR_VIDEO, "roll", 20, "VideData[0]/VisualCencSampleEncryptionInfoGrpEntry",
         {"is_encrypted=0", "iv_size=0", "KID=00000000000000000000000000000000"}},
        {"video sync", test::CLEAR_VIDEO, "sync", 1, "SyncData[0]/SyncSampleEntry", {"NALUnitType=19"}},
        {"video rap", test::CLEAR_VIDEO, "rap ", 1, "RapData[0]/VisualRandomAccesssEntry",
         {"num_leading_samples_known=no", "num_leading_samples=19"}},
        {"sound, type not looked at", test::ENCRYPTED_SOUND, "sync", 20,
         "SounData[0]/AudioCencSampleEncryptionInfoGrpEntry",
         {"is_encrypted=0", "iv_size=0", "KID=00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "}},
        {"hint", test::HINT_TRACK, "seig", 20, "HintData[0]/HintCencSampleEncryptionInfoGrpEntry",
         {"is_encrypted=0", "iv_size=0", "KID=00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 0x13 is an IDR NAL unit type, and 19 leading samples of a 'rap ' group.
        const test::BoxWriter sgpd = test::RawSgpd(1, [&](test::ByteWriter& w) {
            w.FourCC(c.groupingType).U32(c.entryBytes).U32(1);
            // A one-byte entry is 0x13, binary 00010011. Read as 'sync', its low six bits give
            // type 19; read as 'rap ', its top bit says "not known" and the low seven give 19. A
            // 20-byte entry is all zero, which makes it a clear one that needs no configured key.
            w.U8(c.entryBytes == 1 ? 0x13 : 0).Zeros(c.entryBytes - 1);
        });
        test::GroupedFragment f(c.track, 1, {sgpd});
        ASSERT_NE(f.Sgpd(), nullptr);
        EXPECT_EQ(test::OwnFindings(f.Sgpd()), std::vector<std::string>());
        EXPECT_EQ(EntryNames(*f.Sgpd()), std::vector<std::string>{c.expected});
        // The comparison of names above does not stop the test, so the size is asserted before
        // entry 0 is used.
        ASSERT_EQ(f.Sgpd()->m_Entries.size(), 1u);
        EXPECT_EQ(test::OwnFindings(f.Sgpd()->m_Entries[0]), std::vector<std::string>());
        EXPECT_EQ(test::PropertyTexts(*f.Sgpd()->m_Entries[0]), c.properties);
    }
}

// An encrypted entry must have IsEncrypted 1 and the IV size of the file's 'tenc'; a clear one
// must have IV size 0 and a zero KID. The rules are applied one by one, so a clear entry that
// breaks both gets two findings, the IV size first.
TEST(SampleGroupDescriptionBox, SeigEntryRules)
{
    // The file's 'tenc' boxes have IV size 8; KID 00 01 .. 0F is configured.
    const struct {
        const char* name;
        // IsEncrypted is 24 bits wide. The case with 0x010000 sets a bit that a check of the low
        // byte alone would miss.
        test::SeigFields entry;
        std::vector<std::string> expected;  // "@+n" stands for n bytes into the entry
    } cases[] = {
        {"encrypted, IV size 8", test::Seig(1, 8), {}},
        {"IsEncrypted 2", test::Seig(2, 8), {"sgpd.8@-:"}},
        {"IsEncrypted in the upper bits", test::Seig(0x010000, 8), {"sgpd.8@-:"}},
        {"IV size 16 where the file has 8", test::Seig(1, 16), {"sgpd.9@0:found 16"}},
        {"IV size 4", test::Seig(1, 4), {"sgpd.9@0:found 4"}},
        {"clear, IV size 8", test::Seig(0, 8, {}), {"sgpd.10@0:found 8"}},
        {"clear with a KID", test::Seig(0, 0, {1}), {"sgpd.15@+0:KID: 01000000000000000000000000000000"}},
        {"clear entry, all wrong", test::Seig(0, 16, test::Kid(1)),
         {"sgpd.10@0:found 16", "sgpd.15@+0:KID: 0102030405060708090A0B0C0D0E0F10"}},
    };
    // With these keys configured, no finding about an unknown key mixes with the ones under test.
    test::ConfiguredKeys keys({test::KeyText(0), test::KeyText(1)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::GroupedFragment f(test::ENCRYPTED_VIDEO, 1, {test::Sgpd({c.entry}), test::Sbgp({{1, 0x10001}})});
        ASSERT_NE(f.Sgpd(), nullptr);
        ASSERT_EQ(f.Sgpd()->m_Entries.size(), 1u);
        const SampleGroupDescriptionEntry* entry = f.Sgpd()->m_Entries[0];
        std::vector<std::string> expected;
        // Taken by value, because the text is changed below.
        for (std::string e : c.expected) {
            const size_t plus = e.find("@+");
            // The marker is replaced by the entry's real place. For an entry at 1000,
            // "sgpd.15@+0:KID: 01" is cut at "@+" and after the first colon and becomes
            // "sgpd.15@1000:KID: 01"; stoull stops at the colon by itself. Findings marked "@-" or
            // "@0" have no "@+" and stay as they are.
            if (plus != std::string::npos)
                e = e.substr(0, plus) + AtEntry(entry, std::stoull(e.substr(plus + 2))) + e.substr(e.find(':') + 1);
            expected.push_back(e);
        }
        EXPECT_EQ(test::OwnFindings(entry), expected);
        EXPECT_EQ(test::OwnFindings(f.Sgpd()), std::vector<std::string>());
    }
}

TEST(SampleGroupDescriptionBox, IvSizeIsNotComparedWithoutAnEncryptingTrackEncryptionBox)
{
    // A clear file with encrypted groups: there is no file IV size, so only
    // the sizes 8 and 16 are allowed.
    test::ByteWriter w;
    test::WriteMovie(w, {test::VideoTrack(1)});
    test::FragmentFields f;
    f.run = test::RunOf(1, 1001);
    // IV size 16 is a finding in a file whose 'tenc' says 8. Here it passes, while 9 is reported
    // for being neither 8 nor 16.
    f.more = test::Sgpd({test::Seig(1, 16, test::Kid(0)), test::Seig(1, 9, test::Kid(0))});
    test::WriteFragment(w, f);
    // The keys come before the ParsedFile, whose constructor parses the file and checks the
    // entries' KIDs against them.
    test::ConfiguredKeys keys({test::KeyText(0)});
    test::ParsedFile file(w);
    SampleGroupDescriptionBox* sgpd = dynamic_cast<SampleGroupDescriptionBox*>(file.Path("moof.traf.sgpd"));
    ASSERT_NE(sgpd, nullptr);
    ASSERT_EQ(sgpd->m_Entries.size(), 2u);
    EXPECT_EQ(test::OwnFindings(sgpd->m_Entries[0]), std::vector<std::string>());
    EXPECT_EQ(test::OwnFindings(sgpd->m_Entries[1]), std::vector<std::string>{"sgpd.9@0:found 9"});
}

// The byte holds two reserved bits and a six-bit NAL unit type, which must lie from 16 to 21; 15
// and 22 are the values just outside. 0xC0 | 5 breaks both rules: its top bits give 3 and its low
// six give 5, and the reserved bits are reported first.
TEST(SampleGroupDescriptionBox, SyncEntryRules)
{
    const struct {
        uint8_t byte;
        std::vector<std::string> expected;
    } cases[] = {
        {16, {}},
        {21, {}},
        {15, {"sgpd.17@0:'NALUnitType' not a valid sync sample - 15"}},
        {22, {"sgpd.17@0:'NALUnitType' not a valid sync sample - 22"}},
        {0x80 | 19, {"sgpd.17@0:'reserved' value not 0, found 2"}},
        {0xC0 | 5, {"sgpd.17@0:'reserved' value not 0, found 3", "sgpd.17@0:'NALUnitType' not a valid sync sample - 5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.byte));
        test::GroupedFragment f(test::CLEAR_VIDEO, 1, {test::RawSgpd(1, [&](test::ByteWriter& w) {
                                                          w.FourCC("sync").U32(1).U32(1).U8(c.byte);
                                                      })});
        ASSERT_NE(f.Sgpd(), nullptr);
        // The cast gives null if parsing chose another entry class, so it checks the class as well
        // as the index.
        const SyncSampleEntry* entry = dynamic_cast<const SyncSampleEntry*>(f.Sgpd()->GetSampleEntry(1));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(test::OwnFindings(entry), c.expected);
        // The stored type is without the reserved bits, even when they are wrong: 0x80 | 19 is
        // kept as 19.
        EXPECT_EQ(entry->m_NalUnitType, c.byte & 0x3F);
    }
}

// The top bit says whether the number of leading samples is known, and the low seven bits are that
// number. 0x85 means known, with 5 samples. 0x7F means not known, yet its number 127 is still
// stored.
TEST(SampleGroupDescriptionBox, RandomAccessEntryFields)
{
    test::GroupedFragment f(test::CLEAR_VIDEO, 1, {test::RawSgpd(1, [](test::ByteWriter& w) {
                                                      w.FourCC("rap ").U32(1).U32(2).U8(0x85).U8(0x7F);
                                                  })});
    ASSERT_NE(f.Sgpd(), nullptr);
    const VisualRandomAccesssEntry* first = dynamic_cast<const VisualRandomAccesssEntry*>(f.Sgpd()->GetSampleEntry(1));
    const VisualRandomAccesssEntry* second = dynamic_cast<const VisualRandomAccesssEntry*>(f.Sgpd()->GetSampleEntry(2));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(test::PropertyTexts(*first),
              (std::vector<std::string>{"num_leading_samples_known=yes", "num_leading_samples=5"}));
    EXPECT_EQ(second->m_NumLeadingSamplesKnown, 0u);
    EXPECT_EQ(second->m_NumLeadingSamples, 127u);
}

// The KID of an encrypted entry in a video track must be among the configured keys. An empty list
// does not lift the rule: with no keys at all the KID is still reported. A clear entry is not
// looked up.
TEST(SampleGroupDescriptionBox, VideoKidMustBeAConfiguredKey)
{
    const struct {
        const char* name;
        std::vector<std::string> keys;
        test::SeigFields entry;
        // Says whether the entry gets a finding and its track is filed as inconsistently
        // encrypted; the two go together.
        bool raised;
    } cases[] = {
        {"configured", {test::KeyText(0x20)}, test::Seig(1, 8, test::Kid(0x20)), false},
        {"one of two configured keys", {test::KeyText(0), test::KeyText(0x20)}, test::Seig(1, 8, test::Kid(0x20)),
         false},
        {"not configured", {test::KeyText(0)}, test::Seig(1, 8, test::Kid(0x20)), true},
        {"no keys at all", {}, test::Seig(1, 8, test::Kid(0x20)), true},
        {"a clear entry names no key", {}, test::ClearSeig(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ConfiguredKeys keys(c.keys);
        test::GroupedFragment f(test::ENCRYPTED_VIDEO, 1, {test::Sgpd({c.entry}), test::Sbgp({{1, 0x10001}})});
        ASSERT_NE(f.Sgpd(), nullptr);
        const SampleGroupDescriptionEntry* entry = f.Sgpd()->GetSampleEntry(1);
        ASSERT_NE(entry, nullptr);
        const std::set<uint32_t>& inconsistent = FileProperties::GlobalFileProperties().m_InconsistentEncryptionTrackIds;
        if (c.raised) {
            // The finding stands at the entry's first byte, not at the KID, which begins four
            // bytes into it.
            EXPECT_EQ(test::OwnFindings(entry),
                      std::vector<std::string>{"sgpd.12" + AtEntry(entry) + "KID: " + test::KeyText(0x20) +
                                               " - not in list of provided keys"});
            EXPECT_EQ(inconsistent.count(test::ENCRYPTED_VIDEO), 1u);
        } else {
            EXPECT_EQ(test::OwnFindings(entry), std::vector<std::string>());
            EXPECT_EQ(inconsistent.count(test::ENCRYPTED_VIDEO), 0u);
        }
    }
}

// For sound the KID is compared with the one filed for the file's audio, not with the configured
// keys, so this test sets up no keys. A clear entry is not compared.
TEST(SampleGroupDescriptionBox, AudioKidMustBeTheFilesAudioKid)
{
    // The sound track's 'tenc' filed KID 00 01 .. 0F as the audio KID.
    const struct {
        const char* name;
        test::SeigFields entry;
        bool raised;
    } cases[] = {
        {"same KID", test::Seig(1, 8, test::Kid(0)), false},
        {"another KID", test::Seig(1, 8, test::Kid(0x30)), true},
        {"clear entry", test::ClearSeig(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::GroupedFragment f(test::ENCRYPTED_SOUND, 1, {test::Sgpd({c.entry}), test::Sbgp({{1, 0x10001}})});
        ASSERT_NE(f.Sgpd(), nullptr);
        const SampleGroupDescriptionEntry* entry = f.Sgpd()->GetSampleEntry(1);
        ASSERT_NE(entry, nullptr);
        const FileProperties& registry = FileProperties::GlobalFileProperties();
        // This is read after the whole file was parsed, so it also shows that an entry with
        // another KID does not replace the filed one.
        EXPECT_EQ(registry.m_AudioKID, test::KidText(0));
        if (c.raised) {
            EXPECT_EQ(test::OwnFindings(entry),
                      std::vector<std::string>{"sgpd.11" + AtEntry(entry) + "expected KID:  " + test::KidText(0) +
                                               "\n found KID: " + test::KidText(0x30)});
            EXPECT_EQ(registry.m_InconsistentEncryptionTrackIds.count(test::ENCRYPTED_SOUND), 1u);
        } else {
            EXPECT_EQ(test::OwnFindings(entry), std::vector<std::string>());
            // Here no track at all may be filed, not just the one under test.
            EXPECT_TRUE(registry.m_InconsistentEncryptionTrackIds.empty());
        }
    }
}

// The box cannot choose an entry class without a track of a kind it knows. Each way to fail has
// its own rule: 4 when no track has the ID in 'tfhd', 6 for a subtitle track, and 3 when the
// fragment has no 'tfhd'.
TEST(SampleGroupDescriptionBox, TrackContextMustBeFound)
{
    const struct {
        const char* name;
        uint32_t trackId;
        // When this is false, the case's trackId is not written anywhere.
        bool writeTfhd;
        std::string expected;
    } cases[] = {
        {"no track with the fragment's ID", 9, true, "sgpd.4@0:[tfhd] indicates track ID is 9\n"},
        {"subtitle track", test::SUBTITLE_TRACK, true, "sgpd.6@0:"},
        {"no fragment header", 1, false, "sgpd.3@0:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        test::WriteGroupedMovie(w);
        w.Box("moof", [&] {
            w.FullBox("mfhd", 0, 0, [&] { w.U32(1); });
            w.Box("traf", [&] {
                if (c.writeTfhd)
                    w.FullBox("tfhd", 0, 0x020000, [&] { w.U32(c.trackId); });
                // Sgpd returns a function that writes the box. The second pair of parentheses runs
                // it at this point, so the box lands inside 'traf'.
                test::Sgpd({test::Seig()})(w);
            });
        });
        test::ParsedFile file(w);
        SampleGroupDescriptionBox* sgpd = dynamic_cast<SampleGroupDescriptionBox*>(file.Path("moof.traf.sgpd"));
        ASSERT_NE(sgpd, nullptr);
        EXPECT_EQ(test::OwnFindings(sgpd), test::AtBox(sgpd, {c.expected}));
        // No entry is read, and the entries are stepped over: the box is
        // whole, so nothing reports bytes left in it.
        EXPECT_TRUE(sgpd->m_Entries.empty());
        EXPECT_TRUE(sgpd->Children().empty());
        for (const std::string& finding : test::OwnFindings(file.Path("moof.traf")))
            EXPECT_EQ(finding.find("BOX .4"), std::string::npos) << finding;
    }
}

TEST(SampleGroupDescriptionBox, OutsideATrackFragment)
{
    // In a movie fragment, and in a sample table as encoders write a 'roll'
    // group of audio: the entries are not read, and are stepped over without
    // a finding about bytes left in the box.
    const struct {
        // The type that the finding names as the parent found; `path` leads to that same box in
        // the parsed file.
        const char* parent;
        std::string path;
    } cases[] = {
        {"moof", "moof"},
        {"stbl", "moov.trak.mdia.minf.stbl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parent);
        test::ByteWriter w;
        if (std::string(c.parent) == "moof") {
            test::WriteMovie(w, {test::VideoTrack(1)});
            w.Box("moof", [&] { test::Sgpd({test::Seig()})(w); });
        } else {
            w.Box("moov", [&] {
                w.Box("trak", [&] {
                    w.Box("mdia", [&] {
                        w.Box("minf", [&] {
                            w.Box("stbl", [&] {
                                test::RawSgpd(1, [](test::ByteWriter& e) {
                                    // Two entries of two bytes each, -1 and -2 when read as signed
                                    // numbers. default_length 2 times entry_count 2 gives the four
                                    // bytes to step over.
                                    e.FourCC("roll").U32(2).U32(2).U16(0xFFFF).U16(0xFFFE);
                                })(w);
                            });
                        });
                    });
                });
            });
        }
        test::ParsedFile file(w);
        Box* sgpd = file.Path(c.path + ".sgpd");
        ASSERT_NE(sgpd, nullptr);
        // The wrong place is reported twice at the box's first byte: by the general check of a
        // box's parent and by the box's own rule 2.
        EXPECT_EQ(test::OwnFindings(sgpd),
                  test::AtBox(sgpd, {"FILE.10@0:[sgpd] box expects [traf] as parent, found [" + std::string(c.parent) +
                                         "]",
                                     "sgpd.2@0:"}));
        for (const std::string& finding : test::OwnFindings(file.Path(c.path)))
            EXPECT_EQ(finding.find("BOX .4"), std::string::npos) << finding;
    }
}

// In version 1 entry_count is at 20 and the entries start at 24. Version 0 has no default_length,
// so entry_count is at 16 and the entries start at 20. A length finding belongs to the entry when
// its fields could be read, and to the box when the slot was too short for them.
TEST(SampleGroupDescriptionBox, VersionsAndEntryLengths)
{
    // Offsets in the expected findings: "@E0+n" is n bytes into the slot of
    // entry 0 as the layout places it (after its length field, if any).
    using W = test::ByteWriter;
    const struct {
        const char* name;
        unsigned version;
        std::function<void(W&)> payload;
        std::vector<std::string> boxFindings;  // at the box offset plus n
        std::vector<std::string> entries;
        std::vector<std::vector<std::string>> entryFindings;  // "@+n": n bytes into the entry
    } cases[] = {
        {"version 0 reads the entries one after the other", 0,
         [](W& w) {
             // With no length in the box, the entries are read back to back, 20 bytes each. The
             // length check still runs and takes 0 as the expected value, so each entry has a
             // finding besides the box's own.
             w.FourCC("seig").U32(2);
             test::WriteSeig(w, test::Seig());
             test::WriteSeig(w, test::Seig());
         },
         {"sgpd.13@16:[traf]"},
         {"VideData[0]/VisualCencSampleEncryptionInfoGrpEntry", "VideData[1]/VisualCencSampleEncryptionInfoGrpEntry"},
         {{"sgpd.7@+0:expected 0 bytes, found 20 bytes"}, {"sgpd.7@+0:expected 0 bytes, found 20 bytes"}}},
        {"version 1, a description_length before each entry", 1,
         [](W& w) {
             w.FourCC("seig").U32(0).U32(2);
             w.U32(20);
             test::WriteSeig(w, test::Seig());
             // The second entry claims 24 bytes, and the four zero bytes written after its fields
             // make that true. The box is used up exactly, and the difference from 20 is all there
             // is to report.
             w.U32(24);
             test::WriteSeig(w, test::Seig());
             w.U32(0);
         },
         {},
         {"VideData[0]/VisualCencSampleEncryptionInfoGrpEntry", "VideData[1]/VisualCencSampleEncryptionInfoGrpEntry"},
         {{}, {"sgpd.7@+0:expected 24 bytes, found 20 bytes"}}},
        {"default_length longer than the entry: the next entry starts where the length says", 1,
         [](W& w) {
             w.FourCC("seig").U32(24).U32(2);
             test::WriteSeig(w, test::Seig());
             // Fills the entry's slot from 20 to 24 bytes. If the next entry started right after
             // the fields instead of after the slot, these bytes would become its IsEncrypted and
             // IV size, and the field checks at the end of the loop would fail.
             w.U32(0xFFFFFFFF);
             test::WriteSeig(w, test::Seig(1, 8));
             w.U32(0xFFFFFFFF);
         },
         {},
         {"VideData[0]/VisualCencSampleEncryptionInfoGrpEntry", "VideData[1]/VisualCencSampleEncryptionInfoGrpEntry"},
         {{"sgpd.7@+0:expected 24 bytes, found 20 bytes"}, {"sgpd.7@+0:expected 24 bytes, found 20 bytes"}}},
        {"default_length shorter than the entry: the entries stay unread", 1,
         [](W& w) {
             // Two slots of 16 bytes, at 24 and at 24 + 16 = 40. The first could be read by
             // running on into the second, but it is not: both are stepped over and keep objects
             // without fields.
             w.FourCC("seig").U32(16).U32(2);
             w.Zeros(32);
         },
         {"sgpd.7@24:expected 16 bytes, found 20 bytes", "sgpd.7@40:expected 16 bytes, found 20 bytes"},
         {"VideData[0]/VisualCencSampleEncryptionInfoGrpEntry (unread)",
          "VideData[1]/VisualCencSampleEncryptionInfoGrpEntry (unread)"},
         {{}, {}}},
        {"description_length 0: the entry is empty and the next one follows its length field", 1,
         [](W& w) {
             w.FourCC("seig").U32(0).U32(2);
             // This length field is at 24, so the empty entry lies at 28, where its finding
             // points. The next length field is at 28 too, and its entry starts at 32.
             w.U32(0);
             w.U32(20);
             test::WriteSeig(w, test::Seig());
         },
         {"sgpd.7@28:expected 0 bytes, found 20 bytes"},
         {"VideData[0]/VisualCencSampleEncryptionInfoGrpEntry (unread)",
          "VideData[1]/VisualCencSampleEncryptionInfoGrpEntry"},
         {{}, {}}},
        {"sync entries with a longer default_length take no length finding", 1,
         [](W& w) {
             // A sync entry uses 1 of its 4 bytes and, unlike an encryption entry, is not reported
             // for it. The length still decides where the next one starts: 19 is at 24 and 20 at
             // 28.
             w.FourCC("sync").U32(4).U32(2);
             w.U8(19).Zeros(3).U8(20).Zeros(3);
         },
         {},
         {"SyncData[0]/SyncSampleEntry", "SyncData[1]/SyncSampleEntry"},
         {{}, {}}},
    };
    test::ConfiguredKeys keys({test::KeyText(0)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::GroupedFragment f(test::ENCRYPTED_VIDEO, 1, {test::RawSgpd(c.version, c.payload)});
        SampleGroupDescriptionBox* sgpd = f.Sgpd();
        ASSERT_NE(sgpd, nullptr);
        EXPECT_EQ(test::OwnFindings(sgpd), test::AtBox(sgpd, c.boxFindings));
        EXPECT_EQ(EntryNames(*sgpd), c.entries);
        // The checks above let the test go on after a mismatch, so the loop is bounded by both
        // vectors.
        for (size_t i = 0; i < sgpd->m_Entries.size() && i < c.entryFindings.size(); ++i) {
            std::vector<std::string> expected;
            // The entry's own offset takes the place of the "@+n" marker. The number is not added
            // here, so the cases write 0.
            for (const std::string& e : c.entryFindings[i])
                expected.push_back(e.substr(0, e.find("@+")) + AtEntry(sgpd->m_Entries[i]) + e.substr(e.find(':') + 1));
            EXPECT_EQ(test::OwnFindings(sgpd->m_Entries[i]), expected) << i;
            // An unread entry has no field values to compare, and the 'sync' case holds no
            // encryption values.
            if (sgpd->m_Entries[i]->m_FieldsRead && sgpd->m_GroupingType == fourCC('s', 'e', 'i', 'g')) {
                // Every entry read is a real one: encrypted, IV size 8, KID 00 01 .. 0F.
                EXPECT_TRUE(sgpd->m_Entries[i]->IsEncrypted()) << i;
                EXPECT_EQ(sgpd->m_Entries[i]->IVSize(), 8u) << i;
                // The last byte shows that the entry was read from its right place: a start one
                // byte too early would give 14.
                EXPECT_EQ(sgpd->m_Entries[i]->GetKID()[15], 15) << i;
            }
        }
        // The box is read to its end: its parent reports nothing of it.
        for (const std::string& finding : test::OwnFindings(f.Traf()))
            EXPECT_NE(finding.substr(0, 4), "BOX ") << finding;
    }
}

// The box works out how many bytes its entries need before it reads one. With a common length that
// is entry_count times the length; with separate lengths it is 4 bytes per entry for the length
// fields. The product needs more than 32 bits: 0x40000000 * 4 is 4294967296, which would wrap to 0
// and seem to fit into a box with 0 bytes left.
TEST(SampleGroupDescriptionBox, CountsAndLengthsBeyondTheBox)
{
    using W = test::ByteWriter;
    const struct {
        const char* name;
        unsigned version;
        std::function<void(W&)> payload;
        std::vector<std::string> boxFindings;
        // 0 where the check ahead of the entries fails, 1 where the trouble shows at the second
        // entry after the first was read.
        size_t entriesRead;
    } cases[] = {
        {"entry_count 0xFFFFFFFF, version 1", 1,
         [](W& w) {
             // 4294967295 * 20 = 85899345900. The finding points to entry_count, at 20 in version
             // 1 and at 16 in version 0.
             w.FourCC("seig").U32(20).U32(0xFFFFFFFF);
             test::WriteSeig(w, test::Seig());
         },
         {"BOX .4@20:[sgpd] box, entry_count 4294967295 needs 85899345900 bytes, only 20 left in the box"}, 0},
        {"entry_count 0xFFFFFFFF, version 0", 0,
         [](W& w) {
             // Version 0 gives no length to multiply by, so the 20 bytes of an encryption entry
             // are counted instead.
             w.FourCC("seig").U32(0xFFFFFFFF);
             test::WriteSeig(w, test::Seig());
         },
         {"sgpd.13@16:[traf]",
          "BOX .4@16:[sgpd] box, entry_count 4294967295 needs 85899345900 bytes, only 20 left in the box"},
         0},
        {"entry_count 2 with one entry (version 0)", 0,
         [](W& w) {
             // 2 * 20 = 40 bytes are needed and 20 are left. The one whole entry is not read
             // either, because the check comes first.
             w.FourCC("seig").U32(2);
             test::WriteSeig(w, test::Seig());
         },
         {"sgpd.13@16:[traf]", "BOX .4@16:[sgpd] box, entry_count 2 needs 40 bytes, only 20 left in the box"}, 0},
        {"a truncated last entry", 1,
         [](W& w) {
             // 20 + 10 = 30 bytes are left for the 40 needed, so the whole first entry goes unread
             // here as well.
             w.FourCC("seig").U32(20).U32(2);
             test::WriteSeig(w, test::Seig());
             w.Zeros(10);
         },
         {"BOX .4@20:[sgpd] box, entry_count 2 needs 40 bytes, only 30 left in the box"}, 0},
        {"huge default_length", 1,
         [](W& w) {
             w.FourCC("seig").U32(0xFFFFFFFF).U32(1);
             test::WriteSeig(w, test::Seig());
         },
         {"BOX .4@20:[sgpd] box, entry_count 1 needs 4294967295 bytes, only 20 left in the box"}, 0},
        {"description_length past the box", 1,
         [](W& w) {
             w.FourCC("seig").U32(0).U32(2);
             // The check ahead passes, since two length fields need just 8 bytes. The first entry
             // with its length field takes the bytes from 24 to 24 + 4 + 20 = 48, so the length
             // that is too large is found at 48 and the entry before it is kept.
             w.U32(20);
             test::WriteSeig(w, test::Seig());
             w.U32(0x7FFFFFFF);
             test::WriteSeig(w, test::Seig());
         },
         {"BOX .4@48:[sgpd] box, description_length 2147483647 runs past the end of the box"}, 1},
        {"no room for the next description_length", 1,
         [](W& w) {
             w.FourCC("seig").U32(0).U32(2);
             w.U32(20);
             test::WriteSeig(w, test::Seig());
             // Two bytes remain where a four-byte length belongs. The first entry, already read,
             // stays in m_Entries.
             w.U16(0);
         },
         {"BOX .4@48:[sgpd] box ends before its description_length field"}, 1},
        {"entry_count larger than the length fields could hold", 1,
         [](W& w) { w.FourCC("seig").U32(0).U32(0x40000000); },
         {"BOX .4@20:[sgpd] box, entry_count 1073741824 needs 4294967296 bytes, only 0 left in the box"}, 0},
        {"no entry_count", 1, [](W& w) { w.FourCC("seig").U32(20); }, {"BOX .4@0:[sgpd] box, found 4 too few bytes"},
         0},
    };
    test::ConfiguredKeys keys({test::KeyText(0)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::GroupedFragment f(test::ENCRYPTED_VIDEO, 1, {test::RawSgpd(c.version, c.payload)});
        SampleGroupDescriptionBox* sgpd = f.Sgpd();
        ASSERT_NE(sgpd, nullptr);
        // In the case without entry_count, 8 bytes follow version and flags where version 1 needs
        // 12. That makes 4 too few, and the finding stands at the box's first byte.
        EXPECT_EQ(test::OwnFindings(sgpd), test::AtBox(sgpd, c.boxFindings));
        EXPECT_EQ(sgpd->m_Entries.size(), c.entriesRead);
        // The box is left at its end whatever it held.
        for (const std::string& finding : test::OwnFindings(f.Traf()))
            EXPECT_NE(finding.substr(0, 4), "BOX ") << finding;
    }
}

}  // namespace
