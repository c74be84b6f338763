#pragma once

#include <cstdint>

#include "boxes/Box.h"

// The part that 'saiz' and 'saio' share: both stand in a track fragment, and
// flag 0x000001 brings the type of the auxiliary information they describe,
// which for common encryption must be 'cenc'.
class SampleAuxiliaryInformationBox : public FullBox {
public:
    SampleAuxiliaryInformationBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool ParsePass2() override;
    // The checks against the sibling 'senc'; always true.
    virtual bool ParsePass2Cenc() = 0;

    uint32_t m_AuxInfoType = 0;  // 0 when the box does not name one
    uint32_t m_AuxInfoTypeParameter = 0;

protected:
    // The parent and version checks and the fields flag 0x000001 brings, with
    // the findings of `source`; false when the box ends before those fields.
    bool ParseAuxiliaryInformationType(uint32_t source, const char* versionDetail);

private:
    uint32_t m_Source = 0;
};
