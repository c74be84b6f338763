/*
 * Checks how a 'bloc' box is read: two location fields of fixed size, then a reserved field, each
 * with rules on its text, padding or length. Layouts are turned into bytes with a 'skip' box
 * behind them, parsed, and compared by their findings, by the texts left in the global registry
 * and by the box's own fields. The box behind shows whether reading stopped at the right place.
 * Further tests cover a wrong parent, a box too short for its fields and a file cut off in the
 * reserved bytes. The last two call the character and name checks directly, without a file.
 */
#include "boxes/BaseLocationBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "support/ByteWriter.h"
#include "support/ParsedFile.h"

namespace {

// Gives texts of the form "bloc.9@524: detail"; the colon and space stay even if the detail is
// empty. The order of the reports is kept and is part of what the tests compare.
std::vector<std::string> Findings(const test::ParsedFile& file)
{
    std::vector<std::string> texts;
    for (const Error* e : file.AllErrors())
        // The movie box around the box under test has rules of its own.
        if (e->SourceToStr() != "moov")
            texts.push_back(e->SourceToStr() + "." + std::to_string(e->Id()) + "@" + std::to_string(e->FileOffset()) +
                        ": " + e->AdditionalInfo());
    return texts;
}

// A 256-byte location field: the text, then zero bytes.
std::vector<uint8_t> Field(const std::string& text)
{
    // The resize pads a short text and would silently cut a longer one. A text of exactly 256
    // characters leaves no room for a zero byte, which the rows about filled fields depend on.
    std::vector<uint8_t> field(text.begin(), text.end());
    field.resize(BaseLocationBox::LOCATION_FIELD_SIZE, 0);
    return field;
}

// Content of one box, valid as it stands: empty locations and zeroed reserved bytes earn no
// finding. The fields are raw bytes rather than strings so that a test can put something behind a
// terminator or change the length of the reserved part.
struct Layout {
    unsigned version = 0;
    uint32_t flags = 0;
    std::vector<uint8_t> base = Field("");
    std::vector<uint8_t> purchase = Field("");
    std::vector<uint8_t> reserved = std::vector<uint8_t>(BaseLocationBox::RESERVED_FIELD_SIZE, 0);
};

// A top-level 'bloc' at 0 followed by a 'skip' box: the field findings point
// at 524 (after the purchase location), a full box ends at 1036.
std::vector<uint8_t> File(const Layout& layout)
{
    test::ByteWriter w;
    // The box is as long as what is written: 12 bytes of header, version and flags, then 256, 256
    // and the reserved bytes. With 511 of those it ends at 1035 and 'skip' starts there.
    w.FullBox("bloc", layout.version, layout.flags,
              [&] { w.Bytes(layout.base).Bytes(layout.purchase).Bytes(layout.reserved); });
    w.Box("skip");
    return w.Vector();
}

std::string Text(const std::vector<uint8_t>& field)
{
    const std::string all(field.begin(), field.end());
    // The text ends at the first zero byte. If there is none, find gives npos and the whole field
    // is taken, so a filled field compares as all 256 characters.
    return all.substr(0, all.find('\0'));
}

TEST(BaseLocationBoxTest, FieldsAndTheirRules)
{
    struct Case {
        const char* name;
        Layout layout;
        std::vector<std::string> findings;
    };
    std::vector<Case> cases;
    // Starts each row from valid locations and applies one change, so that the expected findings
    // come from that change alone.
    auto add = [&](const char* name, const std::function<void(Layout&)>& change, std::vector<std::string> findings) {
        Layout layout;
        layout.base = Field("www.retailer.decellc.com");
        layout.purchase = Field("Retailer42");
        change(layout);
        cases.push_back({name, layout, std::move(findings)});
    };
    add("valid", [](Layout&) {}, {});
    // Empty locations are accepted without a look at their form, although ValidateOrgName itself
    // rejects an empty name.
    add("both empty",
        [](Layout& l) {
            l.base = Field("");
            l.purchase = Field("");
        },
        {});
    add("any flags", [](Layout& l) { l.flags = 0xFFFFFF; }, {});
    add("two dots are enough", [](Layout& l) { l.base = Field("retailer.decellc.com"); }, {});
    add("version 1", [](Layout& l) { l.version = 1; }, {"BOX .5@0: [bloc] box version is 1, expected 0"});
    // The base location needs at least two dots; how many characters lie between them is not
    // tested here.
    add("base with one dot", [](Layout& l) { l.base = Field("decellc.com"); },
        {"bloc.9@524: expected [<retailersub>\".\"]<retailer>\".\"<decedomain>, found \"decellc.com\""});
    // The text ends at index 24, so the byte at 200 lies in the padding; the detail gives its
    // index in hex, 0xc8. The finding's offset stays at 524, as for the other location rules.
    add("byte after the base location's terminator", [](Layout& l) { l.base[200] = 'x'; },
        {"bloc.1@524: at index 0xc8"});
    add("base location filling its field", [](Layout& l) { l.base = Field("a.b." + std::string(252, 'c')); }, {});
    // With no zero byte the reported index is the field's length, 0x100. The base location may
    // fill its field in the same way without a finding. The name is also far over 63 characters,
    // yet no bloc.7 follows: a fault in the padding ends the checks of this field.
    add("purchase location filling its field", [](Layout& l) { l.purchase = Field(std::string(256, 'R')); },
        {"bloc.2@524: at index 0x100"});
    add("byte after the purchase location's terminator", [](Layout& l) { l.purchase[255] = 1; },
        {"bloc.2@524: at index 0xff"});
    add("purchase location of one character", [](Layout& l) { l.purchase = Field("R"); }, {"bloc.7@524: found \"R\""});
    add("purchase location with a dot", [](Layout& l) { l.purchase = Field("retailer.com"); },
        {"bloc.7@524: found \"retailer.com\""});
    add("purchase location with a dash", [](Layout& l) { l.purchase = Field("re-tailer"); },
        {"bloc.7@524: found \"re-tailer\""});
    add("purchase location of 63 characters", [](Layout& l) { l.purchase = Field(std::string(63, 'x')); }, {});
    add("purchase location of 64 characters", [](Layout& l) { l.purchase = Field(std::string(64, 'x')); },
        {"bloc.7@524: found \"" + std::string(64, 'x') + "\""});
    // Both findings carry offset 524, so only their order shows that the base location is judged
    // first.
    add("both fields wrong",
        [](Layout& l) {
            l.base = Field("nodots");
            l.purchase = Field("?");
        },
        {"bloc.9@524: expected [<retailersub>\".\"]<retailer>\".\"<decedomain>, found \"nodots\"",
         "bloc.7@524: found \"?\""});
    // The length is what lies between 524 and the end of the box, here 1035 - 524 = 511.
    add("reserved of 511 bytes", [](Layout& l) { l.reserved.resize(511); },
        {"bloc.3@524: 511 bytes detected for reserved field"});
    // The extra byte is 0xAA at index 512. Only the length is reported; the byte gets no bloc.14
    // of its own.
    add("reserved of 513 bytes", [](Layout& l) { l.reserved.resize(513, 0xAA); },
        {"bloc.3@524: 513 bytes detected for reserved field"});
    add("no reserved bytes", [](Layout& l) { l.reserved.clear(); },
        {"bloc.3@524: 0 bytes detected for reserved field"});
    // Each non-zero byte gets its own finding, with its value in decimal. The offset is the end of
    // the field, 524 + 512 = 1036, and not that of the byte; the index in the detail tells where
    // it is.
    add("non-zero reserved bytes",
        [](Layout& l) {
            l.reserved[0] = 7;
            l.reserved[511] = 255;
        },
        {"bloc.14@1036: reserved[0] = 7", "bloc.14@1036: reserved[511] = 255"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ParsedFile file(File(c.layout));
        EXPECT_TRUE(file.Pass1());
        EXPECT_TRUE(file.Pass2());
        EXPECT_EQ(Findings(file), c.findings);
        // Whatever its size, the box is left at its end: the next box is found.
        ASSERT_EQ(file.Boxes().size(), 2u);
        EXPECT_EQ(file.Boxes()[1]->Type(), fourCC('s', 'k', 'i', 'p'));

        const FileProperties& registry = FileProperties::GlobalFileProperties();
        // Locations are stored even when they break a rule, as "nodots" is, and are cut at the
        // first zero byte, so a stray byte in the padding never gets into the text.
        EXPECT_EQ(registry.m_BaseLocation, Text(c.layout.base));
        EXPECT_EQ(registry.m_PurchaseLocation, Text(c.layout.purchase));
        auto* bloc = dynamic_cast<BaseLocationBox*>(file.Path("bloc"));
        ASSERT_NE(bloc, nullptr);
        EXPECT_EQ(bloc->Find("base_location").StringValue(), Text(c.layout.base));
        EXPECT_EQ(bloc->Find("purchase_location").StringValue(), Text(c.layout.purchase));
    }
}

// The payload has its full size and is all zeros, which is valid, so the parent is the only thing
// left to report. The offset 8 is the box's start behind the 'moov' header.
TEST(BaseLocationBoxTest, InsideAnotherBoxIsReported)
{
    test::ByteWriter w;
    w.Box("moov", [&] { w.FullBox("bloc", 0, 0, [&] { w.Zeros(256 + 256 + 512); }); });
    test::ParsedFile file(w);
    EXPECT_EQ(Findings(file),
              (std::vector<std::string>{"FILE.10@8: [bloc] box expects (file) as parent, found [moov]"}));
}

TEST(BaseLocationBoxTest, TooShortForTheLocationFieldsReadsNothingBeyondTheBox)
{
    // 300 bytes of text where 512 are needed, then a box whose bytes must not
    // be taken for the purchase location.
    test::ByteWriter w;
    // The 5 characters and 295 zeros make 300 bytes, so the box ends at 12 + 300 = 312. A purchase
    // location read regardless would run from 268 to 524, into the next box, whose text "Retailer"
    // starts at 320.
    w.FullBox("bloc", 0, 0, [&] { w.Str("a.b.c").Zeros(295); });
    w.Box("skip", [&] { w.Str("Retailer").Zeros(600); });
    test::ParsedFile file(w);
    EXPECT_TRUE(file.Pass1());
    EXPECT_EQ(Findings(file),
              (std::vector<std::string>{"BOX .4@0: [bloc] box, found 300 bytes for baseLocation and purchaseLocation, "
                                        "expected 512"}));
    // The base location would have fitted into the 300 bytes, but neither field is taken unless
    // there is room for both.
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_BaseLocation, "");
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_PurchaseLocation, "");
    ASSERT_EQ(file.Boxes().size(), 2u);
    EXPECT_EQ(file.Boxes()[1]->ByteOffset(), 312u);
}

// The box declares 1036 bytes and the file has 600, so 436 are missing. The non-zero byte at index
// 10 is still found, and its offset is now 600, where reading stopped. The short reserved field
// gets no bloc.3, as the size finding already covers it.
TEST(BaseLocationBoxTest, FileCutShortInsideTheReservedFieldChecksWhatIsThere)
{
    Layout layout;
    layout.reserved[10] = 3;
    std::vector<uint8_t> bytes = File(layout);
    bytes.resize(600);  // 76 bytes of the reserved field remain
    test::ParsedFile file(bytes);
    EXPECT_EQ(Findings(file), (std::vector<std::string>{
                                  "BOX .4@0: [bloc] box, declared size runs 436 bytes past the end of the file",
                                  "bloc.14@600: reserved[10] = 3",
                              }));
}

// The result is the index of the first non-zero byte after the first zero: 4 for "abc", zero, "x".
// Later ones do not matter, so the row with "a" at 2 and "b" at 4 gives 2. A field without a zero
// byte gives its length, and clean padding gives NO_INVALID_CHARACTER.
TEST(BaseLocationBoxTest, FindInvalidLocationCharacter)
{
    struct Case {
        // The rows pass an explicit length, because a string built from the bare literal would end
        // at its first zero byte.
        std::string field;
        uint32_t expected;
    } const cases[] = {
        {std::string("abc\0\0", 5), BaseLocationBox::NO_INVALID_CHARACTER},
        {std::string("\0\0\0", 3), BaseLocationBox::NO_INVALID_CHARACTER},
        {std::string("abc\0", 4), BaseLocationBox::NO_INVALID_CHARACTER},
        {std::string("abc\0x", 5), 4},
        {std::string("\0\0a\0b", 5), 2},
        {std::string("abcde", 5), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(BaseLocationBox::FindInvalidLocationCharacter(c.field.data(), uint32_t(c.field.size())), c.expected);
    }
}

// A name has 2 to 63 characters, which must be plain letters or digits; a dot or a space makes it
// invalid.
TEST(BaseLocationBoxTest, ValidateOrgName)
{
    struct Case {
        std::string text;
        // Counts bytes, not characters: the last row is two characters in UTF-8 but three bytes,
        // and fails because bytes above 0x7F are not accepted as letters.
        uint32_t count;
        bool valid;
    } const cases[] = {
        {"ab", 2, true},
        {"Retailer42", 10, true},
        {std::string(63, 'z'), 63, true},
        {std::string(64, 'z'), 64, false},
        {"a", 1, false},
        {"", 0, false},
        {"a.b", 3, false},
        {"a b", 3, false},
        {"ab.", 2, true},  // only the counted characters are looked at
        {"\xC3\xA9t", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BaseLocationBox::ValidateOrgName(c.text.c_str(), c.count), c.valid);
    }
}

}  // namespace
