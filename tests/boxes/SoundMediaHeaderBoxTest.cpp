/*
 * Checks how an 'smhd' box is read and which findings it files, by building a whole movie in
 * memory, parsing it and looking the box up again. The table test writes one header per case
 * through a callback and gives its expected findings at offsets relative to the box, which are
 * then shifted to where the box landed. The other test puts the box straight under 'moov' to get
 * the parent finding.
 */
#include "boxes/SoundMediaHeaderBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/ParsedFile.h"
#include "support/TrackWriter.h"

namespace {

test::ByteWriter SoundTrackWith(const std::function<void(test::ByteWriter&)>& header)
{
    return test::MovieWithMediaHeader(test::SoundTrack(100), header);
}

const Box* SoundHeaderOf(const test::ParsedFile& file)
{
    // A null result stands for a missing track as well as a missing box, so the caller's one
    // assert covers both.
    Box* trak = test::TrackAt(file, 0);
    return trak ? trak->FirstBoxInPath("mdia.minf.smhd") : nullptr;
}

TEST(SoundMediaHeaderBox, Rules)
{
    // Offsets from the box start: balance at 12, reserved at 14.
    const struct {
        const char* name;
        unsigned version;
        // Written in this order after version and flags; leaving one out makes the box 2 bytes too
        // short.
        std::vector<uint16_t> fields;  // balance, reserved
        std::vector<std::string> expected;
        const char* balance;
        const char* reserved;
    } cases[] = {
        {"valid", 0, {0, 0}, {}, "0", "0"},
        {"balance", 0, {0x0100, 0}, {"smhd.2@12:found 256"}, "256", "0"},
        {"balance to the left", 0, {0xFF00, 0}, {"smhd.2@12:found 65280"}, "65280", "0"},
        {"reserved", 0, {0, 1}, {"smhd.1@14:found 1"}, "0", "1"},
        {"version 1", 1, {0, 0}, {"BOX .5@0:[smhd] box version is 1, expected 0"}, "0", "0"},
        {"too short", 0, {0}, {"BOX .4@0:[smhd] box, found 2 too few bytes"}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        test::ParsedFile file(SoundTrackWith([&](test::ByteWriter& w) {
            w.FullBox("smhd", c.version, 0, [&] {
                for (uint16_t v : c.fields)
                    w.U16(v);
            });
        }));
        const SoundMediaHeaderBox* smhd = dynamic_cast<const SoundMediaHeaderBox*>(SoundHeaderOf(file));
        ASSERT_NE(smhd, nullptr) << c.name;
        std::vector<std::string> expected;
        for (const std::string& e : c.expected) {
            // In a box at offset 500, "smhd.2@12:found 256" becomes "smhd.2@512:found 256". The
            // first colon ends the number, so the text after it may hold colons of its own.
            const size_t at = e.find('@');
            const size_t colon = e.find(':');
            expected.push_back(e.substr(0, at + 1) +
                               std::to_string(smhd->ByteOffset() + std::stoull(e.substr(at + 1, colon - at - 1))) +
                               e.substr(colon));
        }
        EXPECT_EQ(test::OwnFindings(smhd), expected) << c.name;
        // A null balance marks the case whose fields could not be read: the property is then BAD
        // rather than 0.
        if (c.balance) {
            EXPECT_EQ(smhd->Find("balance").StringValue(), c.balance) << c.name;
            EXPECT_EQ(smhd->Find("reserved").StringValue(), c.reserved) << c.name;
        } else {
            EXPECT_EQ(smhd->Find("balance").Type(), uint32_t(Property::BAD)) << c.name;
        }
        EXPECT_EQ(test::OwnFindings(test::TrackAt(file, 0)->FirstBoxInPath("mdia.minf")), std::vector<std::string>())
            << c.name;
    }
}

TEST(SoundMediaHeaderBox, ParentMustBeTheMediaInformationBox)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        test::WriteMovieHeader(w, 1);
        test::WriteMediaTypeHeader(w, "soun");
    });
    test::ParsedFile file(w);
    const Box* smhd = file.Path("moov.smhd");
    ASSERT_NE(smhd, nullptr);
    EXPECT_EQ(test::OwnFindings(smhd),
              (std::vector<std::string>{"FILE.10@" + std::to_string(smhd->ByteOffset()) +
                                        ":[smhd] box expects [minf] as parent, found [moov]"}));
}

}  // namespace
