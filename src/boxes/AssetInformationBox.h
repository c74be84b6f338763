#pragma once

#include <string>

#include "boxes/Box.h"
#include "core/HeldBytes.h"

// 'ainf': the file's media profile and profile version, and the APID of the
// asset. Sets the media profile in the registry from the profile letter and
// publishes the APID for the base location box and the report.
class AssetInformationBox : public FullBox {
public:
    AssetInformationBox(BitReader* reader, const char* name, Box* parent);

    bool Parse() override;
    uint64_t HeldBytes() const override { return FullBox::HeldBytes() + held::Text(m_APID); }
    // Syntax of the APID: the "urn:dece:apid:" prefix, the number of colons,
    // the organization name of the "org" form and the percent escapes.
    void ValidateAPID();

    char m_ProfileVersion[4] = {0, 0, 0, 0};
    std::string m_APID;
};
