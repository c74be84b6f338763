#pragma once

// The input layout of the AVC and HEVC fuzz targets (see VideoFuzzInput.h),
// written by their seed writers: the settings byte, the record with its
// size, the sample sizes and the track file, `cutTrack` bytes short of the
// samples' end.

#include <cstdint>
#include <vector>

#include "support/ByteWriter.h"

namespace fuzz {

inline std::vector<uint8_t> VideoSeedInput(unsigned settings, const std::vector<uint8_t>& record,
                                           const std::vector<std::vector<uint8_t>>& samples, size_t cutTrack = 0)
{
    test::ByteWriter w;
    w.U8(settings).U16(record.size()).Bytes(record).U8(samples.size());
    std::vector<uint8_t> track;
    for (const std::vector<uint8_t>& s : samples) {
        w.U16(s.size());
        track.insert(track.end(), s.begin(), s.end());
    }
    track.resize(track.size() - (cutTrack < track.size() ? cutTrack : track.size()));
    w.Bytes(track);
    return w.Vector();
}

}  // namespace fuzz
