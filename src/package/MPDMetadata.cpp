/*
 * Frees the records from the inside out, media files before their AdaptationSets and those before
 * their Periods, then empties the list.
 */
#include "package/MPDMetadata.h"

void DeleteMPDRecords(std::vector<MPDPeriodMetadata*>& periods)
{
    for (MPDPeriodMetadata* period : periods) {
        if (!period)
            continue;
        for (MPDAdaptationSetMetadata* set : period->m_AdaptationSets) {
            for (MPDTrackMetadata* track : set->m_Tracks)
                delete track;
            delete set;
        }
        delete period;
    }
    periods.clear();
}
