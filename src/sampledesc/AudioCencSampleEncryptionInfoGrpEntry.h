#pragma once

#include <cstdint>

#include "sampledesc/CencSampleEncryptionInfoGrpEntry.h"

// 'seig' entry of a sound track; its KID must be the file's audio KID.
class AudioCencSampleEncryptionInfoGrpEntry : public CencSampleEncryptionInfoGrpEntry<AudioSampleGroupEntry, false> {
public:
    using CencSampleEncryptionInfoGrpEntry::CencSampleEncryptionInfoGrpEntry;
    bool ParsePass2() override;
    const char* XmlNodeName() const override { return "AudioCencSampleEncryptionInfoGrpEntry"; }
};
