/*
 * Pins down how a Property keeps and prints its value and how a PropertyContainer records, finds
 * and dumps properties. A property's own text comes from Format, which a container's
 * FormatProperties extends with the path of names through its parents. The expected strings fix
 * the exact dump layout, braces and indentation included.
 */
#include "core/Property.h"
#include "core/PropertyContainer.h"

#include <gtest/gtest.h>

namespace {

TEST(Property, IntegerTextIsMadeWithItsFormat)
{
    struct Case {
        uint64_t value;
        const char* format;
        const char* text;
    } const cases[] = {
        {18446744073709551615ull, "%llu", "18446744073709551615"},
        {0, "%llu", "0"},
        {33554432, "0x%x", "0x2000000"},
        {0x1234567890ull, "0x%x", "0x34567890"},  // a 32-bit conversion sees the low word
        {255, "0x%02llx", "0xff"},
    };
    for (const auto& c : cases) {
        const Property p("v", c.value, c.format);
        EXPECT_EQ(p.Type(), Property::INTEGER);
        EXPECT_EQ(p.StringValue(), c.text);
        EXPECT_EQ(p.IntValue(), c.value);
    }
}

TEST(Property, StringsListsAndTheBadProperty)
{
    const Property s("type", "ftyp");
    EXPECT_EQ(s.Type(), Property::STRING);
    // Asking for the wrong kind of value is not an error: a string gives 0 as its number, and a
    // list gives an empty text.
    EXPECT_EQ(s.IntValue(), 0u);
    const Property list("entries", std::vector<Property>{Property("a", 1, "%llu"), s});
    EXPECT_EQ(list.Type(), Property::LIST);
    EXPECT_EQ(list.StringValue(), "");
    ASSERT_EQ(list.ListValue().size(), 2u);
    EXPECT_EQ(list.ListValue()[1].StringValue(), "ftyp");

    // This shared property stands for a failed lookup, so callers must look at Type(): its number,
    // 0, could be a real value.
    const Property& bad = Property::BadProperty();
    EXPECT_EQ(bad.Type(), Property::BAD);
    EXPECT_EQ(bad.Name(), "invalid property");
    EXPECT_EQ(bad.StringValue(), "invalid property");
    EXPECT_EQ(bad.IntValue(), 0u);
}

TEST(Property, DumpTextOfEachKindAndDepth)
{
    const Property inner("inner", std::vector<Property>{Property("x", 7, "%llu")});
    const Property outer("entries", std::vector<Property>{Property("first", 1, "%llu"), inner});
    std::string out;
    // Format replaces what the string held, which is why one string serves for all these calls.
    Property("version", 0, "%llu").Format(out, "A.moov", 2);
    EXPECT_EQ(out, "A.moov.version ==> 0");
    Property("type", "ftyp").Format(out, "A", 2);
    EXPECT_EQ(out, "A.type ==> ftyp");
    // The depth limits how far lists are opened. At 1 only the list's name is written, at 2 its
    // entries appear but the inner list is just a name, and at 3 that one is opened too.
    // Indentation does not grow with the nesting.
    outer.Format(out, "A", 1);
    EXPECT_EQ(out, "A.entries");
    outer.Format(out, "A", 2);
    EXPECT_EQ(out, "A.entries ==> {\n  A.entries.first ==> 1\n  A.entries.inner\n}");
    outer.Format(out, "A", 3);
    EXPECT_EQ(out, "A.entries ==> {\n  A.entries.first ==> 1\n  A.entries.inner ==> {\n  A.entries.inner.x ==> 7\n}\n}");
}

TEST(PropertyContainer, RecordFindChangeAndClear)
{
    PropertyContainer c("box", nullptr);
    EXPECT_EQ(c.Find("size").Type(), Property::BAD);

    c.SetProp(Property("size", 8, "%llu"));
    c.SetProp(Property("type", "free"));
    // SetProp appends even when the name is taken, so there are now two sizes, and Find returns
    // the earlier one, 8.
    c.SetProp(Property("size", 16, "%llu"));
    EXPECT_EQ(c.Properties().size(), 3u);
    EXPECT_EQ(c.Find("size").IntValue(), 8u);
    EXPECT_EQ(c.Find(std::string("Size")).Type(), Property::BAD);  // case-sensitive

    // ChangeProp only replaces: a name that is not there is ignored and not added.
    c.ChangeProp(Property("missing", 1, "%llu"));
    EXPECT_EQ(c.Properties().size(), 3u);
    c.ChangeProp(Property("type", "skip"));
    EXPECT_EQ(c.Find("type").StringValue(), "skip");

    // Clear takes out just the first match. The 8 goes, the later 16 is found from now on, and
    // type moves up to index 0.
    c.Clear("size");
    ASSERT_EQ(c.Properties().size(), 2u);
    EXPECT_EQ(c.Find("size").IntValue(), 16u);
    EXPECT_EQ(c.Properties()[0].Name(), "type");
    c.Clear("nothing");
    EXPECT_EQ(c.Properties().size(), 2u);
}

TEST(PropertyContainer, DumpLinesCarryTheWholePath)
{
    // Each container gets a pointer to its parent, which must stay alive for the path to be built;
    // declaring the outermost first ensures that here.
    PropertyContainer analyzer("A", nullptr);
    PropertyContainer moov("moov", &analyzer);
    PropertyContainer trak("trak", &moov);
    PropertyContainer tkhd("tkhd", &trak);
    tkhd.SetProp(Property("version", 0, "%llu"));
    tkhd.SetProp(Property("entries", std::vector<Property>{Property("a", 1, "%llu"), Property("b", "x")}));
    std::string out = "kept\n";
    // Unlike Property::Format, this appends, so the text already in the string stays in front.
    tkhd.FormatProperties(out, 2);
    EXPECT_EQ(out,
              "kept\n"
              "  A.moov.trak.tkhd.version ==> 0\n"
              "  A.moov.trak.tkhd.entries ==> {\n"
              "  A.moov.trak.tkhd.entries.a ==> 1\n"
              "  A.moov.trak.tkhd.entries.b ==> x\n"
              "}\n");
    std::string alone;
    analyzer.SetProp(Property("n", 1, "%llu"));
    analyzer.FormatProperties(alone, 1);
    EXPECT_EQ(alone, "  A.n ==> 1\n");
}

}  // namespace
