#include "package/SegmentDecodeTimes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "core/FileProperties.h"

namespace {

using Check = SegmentDecodeTimes::Check;

// The decode-time checks of a file's fragments (durations before each, decode
// time found; the offset is the fragment's number), as its full pass kept them.
std::vector<Check> Checks(const std::vector<std::pair<uint64_t, uint64_t>>& fragments)
{
    std::vector<Check> checks;
    for (const auto& [before, found] : fragments)
        checks.push_back({before, found, checks.size()});
    return checks;
}

// Which fragments a segment that starts at `start` finds out of place, as
// "number:expected".
std::vector<std::pair<uint64_t, uint64_t>> Misplaced(const SegmentDecodeTimes& times, uint64_t start, uint64_t limit)
{
    std::vector<std::pair<uint64_t, uint64_t>> misplaced;
    times.VisitMisplaced(start, limit, [&](const Check& check, uint64_t expected) {
        misplaced.emplace_back(check.m_Offset, expected);
    });
    return misplaced;
}

TEST(SegmentDecodeTimes, FragmentsOutOfPlaceForWhereASegmentStarts)
{
    const uint64_t UNSEEN = FileProperties::START_UNSEEN;
    struct Case {
        const char* name;
        std::vector<std::pair<uint64_t, uint64_t>> fragments;
        uint64_t given;  // where the segment is due; UNSEEN: where its first fragment says
        uint64_t start;
        std::vector<std::pair<uint64_t, uint64_t>> misplaced;  // fragment, expected
    };
    const Case cases[] = {
        {"in place", {{0, 0}, {10, 10}, {20, 20}}, 0, 0, {}},
        {"after the segment before", {{0, 0}, {10, 10}, {20, 20}}, 30, 30, {{0, 30}, {1, 40}, {2, 50}}},
        {"first fragment says", {{0, 7}, {10, 17}}, UNSEEN, 7, {}},
        {"a late fragment", {{0, 0}, {10, 10}, {20, 25}}, 0, 0, {{2, 20}}},
        // One offset in two runs apart counts as one.
        {"a fragment between two runs of one offset", {{0, 0}, {10, 15}, {20, 20}}, 0, 0, {{1, 10}}},
        {"the runs apart from the middle one", {{0, 0}, {10, 15}, {20, 20}}, 5, 5, {{0, 5}, {2, 25}}},
        // A first decode time before the durations gives a start of 0, as
        // the check of the fragment does.
        {"a first fragment earlier than its durations", {{10, 5}}, UNSEEN, 0, {{0, 10}}},
        {"no fragment to say", {}, UNSEEN, UNSEEN, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SegmentDecodeTimes times = SegmentDecodeTimes::Read(1, Checks(c.fragments));
        const uint64_t start = times.Start(c.given);
        EXPECT_EQ(start, c.start);
        if (start == UNSEEN)
            continue;
        EXPECT_EQ(times.Misplaced(start), c.misplaced.size());
        EXPECT_EQ(Misplaced(times, start, ~uint64_t(0)), c.misplaced);
        // A limit takes the first ones, in file order.
        const auto first = Misplaced(times, start, 1);
        EXPECT_EQ(first.size(), c.misplaced.empty() ? 0u : 1u);
        if (!first.empty())
            EXPECT_EQ(first.front(), c.misplaced.front());
    }
}

TEST(SegmentDecodeTimes, WhereTheTrackEnds)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.Reset();
    uint64_t end = 0;
    // No durations: not known.
    EXPECT_FALSE(SegmentDecodeTimes::Read(1, {}).End(0, end));
    registry.m_TrackDecodeTimes[1] = 30;
    // Its durations after where the segment starts, when no fragment says.
    const SegmentDecodeTimes durations = SegmentDecodeTimes::Read(1, {});
    ASSERT_TRUE(durations.End(100, end));
    EXPECT_EQ(end, 130u);
    EXPECT_FALSE(durations.End(FileProperties::START_UNSEEN, end));
    EXPECT_FALSE(SegmentDecodeTimes::Read(0, {}).End(100, end));
    // The last fragment's decode time and the durations from there on,
    // wherever the segment starts.
    registry.m_FragmentDecodeTimes.Set(3, 25);
    registry.m_FragmentStartTimes.Set(3, 20);
    const SegmentDecodeTimes fragments = SegmentDecodeTimes::Read(1, {});
    for (const uint64_t start : {uint64_t(0), uint64_t(100)}) {
        ASSERT_TRUE(fragments.End(start, end));
        EXPECT_EQ(end, 35u);
    }
    registry.Reset();
}

}  // namespace
