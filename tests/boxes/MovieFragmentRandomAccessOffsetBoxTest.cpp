/*
 * Checks the size that an 'mfro' states against the real size of the 'mfra' around it. Each table
 * case writes an 'mfra' with one empty 'tfra' and an 'mfro' with its own payload, then compares
 * findings, the mfra_size property and the m_MfraSize member. A second test puts the 'mfro'
 * outside an 'mfra', where the value is still read but only the wrong parent is reported.
 */
#include "boxes/MovieFragmentRandomAccessOffsetBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/BoxFindings.h"
#include "support/RandomAccessFixture.h"
#include "support/TrackWriter.h"

namespace {

using Texts = std::vector<std::string>;

TEST(MovieFragmentRandomAccessOffsetBox, SizeOfTheIndexBox)
{
    // The 'mfra' is 8 + 24 (an empty 'tfra') + 16 bytes: 48, or 56 with a 64-bit size.
    const struct {
        const char* name;
        bool largeMfra;
        unsigned version;
        std::function<void(test::ByteWriter&)> payload;  // of the 'mfro'
        const char* mfraSize;                            // the property; null when not read
        // An offset of 16 is the end of the 'mfro', 12 is where its size field would start, and 0
        // is the box itself.
        Texts findings;                                  // "src.id@offset-in-mfro:detail"
    } cases[] = {
        {"the size of the 'mfra'", false, 0, [](test::ByteWriter& w) { w.U32(48); }, "48", {}},
        {"one less", false, 0, [](test::ByteWriter& w) { w.U32(47); }, "47", {"mfro.1@16:"}},
        {"one more", false, 0, [](test::ByteWriter& w) { w.U32(49); }, "49", {"mfro.1@16:"}},
        {"zero", false, 0, [](test::ByteWriter& w) { w.U32(0); }, "0", {"mfro.1@16:"}},
        {"all ones", false, 0, [](test::ByteWriter& w) { w.U32(0xFFFFFFFF); }, "4294967295", {"mfro.1@16:"}},
        {"an 'mfra' with a 64-bit size", true, 0, [](test::ByteWriter& w) { w.U32(56); }, "56", {}},
        {"version 1", false, 1, [](test::ByteWriter& w) { w.U32(48); }, "48",
         {"BOX .5@0:[mfro] box version is 1, expected 0"}},
        {"no room for the size", false, 0, [](test::ByteWriter&) {}, nullptr,
         {"BOX .4@12:[mfro] box ends before its size field"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        // The 64-bit size makes the header 16 bytes instead of 8, so the right value in the 'mfro'
        // moves from 48 to 56.
        w.BeginBox("mfra", c.largeMfra);
        test::WriteTfra(w, 1, 1, {0, 0, 0}, {});
        w.FullBox("mfro", c.version, 0, [&] { c.payload(w); });
        w.EndBox();
        test::ParsedFile file(w);
        Box* mfro = file.Path("mfra.mfro");
        ASSERT_NE(mfro, nullptr);
        Texts expected;
        // Turns the offset between '@' and ':' from one within the 'mfro' into one within the
        // file. With a short header the 'mfro' starts at 8 + 24 = 32, so "mfro.1@16:" becomes
        // "mfro.1@48:". The text from the colon on is kept, even when no detail follows it.
        for (const std::string& f : c.findings) {
            const size_t at = f.find('@');
            const size_t colon = f.find(':');
            expected.push_back(f.substr(0, at + 1) +
                               std::to_string(mfro->ByteOffset() + std::stoull(f.substr(at + 1, colon - at - 1))) +
                               f.substr(colon));
        }
        EXPECT_EQ(test::OwnFindings(mfro), expected);
        if (c.mfraSize) {
            EXPECT_EQ(mfro->Find("mfra_size").StringValue(), c.mfraSize);
            EXPECT_EQ(std::to_string(dynamic_cast<MovieFragmentRandomAccessOffsetBox*>(mfro)->m_MfraSize), c.mfraSize);
        } else {
            // Looking up a property that was not recorded gives one of type BAD.
            EXPECT_EQ(mfro->Find("mfra_size").Type(), uint32_t(Property::BAD));
        }
        // A wrong size is reported on the 'mfro' alone, not on the 'mfra' as well.
        EXPECT_EQ(test::OwnFindings(file.Path("mfra")), Texts{});
    }
}

TEST(MovieFragmentRandomAccessOffsetBox, OutsideTheIndexBoxNoSizeToCompare)
{
    test::ByteWriter w;
    // The file is 16 bytes long, so 99 matches nothing, yet no size finding may appear.
    w.FullBox("mfro", 0, 0, [&] { w.U32(99); });
    test::ParsedFile file(w);
    Box* mfro = file.Path("mfro");
    ASSERT_NE(mfro, nullptr);
    EXPECT_EQ(test::OwnFindings(mfro), Texts{test::At(0, "FILE.10:[mfro] box expects [mfra] as parent, found [XXXX]")});
    EXPECT_EQ(mfro->Find("mfra_size").StringValue(), "99");

    test::ByteWriter nested;
    // The 'moov' is 24 bytes and the value 16, so comparing with just any parent would add a
    // second finding.
    nested.Box("moov", [&] { nested.FullBox("mfro", 0, 0, [&] { nested.U32(16); }); });
    test::ParsedFile inMovie(nested);
    EXPECT_EQ(test::OwnFindings(inMovie.Path("moov.mfro")),
              Texts{test::At(8, "FILE.10:[mfro] box expects [mfra] as parent, found [moov]")});
}

}  // namespace
