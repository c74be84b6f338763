#pragma once

#include <cstdint>
#include <string>

#include "boxes/Box.h"
#include "core/HeldBytes.h"

// 'hdlr': the handler of a track ('vide', 'soun', 'subt') or of a metadata
// box ('cfmd'), with its name.
class HandlerReferenceBox : public FullBox {
public:
    HandlerReferenceBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;
    uint64_t HeldBytes() const override { return FullBox::HeldBytes() + held::Text(m_Name); }
    bool ParsePass2() override;

    // The name a metadata handler must carry, by where its metadata box stands.
    void CheckValidName(uint64_t nameByteOffset);
    // Compares a subtitle handler's name with the subtitle types that the
    // required metadata gives the track; false when this is no subtitle
    // handler or its name is empty.
    bool ValidateSubtitleName();

    uint32_t m_PreDefined = 0;
    uint32_t m_HandlerType = 0;
    uint32_t m_Reserved[3] = {0, 0, 0};
    std::string m_Name;
    uint32_t m_TrackId = 0;  // pass 2
};
