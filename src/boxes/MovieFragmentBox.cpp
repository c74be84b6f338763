/*
 * Reads one movie fragment and counts its header and track fragment children. Parse wraps
 * ParseFragment so that an early return from it still leads to the place where the fragment's
 * record is filed in the registry. The counts become properties, and a count other than 1 becomes
 * an error that does not fail the parse.
 */
#include "boxes/MovieFragmentBox.h"

#include "boxes/TrackFragmentLookup.h"
#include "core/FileProperties.h"
#include "core/ParseReplay.h"

namespace {

const uint32_t MOOF_SOURCE = fourCC('m', 'o', 'o', 'f');
const uint32_t MFHD = fourCC('m', 'f', 'h', 'd');
const uint32_t TRAF = fourCC('t', 'r', 'a', 'f');

}  // namespace

bool MovieFragmentBox::Parse()
{
    const bool parsed = ParseFragment();
    // Whatever its parse came to, the tree is all there will be of it. Bytes
    // read again file nothing.
    if (!ParseReplay::Active())
        FileProperties::GlobalFileProperties().FileMovieFragmentRecord(this, TrackFragmentLookup::RecordOf(*this));
    return parsed;
}

bool MovieFragmentBox::ParseFragment()
{
    if (!Box::Parse())
        return false;
    CheckParent(0, "[moof] box expects (file) as parent, found [%s]");
    if (!ParseInnerBoxes())
        return false;

    // Counting has to wait for ParseInnerBoxes, which fills m_Children; boxes of other types are
    // passed over.
    int mfhdCount = 0;
    int trafCount = 0;
    for (Parsable* child : m_Children) {
        const Box* box = BoxOf(child);
        if (box && box->IsBoxOfType(MFHD))
            ++mfhdCount;
        else if (box && box->IsBoxOfType(TRAF))
            ++trafCount;
    }
    SetProp(Property("mfhd_box_count", uint64_t(mfhdCount), "%llu"));
    SetProp(Property("traf_box_count", uint64_t(trafCount), "%llu"));
    if (trafCount != 1)
        AddError(Error(MOOF_SOURCE, 1, SEVERITY_ERROR, ByteOffset(), "Found %d [traf] boxes, expect exactly 1",
                       trafCount));
    if (mfhdCount != 1)
        AddError(Error(MOOF_SOURCE, 1, SEVERITY_ERROR, ByteOffset(), "Found %d [mfhd] boxes, expect exactly 1",
                       mfhdCount));
    return true;
}
