/*
 * Writes lists of findings to a file as text records and hands them back by byte range. Put cuts a
 * list into records, appends each to the file and passes the same text to KeepRecent, which holds
 * the newest ones in memory. Visit tries that copy first and goes to the file only when the range
 * starts before it. Use swaps a spool in and out of the one process-wide slot that Current
 * returns.
 */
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
    // 2500 findings become records of 1024, 1024 and 452. An empty list writes no record, so its
    // range begins and ends at the same offset and Visit returns at once.
    for (size_t first = 0; first < findings.size(); first += RECORD_FINDINGS) {
        const size_t end = std::min(findings.size(), first + RECORD_FINDINGS);
        record.clear();
        // As Error::WriteAll writes a list, which ReadAll reads back; a
        // record is read on its own.
        Error::SpooledDetails details;
        SpoolText::AppendNumber(record, end - first);
        for (size_t i = first; i < end; ++i)
            findings[i].Write(record, &details);
        // Taken before the append, since this is where the record will start; VisitRecent looks
        // ranges up by this exact offset.
        const uint64_t at = m_File->End();
        m_File->AppendRecord(record);
        KeepRecent(record, at);
    }
    return {begin, m_File->End()};
}

void FindingSpool::KeepRecent(const std::string& record, uint64_t begin)
{
    // Everything goes at once rather than the oldest first, an oversized record included, so the
    // kept records never have a gap and always run to the end of the file.
    if (m_Recent.size() + record.size() > RECENT_BYTES) {
        m_Recent.clear();
        m_RecentRecords.clear();
        if (record.size() > RECENT_BYTES)
            return;
    }
    m_RecentRecords.push_back({begin, m_Recent.size(), record.size()});
    m_Recent += record;
}

bool FindingSpool::VisitRecent(const Range& range, const std::function<void(const Error&)>& visit) const
{
    if (m_RecentRecords.empty() || range.m_Begin < m_RecentRecords.front().m_Begin)
        return false;
    // The records kept follow one another in the file from the first on.
    auto record = std::lower_bound(m_RecentRecords.begin(), m_RecentRecords.end(), range.m_Begin,
                                   [](const RecentRecord& r, uint64_t at) { return r.m_Begin < at; });
    // With no gaps, finding the range's first record here means that all its later ones are here
    // too.
    if (record == m_RecentRecords.end() || record->m_Begin != range.m_Begin)
        return false;
    // Read out before any is visited: a visit may put findings here.
    std::vector<Error> findings;
    for (; record != m_RecentRecords.end() && record->m_Begin < range.m_End; ++record) {
        SpoolText in(m_Recent.data() + record->m_Text, record->m_Size);
        Error::SpooledDetails details;
        if (!Error::ReadAll(in, findings, &details))
            SpoolReadFailure(m_File->Name(), 0);
    }
    for (const Error& finding : findings)
        visit(finding);
    return true;
}

void FindingSpool::Visit(const Range& range, const std::function<void(const Error&)>& visit)
{
    if (!m_File || range.m_Begin == range.m_End)
        return;
    if (VisitRecent(range, visit))
        return;
    ++m_ReadsFromFile;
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
    // After the swap m_Previous holds the spool that was current before, possibly none. Nested
    // uses must therefore end in reverse order.
    std::swap(CurrentSpool(), m_Previous);
}

FindingSpool::Use::~Use()
{
    std::swap(CurrentSpool(), m_Previous);
}
