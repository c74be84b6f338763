/*
 * Reads an 'mvex' box in two passes and checks its children against the tracks of the file. Parse
 * reads the children; ParsePass2 counts them and compares the 'trex' track IDs with the track
 * headers reached through the registry's list of track boxes. The comparison belongs in pass 2
 * because a 'trak' may follow the 'mvex' and would be missing from that list during Parse.
 * MehdCount serves both ParsePass2 and LaterValuesText, so the two agree on the count.
 */
#include "boxes/MovieExtendsBox.h"

#include <set>
#include <vector>

#include "boxes/TrackBox.h"
#include "boxes/TrackExtendsBox.h"
#include "boxes/TrackHeaderBox.h"
#include "core/FileProperties.h"

namespace {

const uint32_t MVEX_SOURCE = fourCC('m', 'v', 'e', 'x');
const uint32_t MEHD = fourCC('m', 'e', 'h', 'd');
const uint32_t TREX = fourCC('t', 'r', 'e', 'x');
const uint32_t TKHD = fourCC('t', 'k', 'h', 'd');

}  // namespace

bool MovieExtendsBox::Parse()
{
    if (!Box::Parse())
        return false;
    CheckParent(fourCC('m', 'o', 'o', 'v'), "[mvex] box expects [moov] as parent, found [%s]");
    return ParseInnerBoxes();
}

int MovieExtendsBox::MehdCount() const
{
    int count = 0;
    for (const Parsable* child : m_Children) {
        const Box* box = BoxOf(child);
        count += box && box->IsBoxOfType(MEHD);
    }
    return count;
}

uint64_t MovieExtendsBox::LaterValuesText(int depth) const
{
    // 14 is the length of the name "mehd_box_count", the property that ParsePass2 sets; the last
    // argument is the number of digits of its value.
    return MapListing::ValueText(depth, 14, MapListing::Digits(uint64_t(MehdCount())));
}

bool MovieExtendsBox::ParsePass2()
{
    const int mehdCount = MehdCount();
    std::vector<uint32_t> trexTrackIds;
    for (Parsable* child : m_Children) {
        const Box* box = BoxOf(child);
        if (!box)
            continue;
        if (box->IsBoxOfType(TREX)) {
            const TrackExtendsBox* trex = dynamic_cast<const TrackExtendsBox*>(box);
            // A 'trex' child of another class still takes part in the count, under track ID 0.
            trexTrackIds.push_back(trex ? trex->TrackId() : 0);
        }
    }
    SetProp(Property("mehd_box_count", uint64_t(mehdCount), "%llu"));
    if (mehdCount != 1)
        AddError(Error(MVEX_SOURCE, 1, SEVERITY_ERROR, ByteOffset(), "Found %d [mehd] boxes, expected exactly 1",
                       mehdCount));

    const FileProperties& registry = FileProperties::GlobalFileProperties();
    const unsigned long long trakCount = registry.m_TrackBoxes.size();
    // The IDs are looked up only when the counts agree: 2 'trex' boxes against 3 tracks give the
    // count error alone.
    if (trexTrackIds.size() != trakCount) {
        AddError(Error(MVEX_SOURCE, 4, SEVERITY_ERROR, ByteOffset(), "Found %llu [trex] boxes, expected %llu",
                       static_cast<unsigned long long>(trexTrackIds.size()), trakCount));
    } else {
        // The track IDs that a track look-up can find, gathered once: a file
        // of many tracks is not searched once per 'trex'.
        std::set<uint32_t> trackIds;
        for (Box* box : registry.m_TrackBoxes) {
            const TrackBox* trak = dynamic_cast<const TrackBox*>(box);
            const TrackHeaderBox* tkhd =
                trak && !trak->Children().empty() ? dynamic_cast<const TrackHeaderBox*>(trak->FirstChildOfType(TKHD))
                                                  : nullptr;
            // A track without a 'tkhd' adds no ID, so a 'trex' that names it is reported below.
            if (tkhd)
                trackIds.insert(tkhd->m_TrackId);
        }
        for (uint32_t trackId : trexTrackIds) {
            if (!trackIds.count(trackId))
                AddError(Error(MVEX_SOURCE, 3, SEVERITY_ERROR, ByteOffset(), "[trex] track ID: %u ", trackId));
        }
    }
    return Box::ParsePass2();
}
