#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "boxes/Box.h"

// 'iloc': where the items of a metadata box lie. Each item is a run of
// extents, each an offset into the data of the sibling 'idat' (construction
// method 1) and a length.
class ItemLocationBox : public FullBox {
public:
    struct Extent {
        uint64_t m_Offset = 0;
        uint64_t m_Length = 0;
    };

    ItemLocationBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;
    uint64_t HeldBytes() const override;
    bool VersionIsValid() const override { return m_Version <= 1; }

    bool HasItemId(uint16_t itemId) const;
    // The item's smallest extent offset; 0 when the item is not listed.
    uint64_t Get_ExtentOffsetForItem(uint16_t itemId) const;
    // The sum of the item's extent lengths; 0 when the item is not listed.
    uint64_t Get_ExtentLengthForItem(uint16_t itemId) const;
    // The item's extents in file order; null when the item is not listed.
    const std::vector<Extent>* Get_ExtentsforItem(uint16_t itemId) const;
    // The items and their extents, read again, for the maps.
    void ListTable(const Property& table, const EntrySink& entry) const override;

    uint8_t m_OffsetSize = 0;
    uint8_t m_LengthSize = 0;
    uint8_t m_BaseOffsetSize = 0;
    uint8_t m_Reserved = 0;
    uint8_t m_IndexSize = 0;
    uint16_t m_ItemCount = 0;
    std::vector<uint16_t> m_ItemIds;
    // The first item of each item_ID; a later item of the same ID is listed
    // in m_ItemIds only.
    std::map<uint16_t, uint64_t> m_ExtentOffsets;
    std::map<uint16_t, uint64_t> m_ExtentLengths;
    std::map<uint16_t, std::vector<Extent>> m_ItemExtents;
    uint64_t m_TotalExtentLength = 0;

private:
    // Reads a big-endian field of 0, 4 or 8 bytes.
    uint64_t ReadSizedField(uint8_t bytes);
    // Reads the items after item_count; false when the box ends first.
    bool ParseItems();
    // Of the items read whole, those the box map lists: as many as the
    // room left in the maps takes, each with its extents.
    void ListItems();

    // Where the items start, and how many were read whole (those the box
    // map lists).
    uint64_t m_ItemsOffset = 0;
    uint64_t m_ItemsListed = 0;
    // The extents the box map lists of each item read whole.
    std::vector<uint16_t> m_ExtentsListed;
};
