#include "boxes/MediaInformationBox.h"

#include "boxes/HandlerReferenceBox.h"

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

bool MediaInformationBox::ParsePass2()
{
    int vmhd = 0, smhd = 0, sthd = 0, dinf = 0, stbl = 0;
    for (const Parsable* child : m_Children) {
        const Box* box = dynamic_cast<const Box*>(child);
        if (!box)
            continue;
        switch (box->Type()) {
        case fourCC('v', 'm', 'h', 'd'): ++vmhd; break;
        case fourCC('s', 'm', 'h', 'd'): ++smhd; break;
        case fourCC('s', 't', 'h', 'd'): ++sthd; break;
        case fourCC('d', 'i', 'n', 'f'): ++dinf; break;
        case fourCC('s', 't', 'b', 'l'): ++stbl; break;
        default: break;
        }
    }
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
        SetProp(Property("found_hdlr_type", BoxTypeToString(handler)));
        // Each handler type has exactly its own media header and none of the others.
        const char* detail = nullptr;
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
        if (detail && !fits)
            AddError(Error(MINF, 2, SEVERITY_ERROR, ByteOffset(), detail, vmhd, smhd, sthd));
    }
    return Box::ParsePass2();
}
