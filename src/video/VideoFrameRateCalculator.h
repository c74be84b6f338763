#pragma once

#include <cstdint>
#include <vector>

class Error;

// The frame rate of the file's video track, for the subtitle and
// presentation checks that turn frames into seconds: taken from the timing
// of the VUI of the first SPS of the track's decoder configuration record
// and stored, as a numerator and a denominator, under a track ID in the
// registry (FileProperties::m_FrameRateNumerators and
// m_FrameRateDenominators).
class VideoFrameRateCalculator {
public:
    // True when both values were stored under `trackID`; false, with a
    // finding appended to `findings` and the registry unchanged, when no
    // frame rate can be had. An AVC clock tick is one field, so its time
    // scale is halved; an HEVC clock tick is one picture.
    static bool SetVideoFrameRate(std::vector<Error>& findings, uint32_t trackID);
};
