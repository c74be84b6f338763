#include "core/ListedFindings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Utilities.h"

namespace {

const uint32_t FTYP = fourCC('f', 't', 'y', 'p');
const uint32_t TKHD = fourCC('t', 'k', 'h', 'd');
const uint32_t TRUN = fourCC('t', 'r', 'u', 'n');

struct Raised {
    uint32_t source;
    unsigned id;
    Severity severity;
    unsigned times;
};

// Raises each row's finding its number of times, in turn; the details
// number the findings from 1, so that the ones listed can be told apart.
std::vector<std::string> RaiseAll(ListedFindings& listed, const std::vector<Raised>& raised)
{
    std::vector<std::string> kept;
    unsigned n = 0;
    for (const Raised& r : raised) {
        for (unsigned i = 0; i < r.times; ++i) {
            const Error error(r.source, r.id, r.severity, 0, "%u", ++n);
            if (listed.Admit(error))
                kept.push_back(error.SourceToStr() + "." + std::to_string(error.Id()) + "#" + error.AdditionalInfo());
        }
    }
    return kept;
}

// The summaries as the report writes them: code and count, errors first.
std::vector<std::string> Summaries(const ErrorCountMap& errors, const ErrorCountMap& warnings)
{
    std::vector<std::string> lines;
    for (const ErrorCountMap* map : {&errors, &warnings})
        for (const auto& [error, count] : *map)
            lines.push_back(std::string(map == &errors ? "E " : "W ") + error.SourceToStr() + "." +
                            std::to_string(error.Id()) + " " + std::to_string(count));
    return lines;
}

TEST(ListedFindingsTest, EachKindIsListedUpToItsBoundAndCountedPastIt)
{
    const struct {
        const char* name;
        uint64_t perKind;
        std::vector<Raised> raised;
        std::vector<std::string> kept;
        uint64_t unlisted;
    } cases[] = {
        {"below the bound", 3, {{FTYP, 7, SEVERITY_ERROR, 3}}, {"ftyp.7#1", "ftyp.7#2", "ftyp.7#3"}, 0},
        {"past the bound", 2, {{FTYP, 7, SEVERITY_ERROR, 5}}, {"ftyp.7#1", "ftyp.7#2"}, 3},
        {"each kind its own", 1,
         {{FTYP, 7, SEVERITY_ERROR, 2}, {TRUN, 12, SEVERITY_ERROR, 2}, {FTYP, 7, SEVERITY_ERROR, 1}},
         {"ftyp.7#1", "trun.12#3"}, 3},
        // An error and a warning of one row stand on different lines of
        // the summaries: two kinds.
        {"severity parts a row", 1, {{TKHD, 3, SEVERITY_ERROR, 2}, {TKHD, 3, SEVERITY_WARNING, 2}},
         {"tkhd.3#1", "tkhd.3#3"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListedFindings listed(c.perKind);
        EXPECT_EQ(RaiseAll(listed, c.raised), c.kept);
        EXPECT_EQ(listed.Unlisted(), c.unlisted);
        EXPECT_EQ(listed.NoteDue(), c.unlisted > 0);
    }
}

TEST(ListedFindingsTest, ReportTextInAllIsBoundedButEveryKindKeepsItsFirst)
{
    const Error one(FTYP, 7, SEVERITY_ERROR, 0, "%u", 1u);
    const uint64_t size = one.XmlLengthBound(ListedFindings::REPORT_DEPTH);
    // Room for three findings of this size.
    ListedFindings listed(100, 3 * size + size / 2);
    EXPECT_EQ(RaiseAll(listed, {{FTYP, 7, SEVERITY_ERROR, 5}, {TRUN, 12, SEVERITY_ERROR, 2}}),
              (std::vector<std::string>{"ftyp.7#1", "ftyp.7#2", "ftyp.7#3", "trun.12#6"}));
    EXPECT_EQ(listed.Unlisted(), 3u);
}

// Once the text listed is at its bound, the millions of findings that can
// come after are turned away without their detail being looked at: one that
// cannot fit at a byte of report per byte of its detail is counted at once.
// One that fits is still listed.
TEST(ListedFindingsTest, FindingsPastTheTextBoundAreTurnedAwayWithoutAWalkOverTheirDetail)
{
    const std::string longDetail(1000, 'x');
    const Error longFinding(FTYP, 7, SEVERITY_ERROR, 0, "%s", longDetail.c_str());
    const Error shortFinding(FTYP, 7, SEVERITY_ERROR, 0, "1");
    const uint64_t row = Error::XmlLengthBound(*longFinding.Def(), ListedFindings::REPORT_DEPTH);
    ASSERT_EQ(longFinding.XmlLengthBound(ListedFindings::REPORT_DEPTH),
              row + longFinding.DetailXmlLengthBound(ListedFindings::REPORT_DEPTH));
    // Room for two long findings and a short one.
    ListedFindings listed(100, 2 * longFinding.XmlLengthBound(ListedFindings::REPORT_DEPTH) +
                                   shortFinding.XmlLengthBound(ListedFindings::REPORT_DEPTH));
    EXPECT_TRUE(listed.Admit(longFinding));
    EXPECT_TRUE(listed.Admit(longFinding));
    for (int i = 0; i < 10000; ++i)
        EXPECT_FALSE(listed.Admit(longFinding));
    EXPECT_TRUE(listed.Admit(shortFinding));
    EXPECT_FALSE(listed.Admit(shortFinding));
    EXPECT_EQ(listed.Unlisted(), 10001u);
    EXPECT_EQ(listed.DetailsReckoned(), 3u);
}

TEST(ListedFindingsTest, FindingsHeldInMemoryAreBoundedButEveryKindKeepsItsFirst)
{
    ListedFindings listed(100, ListedFindings::REPORT_BYTES, 3);
    const struct {
        uint64_t held;
        Error error;
        bool kept;
    } raised[] = {
        {0, Error(FTYP, 7, SEVERITY_ERROR, 0, "1"), true},
        {2, Error(FTYP, 7, SEVERITY_ERROR, 0, "2"), true},
        {3, Error(FTYP, 7, SEVERITY_ERROR, 0, "3"), false},
        // A kind not met yet is listed whatever is held.
        {9, Error(TRUN, 12, SEVERITY_ERROR, 0, "4"), true},
        {9, Error(TRUN, 12, SEVERITY_ERROR, 0, "5"), false},
        // Room again once the items holding findings are gone.
        {1, Error(TRUN, 12, SEVERITY_ERROR, 0, "6"), true},
    };
    for (const auto& r : raised) {
        SCOPED_TRACE(r.error.AdditionalInfo());
        EXPECT_EQ(listed.Admit(r.error, r.held), r.kept);
    }
    EXPECT_EQ(listed.Unlisted(), 2u);
}

TEST(ListedFindingsTest, SummariesCountEveryFindingUnderTheFirstInstance)
{
    ListedFindings listed(2);
    std::vector<Error> kept;
    const Raised raised[] = {{FTYP, 7, SEVERITY_ERROR, 5}, {TKHD, 3, SEVERITY_WARNING, 4}, {TKHD, 3, SEVERITY_INFO, 1},
                             {TRUN, 12, SEVERITY_ERROR, 1}};
    for (const Raised& r : raised)
        for (unsigned i = 0; i < r.times; ++i) {
            const Error error(r.source, r.id, r.severity, i, "instance %u", i);
            if (listed.Admit(error))
                kept.push_back(error);
        }
    ErrorCountMap errors, warnings;
    MapErrors(kept, errors, warnings);
    listed.AddToSummaries(errors, warnings);
    EXPECT_EQ(Summaries(errors, warnings),
              (std::vector<std::string>{"E ftyp.7 5", "E trun.12 1", "W tkhd.3 5"}));
    EXPECT_EQ(errors.begin()->first.AdditionalInfo(), "instance 0");
    // Every kind is still listed at least once, so summaries made from
    // nothing but the counts keep the first instance too.
    ErrorCountMap onlyErrors, onlyWarnings;
    listed.AddToSummaries(onlyErrors, onlyWarnings);
    EXPECT_EQ(Summaries(onlyErrors, onlyWarnings), (std::vector<std::string>{"E ftyp.7 3", "W tkhd.3 3"}));
    EXPECT_EQ(onlyErrors.begin()->first.AdditionalInfo(), "instance 0");
}

TEST(ListedFindingsTest, OneNoteTellsWhatWasNotListed)
{
    ListedFindings listed(1);
    RaiseAll(listed, {{TRUN, 12, SEVERITY_ERROR, 4}, {TKHD, 3, SEVERITY_WARNING, 2}, {FTYP, 7, SEVERITY_ERROR, 1}});
    ASSERT_TRUE(listed.NoteDue());
    const Error note = listed.TakeNote();
    EXPECT_EQ(note.SourceToStr(), "FILE");
    EXPECT_EQ(note.Id(), 70u);
    EXPECT_STREQ(note.Text(), "further findings are counted but not listed");
    // A warning, counted as one: a report lists it as a warning and its
    // summaries count it with the warnings.
    EXPECT_EQ(note.GetSeverity(), SEVERITY_WARNING);
    EXPECT_EQ(note.FileOffset(), NO_OFFSET);
    EXPECT_EQ(note.AdditionalInfo(),
              "4 findings are counted in the totals and the summaries but not listed: at most 1 of one kind, " +
                  std::to_string(ListedFindings::REPORT_BYTES) + " bytes of report text of them in all, and " +
                  std::to_string(ListedFindings::IN_MEMORY) +
                  " at a time on the parts of the file held in memory, are listed. Not listed: tkhd.3 (warning) 1, "
                  "trun.12 (error) 3");
    EXPECT_FALSE(listed.NoteDue());

    // Counting starts again for the next file or section.
    listed.Clear();
    EXPECT_EQ(listed.Unlisted(), 0u);
    EXPECT_EQ(listed.Kinds(), 0u);
    EXPECT_EQ(RaiseAll(listed, {{TRUN, 12, SEVERITY_ERROR, 2}}), std::vector<std::string>{"trun.12#1"});
    EXPECT_TRUE(listed.NoteDue());
}

TEST(ListedFindingsTest, NoteNamesAsManyKindsAsItsDetailHolds)
{
    ListedFindings listed(1);
    // Two of each of 300 kinds (rows that are not in the catalogue all fall
    // to one row: real rows of many sources).
    std::vector<Raised> raised;
    for (const ErrorDef* row = GlobalErrorTable_enUS; row->m_Source != 0 && raised.size() < 300; ++row)
        raised.push_back({row->m_Source, row->m_Id, SEVERITY_ERROR, 2});
    RaiseAll(listed, raised);
    const std::string detail = listed.TakeNote().AdditionalInfo();
    EXPECT_LT(detail.size(), 2047u);
    EXPECT_NE(detail.find("300 findings are counted"), std::string::npos) << detail;
    const std::string ending = " more kinds";
    ASSERT_GT(detail.size(), ending.size());
    EXPECT_EQ(detail.substr(detail.size() - ending.size()), ending) << detail;
}

TEST(ListedFindingsTest, FindingsNotListedAreNotKept)
{
    ListedFindings listed(10);
    RaiseAll(listed, {{TRUN, 12, SEVERITY_ERROR, 100000}, {FTYP, 7, SEVERITY_WARNING, 100000}});
    EXPECT_EQ(listed.Unlisted(), 199980u);
    // One record per kind, however many findings.
    EXPECT_EQ(listed.Kinds(), 2u);
}

}  // namespace
