/*
 * Tests the lookup that tells which 'seig' sample group entry covers a sample of a track fragment.
 * Fragments with chosen 'sgpd' and 'sbgp' boxes are written and parsed, then a
 * SampleEncryptionGroups is made from the parsed 'traf' and asked about samples counted from 0.
 * Describe and DescribeRun turn the answers into short texts, so that a case can list what it
 * expects as strings. The keys are configured before a fragment is built, because parsing checks
 * the KIDs of video entries against them.
 */
#include "sampledesc/SampleEncryptionGroups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sampledesc/SampleGroupFixture.h"
#include "sampledesc/TrackEncryptionBox.h"

namespace {

// "none", "missing <index>", or "<index> enc|clear iv=<n> kid=<first byte>".
std::string Describe(const SampleEncryptionGroups::SampleGroup& g)
{
    // The entry pointer is used after the switch, and the two cases without an entry return before
    // that. A new membership value without an entry needs its own return here, or it would reach
    // the dereference.
    switch (g.m_Membership) {
    case SampleEncryptionGroups::NO_GROUP:
        return "none";
    case SampleEncryptionGroups::MISSING_ENTRY:
        return "missing " + std::to_string(g.m_GroupDescriptionIndex);
    case SampleEncryptionGroups::GROUP_ENTRY:
        break;
    }
    // The KID is shortened to its first byte in decimal, so Kid(0x40) prints as kid=64.
    return std::to_string(g.m_GroupDescriptionIndex) + (g.m_Entry->IsEncrypted() ? " enc" : " clear") +
           " iv=" + std::to_string(g.m_Entry->IVSize()) + " kid=" + std::to_string(g.m_Entry->GetKID()[0]);
}

std::vector<std::string> DescribeRun(const SampleEncryptionGroups& groups, uint32_t samples)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < samples; ++i)
        out.push_back(Describe(groups.ForSample(i)));
    return out;
}

// A group index above 0x10000 selects from the fragment's own 'sgpd', counted from 1: 0x10001
// (65537) is the first entry there and 0x10002 (65538) the second. Index 0 means no group, while 1
// and 0x10000 select nothing in the fragment and come back as missing.
TEST(SampleEncryptionGroups, GroupOfEachSample)
{
    const struct {
        const char* name;
        std::vector<test::BoxWriter> boxes;
        std::vector<std::string> expected;
    } cases[] = {
        {"no groups", {}, {"none", "none", "none"}},
        {"groups of another type", {test::Sgpd({test::Seig()}, 20, "roll"), test::Sbgp({{3, 0x10001}}, "roll")},
         {"none", "none", "none"}},
        {"each sample its group",
         {test::Sgpd({test::Seig(1, 16, test::Kid(0x40)), test::ClearSeig()}),
          test::Sbgp({{1, 0x10001}, {1, 0}, {1, 0x10002}})},
         {"65537 enc iv=16 kid=64", "none", "65538 clear iv=0 kid=0"}},
        {"samples past the mapped ones take no group", {test::Sgpd({test::Seig()}), test::Sbgp({{1, 0x10001}})},
         {"65537 enc iv=8 kid=0", "none", "none"}},
        {"indices that select no entry",
         {test::Sgpd({test::Seig()}), test::Sbgp({{1, 1}, {1, 0x10000}, {1, 0x10002}})},
         {"missing 1", "missing 65536", "missing 65538"}},
        {"no description box", {test::Sbgp({{3, 0x10001}})}, {"missing 65537", "missing 65537", "missing 65537"}},
        {"an entry too short to read",
         {test::RawSgpd(1,
                        [](test::ByteWriter& w) {
                            // With default_length 0 a length stands before each entry. The first
                            // says 12, less than the 20 bytes a 'seig' entry takes, so index
                            // 0x10001 finds nothing usable; the second entry is whole and is still
                            // found behind it.
                            w.FourCC("seig").U32(0).U32(2).U32(12).Zeros(12).U32(20);
                            test::WriteSeig(w, test::Seig());
                        }),
          test::Sbgp({{2, 0x10001}, {1, 0x10002}})},
         {"missing 65537", "missing 65537", "65538 enc iv=8 kid=0"}},
        {"the 'seig' boxes among others",
         {test::Sgpd({test::ClearSeig()}, 20, "roll"), test::Sbgp({{3, 0x10001}}, "roll"),
          test::Sgpd({test::Seig(1, 8, test::Kid(0x40))}), test::Sbgp({{3, 0x10001}})},
         {"65537 enc iv=8 kid=64", "65537 enc iv=8 kid=64", "65537 enc iv=8 kid=64"}},
    };
    test::ConfiguredKeys keys({test::KeyText(0), test::KeyText(0x40)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::GroupedFragment f(test::ENCRYPTED_VIDEO, 3, c.boxes);
        ASSERT_NE(f.Traf(), nullptr);
        const SampleEncryptionGroups groups(f.Traf());
        EXPECT_EQ(DescribeRun(groups, 3), c.expected);
        // Asked again, and backwards, the answers stay the same.
        EXPECT_EQ(DescribeRun(groups, 3), c.expected);
        EXPECT_EQ(Describe(groups.ForSample(0)), c.expected[0]);
    }
    // A null 'traf' is accepted and gives an object without groups.
    EXPECT_FALSE(SampleEncryptionGroups(nullptr).HasGroups());
    EXPECT_EQ(Describe(SampleEncryptionGroups(nullptr).ForSample(0)), "none");
}

// With two keys configured, a key-rotated fragment names a key other than
// the track's: each sample tells which key it needs, so that it is never
// decrypted with the track's.
TEST(SampleEncryptionGroups, KeyRotatedFragmentNamesItsOwnKey)
{
    test::ConfiguredKeys keys({test::KeyText(0), test::KeyText(0x40)});
    test::GroupedFragment f(test::ENCRYPTED_VIDEO, 4,
                            {test::Sgpd({test::Seig(1, 8, test::Kid(0x40))}), test::Sbgp({{4, 0x10001}})});
    // The video group entry only has to name a configured key: nothing is raised.
    ASSERT_NE(f.Sgpd(), nullptr);
    // Details covers the whole file, so the findings are narrowed to those that start with one of
    // the two group box types.
    std::vector<std::string> groupFindings;
    for (const std::string& finding : f.File().Details())
        if (finding.compare(0, 4, "sgpd") == 0 || finding.compare(0, 4, "sbgp") == 0)
            groupFindings.push_back(finding);
    EXPECT_EQ(groupFindings, std::vector<std::string>());

    const TrackEncryptionBox* tenc = dynamic_cast<const TrackEncryptionBox*>(
        test::ProtectedEntryOf(f.File(), 0)->FirstBoxInPath("sinf.schi.tenc"));
    ASSERT_NE(tenc, nullptr);
    const SampleEncryptionGroups groups(f.Traf());
    ASSERT_TRUE(groups.HasGroups());
    for (uint32_t i = 0; i < 4; ++i) {
        const SampleEncryptionGroups::SampleGroup g = groups.ForSample(i);
        ASSERT_EQ(g.m_Membership, SampleEncryptionGroups::GROUP_ENTRY) << i;
        KeyIdentifier named;
        // GetKID gives a bare pointer without a length; a KID is 16 bytes.
        std::copy(g.m_Entry->GetKID(), g.m_Entry->GetKID() + 16, named.m_Bytes);
        EXPECT_EQ(named.ToString(), test::KeyText(0x40)) << i;
        // KeyText builds the text from a first byte, which works here because the track's default
        // KID counts up from that byte.
        EXPECT_NE(named.ToString(), test::KeyText(tenc->m_DefaultKid[0])) << i;
    }
}

}  // namespace
