/*
 * Parses the children of a media box, then counts those directly inside it to check that each of
 * the three required types occurs exactly once. The count must come after ParseInnerBoxes, which
 * supplies the children.
 */
#include "boxes/TrackMediaInformationBox.h"

namespace {

const uint32_t MDIA = fourCC('m', 'd', 'i', 'a');
const uint32_t TRAK = fourCC('t', 'r', 'a', 'k');

}  // namespace

bool TrackMediaInformationBox::Parse()
{
    if (!Box::Parse())
        return false;
    if (!IsBoxParentOfType(TRAK)) {
        // A wrong parent is reported, but parsing goes on to the children.
        CheckParent(TRAK, "[mdia] box expects [trak] as parent, found [%s]");
        AddError(Error(fourCC('F', 'I', 'L', 'E'), 10, SEVERITY_ERROR, ByteOffset(), "[trak]"));
    }
    // The media box is checked whatever its children gave: what did parse is
    // still counted.
    ParseInnerBoxes();
    ValidateInnerBoxes();
    return true;
}

void TrackMediaInformationBox::ValidateInnerBoxes()
{
    // One required child type: the property that lists its count, and the finding's format string,
    // whose single %d takes that count.
    struct Expected {
        uint32_t m_Type;
        const char* m_Property;
        const char* m_Detail;
    };
    static const Expected EXPECTED[] = {
        {fourCC('m', 'd', 'h', 'd'), "mdhd_count", "Found %d [mdhd] boxes, expected 1"},
        {fourCC('h', 'd', 'l', 'r'), "hdlr_count", "Found %d [hdlr] boxes, expected 1"},
        {fourCC('m', 'i', 'n', 'f'), "minf_count", "Found %d [minf] boxes, expected 1"},
    };
    for (const Expected& expected : EXPECTED) {
        uint32_t count = 0;
        for (const Parsable* child : m_Children) {
            // Null for a child that is not a box, which is skipped.
            const Box* box = BoxOf(child);
            if (box && box->IsBoxOfType(expected.m_Type))
                ++count;
        }
        SetProp(Property(expected.m_Property, count, "%llu"));
        // Both a missing child (0) and a duplicate (2 or more) are reported.
        if (count != 1)
            AddError(Error(MDIA, 1, SEVERITY_ERROR, ByteOffset(), expected.m_Detail, count));
    }
}
