#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/Error.h"

// The findings of a document's pairwise checks: a region with every other
// region, and content with the content shown with it. N regions that
// overlap, or N images shown at once in one region, make N(N-1)/2 of them,
// and each one counts. The checks of each interval of its timeline go the
// same way: content shown across every interval repeats their findings in
// each. They are kept in the document's list of findings up
// to the run's bounds on the findings listed (one of a kind, and as many as
// may be held in memory), and not past what the run can still list of the
// kind when the document's findings are taken over, which documents before
// may have filled; past those, one of a kind this document has kept
// already is only counted, in the run's counters and its count of findings
// not listed, as every analysis counts the findings past its bounds. Such a
// pair costs a count: its text is never made.
//
//   PairFindings pairs(m_Errors);
//   if (pairs.Wanted(28, SEVERITY_ERROR))
//       pairs.Keep(finding);   // built only when wanted
//   ...
//   if (!pairs.Open(28, SEVERITY_ERROR))
//       pairs.Count(28, SEVERITY_ERROR, pairsLeft);   // the rest, by their sum
class PairFindings {
public:
    explicit PairFindings(std::vector<Error>& findings);
    // Hands the counts of the findings not kept to the run's counters.
    ~PairFindings();
    PairFindings(const PairFindings&) = delete;
    PairFindings& operator=(const PairFindings&) = delete;

    // Whether the next finding of the SUBT catalogue row `id` at `severity`
    // is to be built and kept; when not, it has been counted.
    bool Wanted(unsigned id, Severity severity);
    // Keeps a finding that Wanted asked for.
    void Keep(const Error& finding);
    // Whether the next finding of the kind would be built and kept, as
    // Wanted says, without counting it. Once it is not, it never is again:
    // the findings kept and held only grow.
    bool Open(unsigned id, Severity severity) const;
    // Counts `count` findings of a kind that is no longer open, found by a
    // sum and not one by one.
    void Count(unsigned id, Severity severity, uint64_t count);

private:
    struct Kind {
        unsigned m_Id;
        Severity m_Severity;
        uint64_t m_Kept;
        uint64_t m_Counted;
        // The run lists no more of the kind: only its first is kept here.
        bool m_RunFull;
        // The first finding kept: the kind's instance for the counters.
        std::optional<Error> m_First;
    };
    Kind& KindOf(unsigned id, Severity severity);
    bool Open(const Kind& kind) const;

    std::vector<Error>& m_Findings;
    std::vector<Kind> m_Kinds;
    uint64_t m_PerKind;
    uint64_t m_InMemory;
    // What the findings kept here take beyond one finding's share of that
    // bound each, in findings.
    uint64_t m_LongerHeld = 0;
};
