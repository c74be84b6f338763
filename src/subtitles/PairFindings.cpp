#include "subtitles/PairFindings.h"

#include "core/FileProperties.h"
#include "core/FindingSpool.h"
#include "core/Parsable.h"
#include "subtitles/SubtitleError.h"

PairFindings::PairFindings(std::vector<Error>& findings) : m_Findings(findings)
{
    // The run's own bounds, so that what is kept here is what its list of
    // findings could hold.
    const ListedFindings& listed = FileProperties::GlobalFileProperties().m_ListedFindings;
    m_PerKind = listed.PerKind();
    m_InMemory = listed.InMemory();
}

PairFindings::~PairFindings()
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    for (const Kind& kind : m_Kinds) {
        if (kind.m_Counted && kind.m_First)
            registry.CountUnlisted(*kind.m_First, kind.m_Counted);
    }
}

PairFindings::Kind& PairFindings::KindOf(unsigned id, Severity severity)
{
    for (Kind& kind : m_Kinds) {
        if (kind.m_Id == id && kind.m_Severity == severity)
            return kind;
    }
    // The findings are taken over after the check, held against the
    // bound as every item's findings are: with a spool to take them, none
    // is left out for the number held.
    const uint64_t held = FindingSpool::Current() ? 0 : Parsable::FindingsHeld();
    const bool runFull = FileProperties::GlobalFileProperties().m_ListedFindings.ListsNoMore(
        Error(SUBT, id, severity, 0, nullptr), held);
    m_Kinds.push_back(Kind{id, severity, 0, 0, runFull, std::nullopt});
    return m_Kinds.back();
}

bool PairFindings::Open(const Kind& kind) const
{
    // The first of a kind is always kept, so that the counted ones have
    // their instance.
    return kind.m_Kept == 0 ||
           (kind.m_Kept < m_PerKind && m_Findings.size() + m_LongerHeld < m_InMemory && !kind.m_RunFull);
}

bool PairFindings::Open(unsigned id, Severity severity) const
{
    for (const Kind& kind : m_Kinds) {
        if (kind.m_Id == id && kind.m_Severity == severity)
            return Open(kind);
    }
    return true;
}

bool PairFindings::Wanted(unsigned id, Severity severity)
{
    Kind& kind = KindOf(id, severity);
    if (Open(kind))
        return true;
    ++kind.m_Counted;
    return false;
}

void PairFindings::Count(unsigned id, Severity severity, uint64_t count)
{
    if (count == 0)
        return;
    // A kind that is not open has kept its first finding: the instance the
    // counters take.
    Kind& kind = KindOf(id, severity);
    kind.m_Counted += count;
}

void PairFindings::Keep(const Error& finding)
{
    Kind& kind = KindOf(finding.Id(), finding.GetSeverity());
    if (kind.m_Kept++ == 0)
        kind.m_First = finding;
    m_Findings.push_back(finding);
    // A finding that holds a paragraph's text takes the memory of many.
    const size_t detail = finding.AdditionalInfo().size();
    if (detail >= 2 * ListedFindings::HELD_FINDING_BYTES)
        m_LongerHeld += detail / ListedFindings::HELD_FINDING_BYTES - 1;
}
