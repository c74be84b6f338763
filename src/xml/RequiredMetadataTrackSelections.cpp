// The required metadata's track selections: each track group's references
// against the tracks the metadata described before it, its priorities and
// language pairs, and the set of selection numbers.

#include <xercesc/sax2/Attributes.hpp>

#include "core/Utilities.h"
#include "xml/MetadataText.h"
#include "xml/RequiredMetadataHandler.h"
#include "xml/Utf8Text.h"

using metadata_text::ReadDecimal;
using metadata_text::XML_SOURCE;

// Sets the priority that AddTrackGroupReference gives to the next reference, with 0 standing for
// none. It is reset before anything else, so an element without the attribute does not inherit the
// priority of the reference before it, and outside a track group it stays 0.
void RequiredMetadataHandler::SetPriority(const xercesc::Attributes& attributes)
{
    m_CurrentPriority = 0;
    if (!m_CurrentTrackGroup)
        return;
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
        if (Utf8(attributes.getLocalName(i)) != "priority")
            continue;
        const std::string value = CollapsedUtf8(attributes.getValue(i));
        // A priority that is no number is taken as none: it is not tested.
        if (!ReadDecimal(value, m_CurrentPriority)) {
            // ReadDecimal may have touched the target, so it is put back to 0, the value
            // AddTrackGroupReference leaves out of its duplicate test.
            m_CurrentPriority = 0;
            RaiseNotANumber(CurrentLine(), "attribute", "priority", value);
        }
        // The first attribute with this local name decides, whether or not it could be read.
        return;
    }
}

// Records the number twice: in the set for the whole document, which ValidateTrackSelectionList
// tests at the end, and in the open group, whose later findings quote it. Text that cannot be read
// changes neither, so the group keeps its initial 0.
void RequiredMetadataHandler::ReadTrackSelectionNumber(const std::string& text)
{
    int32_t number = 0;
    if (!ReadNumber("TrackSelectionNumber", text, number))
        return;
    // The insertion fails when an earlier selection used the number. The group below still takes
    // it, so later findings name the number as written.
    if (!m_TrackSelectionNumbers.insert(number).second)
        m_Errors.push_back(Error(XML_SOURCE, 9, SEVERITY_ERROR, 0, "TrackSelectionNumber='%d' duplicated", number));
    if (m_CurrentTrackGroup)
        m_CurrentTrackGroup->m_TrackSelectionNumber = number;
}

// Needs an open track group, which is dereferenced without a test. SetPriority must already have
// run for this element, because the reference takes its priority from m_CurrentPriority.
void RequiredMetadataHandler::ReadTrackGroupReference(const std::string& kind, const std::string& element,
                                                      const std::string& text)
{
    TrackGroup& group = *m_CurrentTrackGroup;
    // Any kind other than "Video" and "Audio" is counted as a subtitle reference.
    int32_t& count = kind == "Video"   ? group.m_VideoReferenceCount
                     : kind == "Audio" ? group.m_AudioReferenceCount
                                       : group.m_SubtitleReferenceCount;
    // Counted before the text is read: an element with an unreadable track ID is still present,
    // and ValidateTrackGroup complains only when there are no elements at all.
    ++count;
    int32_t trackId = 0;
    if (ReadNumber(element, text, trackId))
        AddTrackGroupReference(trackId, kind);
}

void RequiredMetadataHandler::AddTrackGroupReference(int32_t trackId, const std::string& kind)
{
    TrackGroup& group = *m_CurrentTrackGroup;
    // References are keyed by track ID, so a second reference to the same track overwrites the
    // first one's priority and kind instead of adding an entry.
    TrackGroupTrackReference& reference = group.m_References[trackId];
    reference.m_Priority = m_CurrentPriority;
    reference.m_TrackId = trackId;
    reference.m_Kind = kind;

    // A negative ID must not reach the unsigned lookup: -1 would become 4294967295 and could match
    // a track described with that number. The lookup sees only tracks already in the map, so their
    // metadata has to be read before the groups.
    const auto track = trackId < 0 ? m_MetadataTracks.end() : m_MetadataTracks.find(uint32_t(trackId));
    if (track == m_MetadataTracks.end()) {
        m_Errors.push_back(Error(XML_SOURCE, 12, SEVERITY_ERROR, 0,
                                 "no TrackMetadata found with same index as TrackSelectionNumber=%d",
                                 group.m_TrackSelectionNumber));
    } else {
        // Copied into the reference because ValidateTrackGroup judges the type from there without
        // looking the track up again.
        reference.m_Type = track->second.m_Type;
        reference.m_Language = track->second.m_Language;
        if (kind != track->second.m_Kind)
            m_Errors.push_back(Error(XML_SOURCE, 12, SEVERITY_ERROR, 0,
                                     "%sTrackReference to track %d in TrackSelectionNumber=%d, TrackMetadata "
                                     "describes the track as '%s'",
                                     kind.c_str(), trackId, group.m_TrackSelectionNumber, track->second.m_Kind.c_str()));
    }

    // References without a priority may occur any number of times, so 0 never enters the sets.
    if (m_CurrentPriority == 0)
        return;
    std::set<int32_t>& priorities = kind == "Video"   ? group.m_VideoPriorities
                                    : kind == "Audio" ? group.m_AudioPriorities
                                                      : group.m_SubtitlePriorities;
    // Each kind has its own set: a video and an audio reference may both have priority 1, but a
    // second audio reference with priority 1 is reported.
    if (!priorities.insert(m_CurrentPriority).second)
        m_Errors.push_back(Error(XML_SOURCE, 11, SEVERITY_ERROR, 0, "priority='%d' duplicated in %sTrackReference, TrackSelection=%d",
                                 m_CurrentPriority, kind.c_str(), group.m_TrackSelectionNumber));
}

// Handles languages inside and outside a LanguagePair. A SystemLanguage belongs to the group in
// either case, while audio and subtitle languages are kept only while a pair is open.
void RequiredMetadataHandler::ReadGroupLanguage(const std::string& element, const std::string& text)
{
    if (!m_CurrentTrackGroup)
        return;
    TrackGroup& group = *m_CurrentTrackGroup;
    TrackGroupLanguagePair* pair = group.m_LanguagePair.get();
    if (element == "SystemLanguage") {
        // The set belongs to the group, not to the pair, so a language repeated in two pairs of
        // one group is a duplicate.
        if (!group.m_SystemLanguages.insert(text).second)
            m_Errors.push_back(Error(XML_SOURCE, 14, SEVERITY_ERROR, 0, "duplicate language:'%s' in TrackSelectionNumber=%d",
                                     text.c_str(), group.m_TrackSelectionNumber));
        if (pair)
            ++pair->m_SystemLanguageCount;
    } else if (pair && element == "AudioLanguage") {
        // A repeated element overwrites the language, and the count beside it lets
        // ValidateLanguagePair report the repetition.
        pair->m_AudioLanguage = text;
        ++pair->m_AudioLanguageCount;
    } else if (pair && element == "SubtitleLanguage") {
        pair->m_SubtitleLanguage = text;
        ++pair->m_SubtitleLanguageCount;
    }
}

// Has to run once the pair's elements are read and while the group still holds the pair. It tests
// the counts first, then whether the named languages exist among the tracks.
void RequiredMetadataHandler::ValidateLanguagePair()
{
    if (!m_CurrentTrackGroup || !m_CurrentTrackGroup->m_LanguagePair)
        return;
    const int32_t number = m_CurrentTrackGroup->m_TrackSelectionNumber;
    const TrackGroupLanguagePair& pair = *m_CurrentTrackGroup->m_LanguagePair;
    const struct {
        int32_t m_Count;
        const char* m_Detail;
    } counts[] = {
        {pair.m_SystemLanguageCount, "number of SystemLanguage elements = %d, expected exactly 1"},
        {pair.m_AudioLanguageCount, "number of AudioLanguage elements = %d, expected exactly 1"},
        {pair.m_SubtitleLanguageCount, "number of SubtitleLanguage elements = %d, expected exactly 1"},
    };
    // Both none and several are wrong: two AudioLanguage elements give a count of 2 and one
    // finding that quotes the 2.
    for (const auto& count : counts)
        if (count.m_Count != 1)
            m_Errors.push_back(Error(XML_SOURCE, 15, SEVERITY_ERROR, 0, count.m_Detail, count.m_Count));

    if (m_TrackLanguages.count({"Audio", pair.m_AudioLanguage}) == 0)
        m_Errors.push_back(Error(XML_SOURCE, 16, SEVERITY_ERROR, 0, "LanguagPair/AudioLanguage='%s' in TrackSelectionNumber=%d",
                                 pair.m_AudioLanguage.c_str(), number));
    // Looked up only if the pair named a subtitle language, since its absence is already reported
    // by the count above.
    if (pair.m_SubtitleLanguageCount > 0 && m_TrackLanguages.count({"Subtitle", pair.m_SubtitleLanguage}) == 0)
        m_Errors.push_back(Error(XML_SOURCE, 17, SEVERITY_ERROR, 0,
                                 "LanguagPair/SubtitleLanguage='%s' in TrackSelectionNumber=%d",
                                 pair.m_SubtitleLanguage.c_str(), number));
}

void RequiredMetadataHandler::ValidateTrackGroup()
{
    if (!m_CurrentTrackGroup)
        return;
    const TrackGroup& group = *m_CurrentTrackGroup;
    if (group.m_VideoReferenceCount == 0)
        m_Errors.push_back(Error(XML_SOURCE, 10, SEVERITY_ERROR, 0, "number of VideoTrackReference elements = 0"));
    if (group.m_AudioReferenceCount == 0)
        m_Errors.push_back(Error(XML_SOURCE, 10, SEVERITY_ERROR, 0, "number of AudioTrackReference elements = 0"));
    // 0 is the number of selection 0 and also of a group whose number was not read. Neither has
    // its track types tested.
    if (group.m_TrackSelectionNumber == 0)
        return;
    for (const auto& entry : group.m_References) {
        const TrackGroupTrackReference& reference = entry.second;
        // A reference whose track was not found has an empty type and matches neither rule.
        // Negative IDs are never found, so the unsigned conversions below do not see one.
        if (reference.m_Kind == "Subtitle" && reference.m_Type == "normal")
            m_Errors.push_back(Error(XML_SOURCE, 13, SEVERITY_ERROR, 0,
                                     "subtitle track=%u has type 'normal', found in TrackSelectionNumber=%d",
                                     unsigned(reference.m_TrackId), group.m_TrackSelectionNumber));
        else if (reference.m_Kind == "Audio" && reference.m_Type == "primary")
            m_Errors.push_back(Error(XML_SOURCE, 13, SEVERITY_ERROR, 0,
                                     "audio track=%u has type 'primary' found in TrackSelectionNumber=%d",
                                     unsigned(reference.m_TrackId), group.m_TrackSelectionNumber));
    }
}

// Meant for the end of the document, when the set is complete. No selections at all raise nothing;
// {1, 2} lacks 0 and is reported, while {0, 2} passes because gaps are not looked for.
void RequiredMetadataHandler::ValidateTrackSelectionList()
{
    if (!m_TrackSelectionNumbers.empty() && m_TrackSelectionNumbers.count(0) == 0)
        m_Errors.push_back(Error(XML_SOURCE, 9, SEVERITY_ERROR, 0, "TrackSelectionNumber='0' not found"));
}
