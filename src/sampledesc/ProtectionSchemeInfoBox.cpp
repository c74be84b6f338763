/*
 * Parses the children of a 'sinf' box and then counts four types among them. The counts come from
 * m_Children, so ParseInnerBoxes() has to succeed first. Wrong counts are reported against the
 * offset of the 'sinf' itself and do not fail the parse; the order of the children is not judged.
 */
#include "sampledesc/ProtectionSchemeInfoBox.h"

namespace {

const uint32_t SINF = fourCC('s', 'i', 'n', 'f');
const uint32_t FRMA = fourCC('f', 'r', 'm', 'a');
const uint32_t IMIF = fourCC('i', 'm', 'i', 'f');
const uint32_t SCHM = fourCC('s', 'c', 'h', 'm');
const uint32_t SCHI = fourCC('s', 'c', 'h', 'i');

}  // namespace

bool ProtectionSchemeInfoBox::Parse()
{
    if (!Box::Parse())
        return false;
    // A wrong parent is reported, and the children are still parsed and counted.
    if (!IsBoxParentOfType(fourCC('e', 'n', 'c', 'v')) && !IsBoxParentOfType(fourCC('e', 'n', 'c', 'a')))
        AddError(Error(fourCC('F', 'I', 'L', 'E'), 10, SEVERITY_ERROR, ByteOffset(),
                       "[sinf] box expects [encv], or [enca] as parent, found [%s]",
                       BoxTypeToString(ParentType()).c_str()));
    if (!ParseInnerBoxes())
        return false;

    int frma = 0, imif = 0, schm = 0, schi = 0;
    for (Parsable* child : m_Children) {
        const Box* box = BoxOf(child);
        // Children that are not boxes are passed over.
        if (!box)
            continue;
        switch (box->Type()) {
        case FRMA: ++frma; break;
        case IMIF: ++imif; break;
        case SCHM: ++schm; break;
        case SCHI: ++schi; break;
        // Other box types are ignored here without a finding.
        default: break;
        }
    }
    // Both a missing and a repeated box are reported: 0 and 2 each give finding 1 with the count
    // in its text.
    if (frma != 1)
        AddError(Error(SINF, 1, SEVERITY_ERROR, ByteOffset(), "Found %d [frma] boxes", frma));
    // None passes silently, one gives warning 7, and two or more give error 2 instead of the
    // warning.
    if (imif > 1)
        AddError(Error(SINF, 2, SEVERITY_ERROR, ByteOffset(), "Found %d [imif] boxes", imif));
    else if (imif == 1)
        AddError(Error(SINF, 7, SEVERITY_WARNING, ByteOffset(), "Found %d [imif] boxes", imif));
    if (schm != 1)
        AddError(Error(SINF, 3, SEVERITY_ERROR, ByteOffset(), "Found %d [schm] boxes", schm));
    if (schi != 1)
        AddError(Error(SINF, 4, SEVERITY_ERROR, ByteOffset(), "Found %d [schi] boxes", schi));
    return true;
}
