#pragma once

// The totals a report states beside the findings it lists, read back, so
// that a test can hold every report of a run to its own listing:
//
//   for (const test::CountedBlock& block : test::CountedBlocks(path))
//       if (block.ListsFindings()) EXPECT_EQ(block.counted, block.listed) << block.element;
//
// A block is an element with an error count and a warning count of its own
// (children named "...ErrorCount" and "...WarningCount"): the root of a
// container report, the Media sections of a package report, the MPD,
// MediaFileError, Media and MediaAll sections of an MPD report, the Messages
// sections and the ErrorCountTotals of a subtitle report.

#include <xercesc/dom/DOM.hpp>

#include <cstdint>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/Utilities.h"
#include "support/VerifierOutput.h"

namespace test {

struct Tally {
    uint64_t errors = 0;
    uint64_t warnings = 0;

    bool operator==(const Tally& other) const { return errors == other.errors && warnings == other.warnings; }
    bool operator!=(const Tally& other) const { return !(*this == other); }
    Tally& operator+=(const Tally& other)
    {
        errors += other.errors;
        warnings += other.warnings;
        return *this;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Tally& tally)
{
    return out << tally.errors << " errors, " << tally.warnings << " warnings";
}

struct CountedBlock {
    std::string element;  // its tag, and the file it is about where it names one
    Tally counted;        // what its counts say
    // The findings listed in it (infos apart, which no count counts), with
    // those its FILE 70 warning says were counted and not listed.
    Tally listed;
    uint64_t infos = 0;
    // What its summaries count (infos apart); none when it has none.
    Tally summarized;
    bool summaries = false;

    bool ListsFindings() const { return listed.errors + listed.warnings + infos > 0; }
};

namespace detail {

inline bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A report lists infos as warning elements, and its summaries count them
// with the warnings: the catalogue marks the kinds raised as infos. (HRDE 1
// is also a warning of the HRD model, which no run of these tests meets.)
inline bool IsInfoKind(const std::string& code)
{
    // "SRC .id": the source's four characters, a dot and the id.
    if (code.size() < 6 || code[4] != '.')
        return false;
    const uint32_t source = fourCC(code[0], code[1], code[2], code[3]);
    return Error::LookupErrorDef(source, unsigned(std::stoul("0" + code.substr(5))))->m_RaisedAsInfo;
}

// The counts of a summary element ("WarningSummary", "ErrorSummary"), infos apart.
inline uint64_t SummaryCount(const xercesc::DOMElement* summary)
{
    uint64_t count = 0;
    for (const xercesc::DOMElement* line = summary->getFirstElementChild(); line; line = line->getNextElementSibling()) {
        if (!IsInfoKind(XmlText(line->getAttribute(u"code"))))
            count += std::stoull("0" + XmlText(line->getAttribute(u"count")));
    }
    return count;
}

// `open`: the index of the innermost block around the element, NONE outside all.
constexpr size_t NONE = ~size_t(0);

inline void Collect(const xercesc::DOMElement* element, std::vector<CountedBlock>& blocks, size_t open)
{
    const std::string tag = XmlText(element->getTagName());
    if (tag == "error" || tag == "warning") {
        if (open == NONE)
            return;
        CountedBlock& block = blocks[open];
        const std::string code = XmlText(element->getAttribute(u"error_code"));
        if (tag == "error") {
            ++block.listed.errors;
        } else if (!IsInfoKind(code)) {
            ++block.listed.warnings;
        } else {
            ++block.infos;
        }
        // "... Not listed: BOX .5 (error) 12, trun.3 (warning) 4"
        if (code == "FILE.70") {
            const std::string text = XmlText(element->getTextContent());
            const std::regex kind("\\((error|warning)\\) ([0-9]+)");
            for (std::sregex_iterator it(text.begin(), text.end(), kind), end; it != end; ++it)
                ((*it)[1].str() == "error" ? block.listed.errors : block.listed.warnings) +=
                    std::stoull((*it)[2].str());
        }
        return;
    }
    const xercesc::DOMElement* errorCount = nullptr;
    const xercesc::DOMElement* warningCount = nullptr;
    const xercesc::DOMElement* errorSummary = nullptr;
    const xercesc::DOMElement* warningSummary = nullptr;
    for (const xercesc::DOMElement* child = element->getFirstElementChild(); child;
         child = child->getNextElementSibling()) {
        const std::string name = XmlText(child->getTagName());
        if (EndsWith(name, "ErrorCount"))
            errorCount = child;
        else if (EndsWith(name, "WarningCount"))
            warningCount = child;
        else if (EndsWith(name, "ErrorSummary"))
            errorSummary = child;
        else if (EndsWith(name, "WarningSummary"))
            warningSummary = child;
    }
    if (errorCount && warningCount) {
        CountedBlock block;
        block.element = tag;
        for (const char16_t* name : {u"file", u"File"}) {
            const std::string file = XmlText(element->getAttribute(name));
            if (!file.empty())
                block.element += " " + file;
        }
        block.counted.errors = std::stoull("0" + XmlText(errorCount->getTextContent()));
        block.counted.warnings = std::stoull("0" + XmlText(warningCount->getTextContent()));
        block.summaries = errorSummary || warningSummary;
        if (errorSummary)
            block.summarized.errors = SummaryCount(errorSummary);
        if (warningSummary)
            block.summarized.warnings = SummaryCount(warningSummary);
        open = blocks.size();
        blocks.push_back(block);
    }
    for (const xercesc::DOMElement* child = element->getFirstElementChild(); child;
         child = child->getNextElementSibling())
        Collect(child, blocks, open);
}

}  // namespace detail

// The blocks of the report at `path` in document order; none when it does
// not parse.
inline std::vector<CountedBlock> CountedBlocks(const std::string& path)
{
    std::vector<CountedBlock> blocks;
    if (!VisitXml(path, [&](const xercesc::DOMElement* root) { detail::Collect(root, blocks, detail::NONE); }))
        blocks.clear();
    return blocks;
}

// The totals of the last closing line a run printed ("Analysis complete.
// Found E errors and W warnings.", "MP file analysis complete. ..."), the
// run's own after those of the files it analysed; false when it printed none.
inline bool ConsoleTotals(const std::string& out, Tally& totals)
{
    const std::regex line("nalysis complete\\. Found ([0-9]+) errors and ([0-9]+) warnings\\.");
    bool found = false;
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
        totals.errors = std::stoull((*it)[1].str());
        totals.warnings = std::stoull((*it)[2].str());
        found = true;
    }
    return found;
}

}  // namespace test
