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
    // What the copy of an item's image came to. Its bytes are those of its
    // extents, in order, each cut where the data ends, up to the first
    // extent that starts past it.
    struct ImageCopy {
        // The bytes the extents name within the data.
        uint64_t m_Length = 0;
        // Of them, those written.
        uint64_t m_Written = 0;
        // Where in the data the image starts, and how many of its bytes from
        // there lie one after another in the data: all of them unless an
        // extent starts elsewhere than where the one before it ended.
        uint64_t m_Start = 0;
        uint64_t m_Run = 0;
    };

    // Writes the item's extents, in order, to a new file at `path`; false when
    // the item has no extents or an extent lies outside the data. Only bytes of
    // this box are written, and no more of them than it holds: extents that
    // name its bytes more than once make an image that is written up to
    // there (m_Written below m_Length). Without `write` nothing is written
    // and no file made, and the extents are found outside the data all the
    // same. A file that cannot be created or written ends the run, as does
    // an input found cut short after the copy.
    bool WriteImage(const ItemLocationBox& iloc, uint16_t itemId, const std::string& path, ImageCopy& copy,
                    bool write = true);
    bool WriteImage(const ItemLocationBox& iloc, uint16_t itemId, const std::string& path)
    {
        ImageCopy copy;
        return WriteImage(iloc, itemId, path, copy);
    }
    // The `length` bytes of the data from `offset`, in the input's mapping;
    // null where they are not all in the data.
    const uint8_t* DataBytes(uint64_t offset, uint64_t length) const;

    // File offset of the first data byte, and the number of data bytes the box
    // holds within the file.
    uint64_t m_DataOffset = 0;
    uint64_t m_DataLength = 0;
};
