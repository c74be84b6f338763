/*
 * Reads a box of two fixed 256-byte text fields and a 512-byte reserved area, records both texts
 * as properties and in the global registry, and reports what is malformed. Parse drives
 * everything: it checks that both fields fit, reads them into the members, then calls the two
 * validators, which work on those members and on m_FieldsEnd. Bad content becomes a finding and
 * does not stop the parse; Parse returns false only when FullBox::Parse does.
 */
#include "boxes/BaseLocationBox.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"

namespace {

const uint32_t BLOC_SOURCE = fourCC('b', 'l', 'o', 'c');
const uint32_t BOX_SOURCE = fourCC('B', 'O', 'X', ' ');

// Both location fields: what the box must hold after version and flags.
const uint64_t LOCATION_FIELDS_SIZE = 2 * BaseLocationBox::LOCATION_FIELD_SIZE;

}  // namespace

BaseLocationBox::BaseLocationBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent)
{
    // Parse returns early on a box too short for the fields, and both texts then stay empty
    // strings.
    std::memset(m_BaseLocation, 0, sizeof m_BaseLocation);
    std::memset(m_PurchaseLocation, 0, sizeof m_PurchaseLocation);
}

bool BaseLocationBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    // Type 0 stands for no parent, so the check passes only for a top-level box.
    CheckParent(0, "[bloc] box expects (file) as parent, found [%s]");
    CheckVersion("[bloc] box version is %d, expected 0");

    const uint64_t header = HeaderSize();
    const uint64_t fieldsStart = ByteOffset() + header + 4;
    // The declared end may lie beyond the data, so the smaller of the two bounds the reads. With
    // an 8-byte header at offset 1000, the fields start at 1012 and need data up to 1524.
    const uint64_t dataEnd = std::min(EndByteOffset(), m_BitReader->BufferSize());
    const uint64_t available = dataEnd > fieldsStart ? dataEnd - fieldsStart : 0;
    if (available < LOCATION_FIELDS_SIZE) {
        // Reading the fixed fields would run into whatever follows the box.
        AddError(Error(BOX_SOURCE, 4, SEVERITY_ERROR, ByteOffset(),
                       "[bloc] box, found %llu bytes for baseLocation and purchaseLocation, expected %llu",
                       static_cast<unsigned long long>(available),
                       static_cast<unsigned long long>(LOCATION_FIELDS_SIZE)));
        MoveToByte(EndByteOffset());
        return true;
    }

    FileProperties& registry = FileProperties::GlobalFileProperties();
    m_BitReader->SetBitPosition(fieldsStart * 8);
    m_BitReader->ReadBits(reinterpret_cast<uint8_t*>(m_BaseLocation), uint64_t(LOCATION_FIELD_SIZE) * 8);
    // The array has one byte more than the field, so even a field with no NUL ends as a C string
    // before it is published.
    m_BaseLocation[LOCATION_FIELD_SIZE] = '\0';
    SetProp(Property("base_location", m_BaseLocation));
    registry.m_BaseLocation = m_BaseLocation;

    m_BitReader->ReadBits(reinterpret_cast<uint8_t*>(m_PurchaseLocation), uint64_t(LOCATION_FIELD_SIZE) * 8);
    m_PurchaseLocation[LOCATION_FIELD_SIZE] = '\0';
    registry.m_PurchaseLocation = m_PurchaseLocation;
    SetProp(Property("purchase_location", m_PurchaseLocation));

    // Set before the validators run, since their findings carry this position.
    m_FieldsEnd = m_BitReader->BitPosition() / 8;
    ValidateBaseLocation();
    ValidatePurchaseLocation();

    // The size is checked before any subtraction: a short box has no reserved part.
    const uint64_t reserved =
        m_Size > header + 4 + LOCATION_FIELDS_SIZE ? m_Size - header - 4 - LOCATION_FIELDS_SIZE : 0;
    // Taken from the declared size: with an 8-byte header, 1036 - 8 - 4 - 512 leaves exactly 512.
    // The subtraction below cannot wrap, because the check above put dataEnd at or after
    // m_FieldsEnd.
    if (reserved == RESERVED_FIELD_SIZE) {
        // A file cut short inside the box has only part of the field to check.
        const uint64_t present = std::min<uint64_t>(RESERVED_FIELD_SIZE, dataEnd - m_FieldsEnd);
        uint8_t bytes[RESERVED_FIELD_SIZE] = {};
        m_BitReader->ReadBits(bytes, present * 8);
        const uint64_t after = m_BitReader->BitPosition() / 8;
        for (uint64_t i = 0; i < present; ++i) {
            if (bytes[i] != 0)
                AddError(Error(BLOC_SOURCE, 14, SEVERITY_ERROR, after, "reserved[%d] = %d", int(i), int(bytes[i])));
        }
    } else {
        // Any other length, 0 included, gives this one finding and the bytes are not examined.
        AddError(Error(BLOC_SOURCE, 3, SEVERITY_ERROR, m_FieldsEnd, "%llu bytes detected for reserved field",
                       static_cast<unsigned long long>(reserved)));
    }

    MoveToByte(EndByteOffset());
    return true;
}

bool BaseLocationBox::ParsePass2()
{
    return FullBox::ParsePass2();
}

uint32_t BaseLocationBox::FindInvalidLocationCharacter(const char* field, uint32_t length)
{
    const void* nul = std::memchr(field, 0, length);
    if (!nul)
        return length;
    // For the five bytes 'a', 'b', 0, 0, 'c' the NUL is at 2, the scan starts at 3 and the result
    // is 4.
    for (uint32_t i = uint32_t(static_cast<const char*>(nul) - field) + 1; i < length; ++i) {
        if (field[i] != 0)
            return i;
    }
    return NO_INVALID_CHARACTER;
}

bool BaseLocationBox::ValidateOrgName(const char* text, uint32_t count)
{
    if (count < 2 || count > 63)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

bool BaseLocationBox::ValidateBaseLocation()
{
    const uint32_t invalid = FindInvalidLocationCharacter(m_BaseLocation, LOCATION_FIELD_SIZE);
    // A field filled to its last byte has no NUL; its text is still usable.
    if (invalid < LOCATION_FIELD_SIZE) {
        AddError(Error(BLOC_SOURCE, 1, SEVERITY_ERROR, m_FieldsEnd, "at index 0x%x", invalid));
        return true;
    }
    const size_t length = strnlen(m_BaseLocation, LOCATION_FIELD_SIZE);
    // An empty field is accepted; otherwise "a.b.c" passes with two dots and "b.c" is reported.
    if (length != 0 && std::count(m_BaseLocation, m_BaseLocation + length, '.') < 2)
        AddError(Error(BLOC_SOURCE, 9, SEVERITY_ERROR, m_FieldsEnd,
                       "expected [<retailersub>\".\"]<retailer>\".\"<decedomain>, found \"%s\"", m_BaseLocation));
    return true;
}

bool BaseLocationBox::ValidatePurchaseLocation()
{
    const uint32_t invalid = FindInvalidLocationCharacter(m_PurchaseLocation, LOCATION_FIELD_SIZE);
    // Unlike the base location, a field without a NUL is reported here too, at index 0x100.
    if (invalid != NO_INVALID_CHARACTER) {
        AddError(Error(BLOC_SOURCE, 2, SEVERITY_ERROR, m_FieldsEnd, "at index 0x%x", invalid));
        return true;
    }
    const size_t length = strnlen(m_PurchaseLocation, LOCATION_FIELD_SIZE);
    if (length != 0 && !ValidateOrgName(m_PurchaseLocation, uint32_t(length)))
        AddError(Error(BLOC_SOURCE, 7, SEVERITY_ERROR, m_FieldsEnd, "found \"%s\"", m_PurchaseLocation));
    return true;
}
