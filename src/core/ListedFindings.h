#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

#include "core/Error.h"

// Which findings an analysis lists, and the count of those it does not. A
// broken or hostile file can raise a finding per fragment or per sample,
// millions of one kind: listed, they made a report past the size that
// signing takes, and the run ended with no report at all. So the findings of
// each kind (its catalogue row, as an error or as a warning: one line of the
// summaries) are listed up to a number, and all findings together up to a
// size of report text; past either, a finding is counted and not kept. The
// first finding of a kind is always listed, so every line of the summaries
// has its instance. The totals and the summaries count every finding, and
// one finding says how many were not listed.
class ListedFindings {
public:
    // Findings of one kind listed: one per movie fragment of as many
    // fragments as a file is read for, since a real film of one audio frame
    // per fragment (six hours: 1,012,506 of them) raises one or two of some
    // kinds in each.
    static constexpr uint64_t PER_KIND = 1500000;
    // Report text of the findings listed, reckoned at the depth of the
    // container report's list: three quarters of the size up to which a
    // report is signed (such a film's two million findings take some 590
    // MB), the last quarter far more than the rest of a report takes. Each
    // finding is reckoned here at the most its text can take, and taken
    // from the run's room on disk (DiskRoom) at the text written of it at
    // this depth, the deepest any report lists findings at: the sections at
    // the top of a presentation's or a package's report, a level less deep,
    // write two bytes less of each line.
    static constexpr uint64_t REPORT_BYTES = uint64_t(768) << 20;
    static constexpr int REPORT_DEPTH = 2;
    // Findings listed on the items in memory at one time, where no finding
    // spool takes them (a container's analysis has one; the other modes
    // hold theirs): some 150 bytes each, so that a finding per sample of a
    // million samples took 150 MB. Once this many are held, a finding of a
    // kind already listed is counted and not kept.
    static constexpr uint64_t IN_MEMORY = 200000;
    // What a finding held is reckoned to take; one whose detail is longer
    // (the text of a paragraph, up to a detail's 2 KB) counts against the
    // bound above as that many findings.
    static constexpr uint64_t HELD_FINDING_BYTES = 150;

    explicit ListedFindings(uint64_t perKind = PER_KIND, uint64_t reportBytes = REPORT_BYTES,
                            uint64_t inMemory = IN_MEMORY);

    // Counts the finding, `held` being the findings listed on the items in
    // memory now; true when it is to be listed.
    bool Admit(const Error& error, uint64_t held = 0);
    // Counts `count` findings of the kind of `error` that are not listed: a
    // check that finds more of a kind than can be held counts them here
    // without building them. The first finding of the kind admitted after
    // is still listed.
    void CountUnlisted(const Error& error, uint64_t count);
    // Whether every finding of the kind of `error` offered from now on,
    // `held` being the findings held now as Admit takes them, is counted and
    // not listed whatever its detail: one of its kind is listed, and the
    // kind is at its bound or the findings held at theirs. Both only grow
    // until Clear, so a check that makes findings by the million can count
    // them without building them.
    bool ListsNoMore(const Error& error, uint64_t held) const;
    // Findings counted and not listed.
    uint64_t Unlisted() const { return m_Unlisted; }
    // The bounds on the findings of one kind listed and on those held in memory.
    uint64_t PerKind() const { return m_PerKind; }
    uint64_t InMemory() const { return m_InMemory; }
    // Kinds met so far: what the counting keeps in memory.
    size_t Kinds() const { return m_Kinds.size(); }
    // Findings whose detail was looked at to reckon its report text: the
    // work of admitting findings, beyond a look-up of their kind.
    uint64_t DetailsReckoned() const { return m_DetailsReckoned; }

    // Adds the findings that were not listed to the summaries, each to the
    // line of its kind.
    template <class Alloc>
    void AddToSummaries(std::map<Error, unsigned, CompareErrorNoInfo, Alloc>& errorMap,
                        std::map<Error, unsigned, CompareErrorNoInfo, Alloc>& warningMap) const;

    // True once, after findings went unlisted: then the finding that says
    // how many is to be added to the list. It is a warning, counted as one:
    // a report lists it as a warning element and its summaries count it
    // with the warnings, and every count equals what the report lists.
    bool NoteDue() const { return m_Unlisted > 0 && !m_Noted; }
    Error TakeNote();

    // Forgets what was counted; the bounds stay.
    void Clear();

private:
    struct Kind {
        Error m_First;
        uint64_t m_Listed;
        uint64_t m_Unlisted;
        // What the catalogue row adds to the report text of each finding
        // listed: reckoned once, the detail's part per finding.
        uint64_t m_RowBytes;
        // The least text a finding of the kind writes beside its detail.
        uint64_t m_LeastWritten;
    };
    Kind NewKind(const Error& first, uint64_t listed);
    // What `error`, of `kind`, adds to the report text, reckoned at its
    // most.
    uint64_t ReportBytes(const Kind& kind, const Error& error);
    // What the report writes of `error`: nothing where the run's room does
    // not count it.
    uint64_t Written(const Error& error);
    // Counts `bytes` more of report text listed, of which the report writes
    // `written`.
    void TakeText(uint64_t bytes, uint64_t written);
    using Key = std::pair<const ErrorDef*, bool>;  // the row, and whether an error

    uint64_t m_PerKind;
    uint64_t m_ReportBytes;
    uint64_t m_InMemory;
    uint64_t m_ListedBytes = 0;
    uint64_t m_Unlisted = 0;
    uint64_t m_DetailsReckoned = 0;
    bool m_Noted = false;
    // A finding was turned away for the run's room on disk (DiskRoom).
    bool m_RunRoomRefused = false;
    std::map<Key, Kind> m_Kinds;
    // The catalogue rows' text and the buffer that the text written of
    // each finding listed is reckoned in.
    Error::XmlRows m_Rows;
};

template <class Alloc>
void ListedFindings::AddToSummaries(std::map<Error, unsigned, CompareErrorNoInfo, Alloc>& errorMap,
                                    std::map<Error, unsigned, CompareErrorNoInfo, Alloc>& warningMap) const
{
    if (outOfMemoryForErrors)
        return;
    for (const auto& [key, kind] : m_Kinds) {
        if (kind.m_Unlisted == 0)
            continue;
        auto& counts = key.second ? errorMap : warningMap;
        try {
            unsigned& count = counts.try_emplace(kind.m_First, 0u).first->second;
            const uint64_t total = count + kind.m_Unlisted;
            count = total > UINT32_MAX ? UINT32_MAX : unsigned(total);
        } catch (const std::bad_alloc&) {
            NoteOutOfMemoryForErrors();
            return;
        }
    }
}
