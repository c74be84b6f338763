#include "subtitles/SubtitleAnalyzerMetadataHandler.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "core/ConfinedDirectory.h"
#include "core/FileProperties.h"
#include "core/MediaProfiles.h"
#include "core/BitReader.h"
#include "core/RegularFile.h"
#include "core/Utilities.h"

namespace {

const uint32_t CMPF_SOURCE = fourCC('C', 'M', 'P', 'F');
const uint32_t XML_SOURCE = fourCC('X', 'M', 'L', ' ');
const char* const ROOT_ELEMENT = "MetadataSubtitleAnalyzer";

// The records outlive the handler and the registry's reset: the registry
// only points at them. They are freed when the process ends.
std::vector<std::unique_ptr<SubtitleAnalyzerTrackMetadata>>& RecordStore()
{
    static std::vector<std::unique_ptr<SubtitleAnalyzerTrackMetadata>> records;
    return records;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool IsTrackField(const std::string& name)
{
    static const char* const FIELDS[] = {"FileName",     "Format",         "TrackReference",      "TickRate",
                                         "VideoWidth",   "VideoHeight",    "VideoTimescale",      "VideoNumUnitsInTick",
                                         "DocumentDuration"};
    for (const char* field : FIELDS) {
        if (name == field)
            return true;
    }
    return false;
}

}  // namespace

SubtitleAnalyzerMetadataHandler::SubtitleAnalyzerMetadataHandler(std::vector<Error>& errors) : m_Errors(&errors) {}

void SubtitleAnalyzerMetadataHandler::Raise(unsigned id, Severity severity, const char* format, const std::string& a,
                                            const std::string& b)
{
    m_Errors->push_back(Error(XML_SOURCE, id, severity, CurrentLine(), format, a.c_str(), b.c_str()));
}

void SubtitleAnalyzerMetadataHandler::StartElement(const std::string& name, const xercesc::Attributes&)
{
    if (name == "Track") {
        m_InTrack = true;
        m_HasRootName = false;
        RecordStore().emplace_back(new SubtitleAnalyzerTrackMetadata());
        m_CurrentTrack = RecordStore().back().get();
        FileProperties::GlobalFileProperties().m_SubtitleTrackDescriptions.push_back(m_CurrentTrack);
    } else if (name == "FileName") {
        m_HasFileNameText = false;
    } else if (name == "Image") {
        // An Image outside a Track would fill whichever record came last.
        if (m_InTrack)
            m_InImage = true;
        else
            m_Errors->push_back(
                Error(XML_SOURCE, 2, SEVERITY_ERROR, CurrentLine(), "Image element outside a Track element is ignored"));
    }
}

bool SubtitleAnalyzerMetadataHandler::IsInsideDirectory(const std::string& name) const
{
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos)
        return false;
    std::vector<std::string> steps;
    std::string step;
    for (char c : name) {
        if (c == '/' || c == '\\') {
            steps.push_back(step);
            step.clear();
        } else {
            step.push_back(c);
        }
    }
    steps.push_back(step);
    return std::none_of(steps.begin(), steps.end(), [](const std::string& s) { return s == ".."; });
}

void SubtitleAnalyzerMetadataHandler::ElementText(const std::string& text)
{
    const std::string& name = Innermost();
    FileProperties& registry = FileProperties::GlobalFileProperties();
    if (name == "MediaProfile") {
        if (text == "SD")
            registry.m_MediaProfile = MediaProfiles::SD_MEDIA_PROFILE;
        else if (text == "HD")
            registry.m_MediaProfile = MediaProfiles::HD_MEDIA_PROFILE;
        return;
    }
    SubtitleAnalyzerTrackMetadata* track = m_CurrentTrack;
    if (!track)
        return;
    if (m_InTrack && IsTrackField(name)) {
        if (name == "FileName") {
            m_HasFileNameText = true;
            if (IsInsideDirectory(text))
                track->m_FileName = text;
            else
                Raise(2, SEVERITY_ERROR, "%s '%s' names a file outside the description's directory; it is not read",
                      name, text);
        } else if (name == "Format") {
            const std::string format = Lower(text);
            if (format == "text")
                track->m_IsText = true;
            else if (format == "image")
                track->m_IsText = false;
        } else if (name == "TrackReference") {
            track->m_TrackReference = TranslateToInteger(text);
        } else if (name == "TickRate") {
            track->m_TickRate = TranslateToInteger(text);
        } else if (name == "VideoWidth") {
            track->m_VideoWidth = TranslateToInteger(text);
        } else if (name == "VideoHeight") {
            track->m_VideoHeight = TranslateToInteger(text);
        } else if (name == "VideoTimescale") {
            track->m_VideoTimescale = TranslateToInteger(text);
        } else if (name == "VideoNumUnitsInTick") {
            track->m_VideoNumUnitsInTick = TranslateToInteger(text);
        } else if (name == "DocumentDuration") {
            track->m_DocumentDuration = TranslateToInteger(text);
        }
    } else if (m_InImage) {
        if (name == "RootName") {
            if (IsInsideDirectory(text)) {
                track->m_RootName =
                    CreateFullFilePath(text, FileProperties::GlobalFileProperties().m_SubtitleDescriptionDirectory);
                m_HasRootName = true;
            } else {
                Raise(2, SEVERITY_ERROR,
                      "%s '%s' names files outside the description's directory; no image files are listed", name,
                      text);
            }
        } else if (name == "StartIndex") {
            track->m_StartIndex = TranslateToInteger(text);
        } else if (name == "NumDigits") {
            track->m_NumDigits = TranslateToInteger(text);
        }
    }
}

void SubtitleAnalyzerMetadataHandler::EndElement(const std::string& name)
{
    if (name == "Track" && m_InTrack) {
        if (m_CurrentTrack && !m_CurrentTrack->m_IsText) {
            if (m_HasRootName)
                BuildImageList();
            else
                m_Errors->push_back(Error(XML_SOURCE, 2, SEVERITY_ERROR, CurrentLine(),
                                          "image Track of file '%s' has no Image RootName; no image files are listed",
                                          m_CurrentTrack->m_FileName.c_str()));
        }
        m_InTrack = false;
    } else if (name == "Image") {
        m_InImage = false;
    } else if (name == "FileName" && m_InTrack && m_CurrentTrack && !m_HasFileNameText) {
        // A record without a file name is not looked up: this is what is said of it.
        m_Errors->push_back(
            Error(XML_SOURCE, 2, SEVERITY_ERROR, CurrentLine(), "FileName is empty; no document is read"));
    }
}

bool SubtitleAnalyzerMetadataHandler::KeepsInnerWhiteSpace(const std::string& name) const
{
    return name == "FileName" || name == "RootName";
}

uint32_t SubtitleAnalyzerMetadataHandler::TranslateToInteger(const std::string& text)
{
    unsigned value = 0;
    if (std::sscanf(text.c_str(), "%u", &value) == 1)
        return value;
    Raise(5, SEVERITY_ERROR, "element %s: '%s' is not a number", Innermost(), text);
    return 0;
}

void SubtitleAnalyzerMetadataHandler::BuildImageList()
{
    SubtitleAnalyzerTrackMetadata& track = *m_CurrentTrack;
    if (track.m_NumDigits > MAX_NUM_DIGITS) {
        m_Errors->push_back(Error(XML_SOURCE, 5, SEVERITY_ERROR, CurrentLine(),
                                  "NumDigits %u is more than %u; no image files are listed", track.m_NumDigits,
                                  MAX_NUM_DIGITS));
        return;
    }
    std::string stem = track.m_RootName;
    std::string extension;
    const size_t dot = stem.rfind('.');
    if (dot != std::string::npos) {
        extension = stem.substr(dot);
        stem.resize(dot);
    }
    // Counting stops at the last number a record can hold rather than wrap.
    for (uint64_t i = track.m_StartIndex; i <= UINT32_MAX; ++i) {
        std::string number = std::to_string(i);
        if (number.size() < track.m_NumDigits)
            number.insert(0, track.m_NumDigits - number.size(), '0');
        const std::string name = stem + number + extension;
        // Only an image inside the description's directory is listed, a link
        // that leads out of it no more than a name that does.
        std::string reason;
        bool outside = false;
        const int image = OpenConfinedFile(FileProperties::GlobalFileProperties().m_SubtitleDescriptionDirectory,
                                           name, reason, outside);
        if (outside)
            m_Errors->push_back(Error(CMPF_SOURCE, 11, SEVERITY_ERROR, CurrentLine(),
                                      "image file leads outside the description's directory: %s", name.c_str()));
        if (image < 0) {
            // No descriptor left is a want of the run's, not the end of the
            // images: the run fails once the parser has returned.
            if (const int error = DescriptorsRanOutIn(reason))
                BitReader::NoteReadFailure(name, error);
            break;
        }
        ::close(image);
        track.m_ImageFiles.push_back(name);
    }
}

void SubtitleAnalyzerMetadataHandler::Validate()
{
    if (m_RootElement != ROOT_ELEMENT) {
        m_Errors->push_back(Error(XML_SOURCE, 2, SEVERITY_WARNING, 0,
                                  "expecting 'MetadataSubtitleAnalyzer' Root element, found: %s",
                                  m_RootElement.c_str()));
    }
}
