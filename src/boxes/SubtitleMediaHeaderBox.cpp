/*
 * Checks only the parent and version, as no fields are read after them.
 */
#include "boxes/SubtitleMediaHeaderBox.h"

bool SubtitleMediaHeaderBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('m', 'i', 'n', 'f'), "[sthd] box expects [minf] as parent, found [%s]");
    CheckVersion("[sthd] box version is %d, expected 0");
    return true;
}
