#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'bloc': the base location (the retailer's domain) and the purchase location
// (an organization name), two zero-filled 256-byte text fields, then 512
// reserved bytes. Publishes both texts for the DCC-state check and the report.
class BaseLocationBox : public FullBox {
public:
    static constexpr uint32_t LOCATION_FIELD_SIZE = 256;
    static constexpr uint32_t RESERVED_FIELD_SIZE = 512;
    // What FindInvalidLocationCharacter returns for a well-formed field.
    static constexpr uint32_t NO_INVALID_CHARACTER = 0xFFFFFFFFu;

    BaseLocationBox(BitReader* reader, const char* name, Box* parent);

    bool Parse() override;
    bool ParsePass2() override;

    bool ValidateBaseLocation();
    bool ValidatePurchaseLocation();

    // Over a fixed text field: the index of the first non-zero byte after the
    // first NUL; NO_INVALID_CHARACTER when a NUL is followed by zero bytes
    // only; `length` when there is no NUL at all.
    static uint32_t FindInvalidLocationCharacter(const char* field, uint32_t length);
    // 2 to 63 characters, ASCII letters and digits only.
    static bool ValidateOrgName(const char* text, uint32_t count);

    char m_BaseLocation[LOCATION_FIELD_SIZE + 1];
    char m_PurchaseLocation[LOCATION_FIELD_SIZE + 1];

private:
    // Byte position just after the purchase location, where the field
    // findings point.
    uint64_t m_FieldsEnd = 0;
};
