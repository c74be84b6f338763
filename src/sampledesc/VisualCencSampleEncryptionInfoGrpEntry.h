#pragma once

#include <cstdint>

#include "sampledesc/CencSampleEncryptionInfoGrpEntry.h"

// 'seig' entry of a video track; its KID must be one of the configured keys.
class VisualCencSampleEncryptionInfoGrpEntry : public CencSampleEncryptionInfoGrpEntry<VisualSampleGroupEntry, true> {
public:
    using CencSampleEncryptionInfoGrpEntry::CencSampleEncryptionInfoGrpEntry;
    bool ParsePass2() override;
    const char* XmlNodeName() const override { return "VisualCencSampleEncryptionInfoGrpEntry"; }
};
