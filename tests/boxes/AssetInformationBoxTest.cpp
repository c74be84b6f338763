/*
 * Builds small files in memory around an 'ainf' box, parses them, and compares three results with
 * what the bytes must give: the findings, the values left in the global file registry, and the
 * fields of the box itself. Findings are flattened to text such as "ainf.4@20: ", so one
 * comparison covers rule number, byte offset, detail and order of reports. The offsets are worked
 * out by hand from the box layout, so a byte added in front moves them. Content rules are tested
 * row by row first, then a box outside 'moov', content that ends early, and boxes behind the APID.
 */
#include "boxes/AssetInformationBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "support/ByteWriter.h"
#include "support/ParsedFile.h"

namespace {

// Every finding as "source.id@offset: detail".
std::vector<std::string> Findings(const test::ParsedFile& file)
{
    // Order and duplicates are kept because callers compare the whole list: an extra, missing or
    // swapped finding fails the test. Findings whose source is 'moov' are dropped, so nothing here
    // can notice a change in the movie box's own rules.
    std::vector<std::string> texts;
    for (const Error* e : file.AllErrors())
        // The movie box around the box under test has rules of its own.
        if (e->SourceToStr() != "moov")
            texts.push_back(e->SourceToStr() + "." + std::to_string(e->Id()) + "@" + std::to_string(e->FileOffset()) +
                        ": " + e->AdditionalInfo());
    return texts;
}

// 'moov' at 0 holding one 'ainf' at 8: payload at 16, flags at 17,
// profile_version at 20, APID at 24.
std::vector<uint8_t> MoovWithAinf(unsigned version, uint32_t flags, const std::function<void(test::ByteWriter&)>& body)
{
    // The body writes what follows the flags, so its first byte lands at 20. It runs inside both
    // box calls and must finish there, since it uses the writer by reference.
    test::ByteWriter w;
    w.Box("moov", [&] { w.FullBox("ainf", version, flags, [&] { body(w); }); });
    return w.Vector();
}

// One row of the rule table: the first four values after the name go into the box, the last two
// must come out. The two strings are expected back unchanged as well, even in rows where they are
// reported as wrong.
struct Case {
    const char* name;
    unsigned version;
    // Stored as three bytes, high byte first, and reported that way: 0x010000 reads "01 00 00" in
    // the finding. Of the values used here, 0 and 1 pass.
    uint32_t flags;
    // Written without a terminator, so it has to be four characters long; any other length would
    // move the APID away from 24 and break the expected offsets.
    std::string profileVersion;
    std::string apid;
    // Follows the first letter alone: h, s and p select a profile and other letters give the
    // unknown one. The three digits are judged separately, so "h200" is still HD but earns ainf.5,
    // while "q999" earns both ainf.1 and ainf.5.
    uint32_t mediaProfile;
    std::vector<std::string> findings;
};

// A row normally breaks one rule, so its finding has one cause. The offset tells which part was
// judged: 17 for flags, 20 for the profile warning, 24 for the APID, and 8, the box start, for the
// version and for a wrong profile string.
TEST(AssetInformationBoxTest, FieldsAndTheirRules)
{
    // Colons are counted over the whole APID. The org form needs 5 or 6, as
    // "urn:dece:apid:org:ab:x" has 5, and other forms need 4 or 5. An organization name reports
    // each bad character separately, so "a_b-c" gives two findings. An escape needs two hex digits
    // after the percent sign: "%4" at the end is truncated, "%4G" is invalid. Without the prefix
    // no later rule runs, which is why the lone "%" in that row adds no second finding.
    const Case cases[] = {
        {"hd profile, organization APID", 0, 0, "h210", "urn:dece:apid:org:ab:x", MediaProfiles::HD_MEDIA_PROFILE, {}},
        {"flag 1 is allowed", 0, 1, "s210", "urn:dece:apid:xyz:1", MediaProfiles::SD_MEDIA_PROFILE, {}},
        {"flag 2",
         0,
         2,
         "h210",
         "urn:dece:apid:xyz:1",
         MediaProfiles::HD_MEDIA_PROFILE,
         {"ainf.3@17: flags found: 00 00 02"}},
        {"high flag byte",
         0,
         0x010000,
         "h210",
         "urn:dece:apid:xyz:1",
         MediaProfiles::HD_MEDIA_PROFILE,
         {"ainf.3@17: flags found: 01 00 00"}},
        {"version 1",
         1,
         0,
         "h210",
         "urn:dece:apid:xyz:1",
         MediaProfiles::HD_MEDIA_PROFILE,
         {"BOX .5@8: [ainf] box version is 1, expected 0"}},
        {"pd profile warns", 0, 0, "p210", "urn:dece:apid:xyz:1", MediaProfiles::PD_MEDIA_PROFILE, {"ainf.4@20: "}},
        {"unknown profile letter",
         0,
         0,
         "x210",
         "urn:dece:apid:xyz:1",
         MediaProfiles::UNK_MEDIA_PROFILE,
         {"ainf.1@8: Profile version: \"x210\""}},
        {"wrong profile version",
         0,
         0,
         "h200",
         "urn:dece:apid:xyz:1",
         MediaProfiles::HD_MEDIA_PROFILE,
         {"ainf.5@8: Profile version: \"h200\""}},
        {"bad letter and version",
         0,
         0,
         "q999",
         "urn:dece:apid:xyz:1",
         MediaProfiles::UNK_MEDIA_PROFILE,
         {"ainf.1@8: Profile version: \"q999\"", "ainf.5@8: Profile version: \"q999\""}},
        {"organization of one character",
         0,
         0,
         "h210",
         "urn:dece:apid:org:a:x",
         MediaProfiles::HD_MEDIA_PROFILE,
         {"ainf.2@24: Malformed APID: \"urn:dece:apid:org:a:x\" - Organization name is two or more characters up to a "
          "maximum of 63 characters. Found 1 characters."}},
        {"organization of 64 characters",
         0,
         0,
         "h210",
         "urn:dece:apid:org:" + std::string(64, 'o') + ":x",
         MediaProfiles::HD_MEDIA_PROFILE,
         {"ainf.2@24: Malformed APID: \"urn:dece:apid:org:" + std::string(64, 'o') +
          ":x\" - Organization name is two or more characters up to a maximum of 63 characters. Found 64 "
          "characters."}},
        {"organization with underscore and dash",
         0,
         0,
         "h210",
         "urn:dece:apid:org:a_b-c:x",
         MediaProfiles::HD_MEDIA_PROFILE,
         {"ainf.2@24: Malformed APID: \"urn:dece:apid:org:a_b-c:x\" - found '_' character in organization field",
          "ainf.2@24: Malformed APID: \"urn:dece:apid:org:a_b-c:x\" - found '-' character in organization field"}},
        {"organization form with too many colons",
         0,
         0,
         "h210",
         "urn:dece:apid:org:ab:x:y:z",
         MediaProfiles::HD_MEDIA_PROFILE,
         {"ainf.2@24: Malformed APID: \"urn:dece:apid:org:ab:x:y:z\" - found 7 colons, expected 5 or 6"}},
        {"organization form without a name",
         0,
         0,
         "h210",
         "urn:dece:apid:org:",
         MediaProfiles::HD_MEDIA_PROFILE,
         {"ainf.2@24: Malformed APID: \"urn:dece:apid:org:\" - found 4 colons, expected 5 or 6"}},
        {"four colons", 0, 0, "h210", "urn:dece:apid:xyz:1", MediaProfiles::HD_MEDIA_PROFILE, {}},
        {"three colons",
         0,
         0,
         "h210",
         "urn:dece:apid:1",
         MediaProfiles::HD_MEDIA_PROFILE,
         {"ainf.2@24: Malformed APID: \"urn:dece:apid:1\" - found 3 colons, expected 4 or 5"}},
        {"valid escape", 0, 0, "h210", "urn:dece:apid:xyz:a%2Fb", MediaProfiles::HD_MEDIA_PROFILE, {}},
        {"truncated escape",
         0,
         0,
         "h210",
         "urn:dece:apid:xyz:1%4",
         MediaProfiles::HD_MEDIA_PROFILE,
         {"ainf.2@24: Malformed APID: \"urn:dece:apid:xyz:1%4\" - contains truncated escape sequence"}},
        {"escape at the very end",
         0,
         0,
         "h210",
         "urn:dece:apid:xyz:1%",
         MediaProfiles::HD_MEDIA_PROFILE,
         {"ainf.2@24: Malformed APID: \"urn:dece:apid:xyz:1%\" - contains truncated escape sequence"}},
        {"invalid escape",
         0,
         0,
         "h210",
         "urn:dece:apid:xyz:1%4G2",
         MediaProfiles::HD_MEDIA_PROFILE,
         {"ainf.2@24: Malformed APID: \"urn:dece:apid:xyz:1%4G2\" - found invalid escape sequence: \"%4G\""}},
        {"missing prefix stops the check",
         0,
         0,
         "h210",
         "urn:dece:asset:1%",
         MediaProfiles::HD_MEDIA_PROFILE,
         {"ainf.2@24: Malformed APID: \"urn:dece:asset:1%\" - shall start with \"urn:dece:apid:\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ParsedFile file(
            MoovWithAinf(c.version, c.flags, [&](test::ByteWriter& w) { w.Str(c.profileVersion).StrZ(c.apid); }));
        // Both passes must succeed for rows with findings too: breaking a content rule is reported
        // but does not make a pass fail.
        EXPECT_TRUE(file.Pass1());
        EXPECT_TRUE(file.Pass2());
        EXPECT_EQ(Findings(file), c.findings);
        // The registry is reached through a static accessor rather than through the file, so it
        // has to be checked before the next row is parsed.
        const FileProperties& registry = FileProperties::GlobalFileProperties();
        EXPECT_EQ(registry.m_MediaProfile, c.mediaProfile);
        // The APID is kept as written, malformed or not, and escapes are not decoded: "a%2Fb"
        // stays "a%2Fb".
        EXPECT_EQ(registry.m_APID, c.apid);
        auto* ainf = dynamic_cast<AssetInformationBox*>(file.Path("moov.ainf"));
        // The cast gives null both when the path finds nothing and when the box is of another
        // type. A failure here leaves the whole test, so later rows are not run.
        ASSERT_NE(ainf, nullptr);
        EXPECT_EQ(ainf->Find("profile_version").StringValue(), c.profileVersion);
        EXPECT_EQ(ainf->Find("APID").StringValue(), c.apid);
        EXPECT_EQ(ainf->m_APID, c.apid);
    }
}

// With the box at the top of the file, its offset is 0 and there is no parent box to name, which
// the finding prints as [XXXX]. This must be the only finding: the wrong place does not keep the
// profile and the APID from reaching the registry.
TEST(AssetInformationBoxTest, OutsideTheMovieBoxIsReportedAndStillRead)
{
    test::ByteWriter w;
    w.FullBox("ainf", 0, 0, [&] { w.Str("h210").StrZ("urn:dece:apid:xyz:1"); });
    test::ParsedFile file(w);
    EXPECT_EQ(Findings(file),
              (std::vector<std::string>{"FILE.10@0: [ainf] box expects [moov] as parent, found [XXXX]"}));
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_MediaProfile, uint32_t(MediaProfiles::HD_MEDIA_PROFILE));
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_APID, "urn:dece:apid:xyz:1");
}

TEST(AssetInformationBoxTest, ShortOrUnterminatedContentEndsTheBoxWithoutReadingOn)
{
    struct Short {
        const char* name;
        std::vector<uint8_t> payload;  // after version and flags
        // Profile left after both boxes are read. HD means that the first box's "h210" survived
        // because the short one had no complete profile_version; SD means that "s210" was taken
        // over before the APID turned out to be missing.
        uint32_t mediaProfile;
        // Offsets relative to the short 'ainf' (its payload at 8, profile at
        // 12, APID at 16); the parent's 'BOX ' 4 comes first in tree order.
        std::vector<std::string> findings;
    };
    const std::string apid = "urn:dece:apid:xyz:1";
    // Four profile bytes and the 19 characters of the APID with no zero byte behind them, hence
    // the 19 extra bytes in that row's finding.
    std::vector<uint8_t> unterminated = {'s', '2', '1', '0'};
    unterminated.insert(unterminated.end(), apid.begin(), apid.end());
    const uint32_t HD = MediaProfiles::HD_MEDIA_PROFILE;
    const uint32_t SD = MediaProfiles::SD_MEDIA_PROFILE;
    // Bytes that could not be used as a field are counted as extra: the 3 of an incomplete
    // profile_version, or the single zero byte of an empty APID. An empty APID counts as none at
    // all, so it gives the same ainf.2 as a box that ends after the profile.
    const Short cases[] = {
        {"no profile_version", {}, HD, {"ainf.1@12: End of box found before profile_version field"}},
        {"three bytes of profile_version",
         {'s', '2', '1'},
         HD,
         {"BOX .4@0: [ainf] box, found 3 extra bytes", "ainf.1@12: End of box found before profile_version field"}},
        {"no APID", {'s', '2', '1', '0'}, SD, {"ainf.2@16: No APID found"}},
        {"only a terminator",
         {'s', '2', '1', '0', 0},
         SD,
         {"BOX .4@0: [ainf] box, found 1 extra bytes", "ainf.2@16: No APID found"}},
        {"APID without terminator", unterminated, SD, {"BOX .4@0: [ainf] box, found 19 extra bytes", "TERM.1@16: "}},
    };
    for (const Short& c : cases) {
        SCOPED_TRACE(c.name);
        // A first, valid 'ainf' sets the profile and the APID; the short one
        // after it must not read past its end nor replace the APID.
        test::ByteWriter w;
        w.Box("moov", [&] {
            w.FullBox("ainf", 0, 0, [&] { w.Str("h210").StrZ("urn:dece:apid:abc:2"); });
            w.FullBox("ainf", 0, 0, [&] { w.Bytes(c.payload); });
            // Its size field starts with a zero byte: a string read that
            // passed the end of the 'ainf' would find a terminator here.
            w.Box("skip");
        });
        test::ParsedFile file(w);
        // The short 'ainf' starts after the moov header and the first 'ainf'.
        const uint64_t start = 8 + 8 + 4 + 4 + 20;
        std::vector<std::string> expected;
        for (const std::string& f : c.findings) {
            // Moves the relative offset to its place in the file. The short box starts at 44, so
            // "ainf.1@12: End..." becomes "ainf.1@56: End...". The colon is searched from the '@'
            // on, and the text from it onwards is carried over unchanged.
            const size_t at = f.find('@');
            const size_t colon = f.find(':', at);
            const uint64_t offset = std::stoull(f.substr(at + 1, colon - at - 1)) + start;
            expected.push_back(f.substr(0, at + 1) + std::to_string(offset) + f.substr(colon));
        }
        EXPECT_EQ(Findings(file), expected);
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_MediaProfile, c.mediaProfile);
        // The first box's APID must remain in all rows, including the unterminated one, whose text
        // differs from it and would show up here.
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_APID, "urn:dece:apid:abc:2");
        // The box after the short one is still found where it starts.
        std::vector<Box*> frees;  // the filler box after the one under test
        file.Path("moov")->ChildrenOfType(fourCC('s', 'k', 'i', 'p'), frees);
        EXPECT_EQ(frees.size(), 1u);
    }
}

// Children start right after the APID's zero byte. The first 'skip' has four payload bytes and the
// second has none, so finding exactly two children shows that the parser stepped over the first by
// its size.
TEST(AssetInformationBoxTest, BoxesAfterTheAPIDAreParsedAsChildren)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        w.FullBox("ainf", 0, 0, [&] {
            w.Str("h210").StrZ("urn:dece:apid:xyz:1");
            w.Box("skip", [&] { w.U32(0); });
            w.Box("skip");
        });
    });
    test::ParsedFile file(w);
    // Complete boxes behind the APID are no fault, unlike the stray bytes that the short boxes
    // above are reported for.
    EXPECT_EQ(Findings(file), std::vector<std::string>{});
    Box* ainf = file.Path("moov.ainf");
    ASSERT_NE(ainf, nullptr);
    ASSERT_EQ(ainf->Children().size(), 2u);
    EXPECT_NE(file.Path("moov.ainf.skip"), nullptr);
    EXPECT_NE(file.Path("moov.ainf.skip"), nullptr);
}

}  // namespace
