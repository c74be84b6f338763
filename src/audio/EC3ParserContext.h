#pragma once

#include <cstdint>
#include <list>

#include "audio/ParserContext.h"

// The stream values of an E-AC-3 track's first sample, which every later
// sample must repeat: those of independent substream 0 and, when the first
// sample had one, of dependent substream 0.
class EC3ParserContext : public ParserContext {
public:
    // The constancy is checked sample by sample; nothing is left for the end.
    void Validate(std::list<Error>& errors) override;

    bool m_HasDependent = false;
    uint8_t m_IndependentBsid = 0;
    uint8_t m_IndependentBsmod = 0;
    uint8_t m_IndependentAcmod = 0;
    uint8_t m_IndependentLfeon = 0;
    uint8_t m_IndependentFscod = 0;
    uint8_t m_DependentBsid = 0;
    uint8_t m_DependentAcmod = 0;
    uint8_t m_DependentLfeon = 0;
    uint8_t m_DependentFscod = 0;
    uint16_t m_DependentChanmap = 0;
};
