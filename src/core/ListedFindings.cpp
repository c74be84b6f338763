#include "core/ListedFindings.h"

#include <string>

#include "core/DiskRoom.h"
#include "core/Utilities.h"

namespace {

const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');
// Room for the kinds named in the note's detail, which holds 2047 characters.
const size_t NOTE_KINDS_ROOM = 1800;

}  // namespace

ListedFindings::ListedFindings(uint64_t perKind, uint64_t reportBytes, uint64_t inMemory)
    : m_PerKind(perKind), m_ReportBytes(reportBytes), m_InMemory(inMemory)
{
}

ListedFindings::Kind ListedFindings::NewKind(const Error& first, uint64_t listed)
{
    return Kind{first, listed, 0, Error::XmlLengthBound(*first.Def(), REPORT_DEPTH),
                first.XmlLeastLength(REPORT_DEPTH, m_Rows)};
}

uint64_t ListedFindings::ReportBytes(const Kind& kind, const Error& error)
{
    ++m_DetailsReckoned;
    return kind.m_RowBytes + error.DetailXmlLengthBound(REPORT_DEPTH);
}

uint64_t ListedFindings::Written(const Error& error)
{
    return DiskRoom::Run().Counted() ? error.XmlLength(REPORT_DEPTH, m_Rows) : 0;
}

bool ListedFindings::Admit(const Error& error, uint64_t held)
{
    const Key key(error.Def(), error.GetSeverity() == SEVERITY_ERROR);
    const auto found = m_Kinds.find(key);
    if (found == m_Kinds.end()) {
        const Kind& kind = m_Kinds.emplace(key, NewKind(error, 1)).first->second;
        TakeText(ReportBytes(kind, error), Written(error));
        return true;
    }
    Kind& kind = found->second;
    // The first of a kind is listed, also after others of it were counted.
    if (kind.m_Listed == 0) {
        kind.m_First = error;
        kind.m_Listed = 1;
        TakeText(ReportBytes(kind, error), Written(error));
        return true;
    }
    // A kind at its bound is counted without reckoning its text, and so is
    // a finding that cannot fit even at a byte of report per byte of its
    // detail: once the text is at its bound, or the run's room is spent,
    // each of millions more findings is turned away without a look at its
    // detail.
    const uint64_t detail = error.AdditionalInfo().size();
    if (kind.m_Listed < m_PerKind && held < m_InMemory && m_ListedBytes + kind.m_RowBytes + detail <= m_ReportBytes) {
        // The report's own room is reckoned at the most the text can take,
        // the run's at what the report writes.
        const uint64_t runLeft = DiskRoom::Run().Left();
        if (kind.m_LeastWritten + detail > runLeft) {
            m_RunRoomRefused = true;
        } else if (const uint64_t bytes = ReportBytes(kind, error); m_ListedBytes + bytes <= m_ReportBytes) {
            const uint64_t written = Written(error);
            if (written <= runLeft) {
                ++kind.m_Listed;
                TakeText(bytes, written);
                return true;
            }
            m_RunRoomRefused = true;
        }
    }
    ++kind.m_Unlisted;
    ++m_Unlisted;
    return false;
}

void ListedFindings::TakeText(uint64_t bytes, uint64_t written)
{
    // What the report writes is taken from the run's room on disk as well.
    m_ListedBytes += bytes;
    DiskRoom::Run().Take(written);
}

bool ListedFindings::ListsNoMore(const Error& error, uint64_t held) const
{
    const auto found = m_Kinds.find(Key(error.Def(), error.GetSeverity() == SEVERITY_ERROR));
    if (found == m_Kinds.end() || found->second.m_Listed == 0)
        return false;
    return found->second.m_Listed >= m_PerKind || held >= m_InMemory;
}

void ListedFindings::CountUnlisted(const Error& error, uint64_t count)
{
    if (count == 0)
        return;
    const Key key(error.Def(), error.GetSeverity() == SEVERITY_ERROR);
    auto found = m_Kinds.find(key);
    if (found == m_Kinds.end())
        found = m_Kinds.emplace(key, NewKind(error, 0)).first;
    Kind& kind = found->second;
    kind.m_Unlisted += count;
    m_Unlisted += count;
}

Error ListedFindings::TakeNote()
{
    m_Noted = true;
    std::string kinds;
    size_t left = 0;
    for (const auto& [key, kind] : m_Kinds) {
        if (kind.m_Unlisted == 0)
            continue;
        const std::string item = kind.m_First.SourceToStr() + "." + std::to_string(kind.m_First.Id()) +
                                 (key.second ? " (error) " : " (warning) ") + std::to_string(kind.m_Unlisted);
        if (kinds.size() + item.size() > NOTE_KINDS_ROOM) {
            ++left;
            continue;
        }
        kinds += (kinds.empty() ? "" : ", ") + item;
    }
    if (left > 0)
        kinds += ", and " + std::to_string(left) + " more kinds";
    // Where the run's room on disk turned findings away, the note says so
    // beside the bounds of the report.
    const std::string runRoom =
        m_RunRoomRefused ? "; the findings listed, the box maps and the subtitle samples written of this run take up "
                           "to " + std::to_string(DiskRoom::Run().Room()) + " bytes of disk together"
                         : std::string();
    return Error(FILE_SOURCE, 70, SEVERITY_WARNING, NO_OFFSET,
                 "%llu findings are counted in the totals and the summaries but not listed: at most %llu of one "
                 "kind, %llu bytes of report text of them in all, and %llu at a time on the parts of the file "
                 "held in memory, are listed%s. Not listed: %s",
                 static_cast<unsigned long long>(m_Unlisted), static_cast<unsigned long long>(m_PerKind),
                 static_cast<unsigned long long>(m_ReportBytes), static_cast<unsigned long long>(m_InMemory),
                 runRoom.c_str(), kinds.c_str());
}

void ListedFindings::Clear()
{
    m_Kinds.clear();
    m_ListedBytes = 0;
    m_Unlisted = 0;
    m_DetailsReckoned = 0;
    m_Noted = false;
    m_RunRoomRefused = false;
    // The rows' text is made again for the catalogue in force.
    m_Rows = Error::XmlRows();
}
