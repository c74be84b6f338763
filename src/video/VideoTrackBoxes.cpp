/*
 * Climbs from a configuration box to its track, takes the track header there, and uses the
 * header's track ID to look up the sample entry in the registry.
 */
#include "video/VideoTrackBoxes.h"

#include <cstdio>

#include "boxes/TrackHeaderBox.h"
#include "core/Console.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "sampledesc/VisualSampleEntryBox.h"

bool FindVideoTrackBoxes(const Box* configurationBox, const char* caller, VideoTrackBoxes& boxes)
{
    const Box* trak = configurationBox ? configurationBox->FirstAncestorOfType(fourCC('t', 'r', 'a', 'k')) : nullptr;
    // A missing box and one of another class both end as null here.
    boxes.m_TrackHeader =
        trak ? dynamic_cast<const TrackHeaderBox*>(trak->FirstChildOfType(fourCC('t', 'k', 'h', 'd'))) : nullptr;
    if (!boxes.m_TrackHeader) {
        Console::PrintError("%s(): TrackHeaderBox not found!\n", caller);
        return false;
    }
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    const auto entry = registry.m_SampleEntries.find(boxes.m_TrackHeader->m_TrackId);
    // The cast gives null for an entry that is not visual. The track header found above stays set
    // on this failure.
    boxes.m_SampleEntry =
        entry == registry.m_SampleEntries.end() ? nullptr : dynamic_cast<const VisualSampleEntryBox*>(entry->second);
    if (!boxes.m_SampleEntry) {
        Console::PrintError("%s(): VisualSampleEntryBox not found!\n", caller);
        return false;
    }
    return true;
}
