#pragma once

// When the container analyses of a test open the spool of their top-level
// boxes, set for the guard's life and restored however the test ends:
//
//   const test::SpoolOpening early(test::SpoolOpening::AT_THE_FIRST_BOX);

#include <cstddef>

#include "analysis/CFFAnalyzer.h"

namespace test {

class SpoolOpening {
public:
    // The spool opens before the file's first top-level box is kept, so that
    // every tree that may leave memory does.
    static constexpr size_t AT_THE_FIRST_BOX = 0;
    // No spool for the few boxes of a test's file: it is read wholly in
    // memory.
    static constexpr size_t NEVER = ~size_t(0);

    explicit SpoolOpening(size_t afterTopLevelBoxes) : m_Was(CFFAnalyzer::SpoolAfter())
    {
        CFFAnalyzer::SpoolAfter() = afterTopLevelBoxes;
    }
    ~SpoolOpening() { CFFAnalyzer::SpoolAfter() = m_Was; }
    SpoolOpening(const SpoolOpening&) = delete;
    SpoolOpening& operator=(const SpoolOpening&) = delete;

private:
    size_t m_Was;
};

}  // namespace test
