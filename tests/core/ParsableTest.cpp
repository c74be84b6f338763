/*
 * Exercises Parsable through a small subclass whose second pass is scripted by each test. Findings
 * given to an item go to three places the tests compare: the item's own list and marks, the counts
 * in the global FileProperties registry, and, where one is in use, a finding spool. The fixture
 * puts the shared registry and the debug switch back to a known state before a test, so exact
 * counts can be expected. The later tests build small trees of items with properties and compare
 * the XML map and the dump text made from them.
 */
#include "core/Parsable.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/FindingSpool.h"
#include "core/SpoolText.h"
#include "core/Utilities.h"
#include "support/TempDir.h"

namespace {

// A parsed item whose passes do what the test says.
class Item : public Parsable {
public:
    // An item made with a parent enters that parent's children, and the parent deletes them. So
    // children are made with new and never deleted by the test while still listed, while roots
    // live on the stack.
    Item(const char* name, Parsable* parent, std::function<bool()> pass2 = {})
        : Parsable(nullptr, name, parent), m_Pass2(std::move(pass2))
    {
        if (parent)
            parent->Children().push_back(this);
    }
    bool Parse() override { return true; }
    bool ParsePass2() override
    {
        // The scripted result comes first, so a failing item returns before the base class goes on
        // to its children. An empty function counts as success.
        if (m_Pass2 && !m_Pass2())
            return false;
        return Parsable::ParsePass2();
    }
    // The element name in the map is the item's name unchanged, which lets a test choose it
    // freely.
    const char* XmlNodeName() const override { return Name().c_str(); }

private:
    std::function<bool()> m_Pass2;
};

// The detail is passed as an argument to "%s", not as the format, so a percent sign in it would
// stay plain text. Without a detail the format is null too. The file offset is 0; tests that need
// to tell findings apart by offset use At().
Error Finding(unsigned source, unsigned id, Severity severity, const char* detail = nullptr)
{
    return Error(source, id, severity, 0, detail ? "%s" : nullptr, detail);
}

const unsigned FILE_SOURCE = fourCC('F', 'I', 'L', 'E');
const unsigned DBG_SOURCE = fourCC('D', 'B', 'G', '!');

class ParsableTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The registry is one object for the whole process. Without the reset, a check such as an
        // error count of exactly 1 would also see what earlier tests raised.
        FileProperties::GlobalFileProperties().Reset();
        ConfigOptions::GlobalConfigOptions().m_Debug = false;
    }
    // Some tests lower the bounds on listed findings; the default bounds are put back here so that
    // a lowered one does not reach a later test.
    void TearDown() override { Registry().m_ListedFindings = ListedFindings(); }
    FileProperties& Registry() { return FileProperties::GlobalFileProperties(); }
};

TEST_F(ParsableTest, FindingsAreCountedBySeverity)
{
    Item item("item", nullptr);
    // An INFO finding is listed on the item but sets neither mark and adds to neither count, hence
    // one listed finding and a sum of 0.
    item.AddError(Finding(FILE_SOURCE, 1, SEVERITY_INFO));
    EXPECT_EQ(item.Errors().size(), 1u);
    EXPECT_FALSE(item.HasErrors());
    EXPECT_FALSE(item.HasWarnings());
    EXPECT_EQ(Registry().m_ErrorCount + Registry().m_WarningCount, 0u);

    item.AddError(Finding(FILE_SOURCE, 2, SEVERITY_WARNING));
    EXPECT_TRUE(item.HasWarnings());
    EXPECT_FALSE(item.HasErrors());
    item.AddError(Finding(FILE_SOURCE, 3, SEVERITY_ERROR));
    EXPECT_TRUE(item.HasErrors());
    EXPECT_EQ(Registry().m_ErrorCount, 1u);
    EXPECT_EQ(Registry().m_WarningCount, 1u);
    EXPECT_EQ(item.Errors().size(), 3u);
}

// Past the bound on the findings listed, a finding is counted and not kept;
// the marks of the item still tell what it raised.
TEST_F(ParsableTest, FindingsPastTheBoundAreCountedNotKept)
{
    // The bound is not one total for the two items: the five errors use up their two places, and
    // the warnings on the other item still get two of their own.
    Registry().m_ListedFindings = ListedFindings(2);
    Item item("item", nullptr);
    for (int i = 0; i < 5; ++i)
        item.AddError(Finding(FILE_SOURCE, 3, SEVERITY_ERROR));
    Item other("other", nullptr);
    for (int i = 0; i < 3; ++i)
        other.AddError(Finding(FILE_SOURCE, 2, SEVERITY_WARNING));
    EXPECT_EQ(item.Errors().size(), 2u);
    EXPECT_EQ(other.Errors().size(), 2u);
    EXPECT_TRUE(other.HasWarnings());
    EXPECT_EQ(Registry().m_ErrorCount, 5u);
    EXPECT_EQ(Registry().m_WarningCount, 3u);
    // Three of the five errors and one of the three warnings were not kept: 3 + 1 = 4. The error
    // and warning counts still include them.
    EXPECT_EQ(Registry().m_ListedFindings.Unlisted(), 4u);

    // A new file or report section counts afresh.
    Registry().ClearFindingCounts();
    EXPECT_EQ(Registry().m_ErrorCount + Registry().m_WarningCount, 0u);
    EXPECT_EQ(Registry().m_ListedFindings.Unlisted(), 0u);
}

// The findings listed on items in memory are bounded at a time: an item
// that leaves memory, as a fragment's tree does once spooled, makes room,
// and findings moved from one item to another stay counted once.
TEST_F(ParsableTest, FindingsHeldInMemoryAreBoundedAtATime)
{
    // The number held is counted over the whole process, so the bound is set relative to what is
    // held already. That leaves room for exactly four more.
    const uint64_t before = Parsable::FindingsHeld();
    Registry().m_ListedFindings = ListedFindings(ListedFindings::PER_KIND, ListedFindings::REPORT_BYTES, before + 4);
    Item root("root", nullptr);
    auto* fragment = new Item("fragment", &root);
    for (int i = 0; i < 3; ++i)
        fragment->AddError(Finding(FILE_SOURCE, 3, SEVERITY_ERROR));
    Item* child = new Item("child", fragment);
    child->AddError(Finding(FILE_SOURCE, 3, SEVERITY_ERROR));
    // The fragment holds three and its child one, so this fifth finding meets the full bound: it
    // is counted as an error but not listed on the root.
    root.AddError(Finding(FILE_SOURCE, 3, SEVERITY_ERROR));
    EXPECT_EQ(Parsable::FindingsHeld(), before + 4);
    EXPECT_TRUE(root.Errors().empty());
    EXPECT_EQ(Registry().m_ErrorCount, 5u);

    // Moved up from the child: still the same four.
    fragment->AbsorbErrors(child);
    // Absorbing moves the child's finding, so the fragment goes from three to four while the
    // number held stays put. No room is gained, and the root's next finding is turned away as
    // well.
    EXPECT_EQ(fragment->Errors().size(), 4u);
    EXPECT_EQ(Parsable::FindingsHeld(), before + 4);
    root.AddError(Finding(FILE_SOURCE, 3, SEVERITY_ERROR));
    EXPECT_TRUE(root.Errors().empty());

    // The root would delete the fragment again at its own end, so it has to let go of it before
    // the delete. The child goes with the fragment, which frees all four places.
    root.Children().clear();
    delete fragment;
    EXPECT_EQ(Parsable::FindingsHeld(), before);
    // There is room again, so this one is listed. Seven errors were raised in all: four on the
    // fragment and its child and three on the root, of which the first two stayed unlisted.
    root.AddError(Finding(FILE_SOURCE, 3, SEVERITY_ERROR));
    EXPECT_EQ(root.Errors().size(), 1u);
    EXPECT_EQ(Registry().m_ErrorCount, 7u);
    EXPECT_EQ(Registry().m_ListedFindings.Unlisted(), 2u);
}

// The offsets of an item's findings, in the order the walks over the
// findings read them.
std::vector<uint64_t> OffsetsOf(const Parsable& item)
{
    std::vector<uint64_t> offsets;
    // VisitFindings also reaches findings that wait in the spool, which Errors() leaves out.
    item.VisitFindings([&](const Error& e) { offsets.push_back(e.FileOffset()); });
    return offsets;
}

// A distinct offset for each finding makes the order of a walk visible.
Error At(uint64_t offset)
{
    return Error(FILE_SOURCE, 3, SEVERITY_ERROR, offset, nullptr);
}

// Where the analysis has a finding spool, an item that receives a finding
// once the bound's worth are held moves those it holds there instead: none
// goes unlisted, the walks read every item's findings in order, those that
// wait first, and those held stay within the bound. Findings moved up from
// another item, or written for a spool of trees, keep that order.
TEST_F(ParsableTest, FindingsPastTheBoundHeldWaitInTheSpool)
{
    test::TempDir dir;
    const uint64_t before = Parsable::FindingsHeld();
    Registry().m_ListedFindings = ListedFindings(ListedFindings::PER_KIND, ListedFindings::REPORT_BYTES, before + 4);
    // Declared after the directory and before the items, so at the end of the test the items go
    // first, then the use of the spool, and the directory last.
    const FindingSpool::Use use(std::make_shared<FindingSpool>(dir.Path()));
    Item root("root", nullptr);
    auto* child = new Item("child", &root);
    std::vector<uint64_t> rootOffsets, childOffsets;
    for (uint64_t i = 0; i < 10; ++i) {
        root.AddError(At(i));
        rootOffsets.push_back(i);
        if (i % 4 == 0) {
            // The child gets a finding at i = 0, 4 and 8, with offsets 100, 104 and 108. They
            // cannot be mistaken for the root's 0 to 9, and together the two items raise 10 + 3 =
            // 13.
            child->AddError(At(100 + i));
            childOffsets.push_back(100 + i);
        }
        EXPECT_LE(Parsable::FindingsHeld(), before + 4);
    }
    EXPECT_EQ(Registry().m_ListedFindings.Unlisted(), 0u);
    EXPECT_EQ(Registry().m_ErrorCount, 13u);
    // Errors() has only what is still in memory, so it falls short of ten, while FindingCount()
    // includes those that wait in the spool.
    EXPECT_LT(root.Errors().size(), 10u);
    EXPECT_EQ(root.FindingCount(), 10u);
    EXPECT_EQ(OffsetsOf(root), rootOffsets);
    EXPECT_EQ(OffsetsOf(*child), childOffsets);

    std::string written;
    // The text written has to hold the waiting findings too: ten are read back, ending with offset
    // 9.
    root.WriteFindings(written);
    SpoolText in(written);
    std::vector<Error> back;
    ASSERT_TRUE(Error::ReadAll(in, back));
    ASSERT_EQ(back.size(), 10u);
    EXPECT_EQ(back.back().FileOffset(), 9u);

    // The child's findings follow the root's own, whether they were in memory or in the spool, and
    // the child is left with none in either place.
    root.AbsorbErrors(child);
    rootOffsets.insert(rootOffsets.end(), childOffsets.begin(), childOffsets.end());
    EXPECT_EQ(OffsetsOf(root), rootOffsets);
    EXPECT_EQ(child->FindingCount(), 0u);
}

TEST_F(ParsableTest, DebugFindingsOnlyWithDebugOutput)
{
    Item item("item", nullptr);
    // With debug output off, such a finding leaves no trace at all: not listed, not marked and not
    // counted, even at ERROR severity.
    item.AddError(Finding(DBG_SOURCE, 3, SEVERITY_ERROR));
    EXPECT_TRUE(item.Errors().empty());
    EXPECT_FALSE(item.HasErrors());
    EXPECT_EQ(Registry().m_ErrorCount, 0u);

    ConfigOptions::GlobalConfigOptions().m_Debug = true;
    item.AddError(Finding(DBG_SOURCE, 3, SEVERITY_WARNING));
    EXPECT_EQ(item.Errors().size(), 1u);
    EXPECT_TRUE(item.HasWarnings());
    EXPECT_EQ(Registry().m_WarningCount, 1u);
}

TEST_F(ParsableTest, SecondPassStopsAtTheFirstFailingChild)
{
    std::vector<std::string> visited;
    // The lambda made here keeps its own copy of the name pointer and result but refers to the
    // shared list, so the list must outlive the items that call it.
    auto visit = [&](const char* name, bool result) {
        return [&visited, name, result] {
            visited.push_back(name);
            return result;
        };
    };
    Item root("root", nullptr);
    new Item("a", &root, visit("a", true));
    new Item("b", &root, visit("b", false));
    new Item("c", &root, visit("c", true));
    // The root has no scripted pass and goes straight to its children: a succeeds, b fails, and c
    // is not asked.
    EXPECT_FALSE(root.ParsePass2());
    EXPECT_EQ(visited, (std::vector<std::string>{"a", "b"}));

    Item leaf("leaf", nullptr);
    EXPECT_TRUE(leaf.ParsePass2());
}

TEST_F(ParsableTest, AbsorbedFindingsArriveInPreOrderAndDonorsEmpty)
{
    Item receiver("receiver", nullptr);
    receiver.AddError(Finding(FILE_SOURCE, 1, SEVERITY_ERROR, "own"));
    Item donor("donor", nullptr);
    donor.AddError(Finding(FILE_SOURCE, 2, SEVERITY_ERROR, "donor"));
    Item* child = new Item("child", &donor);
    child->AddError(Finding(FILE_SOURCE, 3, SEVERITY_ERROR, "child 1"));
    child->AddError(Finding(FILE_SOURCE, 4, SEVERITY_ERROR, "child 2"));
    const uint32_t counted = Registry().m_ErrorCount;

    // One call empties the whole tree below the donor: its own findings come first, then its
    // child's, all behind what the receiver already had.
    receiver.AbsorbErrors(&donor);
    std::vector<std::string> details;
    for (const Error& e : receiver.Errors())
        details.push_back(e.AdditionalInfo());
    EXPECT_EQ(details, (std::vector<std::string>{"own", "donor", "child 1", "child 2"}));
    EXPECT_TRUE(donor.Errors().empty());
    EXPECT_TRUE(child->Errors().empty());
    EXPECT_EQ(Registry().m_ErrorCount, counted);  // counted once, when first added
}

std::string WriteXml(Parsable& item, int depth)
{
    test::TempDir dir;
    const std::string path = dir.File("map.xml");
    FILE* f = std::fopen(path.c_str(), "w");
    item.XmlNode(f, depth);
    // Closing flushes the buffered text; reading the file before that could miss some of it.
    std::fclose(f);
    return test::TempDir::Read(path);
}

TEST_F(ParsableTest, BoxMapElements)
{
    Item leaf("ftyp", nullptr);
    leaf.SetProp(Property("size", 8, "%llu"));
    leaf.SetProp(Property("type", "ftyp"));
    EXPECT_EQ(WriteXml(leaf, 1), "  <ftyp size=\"8\"\n            type=\"ftyp\"/>\n");

    // With no attributes the space after the element name remains, as the expected text shows.
    Item empty("free", nullptr);
    EXPECT_EQ(WriteXml(empty, 0), "<free />\n");

    Item moov("moov", nullptr);
    moov.SetProp(Property("size", 40, "%llu"));
    // The list is set before the child exists, yet the map puts child elements ahead of lists.
    // Plain properties become attributes, while a list becomes a nested element whose entries are
    // items or further lists.
    moov.SetProp(Property("entries", std::vector<Property>{
                                         Property("entry[0]", 1, "%llu"),
                                         Property("nested", std::vector<Property>{Property("x", "y")}),
                                     }));
    Item* child = new Item("mvhd", &moov);
    child->SetProp(Property("version", 0, "%llu"));
    EXPECT_EQ(WriteXml(moov, 0),
              "<moov size=\"40\">\n"
              "  <mvhd version=\"0\"/>\n"
              "  <list name=\"entries\">\n"
              "    <item name=\"entry[0]\" value=\"1\"/>\n"
              "    <list name=\"nested\">\n"
              "      <item name=\"x\" value=\"y\"/>\n"
              "    </list>\n"
              "  </list>\n"
              "</moov>\n");

    // An empty list still gets its opening and closing lines, and the element around it cannot be
    // closed in place.
    Item onlyList("stsd", nullptr);
    onlyList.SetProp(Property("l", std::vector<Property>{}));
    EXPECT_EQ(WriteXml(onlyList, 0), "<stsd >\n  <list name=\"l\">\n  </list>\n</stsd>\n");
}

TEST_F(ParsableTest, LongListsAreWrittenWhole)
{
    // Map text far larger than what the writer holds at a time, with a
    // nested list between the items.
    std::vector<Property> items;
    std::string expected = "  <trun >\n    <list name=\"long\">\n";
    for (uint64_t i = 0; i < 60000; ++i) {
        items.emplace_back("entry_with_a_long_name", i * 1000003, "%llu");
        expected += "      <item name=\"entry_with_a_long_name\" value=\"" + std::to_string(i * 1000003) + "\"/>\n";
        // The nested list follows item 30000 in both the properties and the expected text, so the
        // items after it must go back to the outer indentation.
        if (i == 30000) {
            items.emplace_back("inner", std::vector<Property>{Property("a&b", "<v>")});
            expected += "      <list name=\"inner\">\n        <item name=\"a&amp;b\" value=\"&lt;v&gt;\"/>\n      </list>\n";
        }
    }
    expected += "    </list>\n  </trun>\n";
    Item item("trun", nullptr);
    item.SetProp(Property("long", std::move(items)));
    const std::string xml = WriteXml(item, 1);
    // From i = 10000 on, an item line is 64 bytes long; those 50000 lines alone make 3200000
    // bytes, above the 3145728 compared with here.
    EXPECT_GT(xml.size(), size_t(3) << 20);
    // Compared as a bool, since EXPECT_EQ would put megabytes of text into a failure message.
    EXPECT_TRUE(xml == expected);
}

TEST_F(ParsableTest, ValuesFromTheFileCannotBreakTheMap)
{
    Item item("xml ", nullptr);
    // The length covers the control byte as the seventh character. Markup characters come out as
    // entities and the control byte as the four visible characters \x01. The second space in the
    // element is the one that ends the item's name.
    item.SetProp(Property("name", std::string("a\"<b>&\x01", 7)));
    EXPECT_EQ(WriteXml(item, 0), "<xml  name=\"a&quot;&lt;b&gt;&amp;\\x01\"/>\n");
}

TEST_F(ParsableTest, NonListPropertyGivenAsListIsAnInternalWarning)
{
    Item item("item", nullptr);
    test::TempDir dir;
    const std::string path = dir.File("map.xml");
    FILE* f = std::fopen(path.c_str(), "w");
    testing::internal::CaptureStderr();
    item.FormatXmlPropertyListNode(Property("size", 8, "%llu"), f, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    std::fclose(f);
    EXPECT_EQ(test::TempDir::Read(path), "");
    // Searching backwards from position 0 can only match at the start, so this is a prefix test
    // that leaves open what follows the file name, such as a line number.
    EXPECT_EQ(err.rfind("Internal warning: Non-list property \".size ==> 8\" sent to FormatXmlPropertyListNode!\n"
                        "Parsable.cpp:",
                        0),
              0u)
        << err;
}

TEST_F(ParsableTest, ChildrenAreOwnedAndNamesFormPaths)
{
    Item root("A", nullptr);
    Item* moov = new Item("moov", &root);
    Item* trak = new Item("trak", moov);
    trak->SetProp(Property("track_ID", 1, "%llu"));
    std::string out;
    // The path is built from the names of the ancestors down to the item, joined with dots, and
    // the property's name comes last.
    trak->FormatProperties(out, 1);
    EXPECT_EQ(out, "  A.moov.trak.track_ID ==> 1\n");
    EXPECT_EQ(trak->Parent(), moov);
    // The children are deleted with the root (checked by the sanitizer build).
}

}  // namespace
