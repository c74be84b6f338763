/*
 * Checks how a sample-to-group box is read, validated and turned into a count of encrypted
 * samples. A typical test writes a movie and one fragment in memory, parses them by constructing
 * the fixture, then compares the box's fields and the findings reported on it with literal
 * expectations. The configured keys and the file properties are process-wide state, so a test that
 * needs a key sets it before constructing the fragment. Later tests cover look-ups by sample
 * number, their cost on large inputs, and how the enclosing track fragment uses the result.
 */
#include "sampledesc/SampleToGroupBox.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "sampledesc/SampleGroupFixture.h"
#include "support/BoxFindings.h"

namespace {

TEST(SampleToGroupBox, RecordsItsEntries)
{
    test::ConfiguredKeys keys({test::KeyText(0)});
    test::GroupedFragment f(test::ENCRYPTED_VIDEO, 5,
                            {test::Sgpd({test::Seig()}), test::Sbgp({{3, 0x10001}, {2, 0}})});
    SampleToGroupBox* sbgp = f.Sbgp();
    // The accessor yields null when the box is absent or was parsed as another class, so this has
    // to stop the test before the pointer is used.
    ASSERT_NE(sbgp, nullptr);
    EXPECT_EQ(test::OwnFindings(sbgp), std::vector<std::string>());
    // The size adds up as 8 bytes of header, 4 of version and flags, 4 of grouping type, 4 of
    // entry count and two entries of 8 bytes: 36. Index 0x10001 prints in decimal as 65537.
    EXPECT_EQ(test::PropertyTexts(*sbgp),
              (std::vector<std::string>{"offset=" + std::to_string(sbgp->ByteOffset()), "size=36", "type=sbgp",
                                        "version=0", "flags=00 00 00", "grouping_type=seig", "entry_count=2",
                                        "entry[0]=[sample_count=3,group_description_index=65537]",
                                        "entry[1]=[sample_count=2,group_description_index=0]"}));
    EXPECT_EQ(sbgp->m_GroupingType, fourCC('s', 'e', 'i', 'g'));
    ASSERT_EQ(sbgp->m_Entries.size(), 2u);
    EXPECT_EQ(sbgp->m_Entries[1].m_SampleCount, 2u);
    // Three samples encrypted by the group, two by the track's default.
    EXPECT_EQ(sbgp->m_EncryptedSampleCount, 5u);
}

TEST(SampleToGroupBox, VersionAndParent)
{
    test::ConfiguredKeys keys({test::KeyText(0)});
    test::GroupedFragment f(test::ENCRYPTED_VIDEO, 2,
                            {test::Sgpd({test::Seig()}), test::Sbgp({{2, 0x10001}}, "seig", 1)});
    SampleToGroupBox* sbgp = f.Sbgp();
    ASSERT_NE(sbgp, nullptr);
    EXPECT_EQ(test::OwnFindings(sbgp), test::AtBox(sbgp, {"BOX .5@0:[sbgp] box version is 1, expected 0"}));
    // The unexpected version is reported but does not stop the reading. The fixture writes 7 as
    // the extra version 1 field; were it not consumed, the entry count and the entries after it
    // would be read four bytes too early.
    EXPECT_EQ(sbgp->m_GroupingTypeParameter, 7u);
    EXPECT_EQ(sbgp->Find("grouping_type_parameter").IntValue(), 7u);
    ASSERT_EQ(sbgp->m_Entries.size(), 1u);
    EXPECT_EQ(sbgp->m_Entries[0].m_GroupDescriptionIndex, 0x10001u);

    // In 'stbl' it is at home; elsewhere not.
    test::ByteWriter w;
    test::WriteMovie(w, {test::VideoTrack(1)});
    // The box sits directly in 'moof', with no track fragment around it. Its entry is still
    // examined there, so index 1 is reported along with the wrong parent.
    w.Box("moof", [&] { test::Sbgp({{1, 1}})(w); });
    test::ParsedFile file(w);
    Box* misplaced = file.Path("moof.sbgp");
    ASSERT_NE(misplaced, nullptr);
    EXPECT_EQ(test::OwnFindings(misplaced),
              test::AtBox(misplaced, {"FILE.10@0:[sbgp] box expects [stbl] or [traf] as parent, found [moof]",
                                      "sbgp.1@0:group_description_index = 1"}));
}

TEST(SampleToGroupBox, CountsBeyondTheBox)
{
    // An entry takes 8 bytes, so the largest count needs 4294967295 * 8 = 34359738360 bytes, a
    // product that overflows 32 bits. The offset 16 in the findings is where entry_count starts:
    // after 8 bytes of header, 4 of version and flags and 4 of grouping type.
    const struct {
        const char* name;
        uint32_t entryCount;
        size_t entriesWritten;
        std::vector<std::string> expected;
    } cases[] = {
        {"entry_count 0xFFFFFFFF", 0xFFFFFFFF, 1,
         {"BOX .4@16:[sbgp] box, entry_count 4294967295 needs 34359738360 bytes, only 8 left in the box"}},
        {"one entry short", 3, 2, {"BOX .4@16:[sbgp] box, entry_count 3 needs 24 bytes, only 16 left in the box"}},
        {"zero entries", 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written by hand because test::Sbgp takes the count from its list, while these cases need
        // a declared count that differs from the entries present.
        const test::BoxWriter sbgp = [&](test::ByteWriter& w) {
            w.FullBox("sbgp", 0, 0, [&] {
                w.FourCC("seig").U32(c.entryCount);
                for (size_t i = 0; i < c.entriesWritten; ++i)
                    w.U32(1).U32(0x10001);
            });
        };
        test::ConfiguredKeys keys({test::KeyText(0)});
        test::GroupedFragment f(test::ENCRYPTED_VIDEO, 2, {test::Sgpd({test::Seig()}), sbgp});
        ASSERT_NE(f.Sbgp(), nullptr);
        EXPECT_EQ(test::OwnFindings(f.Sbgp()), test::AtBox(f.Sbgp(), c.expected));
        // A count that does not fit drops the whole table, even the entries that are there: with 3
        // declared and 2 written, none is kept. Both samples then fall back to the track's
        // default, which encrypts them, hence the count of 2.
        EXPECT_TRUE(f.Sbgp()->m_Entries.empty());
        EXPECT_EQ(f.Sbgp()->m_EncryptedSampleCount, 2u);
        // The bad count has to stay a matter of the box itself: its parent may have other
        // findings, but none of the "BOX " kind.
        for (const std::string& finding : test::OwnFindings(f.Traf()))
            EXPECT_NE(finding.substr(0, 4), "BOX ") << finding;
    }
}

// The count starts from the ten samples of the run and drops those that a valid index puts in a
// clear entry. Samples without a group, or with an index that does not resolve, keep the track's
// default. The track is marked inconsistent only when the fragment mixes both kinds, as with 6
// encrypted of 10.
TEST(SampleToGroupBox, EncryptedSampleCount)
{
    // Entries: 0x10001 encrypted, 0x10002 clear, 0x10003 clear with a KID.
    test::SeigFields clearWithKid = test::ClearSeig();
    // One nonzero byte is enough to make the KID count as present in an entry that is otherwise
    // clear.
    clearWithKid.kid[0] = 1;
    const std::vector<test::SeigFields> entries = {test::Seig(), test::ClearSeig(), clearWithKid};
    // Runs are clipped to the fragment's ten samples. 25 clear samples leave 0 instead of wrapping
    // below zero, and after 8 encrypted ones a clear run of 0xFFFFFFFF takes only the last 2,
    // leaving 8. Adding those two run lengths in 32 bits would wrap to 7. With three entries the
    // valid indexes are 0x10001 to 0x10003, so 0x10000 and 0x10004 fall just outside.
    const struct {
        const char* name;
        uint32_t track;
        std::vector<test::GroupRun> runs;
        uint64_t count;
        std::vector<std::string> expected;  // at the box offset
        bool inconsistent;
    } cases[] = {
        {"all encrypted by the group", test::ENCRYPTED_VIDEO, {{10, 0x10001}}, 10, {}, false},
        {"all clear", test::ENCRYPTED_VIDEO, {{10, 0x10002}}, 0, {}, false},
        {"four of ten clear", test::ENCRYPTED_VIDEO, {{4, 0x10002}, {6, 0x10001}}, 6,
         {"sbgp.4@0:fragment samples: 10; number of encrypted samples: 6"}, true},
        {"four clear, the rest by the track's default", test::ENCRYPTED_VIDEO, {{4, 0x10002}}, 6,
         {"sbgp.4@0:fragment samples: 10; number of encrypted samples: 6"}, true},
        {"a movie-level index", test::ENCRYPTED_VIDEO, {{10, 1}}, 10, {"sbgp.1@0:group_description_index = 1"}, false},
        {"an index past the entries", test::ENCRYPTED_VIDEO, {{10, 0x10004}}, 10,
         {"sbgp.1@0:group_description_index = 65540"}, false},
        {"index 0x10000", test::ENCRYPTED_VIDEO, {{10, 0x10000}}, 10, {"sbgp.1@0:group_description_index = 65536"},
         false},
        {"a clear entry with a KID", test::ENCRYPTED_VIDEO, {{10, 0x10003}}, 0,
         {"sbgp.3@0:group_description_index = 0x10003, KID: 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "}, false},
        {"more clear samples than the run has", test::ENCRYPTED_VIDEO, {{25, 0x10002}}, 0, {}, false},
        {"clear runs past the run's end", test::ENCRYPTED_VIDEO, {{8, 0x10001}, {0xFFFFFFFF, 0x10002}}, 8,
         {"sbgp.4@0:fragment samples: 10; number of encrypted samples: 8"}, true},
        {"a clear track counts nothing", test::CLEAR_VIDEO, {{4, 0x10002}, {6, 0x10001}}, 0, {}, false},
    };
    test::ConfiguredKeys keys({test::KeyText(0)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::GroupedFragment f(c.track, 10, {test::Sgpd(entries), test::Sbgp(c.runs)});
        SampleToGroupBox* sbgp = f.Sbgp();
        ASSERT_NE(sbgp, nullptr);
        EXPECT_EQ(sbgp->m_EncryptedSampleCount, c.count);
        EXPECT_EQ(test::OwnFindings(sbgp), test::AtBox(sbgp, c.expected));
        // Cases for the same track expect 0 here after earlier ones expected 1, so the set must
        // not carry over from one parsed file to the next.
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_InconsistentEncryptionTrackIds.count(c.track),
                  c.inconsistent ? 1u : 0u);
    }
}

// Index 0x10009 points far past the single entry, and that entry is clear, yet nothing is reported
// and all ten samples stay encrypted by the track's default.
TEST(SampleToGroupBox, OtherGroupingTypesAreNotExamined)
{
    test::GroupedFragment f(test::ENCRYPTED_VIDEO, 10,
                            {test::Sgpd({test::ClearSeig()}, 20, "roll"), test::Sbgp({{4, 0x10009}}, "roll")});
    ASSERT_NE(f.Sbgp(), nullptr);
    EXPECT_EQ(test::OwnFindings(f.Sbgp()), std::vector<std::string>());
    EXPECT_EQ(f.Sbgp()->m_EncryptedSampleCount, 10u);
}

TEST(SampleToGroupBox, PairsWithTheDescriptionsOfItsOwnGroupingType)
{
    // A 'roll' description box comes first; the first 'seig' one is used,
    // whether the track fragment holds a few boxes or many.
    for (const uint32_t freeBoxes : {0u, 40u}) {
        SCOPED_TRACE(freeBoxes);
        std::vector<test::BoxWriter> boxes(freeBoxes, [](test::ByteWriter& w) { w.Box("free"); });
        // The order matters. Through the first 'seig' description, 0x10001 is a clear entry and
        // the count is 0; either of the other two would give 10. Index 0x10002 is past that
        // description's only entry and gets reported, though the other two have a second entry
        // that would hide a wrong pairing.
        boxes.insert(boxes.end(), {test::Sgpd({test::Seig(), test::Seig()}, 20, "roll"),
                                   test::Sgpd({test::ClearSeig()}), test::Sgpd({test::Seig(), test::Seig()}),
                                   test::Sbgp({{10, 0x10001}}), test::Sbgp({{10, 0x10002}})});
        test::GroupedFragment f(test::ENCRYPTED_VIDEO, 10, boxes);
        ASSERT_NE(f.Sbgp(), nullptr);
        EXPECT_EQ(test::OwnFindings(f.Sbgp()), std::vector<std::string>());
        EXPECT_EQ(f.Sbgp()->m_EncryptedSampleCount, 0u);
        ASSERT_NE(f.Sbgp(1), nullptr);
        EXPECT_EQ(test::OwnFindings(f.Sbgp(1)), test::AtBox(f.Sbgp(1), {"sbgp.1@0:group_description_index = 65538"}));
    }
}

TEST(SampleToGroupBox, ThousandsInOneTrackFragmentStepOverTheirSiblingsOnce)
{
    // Each 'seig' sample-to-group box looks among its siblings for the
    // description box of its grouping type, of which there is none: the
    // look-ups step over each child a few times in all, not once per box.
    const uint32_t count = 2000;
    const std::vector<test::BoxWriter> boxes(count, test::Sbgp({}));
    // The counter belongs to the class and keeps running across tests, so only the difference is
    // meaningful.
    const uint64_t before = Box::ChildrenExamined();
    test::GroupedFragment f(test::ENCRYPTED_VIDEO, 1, boxes);
    // The bound is 20 * 2000 = 40000 steps, whereas a full scan of the siblings for each box would
    // take about 2000 * 2000 = 4 million. The check comes before f.Sbgp(), whose own search
    // through the children should not be measured.
    EXPECT_LT(Box::ChildrenExamined() - before, 20u * count);
    ASSERT_NE(f.Sbgp(count - 1), nullptr);
    EXPECT_EQ(test::OwnFindings(f.Sbgp(count - 1)), std::vector<std::string>());
}

TEST(SampleToGroupBox, GroupDescIndex)
{
    // Samples 0 and 1 have index 0x10001, 2 to 4 have 0 and 5 has 0x10002. The run of zero samples
    // covers nothing, so 0x10005 must not turn up. From sample 6 on the table has ended and the
    // answer is 0. The track's single sample does not limit the look-up.
    test::GroupedFragment f(test::CLEAR_VIDEO, 1, {test::Sbgp({{2, 0x10001}, {0, 0x10005}, {3, 0}, {1, 0x10002}})});
    SampleToGroupBox* sbgp = f.Sbgp();
    ASSERT_NE(sbgp, nullptr);
    // Forwards, backwards and again: the answers never depend on the order asked.
    const uint32_t expected[] = {0x10001, 0x10001, 0, 0, 0, 0x10002, 0, 0};
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(sbgp->GroupDescIndex(i), expected[i]) << i;
        // Testing before the decrement lets the unsigned counter visit 7 down to 0 and stop
        // without wrapping.
        for (uint32_t i = 8; i-- > 0;)
            EXPECT_EQ(sbgp->GroupDescIndex(i), expected[i]) << i;
    }
    // The largest sample number lies past the end, and asking for it must not spoil the look-up of
    // an early sample that follows.
    EXPECT_EQ(sbgp->GroupDescIndex(0xFFFFFFFF), 0u);
    EXPECT_EQ(sbgp->GroupDescIndex(1), 0x10001u);
}

TEST(SampleToGroupBox, GroupDescIndexOverALongTableStaysLinear)
{
    // 200000 runs of one sample each, asked sample by sample: a walk from the
    // first entry at each sample would take 2 * 10^10 steps.
    const uint32_t runs = 200000;
    // Each run has an index of its own, so being off by even one run shows as a mismatch. The
    // 'roll' type keeps these arbitrary indexes from being examined as encryption groups.
    const test::BoxWriter sbgp = [&](test::ByteWriter& w) {
        w.FullBox("sbgp", 0, 0, [&] {
            w.FourCC("roll").U32(runs);
            for (uint32_t i = 0; i < runs; ++i)
                w.U32(1).U32(i + 1);
        });
    };
    test::GroupedFragment f(test::CLEAR_VIDEO, 1, {sbgp});
    ASSERT_NE(f.Sbgp(), nullptr);
    // Mismatches are counted so that a broken look-up fails once, not with up to 200000 messages.
    uint64_t mismatches = 0;
    for (uint32_t i = 0; i < runs; ++i)
        mismatches += f.Sbgp()->GroupDescIndex(i) != i + 1;
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(f.Sbgp()->GroupDescIndex(runs), 0u);
}

// The fragment checks take a fragment of an encrypted track whose samples
// are all in clear groups as a clear fragment, which needs no encryption boxes.
TEST(SampleToGroupBox, TrackFragmentTakesAWhollyClearFragmentAsClear)
{
    const std::string encryptedDetail =
        "traf.1@0:encrypted track fragment, expected exactly one each of encryption boxes but found 0 [saio], 0 "
        "[saiz], and 0 [senc] boxes";
    // Only the first case makes all ten samples clear. In the second, the six samples outside the
    // run keep the track's encryption; in the third, a 'roll' group says nothing about encryption;
    // in the last, the index has no description to resolve against, and the unpaired box is
    // reported as well.
    const struct {
        const char* name;
        std::vector<test::BoxWriter> groups;
        std::vector<std::string> expected;
    } cases[] = {
        {"all samples clear", {test::Sgpd({test::ClearSeig()}), test::Sbgp({{10, 0x10001}})}, {}},
        {"some samples encrypted", {test::Sgpd({test::ClearSeig()}), test::Sbgp({{4, 0x10001}})}, {encryptedDetail}},
        {"groups of another type", {test::Sgpd({test::ClearSeig()}, 20, "roll"), test::Sbgp({{10, 0x10001}}, "roll")},
         {encryptedDetail}},
        {"no description box", {test::Sbgp({{10, 0x10001}})},
         {encryptedDetail,
          "traf.1@0:encrypted track fragment within an encrypted track. Both [sbgp] and [sgpd] boxes must be present "
          "or neither present.  Found 1 [sbgp] and 0 [sgpd] boxes"}},
    };
    test::ConfiguredKeys keys({test::KeyText(0)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::GroupedFragment f(test::ENCRYPTED_VIDEO, 10, c.groups);
        Box* traf = f.Traf();
        ASSERT_NE(traf, nullptr);
        std::vector<std::string> encryption;
        // Both messages expected here contain "encrypt", so the filter keeps unrelated findings on
        // the track fragment from affecting the comparison.
        for (const std::string& finding : test::OwnFindings(traf))
            if (finding.find("encrypt") != std::string::npos)
                encryption.push_back(finding);
        EXPECT_EQ(encryption, test::AtBox(traf, c.expected));
    }
}

}  // namespace
