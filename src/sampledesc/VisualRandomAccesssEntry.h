#pragma once

#include <cstdint>

#include "sampledesc/SampleGroupDescriptionEntry.h"

// A video 'rap ' group: how many leading samples its random access points have.
class VisualRandomAccesssEntry : public VisualSampleGroupEntry {
public:
    static constexpr uint32_t FIELD_BYTES = 1;

    using VisualSampleGroupEntry::VisualSampleGroupEntry;
    bool Parse() override;
    bool IsEncrypted() const override { return false; }
    uint8_t IVSize() const override { return 0; }
    const uint8_t* GetKID() const override { return nullptr; }
    const char* XmlNodeName() const override { return "VisualRandomAccesssEntry"; }

    uint8_t m_NumLeadingSamplesKnown = 0;
    uint8_t m_NumLeadingSamples = 0;
};
