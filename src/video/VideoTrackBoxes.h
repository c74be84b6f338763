#pragma once

class Box;
class TrackHeaderBox;
class VisualSampleEntryBox;

// The boxes of the video track that a decoder configuration box belongs
// to, which the picture size checks compare the parameter sets with: the
// track header beside the box's 'trak' and the track's visual sample entry
// as the registry holds it.
struct VideoTrackBoxes {
    const TrackHeaderBox* m_TrackHeader = nullptr;
    const VisualSampleEntryBox* m_SampleEntry = nullptr;
};

// False, with a line naming `caller` on standard error, when either box is
// not found (a record parsed outside a track has neither).
bool FindVideoTrackBoxes(const Box* configurationBox, const char* caller, VideoTrackBoxes& boxes);
