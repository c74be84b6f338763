/*
 * Reads the table that says where each metadata item lies and answers lookups by item ID. Parse
 * takes the field sizes first, because they fix the layout of the items; ParseItems then walks the
 * items and fills the maps that the getters search. ListItems and ListTable go over the same bytes
 * again for the box map, from m_ItemsOffset and for m_ItemsListed items, so ParseItems has to run
 * before them. A box inside a [meta] also enters itself in the global FileProperties, according to
 * where that [meta] lies.
 */
#include "boxes/ItemLocationBox.h"

#include <set>
#include <string>

#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "core/HeldBytes.h"

namespace {

const uint32_t ILOC = fourCC('i', 'l', 'o', 'c');
const uint32_t META = fourCC('m', 'e', 't', 'a');
const uint32_t MOOV = fourCC('m', 'o', 'o', 'v');

bool IsValidFieldSize(uint8_t bytes)
{
    return bytes == 0 || bytes == 4 || bytes == 8;
}

// Stops at UINT64_MAX instead of wrapping. The test subtracts so that it can't overflow itself:
// for a = UINT64_MAX - 1 and b = 3, a is above UINT64_MAX - 3 and the result is UINT64_MAX, where
// a plain sum would give 1.
uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

uint64_t ItemLocationBox::ReadSizedField(uint8_t bytes)
{
    // Size 0 means the field is absent: the reader is not touched and the value is 0. Size 4 reads
    // 32 bits. The sizes come from 4-bit fields and can be as high as 15, so Parse tests them with
    // IsValidFieldSize before this is called.
    return bytes == 0 ? 0 : m_BitReader->ReadPartial(bytes * 8);
}

uint64_t ItemLocationBox::HeldBytes() const
{
    // Each node of a map, with its key and value, is a block of its own.
    const uint64_t node = held::Block(48);
    uint64_t bytes = FullBox::HeldBytes() + held::Elements(m_ItemIds) + held::Elements(m_ExtentsListed) +
                     (m_ExtentOffsets.size() + m_ExtentLengths.size()) * node;
    for (const auto& item : m_ItemExtents)
        bytes += node + held::Elements(item.second);
    return bytes;
}

bool ItemLocationBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(META, "[iloc] box expects [meta] as parent, found [%s]");
    CheckVersion("[iloc] box version is %d, expected 0 or 1");
    const bool version1 = m_Version == 1;

    // Four 4-bit fields and the 16-bit item_count make the four bytes. A box too short for them
    // still returns true, but sets no table and is not entered in the registry.
    if (!FixedFieldsFit(4))
        return true;
    m_OffsetSize = m_BitReader->ReadPartialByte(4);
    m_LengthSize = m_BitReader->ReadPartialByte(4);
    m_BaseOffsetSize = m_BitReader->ReadPartialByte(4);
    SetProp(Property("offset_size", m_OffsetSize, "%llu"));
    SetProp(Property("length_size", m_LengthSize, "%llu"));
    SetProp(Property("base_offset_size", m_BaseOffsetSize, "%llu"));
    const uint64_t indexByte = m_BitReader->BytePosition();
    if (version1) {
        m_IndexSize = m_BitReader->ReadPartialByte(4);
        SetProp(Property("index_size", m_IndexSize, "%llu"));
        if (!IsValidFieldSize(m_IndexSize))
            AddError(Error(ILOC, 1, SEVERITY_ERROR, indexByte, "index_size is %d", m_IndexSize));
    } else {
        m_Reserved = m_BitReader->ReadPartialByte(4);
        SetProp(Property("reserved", m_Reserved, "%llu"));
    }
    m_ItemCount = m_BitReader->ReadShort();
    SetProp(Property("item_count", m_ItemCount, "%llu"));

    const uint64_t position = m_BitReader->BytePosition();
    // In version 0 these four bits are reserved, m_IndexSize stays 0 and only the other three
    // sizes count.
    bool sizesValid = !version1 || IsValidFieldSize(m_IndexSize);
    const struct {
        uint8_t m_Bytes;
        const char* m_Detail;
    } sizes[] = {
        {m_OffsetSize, "offset_size is %d"},
        {m_LengthSize, "length_size is %d"},
        {m_BaseOffsetSize, "base_offset_size is %d"},
    };
    for (const auto& size : sizes) {
        if (!IsValidFieldSize(size.m_Bytes)) {
            AddError(Error(ILOC, 1, SEVERITY_ERROR, position, size.m_Detail, size.m_Bytes));
            sizesValid = false;
        }
    }

    // With a field size outside {0, 4, 8} the layout of the items is unknown:
    // they are not read.
    if (sizesValid) {
        ParseItems();
        ListItems();
    } else {
        MoveToByte(EndByteOffset());
    }
    SetTable("items", Property::ONE_LIST, m_ItemsListed);

    // This also runs when the sizes were invalid or ParseItems stopped early, so the registered
    // box may hold no items or only the first of them. A later [iloc] in the same place replaces
    // the entry.
    if (IsBoxParentOfType(META)) {
        const Box* meta = static_cast<const Box*>(m_Parent);
        FileProperties& registry = FileProperties::GlobalFileProperties();
        if (meta->IsBoxParentOfType(0))
            registry.m_FileItemLocationBox = this;
        else if (meta->IsBoxParentOfType(MOOV))
            registry.m_MovieItemLocationBox = this;
    }
    return true;
}

void ItemLocationBox::ListItems()
{
    const bool version1 = m_Version == 1;
    const uint32_t itemBytes = 2 + (version1 ? 2 : 0) + 2 + m_BaseOffsetSize + 2;
    const uint32_t extentBytes = (version1 ? m_IndexSize : 0) + m_OffsetSize + m_LengthSize;
    // item[i]: its four fields and the list of its extents, extent[e] with
    // its offset, its length and (version 1) its index each.
    ListedEntries("items", Property::ONE_LIST, m_ItemsListed, m_ItemsListed, [&](uint64_t n) {
        // Finds where item n starts by adding up the items before it. In version 1 with 4-byte
        // offsets and lengths, and no base offset or index, an item has 2 + 2 + 2 + 0 + 2 = 8
        // fixed bytes and 8 for each extent, so one with two extents moves the offset by 24.
        uint64_t offset = m_ItemsOffset;
        for (uint64_t i = 0; i < n && i < m_ExtentsListed.size(); ++i)
            offset += itemBytes + uint64_t(m_ExtentsListed[size_t(i)]) * extentBytes;
        return offset;
    });
}

bool ItemLocationBox::ParseItems()
{
    const bool version1 = m_Version == 1;
    // item_ID, [reserved and construction_method,] data_reference_index,
    // base_offset and extent_count.
    const uint32_t itemBytes = 2 + (version1 ? 2 : 0) + 2 + m_BaseOffsetSize + 2;
    const uint32_t extentBytes = (version1 ? m_IndexSize : 0) + m_OffsetSize + m_LengthSize;
    if (!TableFits(m_ItemCount, itemBytes, "item_count", m_BitReader->BytePosition() - 2))
        return false;

    m_ItemsOffset = m_BitReader->BytePosition();
    std::set<uint64_t> smallestOffsets;
    for (uint32_t i = 0; i < m_ItemCount; ++i) {
        // The check before the loop counted only the fixed part of the items. The extents of
        // earlier items take up room as well, so the room is checked again for each item.
        if (!FieldFits(itemBytes, "item"))
            return false;
        const uint16_t itemId = m_BitReader->ReadShort();
        // Recorded before the extents are checked: an item cut off there is in m_ItemIds, but not
        // in the maps, m_ExtentsListed or m_ItemsListed.
        m_ItemIds.push_back(itemId);
        if (version1) {
            m_BitReader->ReadPartialShort(12);
            const uint8_t method = m_BitReader->ReadPartialByte(4);
            SetProp(Property(("construction_method_" + std::to_string(i)).c_str(), method, "%llu"));
            if (method != 1)
                AddError(Error(ILOC, 2, SEVERITY_ERROR, m_BitReader->BytePosition(), nullptr));
        } else {
            AddError(Error(ILOC, 2, SEVERITY_ERROR, m_BitReader->BytePosition(),
                           "required field 'construction_method' missing due to iloc box version not equal to 1"));
        }
        m_BitReader->ReadShort();  // data_reference_index
        ReadSizedField(m_BaseOffsetSize);
        const uint16_t extentCount = m_BitReader->ReadShort();
        if (!TableFits(extentCount, extentBytes, "extent_count", m_BitReader->BytePosition() - 2))
            return false;

        // Extents of no bytes are all (0, 0): one stands for them all, so a
        // count of them costs nothing.
        const uint32_t extentsKept = extentBytes == 0 && extentCount > 0 ? 1 : extentCount;
        std::vector<Extent> extents;
        extents.reserve(extentsKept);
        // Extents at offset 100 with length 20 and at offset 40 with length 10 give smallest 40
        // and total 30. Another item whose smallest offset is also 40 is then reported below.
        uint64_t smallest = UINT64_MAX;
        uint64_t total = 0;
        for (uint32_t e = 0; e < extentsKept; ++e) {
            if (version1 && m_IndexSize > 0)
                ReadSizedField(m_IndexSize);
            Extent extent;
            extent.m_Offset = ReadSizedField(m_OffsetSize);
            extent.m_Length = ReadSizedField(m_LengthSize);
            if (extent.m_Offset < smallest)
                smallest = extent.m_Offset;
            total = SaturatingAdd(total, extent.m_Length);
            m_TotalExtentLength = SaturatingAdd(m_TotalExtentLength, extent.m_Length);
            extents.push_back(extent);
        }
        ++m_ItemsListed;
        m_ExtentsListed.push_back(uint16_t(extentsKept));

        // emplace leaves an existing key alone, so a repeated item ID keeps the values of its
        // first item in all three maps. Its lengths still count in m_TotalExtentLength, and its
        // smallest offset has still taken part in the duplicate test.
        m_ItemExtents.emplace(itemId, std::move(extents));
        if (!smallestOffsets.insert(smallest).second)
            AddError(Error(ILOC, 3, SEVERITY_ERROR, m_BitReader->BytePosition() - 1,
                           "multiple items in [iloc] have same extent_offset=0x%llx",
                           static_cast<unsigned long long>(smallest)));
        m_ExtentOffsets.emplace(itemId, smallest);
        m_ExtentLengths.emplace(itemId, total);
    }
    return true;
}

// Has to step through the fields with the same widths and order as ParseItems; after any
// difference the values would come from the wrong bytes.
void ItemLocationBox::ListTable(const Property& /*table*/, const EntrySink& entry) const
{
    const bool version1 = m_Version == 1;
    const uint32_t extentBytes = (version1 ? m_IndexSize : 0) + m_OffsetSize + m_LengthSize;
    BoundedBitReader bytes = BytesFrom(m_ItemsOffset);
    const auto sized = [&bytes](uint8_t size) { return size == 0 ? 0 : bytes.Read(size * 8u); };
    for (uint64_t i = 0; i < m_ItemsListed && !bytes.Overrun(); ++i) {
        std::vector<Property> fields;
        fields.emplace_back("item_id", bytes.Read(16), "%llu");
        if (version1)
            bytes.Read(16);  // reserved and construction_method, values of the box itself
        fields.emplace_back("data_reference_index", bytes.Read(16), "%llu");
        fields.emplace_back("base_offset", sized(m_BaseOffsetSize), "%llu");
        const uint16_t extentCount = uint16_t(bytes.Read(16));
        fields.emplace_back("extent_count", extentCount, "%llu");
        // The same rule as in ParseItems. For extents of no bytes and a count of 500, extent_count
        // shows 500 while the list holds extent[0] alone.
        const uint32_t extentsKept = extentBytes == 0 && extentCount > 0 ? 1 : extentCount;
        std::vector<Property> extentList;
        for (uint32_t e = 0; e < extentsKept; ++e) {
            std::vector<Property> extentFields;
            if (version1 && m_IndexSize > 0)
                extentFields.emplace_back("extent_index", sized(m_IndexSize), "%llu");
            extentFields.emplace_back("extent_offset", sized(m_OffsetSize), "%llu");
            extentFields.emplace_back("extent_length", sized(m_LengthSize), "%llu");
            extentList.emplace_back(("extent[" + std::to_string(e) + "]").c_str(), std::move(extentFields));
        }
        fields.emplace_back("extents", std::move(extentList));
        entry(Property(("item[" + std::to_string(i) + "]").c_str(), std::move(fields)));
    }
}

bool ItemLocationBox::HasItemId(uint16_t itemId) const
{
    return m_ItemExtents.count(itemId) != 0;
}

uint64_t ItemLocationBox::Get_ExtentOffsetForItem(uint16_t itemId) const
{
    const auto found = m_ExtentOffsets.find(itemId);
    return found == m_ExtentOffsets.end() ? 0 : found->second;
}

uint64_t ItemLocationBox::Get_ExtentLengthForItem(uint16_t itemId) const
{
    const auto found = m_ExtentLengths.find(itemId);
    return found == m_ExtentLengths.end() ? 0 : found->second;
}

const std::vector<ItemLocationBox::Extent>* ItemLocationBox::Get_ExtentsforItem(uint16_t itemId) const
{
    // The pointer returned leads into m_ItemExtents itself, so it is good only as long as this box
    // and its entry exist.
    const auto found = m_ItemExtents.find(itemId);
    return found == m_ItemExtents.end() ? nullptr : &found->second;
}
