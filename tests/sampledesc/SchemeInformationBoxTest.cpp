/*
 * Builds small protected movies in memory, parses them and compares the findings recorded on the
 * 'schi' box with expected texts. One test varies the children of a 'schi' that sits in its proper
 * place, the other puts the box straight into the sample entry. Expected offsets count from the
 * start of the 'schi', and AtBox ties them to the box under test.
 */
#include "sampledesc/SchemeInformationBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sampledesc/ProtectionFixture.h"
#include "support/BoxFindings.h"

namespace {

TEST(SchemeInformationBox, ExactlyOneTrackEncryptionBox)
{
    // Zero and two 'tenc' boxes both break the rule and share one finding, which carries the
    // count; a 'skip' beside a single 'tenc' does not add to it.
    const struct {
        const char* name;
        std::function<void(test::ByteWriter&)> children;
        std::vector<std::string> expected;
    } cases[] = {
        {"one", [](test::ByteWriter& w) { test::WriteTenc(w, test::TencFields()); }, {}},
        {"one among others",
         [](test::ByteWriter& w) {
             w.Box("skip");
             test::WriteTenc(w, test::TencFields());
         },
         {}},
        {"none", [](test::ByteWriter&) {}, {"schi.1@0:Found 0 [tenc] boxes"}},
        {"two",
         [](test::ByteWriter& w) {
             test::WriteTenc(w, test::TencFields());
             test::WriteTenc(w, test::TencFields());
         },
         {"schi.1@0:Found 2 [tenc] boxes"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        test::WriteProtectedMovie(w, {{test::VideoTrack(1), [&](test::ByteWriter& e) {
                                           e.Box("sinf", [&] {
                                               e.Box("frma", [&] { e.FourCC("avc1"); });
                                               test::WriteSchm(e);
                                               e.Box("schi", [&] { c.children(e); });
                                           });
                                       }}});
        test::ParsedFile file(w);
        Box* schi = test::ProtectedEntryOf(file)->FirstBoxInPath("sinf.schi");
        // A null here ends the whole test, remaining cases included, because the lines below
        // dereference the pointer.
        ASSERT_NE(schi, nullptr);
        EXPECT_NE(dynamic_cast<SchemeInformationBox*>(schi), nullptr);
        EXPECT_EQ(test::OwnFindings(schi), test::AtBox(schi, c.expected));
        // Offset and size differ between cases, so they come from the box itself; comparing the
        // full list also fails on an unexpected further property.
        EXPECT_EQ(test::PropertyTexts(*schi),
                  (std::vector<std::string>{"offset=" + std::to_string(schi->ByteOffset()),
                                            "size=" + std::to_string(schi->Size()), "type=schi"}));
    }
}

TEST(SchemeInformationBox, ParentMustBeTheProtectionSchemeBox)
{
    test::ByteWriter w;
    test::WriteProtectedMovie(w, {{test::SoundTrack(2), [](test::ByteWriter& e) {
                                       // No 'sinf' is written, so the parent named in the finding
                                       // is the sound entry itself, 'enca'.
                                       e.Box("schi", [&] { test::WriteTenc(e, test::TencFields()); });
                                   }}});
    test::ParsedFile file(w);
    Box* schi = test::ProtectedEntryOf(file)->FirstChildOfType(fourCC('s', 'c', 'h', 'i'));
    ASSERT_NE(schi, nullptr);
    EXPECT_EQ(test::OwnFindings(schi),
              test::AtBox(schi, {"FILE.10@0:[schi] box expects [sinf] as parent, found [enca]"}));
    // Its 'tenc' is read all the same.
    EXPECT_NE(schi->FirstChildOfType(fourCC('t', 'e', 'n', 'c')), nullptr);
}

}  // namespace
