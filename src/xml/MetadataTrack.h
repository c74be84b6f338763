#pragma once

#include <string>

// One track that the required metadata describes, as far as its Track element
// had told by the track's TrackReference.
struct MetadataTrack {
    std::string m_Kind;  // "Video", "Audio", "Subtitle" or empty
    std::string m_Type;
    std::string m_Language;
};
