/*
 * Builds small movies whose protected sample entry holds a 'sinf' box and checks what the parser
 * reports for that box: how often its children may occur and which entry types may be its parent.
 * The counting tests pass a list of child writers to ParseSinf, which writes and parses the file;
 * they then look the box up in the parsed tree and compare its findings, properties and children.
 * The parent test writes its own entries instead, since there the type of the entry is what
 * varies.
 */
#include "sampledesc/ProtectionSchemeInfoBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sampledesc/ProtectionFixture.h"
#include "support/BoxFindings.h"

namespace {

void Frma(test::ByteWriter& w)
{
    w.Box("frma", [&] { w.FourCC("avc1"); });
}
void Schm(test::ByteWriter& w)
{
    test::WriteSchm(w);
}
void Schi(test::ByteWriter& w)
{
    w.Box("schi", [&] { test::WriteTenc(w, test::TencFields()); });
}
// Four bytes of body follow version and flags. The tests depend on how many 'imif' boxes there
// are, not on this value.
void Imif(test::ByteWriter& w)
{
    w.FullBox("imif", 0, 0, [&] { w.U32(0x12345678); });
}

using Writer = std::function<void(test::ByteWriter&)>;

// The 'sinf' of a protected video entry with the given children, in order.
std::unique_ptr<test::ParsedFile> ParseSinf(const std::vector<Writer>& children, test::ByteWriter& w)
{
    test::WriteProtectedMovie(w, {{test::VideoTrack(1), [&](test::ByteWriter& e) {
                                       // The list is run while the 'sinf' is open, so its order is
                                       // the order in the file, and an empty list leaves a 'sinf'
                                       // without children.
                                       e.Box("sinf", [&] {
                                           for (const Writer& child : children)
                                               child(e);
                                       });
                                   }}});
    return std::unique_ptr<test::ParsedFile>(new test::ParsedFile(w));
}

TEST(ProtectionSchemeInfoBox, ValidBoxHasNoFindings)
{
    test::ByteWriter w;
    auto file = ParseSinf({Frma, Schm, Schi}, w);
    Box* sinf = test::ProtectedEntryOf(*file)->FirstChildOfType(fourCC('s', 'i', 'n', 'f'));
    ASSERT_NE(sinf, nullptr);
    // A generic box of type 'sinf' would pass the null check too; the cast shows that the parser
    // made the specific class.
    EXPECT_NE(dynamic_cast<ProtectionSchemeInfoBox*>(sinf), nullptr);
    EXPECT_EQ(test::OwnFindings(sinf), std::vector<std::string>());
    EXPECT_EQ(test::PropertyTexts(*sinf),
              (std::vector<std::string>{"offset=" + std::to_string(sinf->ByteOffset()),
                                        "size=" + std::to_string(sinf->Size()), "type=sinf"}));
    EXPECT_EQ(sinf->Children().size(), 3u);
}

// 'frma', 'schm' and 'schi' must each occur exactly once. 'imif' may be missing: one is a warning
// (7), two are an error (2) that comes without that warning.
TEST(ProtectionSchemeInfoBox, ChildCounts)
{
    // Findings with their severity, all at the box's first byte.
    const struct {
        const char* name;
        std::vector<Writer> children;
        // The 0 after '@' is a placeholder for the offset, which depends on what is written before
        // the box.
        std::vector<std::string> expected;
    } cases[] = {
        {"another order", {Schi, Schm, Frma}, {}},
        {"empty",
         {},
         {"E sinf.1@0: Found 0 [frma] boxes", "E sinf.3@0: Found 0 [schm] boxes", "E sinf.4@0: Found 0 [schi] boxes"}},
        {"two frma", {Frma, Frma, Schm, Schi}, {"E sinf.1@0: Found 2 [frma] boxes"}},
        {"one imif", {Frma, Imif, Schm, Schi}, {"W sinf.7@0: Found 1 [imif] boxes"}},
        {"two imif", {Frma, Imif, Imif, Schm, Schi}, {"E sinf.2@0: Found 2 [imif] boxes"}},
        {"two schm", {Frma, Schm, Schm, Schi}, {"E sinf.3@0: Found 2 [schm] boxes"}},
        {"no schi", {Frma, Schm}, {"E sinf.4@0: Found 0 [schi] boxes"}},
        {"three schi", {Frma, Schm, Schi, Schi, Schi}, {"E sinf.4@0: Found 3 [schi] boxes"}},
        {"other boxes are not counted", {Frma, [](test::ByteWriter& w) { w.Box("skip"); }, Schm, Schi}, {}},
        {"all wrong, in order",
         {Imif, Imif, Schm, Schm},
         {"E sinf.1@0: Found 0 [frma] boxes", "E sinf.2@0: Found 2 [imif] boxes", "E sinf.3@0: Found 2 [schm] boxes",
          "E sinf.4@0: Found 0 [schi] boxes"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        auto file = ParseSinf(c.children, w);
        Box* sinf = test::ProtectedEntryOf(*file)->FirstChildOfType(fourCC('s', 'i', 'n', 'f'));
        ASSERT_NE(sinf, nullptr);
        std::vector<std::string> expected;
        // With the box at byte 500, "E sinf.1@0: Found 2 [frma] boxes" becomes "E sinf.1@500:
        // Found 2 [frma] boxes". The text is cut at '@' and at the first ':', so an expected
        // finding needs both.
        for (const std::string& e : c.expected)
            expected.push_back(e.substr(0, e.find('@') + 1) + std::to_string(sinf->ByteOffset()) +
                               e.substr(e.find(':')));
        EXPECT_EQ(test::MarkedFindings(*sinf), expected);
    }
}

TEST(ProtectionSchemeInfoBox, ParentMustBeAProtectedEntry)
{
    const struct {
        const char* entry;
        std::string expected;  // FILE 10 detail; empty for none
    } cases[] = {
        {"encv", ""},
        {"enca", ""},
        {"avc3", "[sinf] box expects [encv], or [enca] as parent, found [avc3]"},
        {"mp4a", "[sinf] box expects [encv], or [enca] as parent, found [mp4a]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const std::string entry = c.entry;
        // The entry type decides the handler and the layout of the entry's fields, which must
        // agree for the 'sinf' to be found behind those fields.
        const bool audio = entry == "enca" || entry == "mp4a";
        test::ByteWriter w;
        test::EntryFile f;
        f.handler = audio ? "soun" : "vide";
        f.entries = [&](test::ByteWriter& e) {
            auto sinf = [&] { test::WriteSinf(e, audio ? "mp4a" : "avc1", test::TencFields()); };
            if (audio) {
                test::WriteAudioEntry(e, c.entry, test::AudioEntryFields(), sinf);
            } else {
                test::VisualEntry v;
                v.type = c.entry;
                v.moreChildren = [&](test::ByteWriter& inner) { test::WriteSinf(inner, "avc1", test::TencFields()); };
                test::WriteVisualEntry(e, v);
            }
        };
        auto file = test::ParseEntryFile(f);
        Box* sinf = file->Path(test::EntryPath(c.entry) + ".sinf");
        ASSERT_NE(sinf, nullptr);
        std::vector<std::string> expected;
        // An empty detail means no finding at all, not a finding with an empty text.
        if (!c.expected.empty())
            expected.push_back("FILE.10" + test::AtOffset(sinf) + c.expected);
        EXPECT_EQ(test::OwnFindings(sinf), expected);
        // The children are read and counted all the same.
        EXPECT_EQ(sinf->Children().size(), 3u);
    }
}

}  // namespace
