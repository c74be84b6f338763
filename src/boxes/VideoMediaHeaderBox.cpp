/*
 * Reads the graphics mode and three colour components of a video media header, lists them as
 * properties and reports any that is not zero.
 */
#include "boxes/VideoMediaHeaderBox.h"

#include <cstdio>
#include <vector>

#include "core/BitReader.h"

namespace {

const uint32_t VMHD = fourCC('v', 'm', 'h', 'd');

}  // namespace

bool VideoMediaHeaderBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('m', 'i', 'n', 'f'), "[vmhd] box expects [minf] as parent, found [%s]");
    CheckVersion("[vmhd] box version is %d, expected 0");

    // Eight bytes: the 16-bit graphics mode and three 16-bit colours. A shorter box leaves the
    // fields at their defaults and still returns true.
    if (!FixedFieldsFit(8))
        return true;

    if (m_Flags[2] == 0)
        AddError(Error(VMHD, 1, SEVERITY_ERROR, m_BitReader->BytePosition(), nullptr));

    m_GraphicsMode = m_BitReader->ReadShort();
    SetProp(Property("graphics_mode", m_GraphicsMode, "%llu"));
    if (m_GraphicsMode != 0)
        AddError(Error(VMHD, 3, SEVERITY_ERROR, m_BitReader->BytePosition(), nullptr));

    // Collected first, because the three colours are listed as one nested property, "opColors",
    // set after the loop.
    std::vector<Property> colors;
    colors.reserve(3);
    for (int i = 0; i < 3; ++i) {
        m_OpColor[i] = m_BitReader->ReadShort();
        // Each nonzero component gets its own finding, so one box can give three.
        if (m_OpColor[i] != 0)
            AddError(Error(VMHD, 4, SEVERITY_ERROR, m_BitReader->BytePosition(), nullptr));
        char name[24];  // room for any int
        std::snprintf(name, sizeof name, "opColor[%d]", i);
        colors.push_back(Property(name, std::vector<Property>{Property("opColor", m_OpColor[i], "%llu")}));
    }
    SetProp(Property("opColors", std::move(colors)));
    return true;
}
