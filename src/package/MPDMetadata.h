#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the MPD document handler hands on to the MPD analyzer: one record per
// Period, per AdaptationSet and per media file of every Representation. The
// records are filed in FileProperties::m_MPDPeriods at the end of the MPD's
// parse and live until the process ends (the per-file resets keep them), long
// after the handler and its element model are gone.

// One media file of a Representation: a segment file of a SegmentTemplate,
// or the single file of a SegmentBase Representation.
struct MPDTrackMetadata {
    // The media file name relative to the MPD's directory, as the MPD names it.
    std::string m_FileName;
    std::string m_PeriodId;
    // The Period's place among the MPD's Periods, from 1: Periods may share
    // the ids of their AdaptationSets, and their own need not be given (the
    // id is then one made for it, which the MPD does not hold).
    uint32_t m_PeriodPosition = 0;
    bool m_PeriodIdGiven = false;
    std::string m_AdaptationSetId;
    // The initialization segment name relative to the MPD's directory; empty
    // without a SegmentTemplate that names one.
    std::string m_InitSegmentName;
    std::string m_SampleEntryType;
    std::string m_TrackType;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    std::string m_KID;
    int32_t m_StartWithSAP = -1;
    // The extension the container analysis classifies this file by ("uvv",
    // "uva", "uvt"; empty for an unknown track type). The user's file keeps
    // its name: the analysis knows it by a name of that extension, which
    // leads to no file (it reads the descriptor opened for the file).
    std::string m_TrackFileExtension;
    // The Representation the file belongs to and its place among the
    // Representation's media files (from 1): segment k of one Representation
    // is compared with segment k of the others.
    std::string m_RepresentationId;
    uint32_t m_SegmentIndex = 1;
    // Where the MPD puts the file's start on the Representation's media
    // timeline (S@t, or presentationTimeOffset and the durations of the
    // segments before it), in ticks of m_MPDTimescale.
    uint64_t m_MPDStartTime = 0;
    uint32_t m_MPDTimescale = 1;
};

struct MPDAdaptationSetMetadata {
    std::string m_Id;
    std::string m_PeriodId;
    std::vector<MPDTrackMetadata*> m_Tracks;
};

struct MPDPeriodMetadata {
    std::string m_Id;
    // Seconds; -1.0 when none could be derived.
    double m_Duration = -1.0;
    std::vector<MPDAdaptationSetMetadata*> m_AdaptationSets;
};

// Deletes the records and empties the list: at the end of the process, when
// the registry that keeps them goes.
void DeleteMPDRecords(std::vector<MPDPeriodMetadata*>& periods);
