/*
 * Writes small movies into memory with a 'url ' box at a chosen place, parses them, and compares
 * the findings kept on that box and its parent with expected strings. One test varies version,
 * flags and trailing bytes in a well-placed box; the other puts a plain box under the wrong
 * parent. Callbacks write a track's content while the movie is being written, so they must be set
 * on the track first.
 */
#include "boxes/DataEntryUrlBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/ParsedFile.h"
#include "support/TrackWriter.h"

namespace {

TEST(DataEntryUrlBox, Rules)
{
    const struct {
        const char* name;
        unsigned version;
        uint32_t flags;
        std::string location;  // written after the flags, as it stands
        std::vector<std::string> expected;  // on the 'url ' ("@-": no offset)
        std::vector<std::string> expectedDref;
    } cases[] = {
        {"self-contained", 0, 1, "", {}, {}},
        {"other flag bits do not matter", 0, 0x000101, "", {}, {}},
        {"not self-contained", 0, 0, "", {"url .1@-:"}, {}},
        {"flags 0 and a location",
         0,
         0,
         std::string("http://x\0", 9),
         {"url .1@-:", "url .2@-:"},
         {"BOX .4@url:[url ] box, found 9 extra bytes"}},
        {"self-contained with a location",
         0,
         1,
         std::string("a\0", 2),
         {"url .2@-:"},
         {"BOX .4@url:[url ] box, found 2 extra bytes"}},
        {"version 1", 1, 1, "", {"BOX .5@url:[url ] box version is 1, expected 0"}, {}},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        test::TrackFields track = test::VideoTrack(1);
        track.minf = [&] {
            w.Box("minf", [&] {
                test::WriteMediaTypeHeader(w, "vide");
                w.Box("dinf", [&] {
                    w.FullBox("dref", 0, 0,
                              [&] { w.U32(1).FullBox("url ", c.version, c.flags, [&] { w.Str(c.location); }); });
                });
                test::WriteSampleTable(w);
            });
        };
        test::WriteMovie(w, {track});
        test::ParsedFile file(w);
        const Box* dref = test::TrackAt(file, 0)->FirstBoxInPath("mdia.minf.dinf.dref");
        ASSERT_NE(dref, nullptr) << c.name;
        const Box* url = dynamic_cast<const DataEntryUrlBox*>(dref->FirstChildOfType(fourCC('u', 'r', 'l', ' ')));
        ASSERT_NE(url, nullptr) << c.name;
        // Turns the "@url" mark into the box's real offset, which is known only after parsing:
        // "BOX .5@url:" becomes "BOX .5@" and the number. A code with "@-" has no such mark and
        // passes through unchanged.
        auto at = [&](const std::vector<std::string>& codes) {
            std::vector<std::string> out;
            for (std::string e : codes) {
                const size_t mark = e.find("@url");
                if (mark != std::string::npos)
                    e.replace(mark, 4, "@" + std::to_string(url->ByteOffset()));
                out.push_back(e);
            }
            return out;
        };
        EXPECT_EQ(test::OwnFindings(url), at(c.expected)) << c.name;
        // Bytes left over in the 'url ' box are reported on its parent, though the offset in that
        // finding is the child's.
        EXPECT_EQ(test::OwnFindings(dref), at(c.expectedDref)) << c.name;
    }
}

TEST(DataEntryUrlBox, ParentMustBeTheDataReferenceBox)
{
    test::ByteWriter w;
    test::TrackFields track = test::VideoTrack(1);
    track.minf = [&] {
        w.Box("minf", [&] {
            test::WriteMediaTypeHeader(w, "vide");
            // Version 0, flags 1 and no location break none of the rules tested above, so the
            // wrong parent is the one thing left to report.
            w.Box("dinf", [&] { w.FullBox("url ", 0, 1); });
        });
    };
    test::WriteMovie(w, {track});
    test::ParsedFile file(w);
    const Box* url = test::TrackAt(file, 0)->FirstBoxInPath("mdia.minf.dinf.url ");
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(test::OwnFindings(url),
              (std::vector<std::string>{"FILE.10@" + std::to_string(url->ByteOffset()) +
                                        ":[url] box expects [dref] as parent, found [dinf]"}));
}

}  // namespace
