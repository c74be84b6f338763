#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

// One track that a TrackGroup names in a Video-, Audio- or
// SubtitleTrackReference, with what the TrackMetadata said of that track.
struct TrackGroupTrackReference {
    int32_t m_TrackId = 0;
    int32_t m_Priority = 0;
    std::string m_Kind;  // "Video", "Audio" or "Subtitle"
    std::string m_Type;
    std::string m_Language;
};

// The open LanguagePair of a track group: how many languages of each kind it
// named, and the last audio and subtitle language.
struct TrackGroupLanguagePair {
    int32_t m_SystemLanguageCount = 0;
    int32_t m_AudioLanguageCount = 0;
    int32_t m_SubtitleLanguageCount = 0;
    std::string m_AudioLanguage;
    std::string m_SubtitleLanguage;
};

// The TrackGroup element being read: its selection number, its references
// by track ID, the priorities used per kind and its language pairs.
struct TrackGroup {
    int32_t m_TrackSelectionNumber = 0;
    int32_t m_VideoReferenceCount = 0;
    int32_t m_AudioReferenceCount = 0;
    int32_t m_SubtitleReferenceCount = 0;
    std::unique_ptr<TrackGroupLanguagePair> m_LanguagePair;
    std::set<std::string> m_SystemLanguages;
    std::map<int32_t, TrackGroupTrackReference> m_References;
    std::set<int32_t> m_VideoPriorities;
    std::set<int32_t> m_AudioPriorities;
    std::set<int32_t> m_SubtitlePriorities;
};
