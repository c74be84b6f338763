#include "core/FindingSpool.h"

#include <algorithm>
#include <utility>

#include "core/SpoolFile.h"
#include "core/SpoolText.h"

namespace {

// Findings written as one record: what is read back at a time.
const size_t RECORD_FINDINGS = 1024;

std::shared_ptr<FindingSpool>& CurrentSpool()
{
    static std::shared_ptr<FindingSpool> current;
    return current;
}

}  // namespace

FindingSpool::FindingSpool(const std::string& directory) : m_Directory(directory) {}

FindingSpool::~FindingSpool() = default;

FindingSpool::Range FindingSpool::Put(const std::vector<Error>& findings)
{
    if (!m_File)
        m_File = std::make_unique<SpoolFile>(m_Directory, m_Directory + "/(spool of the findings)");
    const uint64_t begin = m_File->End();
    std::string record;
    for (size_t first = 0; first < findings.size(); first += RECORD_FINDINGS) {
        const size_t end = std::min(findings.size(), first + RECORD_FINDINGS);
        record.clear();
        // As Error::WriteAll writes a list, which ReadAll reads back; a
        // record is read on its own.
        Error::SpooledDetails details;
        SpoolText::AppendNumber(record, end - first);
        for (size_t i = first; i < end; ++i)
            findings[i].Write(record, &details);
        m_File->AppendRecord(record);
    }
    return {begin, m_File->End()};
}

void FindingSpool::Visit(const Range& range, const std::function<void(const Error&)>& visit)
{
    if (!m_File || range.m_Begin == range.m_End)
        return;
    SpoolReader reader(*m_File, range.m_Begin, range.m_End);
    std::string record;
    std::vector<Error> findings;
    while (reader.NextRecord(record)) {
        SpoolText in(record);
        findings.clear();
        Error::SpooledDetails details;
        if (!Error::ReadAll(in, findings, &details))
            reader.Failure(0);
        for (const Error& finding : findings)
            visit(finding);
    }
}

const std::shared_ptr<FindingSpool>& FindingSpool::Current()
{
    return CurrentSpool();
}

FindingSpool::Use::Use(std::shared_ptr<FindingSpool> spool) : m_Previous(std::move(spool))
{
    std::swap(CurrentSpool(), m_Previous);
}

FindingSpool::Use::~Use()
{
    std::swap(CurrentSpool(), m_Previous);
}
