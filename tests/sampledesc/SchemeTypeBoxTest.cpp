/*
 * Feeds well-formed, rule-breaking and cut-short 'schm' boxes to the parser and checks both the
 * findings and the recorded properties. Most tests go through ParseSchm, which wraps the box under
 * test in an otherwise complete protected video entry, so that a finding can be put down to the
 * 'schm'. The tests for a misplaced box and for the end of the file build their own bytes, because
 * there the surroundings are what matters. Expected offsets count from the start of the 'schm' and
 * are moved to its place in the file by AtBox.
 */
#include "sampledesc/SchemeTypeBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sampledesc/ProtectionFixture.h"
#include "support/BoxFindings.h"

namespace {

// Keeps the written bytes and the parsed file together with pointers to the boxes under test.
// `file` is declared after `w` and is therefore destroyed before it, so the bytes outlast the file
// that was parsed from them.
struct Parsed {
    test::ByteWriter w;
    std::unique_ptr<test::ParsedFile> file;
    Box* sinf = nullptr;
    Box* schm = nullptr;
};

// A protected video entry whose 'sinf' holds 'frma', the 'schm' that `schm`
// writes, and 'schi'.
std::unique_ptr<Parsed> ParseSchm(const std::function<void(test::ByteWriter&)>& schm)
{
    std::unique_ptr<Parsed> p(new Parsed);
    test::WriteProtectedMovie(p->w, {{test::VideoTrack(1), [&](test::ByteWriter& e) {
                                          e.Box("sinf", [&] {
                                              e.Box("frma", [&] { e.FourCC("avc1"); });
                                              schm(e);
                                              e.Box("schi", [&] { test::WriteTenc(e, test::TencFields()); });
                                          });
                                      }}});
    p->file.reset(new test::ParsedFile(p->w));
    Box* entry = test::ProtectedEntryOf(*p->file);
    // A missing entry or 'sinf' leaves both pointers null instead of crashing here. A non-null
    // `schm` thus implies a non-null `sinf`, which is why the tests assert only the former before
    // using either.
    p->sinf = entry ? entry->FirstChildOfType(fourCC('s', 'i', 'n', 'f')) : nullptr;
    p->schm = p->sinf ? p->sinf->FirstChildOfType(fourCC('s', 'c', 'h', 'm')) : nullptr;
    return p;
}

TEST(SchemeTypeBox, ValidBoxRecordsItsFields)
{
    auto p = ParseSchm([](test::ByteWriter& w) { test::WriteSchm(w); });
    auto* schm = dynamic_cast<SchemeTypeBox*>(p->schm);
    ASSERT_NE(schm, nullptr);
    EXPECT_EQ(test::OwnFindings(schm), std::vector<std::string>());
    // The size is 8 bytes of box header, 4 of version and flags, 4 of scheme_type and 4 of
    // scheme_version, 20 in all. The version 0x00010000 appears in decimal as 65536, and no
    // "scheme_uri" entry exists without the flag.
    EXPECT_EQ(test::PropertyTexts(*schm),
              (std::vector<std::string>{"offset=" + std::to_string(schm->ByteOffset()), "size=20", "type=schm",
                                        "version=0", "flags=00 00 00", "scheme_type=cenc", "scheme_version=65536"}));
    EXPECT_EQ(schm->m_SchemeType, fourCC('c', 'e', 'n', 'c'));
    EXPECT_EQ(schm->m_SchemeVersion, 0x00010000u);
}

TEST(SchemeTypeBox, Rules)
{
    // Offsets from the first byte of the 'schm'; scheme_type stands at 12,
    // scheme_version at 16 and scheme_uri at 20.
    const struct {
        const char* name;
        // Writes the whole box, header included, so that a case can choose version, flags and
        // length freely. A first field of 1 gives the bytes 00 00 00 01, which are no printable
        // code and are reported as 'XXXX'.
        std::function<void(test::ByteWriter&)> write;
        // In the order of recording. The last case breaks four rules at once and expects four
        // findings, so an early one must not stop the later checks.
        std::vector<std::string> expected;
        const char* uri;  // the "scheme_uri" property; null for none
    } cases[] = {
        {"another scheme",
         [](test::ByteWriter& w) { test::WriteSchm(w, "cbcs"); },
         {"schm.1@12:Found scheme: 'cbcs'"},
         nullptr},
        {"unprintable scheme",
         [](test::ByteWriter& w) { w.FullBox("schm", 0, 0, [&] { w.U32(1).U32(0x00010000); }); },
         {"schm.1@12:Found scheme: 'XXXX'"},
         nullptr},
        {"scheme version 2.0",
         [](test::ByteWriter& w) { test::WriteSchm(w, "cenc", 0x00020000); },
         {"schm.2@16:Found version: 0x00020000"},
         nullptr},
        {"scheme version 1",
         [](test::ByteWriter& w) { test::WriteSchm(w, "cenc", 1); },
         {"schm.2@16:Found version: 0x00000001"},
         nullptr},
        {"box version 1",
         [](test::ByteWriter& w) { w.FullBox("schm", 1, 0, [&] { w.FourCC("cenc").U32(0x00010000); }); },
         {"BOX .5@0:[schm] box version is 1, expected 0"},
         nullptr},
        {"with a URI",
         [](test::ByteWriter& w) {
             // Flag value 1 announces the URI. It starts at byte 20, which is also where TERM.1 is
             // reported when the terminating NUL is not found.
             w.FullBox("schm", 0, 1, [&] { w.FourCC("cenc").U32(0x00010000).StrZ("urn:example:scheme"); });
         },
         {},
         "urn:example:scheme"},
        {"with an empty URI",
         [](test::ByteWriter& w) { w.FullBox("schm", 0, 1, [&] { w.FourCC("cenc").U32(0x00010000).U8(0); }); },
         {},
         ""},
        {"URI flag without a string",
         [](test::ByteWriter& w) { w.FullBox("schm", 0, 1, [&] { w.FourCC("cenc").U32(0x00010000); }); },
         {"TERM.1@20:"},
         nullptr},
        // The 'schi' that follows begins with a zero byte: the NUL is not
        // looked for beyond the box.
        {"URI without its NUL",
         [](test::ByteWriter& w) { w.FullBox("schm", 0, 1, [&] { w.FourCC("cenc").U32(0x00010000).Str("urn:x"); }); },
         {"TERM.1@20:"},
         nullptr},
        {"a URI without the flag is not read",
         [](test::ByteWriter& w) { w.FullBox("schm", 0, 0, [&] { w.FourCC("cenc").U32(0x00010000).StrZ("x"); }); },
         {},
         nullptr},
        {"all at once",
         [](test::ByteWriter& w) { w.FullBox("schm", 3, 1, [&] { w.FourCC("abcd").U32(0).Str("u"); }); },
         {"BOX .5@0:[schm] box version is 3, expected 0", "schm.1@12:Found scheme: 'abcd'",
          "schm.2@16:Found version: 0x00000000", "TERM.1@20:"},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = ParseSchm(c.write);
        ASSERT_NE(p->schm, nullptr);
        EXPECT_EQ(test::OwnFindings(p->schm), test::AtBox(p->schm, c.expected));
        // Null and "" are different expectations: a URI of a single NUL is recorded as an empty
        // string, while an absent or unterminated one leaves no property, and Find then yields a
        // value of type BAD.
        if (c.uri) {
            EXPECT_EQ(p->schm->Find("scheme_uri").StringValue(), c.uri);
        } else {
            EXPECT_EQ(p->schm->Find("scheme_uri").Type(), uint32_t(Property::BAD));
        }
        // The 'schi' after it is found where it stands.
        EXPECT_NE(p->sinf->FirstChildOfType(fourCC('s', 'c', 'h', 'i')), nullptr);
    }
}

TEST(SchemeTypeBox, UriRunningToTheEndOfTheFile)
{
    // The last box of the file: a URI must not be read past the data, and a
    // box that the file cuts short holds no whole URI.
    const struct {
        const char* name;
        std::function<void(test::ByteWriter&)> write;
    } cases[] = {
        {"no NUL before the end",
         [](test::ByteWriter& w) {
             w.FullBox("schm", 0, 1, [&] { w.FourCC("cenc").U32(0x00010000).Str("urn:without:end"); });
         }},
        {"a NUL, but the box runs past the end",
         [](test::ByteWriter& w) {
             // The header is written by hand to declare 64 bytes, although only 26 follow: 8 of
             // header, 4 of version and flags, 8 of fields and 6 for "urn:x" with its NUL. The NUL
             // is present, yet the URI is refused because the box is incomplete.
             w.U32(64).FourCC("schm").U8(0).U24(1).FourCC("cenc").U32(0x00010000).StrZ("urn:x");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        c.write(w);
        test::ParsedFile file(w);
        Box* schm = file.Path("schm");
        ASSERT_NE(schm, nullptr);
        // The 'schm' is the first box of the file, so offsets within the box equal offsets in the
        // file and AtBox is not needed. Its parent here is the top level, which has no printable
        // type and is shown as [XXXX].
        EXPECT_EQ(test::OwnFindings(schm), (std::vector<std::string>{
                                               "FILE.10@0:[schm] box expects [sinf] as parent, found [XXXX]",
                                               "TERM.1@20:"}));
        EXPECT_EQ(schm->Find("scheme_uri").Type(), uint32_t(Property::BAD));
        // Losing the URI does not discard the fields that were read before it.
        EXPECT_EQ(schm->Find("scheme_type").StringValue(), "cenc");
    }
}

TEST(SchemeTypeBox, ParentMustBeTheProtectionSchemeBox)
{
    test::ByteWriter w;
    test::WriteProtectedMovie(w, {{test::VideoTrack(1), [](test::ByteWriter& e) {
                                       e.Box("sinf", [&] {
                                           e.Box("frma", [&] { e.FourCC("avc1"); });
                                           e.Box("schi", [&] { test::WriteSchm(e); });
                                       });
                                   }}});
    test::ParsedFile file(w);
    // The path goes through 'schi' because the box was put one level too deep; it is still parsed
    // there, as the scheme_type check below confirms.
    Box* schm = test::ProtectedEntryOf(file)->FirstBoxInPath("sinf.schi.schm");
    ASSERT_NE(schm, nullptr);
    EXPECT_EQ(test::OwnFindings(schm),
              test::AtBox(schm, {"FILE.10@0:[schm] box expects [sinf] as parent, found [schi]"}));
    EXPECT_EQ(schm->Find("scheme_type").StringValue(), "cenc");
}

TEST(SchemeTypeBox, TruncatedBoxes)
{
    const struct {
        const char* name;
        std::function<void(test::ByteWriter&)> write;
        // The two fields need 8 bytes after version and flags: with scheme_type alone 4 are
        // missing, with neither field 8 are missing.
        std::vector<std::string> ownFindings;
        // A bare 8-byte 'schm' lacks even the 4 bytes of version and flags. That shortage is
        // reported on the parent, and the box itself stays without findings.
        std::string parentFinding;  // the first finding of the 'sinf'; empty for none
    } cases[] = {
        {"scheme_type only",
         [](test::ByteWriter& w) { w.FullBox("schm", 0, 0, [&] { w.FourCC("cenc"); }); },
         {"BOX .4@0:[schm] box, found 4 too few bytes"},
         ""},
        {"no fields",
         [](test::ByteWriter& w) { w.FullBox("schm", 0, 0); },
         {"BOX .4@0:[schm] box, found 8 too few bytes"},
         ""},
        // Version and flags would be read from the next box: they are not judged.
        {"no version and flags", [](test::ByteWriter& w) { w.Box("schm"); }, {}, "[schm] box, found 4 too few bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = ParseSchm(c.write);
        ASSERT_NE(p->schm, nullptr);
        EXPECT_EQ(test::OwnFindings(p->schm), test::AtBox(p->schm, c.ownFindings));
        // This holds for the first case too, where the four bytes of scheme_type are present: a
        // box too short for its fields does not record the type.
        EXPECT_EQ(p->schm->Find("scheme_type").Type(), uint32_t(Property::BAD));
        if (!c.parentFinding.empty()) {
            // The finding belongs to the 'sinf' but carries the offset of the 'schm'. at(0) throws
            // if the list is empty, so a missing finding fails the test instead of reading past
            // the end.
            EXPECT_EQ(test::OwnFindings(p->sinf).at(0), "BOX .4" + test::AtOffset(p->schm) + c.parentFinding);
        }
    }
}

}  // namespace
