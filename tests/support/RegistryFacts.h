#pragma once

// What the parse of a file has filed in the registry about its boxes and
// fragments, as a text with a line per fact, to hold one parse against
// another (EXPECT_EQ shows the lines that differ). Pointers are left out:
// two parses of the same bytes have boxes of their own.

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "core/FileProperties.h"

namespace test {

inline std::string RegistryFacts()
{
    const FileProperties& r = FileProperties::GlobalFileProperties();
    std::ostringstream out;
    const auto numbers = [&](const char* name, const auto& map) {
        out << name << ":";
        for (const auto& [key, value] : map)
            out << " " << key << "=" << value;
        out << "\n";
    };
    numbers("box counts", r.m_BoxCounts);
    out << "tracks: " << r.m_TrackBoxes.size() << "\nfragments: " << r.m_MovieFragmentBoxes.size()
        << "\nmedia data: " << r.m_MediaDataBoxes.size() << "\n";
    out << "fragment headers:";
    for (const auto& [sequence, header] : r.m_FragmentHeaders.ToMap())
        out << " " << sequence << "=" << header.m_ByteOffset << "/" << header.m_TrackId;
    out << "\n";
    numbers("fragment decode times", r.m_FragmentDecodeTimes.ToMap());
    numbers("fragment start times", r.m_FragmentStartTimes.ToMap());
    numbers("track decode times", r.m_TrackDecodeTimes);
    numbers("traf counts", r.m_TrafCounts);
    out << "inconsistent encryption:";
    for (uint32_t track : r.m_InconsistentEncryptionTrackIds)
        out << " " << track;
    out << "\nerrors: " << r.m_ErrorCount << "\nwarnings: " << r.m_WarningCount
        << "\nlast sequence number: " << r.m_LastFragmentSequenceNumber
        << "\nsequence error: " << r.m_FragmentSequenceError << "\npssh bytes: " << r.m_PsshTotalSize
        << "\ntraf avcn count: " << r.m_VideoTrafAvcnCount << "\nall trafs have tfhd: " << r.m_AllTrafsHaveTfhd
        << "\n";
    return out.str();
}

}  // namespace test
