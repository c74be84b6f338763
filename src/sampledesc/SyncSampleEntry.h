#pragma once

#include <cstdint>

#include "sampledesc/SampleGroupDescriptionEntry.h"

// A video 'sync' group: the NAL unit type of its sync samples.
class SyncSampleEntry : public VisualSampleGroupEntry {
public:
    static constexpr uint32_t FIELD_BYTES = 1;

    using VisualSampleGroupEntry::VisualSampleGroupEntry;
    bool Parse() override;
    bool IsEncrypted() const override { return false; }
    uint8_t IVSize() const override { return 0; }
    const uint8_t* GetKID() const override { return nullptr; }
    const char* XmlNodeName() const override { return "SyncSampleEntry"; }

    uint8_t m_NalUnitType = 0;
};
