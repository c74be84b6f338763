#pragma once

// Small values of the timed-text model that tests build by hand: time values
// by frame count, the process-wide rates, style sets from a table and back.

#include <cstdint>
#include <map>
#include <string>

#include "subtitles/StyleSet.h"
#include "subtitles/SubTime.h"

namespace test {

// The frame and tick rates that every time value is relative to.
inline void SetTimeRates(uint32_t frameRateNum, uint32_t frameRateDen, uint32_t tickRate)
{
    SubTime::s_FrameRateNum = frameRateNum;
    SubTime::s_FrameRateDen = frameRateDen;
    SubTime::s_TickRate = tickRate;
}

// A valid time of so many frames and ticks.
inline SubTime Frames(uint64_t frames, uint64_t ticks = 0)
{
    SubTime time;
    time.m_Valid = true;
    time.m_Frames = frames;
    time.m_Ticks = ticks;
    return time;
}

inline StyleSet Styles(const std::map<std::string, std::string>& entries)
{
    StyleSet set;
    for (const auto& [key, value] : entries)
        set.Set(key, StyleValue(value));
    return set;
}

inline std::map<std::string, std::string> Entries(const StyleSet& set)
{
    std::map<std::string, std::string> entries;
    for (const auto& [key, value] : set.All())
        entries[key] = value.Text();
    return entries;
}

}  // namespace test
