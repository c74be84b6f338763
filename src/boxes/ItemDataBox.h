#pragma once

#include <cstdint>
#include <string>

#include "boxes/Box.h"

class ItemLocationBox;

// 'idat': the bytes of the items of a metadata box (the images its document
// names), located by the sibling 'iloc'.
class ItemDataBox : public Box {
public:
    ItemDataBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}

    bool Parse() override;

    // "jpg", "png" or "gif" by the signature of the bytes at `offset` into the
    // data, else "unknown"; only the bytes of this box are looked at.
    std::string ImageFormatAtOffset(uint64_t offset);
    // Writes the item's extents, in order, to a new file at `path`; false when
    // the item has no extents or an extent lies outside the data. Only bytes of
    // this box are written. A file that cannot be created or written ends the
    // run, as does an input found cut short after the copy.
    bool WriteImage(const ItemLocationBox& iloc, uint16_t itemId, const std::string& path);

    // File offset of the first data byte, and the number of data bytes the box
    // holds within the file.
    uint64_t m_DataOffset = 0;
    uint64_t m_DataLength = 0;
};
