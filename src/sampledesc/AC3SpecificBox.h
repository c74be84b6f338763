#pragma once

#include <cstdint>
#include <cstdio>

#include "boxes/Box.h"

class OutputFile;

// The configuration fields of a 'dac3' box, in box order. The AC-3 stream
// checks compare each syncframe with them field by field.
struct AC3InfoType {
    uint8_t fscod = 0;
    uint8_t bsid = 0;
    uint8_t bsmod = 0;
    uint8_t acmod = 0;
    uint8_t lfeon = 0;
    uint8_t bit_rate_code = 0;
    uint8_t reserved = 0;
};

// 'dac3': the decoder configuration of an AC-3 audio track. In pass 2 it
// registers its sample entry, so that demultiplexing puts the track file into
// stream byte order before the stream checks read it.
class AC3SpecificBox : public Box {
public:
    AC3SpecificBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}

    bool Parse() override;
    bool ParsePass2() override;

    // Nominal bit rate in bit/s of the bit rate code; 0 for a code above 18.
    uint32_t BitRate() const;
    // Puts a demultiplexed AC-3 track file, still open, into stream byte order.
    static void PreprocessStream(OutputFile& file);

    AC3InfoType m_AC3Info;
};
