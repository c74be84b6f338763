/*
 * Checks how the movie extends header box reads its duration, which is 32 bits wide in version 0
 * and 64 bits wide in the later versions tried, and what is left when bytes are missing. Each row
 * writes the field into a [mehd] box in its proper place and compares member, property and
 * findings. A second test puts the box under the wrong parent.
 */
#include "boxes/MovieExtendsHeaderBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/TrackFixture.h"

namespace {

TEST(MovieExtendsHeaderBox, FragmentDurationByVersion)
{
    const struct {
        const char* name;
        unsigned version;
        // The payloads use values that show a wrong width or sign: 0xFEDCBA98 has its top bit set,
        // and 0x123456789 does not fit in 32 bits.
        std::function<void(test::ByteWriter&)> payload;
        // Stays 0 when the field cannot be read, even if some of its bytes are there: version 1
        // with 4 of its 8 bytes does not yield 5.
        uint64_t duration;
        const char* property;  // null when not read
        std::vector<test::Expected> expected;
    } cases[] = {
        {"version 0", 0, [](test::ByteWriter& w) { w.U32(0xFEDCBA98); }, 0xFEDCBA98, "4275878552", {}},
        {"version 1", 1, [](test::ByteWriter& w) { w.U64(0x0000000123456789ull); }, 0x123456789ull, "4886718345", {}},
        {"version 3 reads 64 bits", 3, [](test::ByteWriter& w) { w.U64(5); }, 5, "5",
         {{0, "BOX .5: [mehd] box version is 3, expected 0 or 1"}}},
        {"version 1 with 32 bits only", 1, [](test::ByteWriter& w) { w.U32(5); }, 0, nullptr,
         {{0, "BOX .4: [mehd] box, found 4 too few bytes"}}},
        {"no field", 0, [](test::ByteWriter&) {}, 0, nullptr, {{0, "BOX .4: [mehd] box, found 4 too few bytes"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        w.Box("moov", [&] { w.Box("mvex", [&] { w.FullBox("mehd", c.version, 0, [&] { c.payload(w); }); }); });
        test::ParsedFile file(w, FILE_KIND_OTHER);
        auto* mehd = dynamic_cast<MovieExtendsHeaderBox*>(file.Path("moov.mvex.mehd"));
        ASSERT_NE(mehd, nullptr);
        EXPECT_EQ(mehd->m_FragmentDuration, c.duration);
        // A field that was not read leaves no property behind, and looking it up gives one of type
        // BAD.
        if (c.property)
            EXPECT_EQ(mehd->Find("fragment_duration").StringValue(), c.property);
        else
            EXPECT_EQ(mehd->Find("fragment_duration").Type(), Property::BAD);
        EXPECT_EQ(test::OwnFindings(mehd), test::InBox(mehd, c.expected));
        // A fault in the header is not repeated on the box around it.
        EXPECT_EQ(test::OwnFindings(file.Path("moov.mvex")), std::vector<std::string>{});
    }
}

TEST(MovieExtendsHeaderBox, ExpectsTheMovieExtendsBoxAsParent)
{
    test::ByteWriter w;
    w.Box("moov", [&] { w.FullBox("mehd", 0, 0, [&] { w.U32(1); }); });
    test::ParsedFile file(w, FILE_KIND_OTHER);
    Box* mehd = file.Path("moov.mehd");
    ASSERT_NE(mehd, nullptr);
    EXPECT_EQ(test::OwnFindings(mehd),
              test::InBox(mehd, {{0, "FILE.10: [mehd] box expects [mvex] as parent, found [moov]"}}));
}

}  // namespace
