/*
 * Checks that an 'sthd' box, which carries nothing beyond version and flags, is recognised, and
 * that a wrong version, surplus bytes or a wrong parent are reported. Each case parses a subtitle
 * movie with its own header and compares the findings of the box and of its 'minf' separately,
 * because a problem can be filed on either.
 */
#include "boxes/SubtitleMediaHeaderBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/ParsedFile.h"
#include "support/TrackWriter.h"

namespace {

TEST(SubtitleMediaHeaderBox, Rules)
{
    const struct {
        const char* name;
        unsigned version;
        size_t trailing;  // bytes after the flags
        std::vector<std::string> expected;  // on the 'sthd'
        std::vector<std::string> expectedMinf;  // on its parent
    } cases[] = {
        {"valid", 0, 0, {}, {}},
        {"version 1", 1, 0, {"BOX .5:[sthd] box version is 1, expected 0"}, {}},
        {"bytes after the flags", 0, 4, {}, {"BOX .4:[sthd] box, found 4 extra bytes"}},
    };
    for (const auto& c : cases) {
        test::ParsedFile file(test::MovieWithMediaHeader(test::SubtitleTrack(10000), [&](test::ByteWriter& w) {
            w.FullBox("sthd", c.version, 0, [&] { w.Zeros(c.trailing); });
        }));
        const Box* minf = test::TrackAt(file, 0)->FirstBoxInPath("mdia.minf");
        // The cast gives null for a missing box and for one of another class, so the assert below
        // catches both.
        const Box* sthd =
            dynamic_cast<const SubtitleMediaHeaderBox*>(minf->FirstChildOfType(fourCC('s', 't', 'h', 'd')));
        ASSERT_NE(sthd, nullptr) << c.name;
        // Puts the offset of the 'sthd' before the first colon: "BOX .5:[sthd]" becomes "BOX
        // .5@500:[sthd]" for a box at 500. Surplus bytes are filed on the parent but still at the
        // child's offset, which is why both lists go through here.
        auto at = [&](const std::vector<std::string>& details) {
            std::vector<std::string> out;
            for (const std::string& e : details) {
                const size_t colon = e.find(':');
                out.push_back(e.substr(0, colon) + "@" + std::to_string(sthd->ByteOffset()) + e.substr(colon));
            }
            return out;
        };
        EXPECT_EQ(test::OwnFindings(sthd), at(c.expected)) << c.name;
        EXPECT_EQ(test::OwnFindings(minf), at(c.expectedMinf)) << c.name;
    }
}

TEST(SubtitleMediaHeaderBox, ParentMustBeTheMediaInformationBox)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        test::WriteMovieHeader(w, 1);
        test::WriteMediaTypeHeader(w, "subt");
    });
    test::ParsedFile file(w);
    const Box* sthd = file.Path("moov.sthd");
    ASSERT_NE(sthd, nullptr);
    EXPECT_EQ(test::OwnFindings(sthd),
              (std::vector<std::string>{"FILE.10@" + std::to_string(sthd->ByteOffset()) +
                                        ":[sthd] box expects [minf] as parent, found [moov]"}));
}

}  // namespace
