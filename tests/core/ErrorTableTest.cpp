/*
 * Checks the built-in table of error definitions, both by walking it row by row and by asking
 * Error::LookupErrorDef for single rows. RowCount finds the end of the table by its zero source,
 * and the walking tests use that number as their limit. Two lists hold the expected contents:
 * kSourceCounts fixes the order and size of the source groups, kRowCases the exact fields of
 * selected rows. The lookup tests need the built-in table to be the one in force, and nothing here
 * replaces it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/Error.h"
#include "core/Utilities.h"

namespace {

// One group of neighbouring rows with the same source. The type serves the expected list and the
// groups counted from the table alike, so the two can be compared index by index.
struct SourceCount {
    uint32_t source;
    unsigned rows;
};

// Every source of the catalogue with its number of rows, in table order.
const SourceCount kSourceCounts[] = {
    {fourCC('F', 'I', 'L', 'E'), 71},
    {fourCC('D', 'M', 'U', 'X'), 8},
    {fourCC('C', 'R', 'Y', 'P'), 6},
    {fourCC('X', 'M', 'L', ' '), 37},
    {fourCC('X', 'M', 'L', 'O'), 7},
    {fourCC('D', 'B', 'G', '!'), 4},
    {fourCC('T', 'E', 'R', 'M'), 1},
    {fourCC('B', 'O', 'X', ' '), 5},
    {fourCC('A', 'S', 'E', 'B'), 17},
    {fourCC('V', 'S', 'E', 'B'), 8},
    {fourCC('A', 'V', 'C', 'D'), 10},
    {fourCC('A', 'V', 'C', 'E'), 38},
    {fourCC('A', 'A', 'C', 'E'), 23},
    {fourCC('A', 'C', '3', 'E'), 15},
    {fourCC('E', 'C', '3', 'E'), 21},
    {fourCC('D', 'T', 'S', 'E'), 26},
    {fourCC('H', 'E', 'V', 'C'), 29},
    {fourCC('H', 'R', 'D', 'E'), 13},
    {fourCC('H', 'D', 'C', 'R'), 11},
    {fourCC('M', 'L', 'P', 'E'), 14},
    {fourCC('S', 'U', 'B', 'T'), 101},
    {fourCC('S', 'U', 'B', 'A'), 1},
    {fourCC('C', 'M', 'P', 'F'), 28},
    {fourCC('S', 'T', 'R', 'E'), 46},
    {fourCC('a', 'i', 'n', 'f'), 5},
    {fourCC('a', 'v', 'c', '1'), 13},
    {fourCC('a', 'v', 'c', '3'), 12},
    {fourCC('a', 'v', 'c', 'C'), 1},
    {fourCC('a', 'v', 'c', 'n'), 1},
    {fourCC('b', 'l', 'o', 'c'), 14},
    {fourCC('b', 't', 'r', 't'), 1},
    {fourCC('c', 'o', 'i', 'n'), 17},
    {fourCC('d', 'a', 'c', '3'), 6},
    {fourCC('d', 'd', 't', 's'), 5},
    {fourCC('d', 'e', 'c', '3'), 7},
    {fourCC('d', 'm', 'l', 'p'), 2},
    {fourCC('d', 'r', 'e', 'f'), 3},
    {fourCC('d', 'i', 'n', 'f'), 1},
    {fourCC('e', 'd', 's', 'd'), 1},
    {fourCC('e', 'd', 't', 's'), 1},
    {fourCC('e', 'l', 's', 't'), 5},
    {fourCC('f', 'r', 'e', 'e'), 2},
    {fourCC('f', 'r', 'm', 'a'), 2},
    {fourCC('f', 't', 'y', 'p'), 8},
    {fourCC('h', 'd', 'l', 'r'), 6},
    {fourCC('h', 'v', 'c', 'C'), 1},
    {fourCC('h', 'e', 'v', '1'), 12},
    {fourCC('i', 'd', 'a', 't'), 3},
    {fourCC('i', 'l', 'o', 'c'), 3},
    {fourCC('m', 'd', 'a', 't'), 3},
    {fourCC('m', 'd', 'h', 'd'), 4},
    {fourCC('m', 'd', 'i', 'a'), 1},
    {fourCC('m', 'e', 'h', 'd'), 1},
    {fourCC('m', 'e', 't', 'a'), 4},
    {fourCC('m', 'f', 'h', 'd'), 1},
    {fourCC('m', 'f', 'r', 'a'), 2},
    {fourCC('m', 'f', 'r', 'o'), 3},
    {fourCC('m', 'i', 'n', 'f'), 3},
    {fourCC('m', 'o', 'o', 'f'), 1},
    {fourCC('m', 'o', 'o', 'v'), 11},
    {fourCC('m', 'v', 'e', 'x'), 4},
    {fourCC('m', 'v', 'h', 'd'), 6},
    {fourCC('p', 'd', 'i', 'n'), 1},
    {fourCC('p', 's', 's', 'h'), 4},
    {fourCC('s', 'a', 'i', 'o'), 6},
    {fourCC('s', 'a', 'i', 'z'), 7},
    {fourCC('s', 'b', 'g', 'p'), 4},
    {fourCC('s', 'c', 'h', 'i'), 2},
    {fourCC('s', 'c', 'h', 'm'), 2},
    {fourCC('s', 'i', 'd', 'x'), 3},
    {fourCC('s', 'i', 'n', 'f'), 7},
    {fourCC('s', 'g', 'p', 'd'), 17},
    {fourCC('s', 'm', 'h', 'd'), 3},
    {fourCC('s', 't', 'b', 'l'), 3},
    {fourCC('s', 't', 'c', 'o'), 1},
    {fourCC('s', 't', 'h', 'd'), 1},
    {fourCC('s', 't', 'p', 'p'), 12},
    {fourCC('s', 't', 's', 'c'), 1},
    {fourCC('s', 't', 's', 'd'), 7},
    {fourCC('s', 't', 's', 'l'), 1},
    {fourCC('s', 't', 's', 's'), 1},
    {fourCC('s', 't', 's', 'z'), 3},
    {fourCC('s', 't', 't', 's'), 1},
    {fourCC('s', 'e', 'n', 'c'), 25},
    {fourCC('s', 'u', 'b', 's'), 3},
    {fourCC('t', 'e', 'n', 'c'), 7},
    {fourCC('t', 'f', 'd', 't'), 1},
    {fourCC('t', 'f', 'r', 'a'), 7},
    {fourCC('t', 'f', 'h', 'd'), 2},
    {fourCC('t', 'k', 'h', 'd'), 17},
    {fourCC('t', 'r', 'a', 'f'), 11},
    {fourCC('t', 'r', 'a', 'k'), 5},
    {fourCC('t', 'r', 'e', 'x'), 1},
    {fourCC('t', 'r', 'i', 'k'), 2},
    {fourCC('t', 'r', 'u', 'n'), 14},
    {fourCC('u', 'r', 'l', ' '), 2},
    {fourCC('v', 'm', 'h', 'd'), 4},
    {fourCC('x', 'm', 'l', ' '), 3},
    {fourCC('D', 'E', 'S', 'C'), 2},
    {fourCC('c', 'i', 'd', 's'), 4},
    {fourCC('d', 'c', 'd', 's'), 7},
    {fourCC('d', 's', 'd', 's'), 23},
    {fourCC('e', 's', 'd', 's'), 11},
    {fourCC('e', 'x', 'd', 's'), 1},
    {fourCC('k', 'w', 'd', 's'), 1},
    {fourCC('l', 'a', 'd', 's'), 1},
    {fourCC('q', 's', 'd', 's'), 1},
    {fourCC('s', 'c', 'd', 's'), 1},
    {fourCC('s', 'l', 'd', 's'), 8},
};

// Counts the rows before the first one whose source is 0, so the result is also the index of the
// terminating row: 967, while GlobalErrorTableRows is 968.
size_t RowCount()
{
    size_t rows = 0;
    // The zero source is the one stop condition. Without such a row the loop would read past the
    // array, and a zero source in the middle would hide the rows behind it.
    while (GlobalErrorTable_enUS[rows].m_Source != 0)
        ++rows;
    return rows;
}

// Puts quotes around the four characters for failure messages, which makes a trailing blank
// visible, as in 'XML '.
std::string Name(uint32_t source)
{
    return "'" + fourCC(source) + "'";
}

TEST(ErrorTableTest, HoldsAllRowsThenOneTerminatingRow)
{
    // The first row with source 0 is the terminating row, and it is the last.
    ASSERT_EQ(RowCount(), 967u);
    // Both sizes are asserted before index 967 is used, because that access would be out of bounds
    // in a shorter table.
    ASSERT_EQ(GlobalErrorTableRows, 968u);
    const ErrorDef& end = GlobalErrorTable_enUS[967];
    EXPECT_EQ(end.m_Source, 0u);
    EXPECT_EQ(end.m_Id, 0u);
    EXPECT_EQ(end.m_Specification, NO_SPEC);
    EXPECT_EQ(end.m_Section, nullptr);
    EXPECT_EQ(end.m_Text, nullptr);
}

TEST(ErrorTableTest, EveryRowIsWellFormed)
{
    for (size_t i = 0; i < RowCount(); ++i) {
        const ErrorDef& row = GlobalErrorTable_enUS[i];
        SCOPED_TRACE("row " + std::to_string(i) + " " + Name(row.m_Source) + " " + std::to_string(row.m_Id));
        EXPECT_GE(row.m_Id, 1u);
        // 21 is the highest specification value with a text of its own; from 22 on
        // Error::SpecToString gives its text for undefined values.
        EXPECT_LE(uint32_t(row.m_Specification), 21u);
        // Fatal, since strlen on a null pointer is undefined behaviour. The first null text ends
        // the test and later rows are not examined.
        ASSERT_NE(row.m_Text, nullptr);
        EXPECT_GT(std::strlen(row.m_Text), 0u);
        // Every source is four printable characters.
        EXPECT_EQ(PrintableFourCC(row.m_Source), fourCC(row.m_Source));
    }
}

TEST(ErrorTableTest, SourceAndIdPairsAreUnique)
{
    // Ids repeat between sources, as FILE 1 and 'XML ' 1 do, so the key is the pair and not the
    // id.
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (size_t i = 0; i < RowCount(); ++i) {
        const ErrorDef& row = GlobalErrorTable_enUS[i];
        // insert reports false when the pair is already in the set. The check does not stop the
        // test, so one run lists all duplicates. The second row of a duplicate could not be
        // reached, as a lookup returns the first match.
        EXPECT_TRUE(seen.insert({row.m_Source, row.m_Id}).second)
            << Name(row.m_Source) << " " << row.m_Id << " appears twice";
    }
}

TEST(ErrorTableTest, SourcesAreGroupedInOrderWithTheirRowCounts)
{
    // Collapse the table into runs of equal sources; each source has one run.
    std::vector<SourceCount> runs;
    // A new run starts when the source differs from that of the last run. 71 rows of FILE followed
    // by 8 of DMUX give {FILE, 71} and {DMUX, 8}. A further FILE row behind them would open a
    // third run, because earlier runs are not searched.
    for (size_t i = 0; i < RowCount(); ++i) {
        const uint32_t source = GlobalErrorTable_enUS[i].m_Source;
        if (runs.empty() || runs.back().source != source)
            runs.push_back({source, 0});
        ++runs.back().rows;
    }
    const size_t expected = sizeof kSourceCounts / sizeof kSourceCounts[0];
    ASSERT_EQ(expected, 109u);
    // Fatal, because the loop below indexes both lists with one counter. A source split into two
    // groups gives one run too many and stops here.
    ASSERT_EQ(runs.size(), expected);
    unsigned total = 0;
    for (size_t i = 0; i < expected; ++i) {
        EXPECT_EQ(Name(runs[i].source), Name(kSourceCounts[i].source)) << "group " << i;
        EXPECT_EQ(runs[i].rows, kSourceCounts[i].rows) << Name(kSourceCounts[i].source);
        total += kSourceCounts[i].rows;
    }
    EXPECT_EQ(total, 967u);
}

TEST(ErrorTableTest, EveryRowIsFoundByItsOwnKey)
{
    for (size_t i = 0; i < RowCount(); ++i) {
        const ErrorDef& row = GlobalErrorTable_enUS[i];
        // Addresses are compared, not contents: the lookup has to return the row inside the table
        // itself. If an earlier row had the same key, the later one would fail here.
        EXPECT_EQ(Error::LookupErrorDef(row.m_Source, row.m_Id), &row) << Name(row.m_Source) << " " << row.m_Id;
    }
}

// Expected contents of one row. A null section and an empty one are different cases: FILE 2 has
// the first, SUBA 1 the second, and the console text and the report show them differently.
struct RowCase {
    uint32_t source;
    uint32_t id;
    Specification spec;
    const char* section;  // nullptr: no section
    const char* text;
};

// Rows whose texts are easy to get wrong: inner quotes, double and trailing
// blanks, empty and missing sections, the one message with a URI in it.
const RowCase kRowCases[] = {
    {fourCC('F', 'I', 'L', 'E'), 1, CFF_MEDIA_FORMAT_2_0, "2.1", "Input file not handled"},
    {fourCC('F', 'I', 'L', 'E'), 2, NO_SPEC, nullptr, "output directory does not exist"},
    {fourCC('F', 'I', 'L', 'E'), 10, ISO_14496_12_2012, "All", "box not in expected container "},
    {fourCC('F', 'I', 'L', 'E'), 28, CFF_MEDIA_FORMAT_2_0, "2.1, C.1.1. C.5.1",
     "each DCC Movie Fragment must contain exactly one [moof] and one [mdat] box"},
    {fourCC('F', 'I', 'L', 'E'), 41, CFF_CONTENT_PUBLISHING_1_0_7, "5.2.4",
     "container expected to include at least one \"English\" subtitle track in the CFF-TT text format.  None found."},
    {fourCC('X', 'M', 'L', ' '), 1, NO_SPEC, nullptr, "Failed to open schema file. Schema validation not performed"},
    {fourCC('X', 'M', 'L', 'O'), 1, CONTENT_METADATA_1_0_7, "4.2.1",
     "Optional metadata root element must be MetadataTail"},
    {fourCC('D', 'B', 'G', '!'), 3, NO_SPEC, nullptr, "verifier code for this item not yet tested, no available stream"},
    {fourCC('D', 'T', 'S', 'E'), 5, DTS_CA_1_3_1, "5.3.1", "DTS core SFREQ is invalid"},
    {fourCC('H', 'D', 'C', 'R'), 10, ISO_14496_15_2014, "8.3.3.1.3", "Unexpected NAL Unit type in [hvcC] "},
    {fourCC('S', 'U', 'B', 'T'), 12, CFF_MEDIA_FORMAT_2_0, "6.2.2.2.1", "timeBase SHALL be \"media\""},
    {fourCC('S', 'U', 'B', 'T'), 92, CFF_MEDIA_FORMAT_2_0, "6.2.2.3.2",
     "no xmlns attribute='http://www.w3.org/ns/ttml' defined on the <tt> element"},
    {fourCC('S', 'U', 'B', 'A'), 1, NO_SPEC, "",
     "media profile 'ANY' found in input .xml file. Image track(s) must have valid width/height.  "},
    {fourCC('S', 'T', 'R', 'E'), 46, COMMON_STREAMING_PROTOCOL_2_1, "7.1.1",
     "SegmentTemplate not found in either the Adaptation Sets or Representations"},
    {fourCC('b', 'l', 'o', 'c'), 9, CFF_SYSTEM_1_0_7, "8.3.2",
     "base location is malformed; expected [retailersub\".\"]retailer\".\"decedomain"},
    {fourCC('f', 't', 'y', 'p'), 1, CFF_MEDIA_FORMAT_2_0, "2.3.1", "major_brand SHALL be 'ccff' or 'uvvu'"},
    {fourCC('s', 'g', 'p', 'd'), 13, ISO_14496_12_2012, "8.9.3.1",
     "use of entries in version 0 is deprecated entries ignored"},
    {fourCC('t', 'k', 'h', 'd'), 3, CFF_MEDIA_FORMAT_2_0, "5.2.1.1", "layer field is not expected value"},
    {fourCC('t', 'r', 'a', 'f'), 10, CFF_MEDIA_FORMAT_2_0, "2.1.3",
     "unexpected media type found in [hdlr] box with same  trackID as this [traf] "},
    {fourCC('u', 'r', 'l', ' '), 1, CFF_MEDIA_FORMAT_2_0, "2.3.10", "self-contained flag SHALL be one"},
    {fourCC('e', 's', 'd', 's'), 9, NO_SPEC, "", "unexpected bytes after inner descriptors parse"},
    {fourCC('s', 'l', 'd', 's'), 8, NO_SPEC, "", "unexpected bytes after in SLConfigDescriptor; bytes skipped"},
};

TEST(ErrorTableTest, SelectedRowsHoldTheirExactTexts)
{
    for (const RowCase& c : kRowCases) {
        SCOPED_TRACE(Name(c.source) + " " + std::to_string(c.id));
        const ErrorDef* row = Error::LookupErrorDef(c.source, c.id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->m_Specification, c.spec);
        // A null section must not have turned into an empty string, nor the other way round, so
        // the two cases are checked apart.
        if (c.section == nullptr) {
            EXPECT_EQ(row->m_Section, nullptr);
        } else {
            ASSERT_NE(row->m_Section, nullptr);
            EXPECT_STREQ(row->m_Section, c.section);
        }
        EXPECT_STREQ(row->m_Text, c.text);
    }
}

TEST(ErrorTableTest, SkippedIdFindsNoRow)
{
    // Ids 20 and 22 exist on both sides of the gap, so the null for 21 is a hole in the numbering
    // and not the end of the source. A row's position must not be derived from its id.
    EXPECT_NE(Error::LookupErrorDef(fourCC('F', 'I', 'L', 'E'), 20), nullptr);
    EXPECT_EQ(Error::LookupErrorDef(fourCC('F', 'I', 'L', 'E'), 21), nullptr);
    EXPECT_NE(Error::LookupErrorDef(fourCC('F', 'I', 'L', 'E'), 22), nullptr);
}

TEST(ErrorTableTest, RowStandingOutOfOrderIsFound)
{
    // Ids need not ascend within a source. A search that gave up at the first larger id would meet
    // 17 and miss 13.
    const ErrorDef* row13 = Error::LookupErrorDef(fourCC('s', 'g', 'p', 'd'), 13);
    const ErrorDef* row17 = Error::LookupErrorDef(fourCC('s', 'g', 'p', 'd'), 17);
    ASSERT_NE(row13, nullptr);
    ASSERT_NE(row17, nullptr);
    EXPECT_GT(row13, row17);  // stands after id 17 in the table
    EXPECT_EQ(row13->m_Id, 13u);
}

TEST(ErrorTableTest, XmlSourceNeedsItsTrailingBlank)
{
    // The first character is the most significant byte: X is 0x58, M 0x4D, L 0x4C and the blank
    // 0x20. The next check passes the number directly, so the table has to use the same order.
    EXPECT_EQ(fourCC('X', 'M', 'L', ' '), 0x584D4C20u);
    EXPECT_NE(Error::LookupErrorDef(0x584D4C20u, 1), nullptr);
    // 'XMLO' is a source of its own; no other fourth byte names a source.
    for (const char last : {'\0', '_', 'x', 'L', '\t', '!'})
        for (unsigned id = 1; id <= 36; ++id)
            EXPECT_EQ(Error::LookupErrorDef(fourCC('X', 'M', 'L', last), id), nullptr) << int(last) << " " << id;
}

TEST(ErrorTableTest, TerminatingRowIsNeverFound)
{
    // The pair 0, 0 equals the fields of the terminating row, so a lookup that compared before
    // testing for the end would return that row, with its null text.
    EXPECT_EQ(Error::LookupErrorDef(0, 0), nullptr);
    EXPECT_EQ(Error::LookupErrorDef(0, 1), nullptr);
}

}  // namespace
