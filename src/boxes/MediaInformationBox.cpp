/*
 * Checks that a track's media information holds the boxes its handler type calls for. Parse only
 * reads the children; the counting and the findings wait for ParsePass2, since the [hdlr] beside
 * this box may be read after it. LaterValuesText works out beforehand how much text the values of
 * that second pass will take in the box map. Both rely on CountChildren, so their counts agree as
 * long as the children stay the same.
 */
#include "boxes/MediaInformationBox.h"

#include "boxes/HandlerReferenceBox.h"
#include "core/XmlText.h"

namespace {

const uint32_t MINF = fourCC('m', 'i', 'n', 'f');

}  // namespace

bool MediaInformationBox::Parse()
{
    if (!Box::Parse())
        return false;
    CheckParent(fourCC('m', 'd', 'i', 'a'), "[minf] box expects [mdia] as parent, found [%s]");
    return ParseInnerBoxes();
}

MediaInformationBox::Counts MediaInformationBox::CountChildren() const
{
    Counts counts;
    for (const Parsable* child : m_Children) {
        const Box* box = BoxOf(child);
        if (!box)
            continue;
        switch (box->Type()) {
        case fourCC('v', 'm', 'h', 'd'): ++counts.vmhd; break;
        case fourCC('s', 'm', 'h', 'd'): ++counts.smhd; break;
        case fourCC('s', 't', 'h', 'd'): ++counts.sthd; break;
        case fourCC('d', 'i', 'n', 'f'): ++counts.dinf; break;
        case fourCC('s', 't', 'b', 'l'): ++counts.stbl; break;
        default: break;
        }
    }
    return counts;
}

// Must be kept in step with the properties ParsePass2 sets: one added or renamed there needs its
// length here.
uint64_t MediaInformationBox::LaterValuesText(int depth) const
{
    const Counts c = CountChildren();
    uint64_t text = 0;
    // The 10 is the length of the property names, such as "vmhd_count"; the 15 further down is
    // that of "found_hdlr_type".
    for (const int count : {c.vmhd, c.smhd, c.sthd, c.dinf, c.stbl})
        text += MapListing::ValueText(depth, 10, MapListing::Digits(uint64_t(count)));
    // A handler read after this box, later, may be the one found.
    const HandlerReferenceBox* hdlr =
        dynamic_cast<const HandlerReferenceBox*>(FirstSiblingOfType(fourCC('h', 'd', 'l', 'r')));
    // With no handler found yet, its type is unknown, so 24 characters are counted: six for each
    // of the four in a type.
    return text + MapListing::ValueText(depth, 15,
                                        hdlr ? XmlAttributeLength(BoxTypeToString(hdlr->m_HandlerType)) : 4 * 6);
}

bool MediaInformationBox::ParsePass2()
{
    const Counts counts = CountChildren();
    const int vmhd = counts.vmhd, smhd = counts.smhd, sthd = counts.sthd, dinf = counts.dinf, stbl = counts.stbl;
    SetProp(Property("vmhd_count", uint64_t(vmhd), "%llu"));
    SetProp(Property("smhd_count", uint64_t(smhd), "%llu"));
    SetProp(Property("sthd_count", uint64_t(sthd), "%llu"));
    SetProp(Property("dinf_count", uint64_t(dinf), "%llu"));
    SetProp(Property("stbl_count", uint64_t(stbl), "%llu"));
    if (dinf != 1)
        AddError(Error(MINF, 2, SEVERITY_ERROR, ByteOffset(), "expected exactly 1 [dinf] box; found %d", dinf));
    if (stbl != 1)
        AddError(Error(MINF, 2, SEVERITY_ERROR, ByteOffset(), "expected exactly 1 [stbl] box; found %d", stbl));

    const HandlerReferenceBox* hdlr =
        dynamic_cast<const HandlerReferenceBox*>(FirstSiblingOfType(fourCC('h', 'd', 'l', 'r')));
    if (!hdlr) {
        AddError(Error(MINF, 1, SEVERITY_ERROR, ByteOffset(), nullptr));
    } else {
        const uint32_t handler = hdlr->m_HandlerType;
        // Set only when there is a handler, whereas the five counts above are set in either case.
        SetProp(Property("found_hdlr_type", BoxTypeToString(handler)));
        // Each handler type has exactly its own media header and none of the others.
        const char* detail = nullptr;
        // For a 'soun' handler with one [smhd] and one [vmhd], fits stays false and the finding
        // reads "found 1 [vmhd], 1 [smhd], 0 [sthd]". The three texts name the counts in the same
        // order, because a single call below fills them in.
        bool fits = false;
        if (handler == fourCC('s', 'o', 'u', 'n')) {
            fits = smhd == 1 && vmhd == 0 && sthd == 0;
            detail = "expected exactly 1 [smhd] box; found %d [vmhd], %d [smhd], %d [sthd]";
        } else if (handler == fourCC('s', 'u', 'b', 't')) {
            fits = sthd == 1 && vmhd == 0 && smhd == 0;
            detail = "expected exactly 1 [sthd] box; found %d [vmhd], %d [smhd], %d [sthd]";
        } else if (handler == fourCC('v', 'i', 'd', 'e')) {
            fits = vmhd == 1 && smhd == 0 && sthd == 0;
            detail = "expected exactly 1 [vmhd] box; found %d [vmhd], %d [smhd], %d [sthd]";
        } else {
            AddError(Error(MINF, 3, SEVERITY_ERROR, ByteOffset(), "found [%s]", BoxTypeToString(handler).c_str()));
        }
        // detail is still null for a handler of another type, which has had its own finding and is
        // not measured against the header counts.
        if (detail && !fits)
            AddError(Error(MINF, 2, SEVERITY_ERROR, ByteOffset(), detail, vmhd, smhd, sthd));
    }
    return Box::ParsePass2();
}
