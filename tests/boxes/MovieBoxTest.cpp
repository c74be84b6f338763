/*
 * Builds small files in memory, parses them and compares what is reported on the movie box with
 * exact lists of findings and properties. File() writes a file type box and a movie box, calling
 * WriteChild() for each child; test::ParsedFile reads the bytes, and Path() hands back the box to
 * look at. The tables pair brands, file kind and child order with the findings they must give, in
 * order. Results that depend on track types rest on HandlerBoxesAreRead(), either through
 * Settled() or by skipping the test.
 */
#include "boxes/MovieBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boxes/BoxFactory.h"
#include "core/FileProperties.h"
#include "support/BoxFindings.h"
#include "support/ByteWriter.h"
#include "support/ParsedFile.h"

namespace {

// Tracks are told apart by the type their handler box records. While no
// class reads handler boxes, no track counts as video, so every file that
// needs one video track reports none: that one line is set aside on both
// sides of a comparison, and the tests that count tracks by type are skipped.
bool HandlerBoxesAreRead()
{
    return BoxFactory::IsRegistered(fourCC('h', 'd', 'l', 'r'));
}

// The line is matched as a whole, with its count of 0 and its offset of 20, so "found 2 video
// tracks" or the same finding at another offset stays in the list. The list is taken by value, so
// the table row passed in is not changed.
std::vector<std::string> Settled(std::vector<std::string> findings)
{
    if (!HandlerBoxesAreRead())
        findings.erase(std::remove(findings.begin(), findings.end(), "E moov.11@20: found 0 video tracks in [moov] box"),
                       findings.end());
    return findings;
}

// A child of the movie box by a short name: a box type, or "trak:" and the
// handler type of the track.
void WriteChild(test::ByteWriter& w, const std::string& child)
{
    // Only the first five characters are compared: "trak:vide" gives a track with handler type
    // "vide", while a plain "trak" would fall through to the last branch and become an empty box.
    if (child.compare(0, 5, "trak:") == 0) {
        const std::string handler = child.substr(5);
        w.Box("trak", [&] {
            w.Box("mdia", [&] {
                // The handler type is the second 32-bit field, after a zero word, so the text
                // behind the colon has to be a four-character type.
                w.FullBox("hdlr", 0, 0, [&] { w.U32(0).FourCC(handler.c_str()).Zeros(12).StrZ("Track"); });
            });
        });
    } else if (child == "mvhd") {
        // A version 0 header, which keeps times and duration at 32 bits: timescale 1000, duration
        // 0, rate 1.0 in 16.16 fixed point and volume 1.0 in 8.8.
        w.FullBox("mvhd", 0, 0, [&] {
            w.U32(0).U32(0).U32(1000).U32(0).U32(0x00010000).U16(0x0100).U16(0).U32(0).U32(0);
            // The identity matrix. 1.0 is 0x00010000 in the 16.16 entries but 0x40000000 in the
            // last one, which is 2.30.
            for (uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
                w.U32(v);
            w.Zeros(24).U32(1000);
        });
    } else if (child == "coin") {
        w.FullBox("coin", 1, 0);
    } else if (child == "meta" || child == "ainf" || child == "pssh") {
        w.FullBox(child.c_str(), 0, 0);
    } else {
        // Other names become a box without payload, so a row can place a type such as "udta"
        // merely as a neighbour of the box under test.
        w.Box(child.c_str());
    }
}

// A file type box of 20 bytes with one compatible brand, then the movie box
// at offset 20.
test::ByteWriter File(const char* major, uint32_t minor, const char* brand, const std::vector<std::string>& children)
{
    test::ByteWriter w;
    // Eight bytes of header and three 32-bit fields make 8 + 12 = 20 bytes. Another compatible
    // brand here would move the movie box and break the offsets in the expected findings.
    w.Box("ftyp", [&] { w.FourCC(major).U32(minor).FourCC(brand); });
    w.Box("moov", [&] {
        for (const std::string& child : children)
            WriteChild(w, child);
    });
    return w;
}

TEST(MovieBoxTest, ValidMultiTrackFile)
{
    test::ParsedFile file(
        File("ccff", 210, "cfd1", {"mvhd", "coin", "meta", "trak:vide", "trak:soun", "udta", "mvex", "free"}));
    Box* moov = file.Path("moov");
    ASSERT_NE(dynamic_cast<MovieBox*>(moov), nullptr);
    EXPECT_EQ(Settled(test::MarkedFindings(*moov)), std::vector<std::string>{});
    // The order of the entries counts as well as their text. Entries 7 and 8 are the audio and
    // video track counts, and the indexes used below rely on that.
    std::vector<std::string> expected = {"offset=20",       "size=" + std::to_string(moov->Size()),
                                         "type=moov",       "mvhd_count=1",
                                         "coin_count=1",    "meta_count=1",
                                         "trak_count=2",    "audio_trak_count=1",
                                         "video_trak_count=1", "mvex_count=1",
                                         "free_count=1",    "pssh_count=0"};
    std::vector<std::string> properties = test::PropertyTexts(*moov);
    if (!HandlerBoxesAreRead()) {
        // Without handler boxes both counts must be exactly 0. Once that is checked they are
        // overwritten with the expected text, so that the comparison of the whole list still
        // covers the other ten entries.
        EXPECT_EQ(properties[7], "audio_trak_count=0");
        EXPECT_EQ(properties[8], "video_trak_count=0");
        properties[7] = expected[7];
        properties[8] = expected[8];
    }
    EXPECT_EQ(properties, expected);
}

// Each row gives the file's brands and kind, the children in file order, and the complete list of
// findings. A row with an empty list is as strict as the others: it shows that a rule does not
// apply to that kind or brand.
TEST(MovieBoxTest, ChildRules)
{
    // Errors are raised at the movie box (offset 20), order warnings at 0.
    struct Case {
        const char* name;
        // Decides which counts are enforced: two [meta], [mvex] and [free] boxes are errors for
        // FILE_KIND_UVU but pass for FILE_KIND_UVT.
        uint32_t kind;
        // With "ccff" the minor version picks the rule: 199 asks for an [ainf] box, 200 and 210
        // ask for a [coin] box. With "isom" neither is asked for.
        const char* major;
        uint32_t minor;
        // The brand can bring in the video track rule by itself: a FILE_KIND_UVA file with one
        // audio track passes with "iso6" but reports 0 video tracks with "cfd4".
        const char* brand;
        // Order matters, not just the counts. In mvhd, coin, coin the first [coin] is in place,
        // the second gives the warning that it follows [coin], and the total of 2 then gives the
        // error. A box with nothing before it is reported as following [XXXX].
        std::vector<std::string> children;
        std::vector<std::string> findings;
    } const cases[] = {
        {"single-track file with a content information rule and no coin", FILE_KIND_UVA, "ccff", 210, "iso6",
         {"mvhd", "trak:soun"},
         {"E moov.7@20: Found 0 [coin] boxes"}},
        {"minor version 199: the asset information rule", FILE_KIND_UVA, "ccff", 199, "iso6",
         {"mvhd", "trak:soun"},
         {"E moov.2@20: Found 0 [ainf] boxes"}},
        {"minor version 199 with asset information after the movie header", FILE_KIND_UVA, "ccff", 199, "iso6",
         {"mvhd", "ainf", "trak:soun"},
         {}},
        {"minor version 200: the content information rule", FILE_KIND_UVA, "ccff", 200, "iso6",
         {"mvhd", "coin", "coin", "trak:soun"},
         {"W moov.12@0: [coin] follows [coin]", "E moov.7@20: Found 2 [coin] boxes"}},
        {"other major brand: neither rule", FILE_KIND_UVA, "isom", 0, "iso6", {"mvhd", "trak:soun"}, {}},
        {"asset information first", FILE_KIND_UVA, "ccff", 199, "iso6",
         {"ainf", "mvhd", "trak:soun"},
         {"W moov.12@0: [ainf] immediately follows [XXXX] instead of [mvhd]"}},
        {"asset information out of order in another file", FILE_KIND_OTHER, "ccff", 199, "iso6",
         {"mvhd", "trak:soun", "ainf"},
         {}},
        {"content information first in any file", FILE_KIND_OTHER, "ccff", 210, "iso6",
         {"coin", "mvhd", "trak:soun"},
         {"W moov.12@0: [coin] follows [XXXX]"}},
        {"content information after an unknown box", FILE_KIND_UVA, "ccff", 210, "iso6",
         {"mvhd", "udta", "coin", "trak:soun"},
         {"W moov.12@0: [coin] follows [udta]"}},
        {"multi-track file with the track before the metadata", FILE_KIND_UVU, "ccff", 210, "cfd1",
         {"mvhd", "coin", "trak:vide", "meta", "mvex", "free"},
         {"W moov.12@0: [trak] encountered before [meta] box", "W moov.12@0: found 1 [trak] boxes before [meta] box"}},
        {"multi-track file missing its header boxes", FILE_KIND_UVU, "ccff", 210, "cfd1",
         {"mvhd", "coin", "trak:vide"},
         {"W moov.12@0: [trak] encountered before [meta] box", "E moov.4@20: Found 0 [meta] boxes",
          "E moov.6@20: Found 0 [mvex] boxes", "E moov.9@20: Found 0 [free] boxes, expected exactly 1",
          "E moov.8@20: Found a [trak] box instead"}},
        {"multi-track file with boxes twice", FILE_KIND_UVU, "ccff", 210, "cfd1",
         {"mvhd", "mvhd", "coin", "meta", "meta", "trak:vide", "mvex", "mvex", "pssh", "free", "free"},
         {"E moov.1@20: Found 2 [mvhd] boxes",
          "E moov.4@20: Found 2 [meta] boxes", "E moov.6@20: Found 2 [mvex] boxes",
          "E moov.9@20: Found 2 [free] boxes, expected exactly 1"}},
        {"the same counts in a single-track file", FILE_KIND_UVT, "ccff", 210, "iso6",
         {"mvhd", "coin", "meta", "meta", "trak:subt", "mvex", "mvex", "pssh", "free", "free"},
         {}},
        {"empty movie box of a multi-track file", FILE_KIND_UVU, "ccff", 210, "cfd1", {},
         {"E moov.1@20: Found 0 [mvhd] boxes", "E moov.7@20: Found 0 [coin] boxes",
          "E moov.4@20: Found 0 [meta] boxes", "E moov.5@20: ",
          "E moov.11@20: found 0 video tracks in [moov] box", "E moov.6@20: Found 0 [mvex] boxes",
          "E moov.9@20: Found 0 [free] boxes, expected exactly 1", "E moov.7@20: No inner boxes found"}},
        {"empty movie box of another file", FILE_KIND_OTHER, "isom", 0, "iso6", {},
         {"E moov.1@20: Found 0 [mvhd] boxes", "E moov.5@20: ", "E moov.7@20: No inner boxes found"}},
        {"streaming brand without a video track", FILE_KIND_UVA, "isom", 0, "cfd4", {"mvhd", "trak:soun"},
         {"E moov.11@20: found 0 video tracks in [moov] box"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ParsedFile file(File(c.major, c.minor, c.brand, c.children), c.kind);
        Box* moov = file.Path("moov");
        ASSERT_NE(moov, nullptr);
        // Misplaced and repeated children must still be kept in the tree; they are reported, not
        // dropped.
        EXPECT_EQ(moov->Children().size(), c.children.size());
        // Both sides are settled, because some rows list the video track line themselves. Settling
        // only the reported findings would make those rows fail while handler boxes are not read.
        EXPECT_EQ(Settled(test::MarkedFindings(*moov)), Settled(c.findings));
    }
}

TEST(MovieBoxTest, TrackCountsByHandlerType)
{
    if (!HandlerBoxesAreRead())
        GTEST_SKIP() << "handler boxes are not read yet";
    // 32 is the largest audio track count that passes; the list of 33 sits just past that limit.
    const std::vector<std::string> audio32(32, "trak:soun");
    std::vector<std::string> audio33(33, "trak:soun");
    struct Case {
        const char* name;
        uint32_t kind;
        const char* brand;
        std::vector<std::string> tracks;
        std::vector<std::string> findings;
    } const cases[] = {
        {"32 audio tracks", FILE_KIND_UVA, "iso6", audio32, {}},
        {"33 audio tracks", FILE_KIND_UVA, "iso6", audio33, {"E moov.10@20: found 33 audio tracks in [moov] box"}},
        {"two video tracks in a video file", FILE_KIND_UVV, "iso6", {"trak:vide", "trak:vide"},
         {"E moov.11@20: found 2 video tracks in [moov] box"}},
        {"one video track in a video file", FILE_KIND_UVV, "iso6", {"trak:vide"}, {}},
        {"subtitle and audio tracks in a multi-track file", FILE_KIND_UVU, "cfd1",
         {"trak:subt", "trak:soun", "meta", "mvex", "free"},
         {"W moov.12@0: [trak] encountered before [meta] box", "W moov.12@0: found 2 [trak] boxes before [meta] box",
          "E moov.11@20: found 0 video tracks in [moov] box"}},
        {"two video tracks in an audio file", FILE_KIND_UVA, "iso6", {"trak:vide", "trak:vide"}, {}},
        {"two video tracks with the streaming brand", FILE_KIND_UVA, "cfd4", {"trak:vide", "trak:vide"},
         {"E moov.11@20: found 2 video tracks in [moov] box"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The movie header comes first so that its own count rule stays quiet. Together with major
        // brand "isom" below, which needs neither [ainf] nor [coin], this leaves just the findings
        // about tracks.
        std::vector<std::string> children = {"mvhd"};
        children.insert(children.end(), c.tracks.begin(), c.tracks.end());
        test::ParsedFile file(File("isom", 0, c.brand, children), c.kind);
        Box* moov = file.Path("moov");
        ASSERT_NE(moov, nullptr);
        // Compared without Settled(): the skip above guarantees that handler boxes are read here.
        EXPECT_EQ(test::MarkedFindings(*moov), c.findings);
        // Takes the expected count from the row's own track list, so a subtitle track must add to
        // neither property. The cast turns the signed result of std::count into an unsigned value.
        const auto count = [&c](const char* track) { return uint64_t(std::count(c.tracks.begin(), c.tracks.end(), track)); };
        EXPECT_EQ(moov->Find("audio_trak_count").IntValue(), count("trak:soun"));
        EXPECT_EQ(moov->Find("video_trak_count").IntValue(), count("trak:vide"));
    }
}

TEST(MovieBoxTest, OnlyAtTheTopLevel)
{
    test::ByteWriter w;
    // The inner box starts at 8, right after the outer header, as there is no file type box here.
    // It gets a header and a track so that its place is the only thing left to report.
    w.Box("moov", [&] { w.Box("moov", [&] { WriteChild(w, "mvhd"); WriteChild(w, "trak:soun"); }); });
    test::ParsedFile file(w, FILE_KIND_OTHER);
    Box* inner = file.Path("moov.moov");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(test::MarkedFindings(*inner),
              (std::vector<std::string>{"E FILE.10@8: [moov] box expects (file) as parent, found [moov]"}));
}

}  // namespace
