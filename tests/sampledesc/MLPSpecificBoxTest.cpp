/*
 * Parses 'dmlp' boxes placed in the audio entry of a sound movie and checks their fields, reserved
 * bits, parents and truncation. ParsedDmlp writes the movie through a callback, parses it and
 * keeps a pointer to the box, so a test supplies the bytes of the box and, where needed, another
 * entry type. A failed lookup leaves that pointer null, so the tests assert on it before they read
 * properties.
 */
#include "sampledesc/MLPSpecificBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/AudioEntryWriter.h"
#include "support/BoxFindings.h"
#include "support/ParsedFile.h"

namespace {

// box points into the tree held by file, so it must not be used after this object is gone. file is
// a pointer because the movie has to be written in full before it can be parsed, and w is declared
// first so that it outlives file.
struct ParsedDmlp {
    explicit ParsedDmlp(const std::function<void(test::ByteWriter&)>& write, const char* entry = "mlpa")
    {
        test::WriteSoundMovie(w, [&] { test::WriteAudioEntry(w, entry, test::AudioEntryFields(), [&] { write(w); }); });
        file.reset(new test::ParsedFile(w));
        const Box* stsd = test::SampleDescriptionOf(*file);
        const Box* e = stsd ? stsd->FirstChildOfType(Box::StringToBoxType(entry)) : nullptr;
        box = e ? e->FirstChildOfType(fourCC('d', 'm', 'l', 'p')) : nullptr;
    }
    test::ByteWriter w;
    std::unique_ptr<test::ParsedFile> file;
    const Box* box = nullptr;
};

TEST(MLPSpecificBox, ValidBoxRecordsEveryField)
{
    ParsedDmlp p([](test::ByteWriter& w) { test::WriteDmlp(w, test::DmlpFields()); });
    const MLPSpecificBox* dmlp = dynamic_cast<const MLPSpecificBox*>(p.box);
    ASSERT_NE(dmlp, nullptr);
    EXPECT_EQ(test::OwnFindings(dmlp), std::vector<std::string>());
    // The size is 8 bytes of header, 4 of format info, 2 for the 15-bit peak rate with its
    // reserved bit, and 4 reserved. Values are recorded in decimal: 0x12345678 reads 305419896 and
    // 0x1234 reads 4660.
    EXPECT_EQ(test::PropertyTexts(*dmlp),
              (std::vector<std::string>{"offset=" + std::to_string(dmlp->ByteOffset()), "size=18", "type=dmlp",
                                        "format_info=305419896", "peak_datarate=4660", "reserved_1_bit=0",
                                        "reserved_32_bit=0"}));
    EXPECT_EQ(dmlp->m_FormatInfo, 0x12345678u);
    EXPECT_EQ(dmlp->m_PeakDataRate, 0x1234u);
}

TEST(MLPSpecificBox, Rules)
{
    // Offsets from the box start: the reserved bit ends the byte at 14, the
    // reserved word starts there.
    const struct {
        const char* name;
        std::function<void(test::DmlpFields&)> change;
        std::vector<std::string> expected;
    } cases[] = {
        {"largest peak rate", [](test::DmlpFields& f) { f.peakDataRate = 0x7FFF; }, {}},
        {"reserved bit", [](test::DmlpFields& f) { f.reserved1 = 1; }, {"dmlp.1@14:found 1"}},
        {"reserved word 1", [](test::DmlpFields& f) { f.reserved32 = 1; }, {"dmlp.2@14:found 1"}},
        {"reserved word all set", [](test::DmlpFields& f) { f.reserved32 = 0xFFFFFFFF; },
         {"dmlp.2@14:found 4294967295"}},
        {"both",
         [](test::DmlpFields& f) {
             // One violation does not hide the other, and they are reported in reading order.
             f.reserved1 = 1;
             f.reserved32 = 2;
         },
         {"dmlp.1@14:found 1", "dmlp.2@14:found 2"}},
    };
    for (const auto& c : cases) {
        test::DmlpFields fields;
        c.change(fields);
        ParsedDmlp p([&](test::ByteWriter& w) { test::WriteDmlp(w, fields); });
        ASSERT_NE(p.box, nullptr) << c.name;
        EXPECT_EQ(test::OwnFindings(p.box), test::AtBox(p.box, c.expected)) << c.name;
    }
}

TEST(MLPSpecificBox, ParentMustBeTheMLPOrProtectedEntry)
{
    ParsedDmlp enca([](test::ByteWriter& w) { test::WriteDmlp(w, test::DmlpFields()); }, "enca");
    ASSERT_NE(enca.box, nullptr);
    EXPECT_EQ(test::OwnFindings(enca.box), std::vector<std::string>());

    ParsedDmlp ac3([](test::ByteWriter& w) { test::WriteDmlp(w, test::DmlpFields()); }, "ac-3");
    ASSERT_NE(ac3.box, nullptr);
    EXPECT_EQ(test::OwnFindings(ac3.box),
              test::AtBox(ac3.box, {"FILE.10@0:[dmlp] box expects [mlpa] or [enca] as parent, found [ac-3]"}));
    // A wrong parent does not stop the parsing: the last field is still recorded.
    EXPECT_EQ(ac3.box->Find("reserved_32_bit").StringValue(), "0");
}

TEST(MLPSpecificBox, TruncatedBoxesReadNothing)
{
    // The 10 bytes of payload are taken whole or not at all. With 6 of them the format info is
    // complete, yet it is not recorded, and the finding counts the 4 that are missing.
    const struct {
        const char* name;
        size_t payload;
        std::string expected;
    } cases[] = {
        {"empty", 0, "BOX .4@0:[dmlp] box, found 10 too few bytes"},
        {"without the reserved word", 6, "BOX .4@0:[dmlp] box, found 4 too few bytes"},
    };
    for (const auto& c : cases) {
        ParsedDmlp p([&](test::ByteWriter& w) { w.Box("dmlp", [&] { w.Zeros(c.payload); }); });
        ASSERT_NE(p.box, nullptr) << c.name;
        EXPECT_EQ(test::OwnFindings(p.box), test::AtBox(p.box, {c.expected})) << c.name;
        // A property that was not recorded comes back from Find with the type BAD.
        EXPECT_EQ(p.box->Find("format_info").Type(), uint32_t(Property::BAD)) << c.name;
    }
}

}  // namespace
