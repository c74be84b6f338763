#pragma once

#include <cstdint>

#include "boxes/Box.h"
#include "core/BitReader.h"
#include "core/Error.h"
#include "core/Utilities.h"

// Bytes between the reader's position and the declared end of `box`, never
// counting bytes beyond the end of the data; 0 when the reader is at or past
// that point.
inline uint64_t BytesLeftInBox(const Box& box)
{
    const BitReader* reader = box.Reader();
    const uint64_t position = reader->BytePosition();
    uint64_t end = box.EndByteOffset();
    if (end > reader->BufferSize())
        end = reader->BufferSize();
    return end > position ? end - position : 0;
}

// True when the `needed` bytes of fixed fields that follow lie inside the box.
// Otherwise the box is too short for its own syntax: that is reported the way
// a parse that runs past a box's end is reported, and the reader goes to the
// end of what the box holds, so nothing beyond it is read as this box's fields.
// A reader already past the box end (a header that did not fit) is left for
// the parent's size check to report.
inline bool FieldsFitInBox(Box& box, uint64_t needed)
{
    BitReader* reader = box.Reader();
    if (reader->BytePosition() > box.EndByteOffset())
        return false;
    const uint64_t left = BytesLeftInBox(box);
    if (needed <= left)
        return true;
    box.AddError(Error(fourCC('B', 'O', 'X', ' '), 4, SEVERITY_ERROR, box.ByteOffset(),
                       "[%s] box, found %lld too few bytes", Box::BoxTypeToString(box.Type()).c_str(),
                       static_cast<long long>(needed - left)));
    reader->SetBitPosition((reader->BytePosition() + left) * 8);
    return false;
}
