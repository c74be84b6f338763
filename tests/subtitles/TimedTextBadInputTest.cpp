// Documents made to hurt the timed-text model: each is taken in bounded time
// with findings, and the parser reaches nothing outside the document.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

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

TEST_F(TimedTextBadInputTest, EveryDocumentIsTakenInBoundedTime)
{
    struct Expected {
        const char* name;
        bool parses;
        std::vector<unsigned> findings;  // some of the findings it must raise
    };
    const Expected expected[] = {
        {"every-node", true, {22, 27}},
        {"deep-nesting", true, {}},
        {"thousands-of-sets", true, {}},
        {"sets-in-sets", true, {}},
        {"sets-around-text", true, {}},
        {"sets-in-distinct-intervals", true, {72}},
        {"style-cycles", true, {22}},
        {"huge-numbers", true, {5, 41, 81}},
        {"long-units", true, {5, 26}},
        {"entity-expansion", false, {}},
        {"external-entity", false, {}},
        {"cut", false, {}},
    };
    const std::vector<test::TimedTextSample> corpus = test::TimedTextCorpus();
    ASSERT_EQ(corpus.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < corpus.size(); ++i) {
        ASSERT_EQ(corpus[i].m_Name, expected[i].name);
        const auto start = std::chrono::steady_clock::now();
        test::TimedTextDocument document;
        EXPECT_EQ(document.Parse(corpus[i].m_Text), expected[i].parses) << corpus[i].m_Name;
        document.Resolve(1920, 1080);
        for (unsigned id : expected[i].findings)
            EXPECT_TRUE(HasFinding(document.m_Errors, id)) << corpus[i].m_Name << " SUBT " << id;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << corpus[i].m_Name;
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
