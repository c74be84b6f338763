// Documents made to hurt the timed-text model: each is taken with bounded
// work and findings, and the parser reaches nothing outside the document.

#include <gtest/gtest.h>

#include <string>

#include "subtitles/TimedElement.h"
#include "support/SubtitleFindings.h"
#include "support/TimedTextCorpus.h"
#include "support/TimedTextDocument.h"
#include "support/TimedTextValues.h"

namespace {

class TimedTextBadInputTest : public testing::Test {
protected:
    void SetUp() override { test::SetTimeRates(30000, 1001, 1000); }

    test::XercesScope m_Xerces;
};

bool HasFinding(const std::vector<Error>& errors, unsigned id)
{
    for (const Error& error : errors) {
        if (error.Id() == id)
            return true;
    }
    return false;
}

// The walk into events counts its visits: each element entered, with the
// set passes of its first visit, and no more than MAX_REPEATED_WORK besides,
// which only documents that repeat content in thousands of distinct
// intervals reach.
TEST_F(TimedTextBadInputTest, EveryDocumentIsTakenWithBoundedWork)
{
    const uint64_t repeated = TimedElement::MAX_REPEATED_WORK;
    struct Expected {
        const char* name;
        bool parses;
        std::vector<unsigned> findings;  // some of the findings it must raise
        uint64_t visits;
    };
    const Expected expected[] = {
        {"every-node", true, {22, 27}, 16},
        {"deep-nesting", true, {}, 10003},
        // 6,006 elements and 6,000 set passes; a sequence of 1,000 sets walks
        // its children again in each pass, up to the bound.
        {"thousands-of-sets", true, {72}, 6006 + 6000 + repeated},
        {"sets-in-sets", true, {}, 264},
        {"sets-around-text", true, {}, 83},
        // 523 elements and 480 set passes, then the bound.
        {"sets-in-distinct-intervals", true, {72}, 523 + 480 + repeated},
        {"style-cycles", true, {22}, 3},
        {"huge-numbers", true, {5, 41, 81}, 7},
        {"long-units", true, {5, 26}, 3},
        {"entity-expansion", false, {}, 3},
        {"external-entity", false, {}, 3},
        {"cut", false, {}, 1},
    };
    const std::vector<test::TimedTextSample> corpus = test::TimedTextCorpus();
    ASSERT_EQ(corpus.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < corpus.size(); ++i) {
        ASSERT_EQ(corpus[i].m_Name, expected[i].name);
        const uint64_t visits = TimedElement::PercolationVisits();
        test::TimedTextDocument document;
        EXPECT_EQ(document.Parse(corpus[i].m_Text), expected[i].parses) << corpus[i].m_Name;
        document.Resolve(1920, 1080);
        for (unsigned id : expected[i].findings)
            EXPECT_TRUE(HasFinding(document.m_Errors, id)) << corpus[i].m_Name << " SUBT " << id;
        EXPECT_EQ(TimedElement::PercolationVisits() - visits, expected[i].visits) << corpus[i].m_Name;
    }
}

TEST_F(TimedTextBadInputTest, EntitiesNeitherExpandWithoutBoundNorReachOutside)
{
    const std::vector<test::TimedTextSample> corpus = test::TimedTextCorpus();
    for (const test::TimedTextSample& sample : corpus) {
        if (sample.m_Name != "entity-expansion" && sample.m_Name != "external-entity")
            continue;
        test::TimedTextDocument document;
        EXPECT_FALSE(document.Parse(sample.m_Text)) << sample.m_Name;
        // At most what the expansion limit lets through reached a paragraph
        // (a million characters without it), and nothing of a file.
        for (const TimedElement* element = document.m_Root; element; element = element->m_NextElement) {
            EXPECT_LT(element->m_Text.size(), 20000u) << sample.m_Name;
            EXPECT_EQ(element->m_Text.find(u"root:"), std::u16string::npos) << sample.m_Name;
        }
    }
}

}  // namespace
