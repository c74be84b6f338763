#pragma once

#include <cstdint>
#include <string>

// One file of a subtitle sample of a container's track: its document or one
// of its images, as the track's checks read it. It is named by the path it
// is extracted to in the data directory (or would be, past the room for the
// extracted samples), which is what the findings call it; its bytes are
// those of the sample in the input's mapping, which the caller holds for as
// long as the file is verified. The checks read those bytes, not the copy,
// so that a sample is verified the same way whether it was written or not.
struct SampleFile {
    std::string m_Path;
    const uint8_t* m_Bytes = nullptr;
    uint64_t m_Size = 0;
};
