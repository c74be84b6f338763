/*
 * Parses the children of a sample table first, then counts them by type and judges the counts. The
 * two forms of the sample size box share one counter, so a table holding one of each has two and
 * fails just as one with neither does. Tallies do not influence the return value: it is false only
 * when the header or the children fail to parse.
 */
#include "boxes/SampleTableBox.h"

#include "core/Utilities.h"

bool SampleTableBox::Parse()
{
    if (!Box::Parse())
        return false;
    CheckParent(fourCC('m', 'i', 'n', 'f'), "[stbl] box expects [minf] as parent, found [%s]");
    if (!ParseInnerBoxes())
        return false;

    int descriptions = 0, times = 0, chunks = 0, sizes = 0, offsets = 0, syncs = 0;
    for (const Parsable* child : m_Children) {
        const Box* box = BoxOf(child);
        // Children that are not boxes have no type to count, yet they still keep m_Children from
        // being empty.
        if (!box)
            continue;
        switch (box->Type()) {
        case fourCC('s', 't', 's', 'd'): ++descriptions; break;
        case fourCC('s', 't', 't', 's'): ++times; break;
        case fourCC('s', 't', 's', 'c'): ++chunks; break;
        case fourCC('s', 't', 's', 'z'):
        case fourCC('s', 't', 'z', '2'): ++sizes; break;
        case fourCC('s', 't', 'c', 'o'): ++offsets; break;
        case fourCC('s', 't', 's', 's'): ++syncs; break;
        default: break;
        }
    }

    const uint32_t source = BoxErrorSource();
    // One finding at most: a missing or doubled table says more than a sync table.
    if (m_Children.empty()) {
        AddError(Error(source, 1, SEVERITY_ERROR, ByteOffset(), "No contained boxes found"));
    } else if (descriptions != 1 || times != 1 || chunks != 1 || sizes != 1 || offsets != 1) {
        AddError(Error(source, 1, SEVERITY_ERROR, ByteOffset(),
                       "found %d [stsd], %d [stts], %d [stsc], %d [stsz]/[stz2], %d [stco]", descriptions, times,
                       chunks, sizes, offsets));
    } else if (syncs > 0) {
        AddError(Error(source, 2, SEVERITY_ERROR, ByteOffset(), "found %d [stss] boxes", syncs));
    }
    return true;
}
