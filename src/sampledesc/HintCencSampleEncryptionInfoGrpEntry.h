/*
 * Binds the shared 'seig' entry template to the hint track's base class, inheriting its
 * constructors and supplying the XML node name.
 */
#pragma once

#include <cstdint>

#include "sampledesc/CencSampleEncryptionInfoGrpEntry.h"

// 'seig' entry of a hint track.
class HintCencSampleEncryptionInfoGrpEntry : public CencSampleEncryptionInfoGrpEntry<HintSampleGroupEntry, false> {
public:
    using CencSampleEncryptionInfoGrpEntry::CencSampleEncryptionInfoGrpEntry;
    const char* XmlNodeName() const override { return "HintCencSampleEncryptionInfoGrpEntry"; }
};
