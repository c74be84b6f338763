#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boxes/Box.h"
#include "core/DecryptionKey.h"
#include "core/HeldBytes.h"

// 'pssh': the data of one digital rights management system, named by its
// SystemID, in the movie box. The SystemID must be the configured one, the
// data must be empty, and the box's size counts towards the room that a DCC
// state needs in the movie box.
class ProtectionSystemSpecificHeaderBox : public FullBox {
public:
    ProtectionSystemSpecificHeaderBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent)
    {
    }

    bool Parse() override;
    uint64_t HeldBytes() const override { return FullBox::HeldBytes() + held::Elements(m_Kids); }
    // The key IDs, for the maps.
    void ListTable(const Property& table, const EntrySink& entry) const override;
    // Versions 0 and 1; a later version is read like version 1.
    bool VersionIsValid() const override { return m_Version <= 1; }

    // Replaces `out` with the SystemID as 32 upper-case hexadecimal digits.
    void FormatSystemIdString(std::string& out) const;

    uint8_t m_SystemId[16] = {};
    uint32_t m_KidCount = 0;
    std::vector<KeyIdentifier> m_Kids;
    // Of m_Kids, those the box map lists.
    uint64_t m_KidsListed = 0;
    uint32_t m_DataSize = 0;
};
