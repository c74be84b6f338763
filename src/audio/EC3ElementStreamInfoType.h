#pragma once

#include <cstdint>

// What the E-AC-3 checks keep of one syncframe: the fields of syncinfo() and
// bsi() they compare, and where the syncframe starts in the track file.
struct EC3ElementStreamInfoType {
    uint16_t syncword = 0;
    uint8_t strmtyp = 0;
    uint8_t substreamid = 0;
    uint16_t frmsiz = 0;  // the syncframe is (frmsiz + 1) 16-bit words long
    uint8_t fscod = 0;
    uint8_t numblkscod = 0;  // 3 when fscod is 3 (the bits are then fscod2)
    uint8_t acmod = 0;
    uint8_t lfeon = 0;
    uint8_t bsid = 0;
    uint8_t bsmod = 0;  // 0 unless the syncframe carries informational metadata
    uint8_t convsync = 0;
    uint8_t frmsizecod = 0;
    uint16_t chanmap = 0;  // 0 unless a dependent substream carries one
    uint8_t m_NumBlocks = 0;
    uint8_t nfchans = 0;
    bool m_BsmodPresent = false;
    uint64_t m_FrameStart = 0;
    bool m_UsedForContext = false;
};
