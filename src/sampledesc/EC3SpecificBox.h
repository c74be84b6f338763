#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "boxes/Box.h"

class OutputFile;

// One independent substream of a 'dec3' box. The E-AC-3 stream checks
// compare the syncframes with the first record.
struct EC3SubstreamInfoType {
    uint8_t fscod = 0;
    uint8_t bsid = 0;
    // The 3-bit bit stream mode, as the syncframes carry it.
    uint8_t bsmod = 0;
    uint8_t acmod = 0;
    uint8_t lfeon = 0;
    uint8_t reserved = 0;  // the 3-bit field after lfeon
    uint8_t num_dep_sub = 0;
    uint8_t reserved2 = 0;  // the 1-bit field read when there is no chan_loc
    // The two bits that stand before bsmod in the box: a reserved bit and the
    // flag of an associated service.
    uint8_t reserved1 = 0;
    uint8_t asvc = 0;
};

// 'dec3': the decoder configuration of an E-AC-3 audio track. In pass 2 it
// registers its sample entry, so that demultiplexing puts the track file into
// stream byte order before the stream checks read it.
class EC3SpecificBox : public Box {
public:
    EC3SpecificBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}

    bool Parse() override;
    bool ParsePass2() override;

    // Puts a demultiplexed E-AC-3 track file, still open, into stream byte order.
    static void PreprocessStream(OutputFile& file);

    uint16_t m_DataRate = 0;  // kbit/s
    uint8_t m_NumIndSub = 0;  // independent substreams minus one
    // num_ind_sub + 1 records once num_ind_sub was read, zeroed where the box
    // ended before a record; empty when the box ends before num_ind_sub.
    std::vector<EC3SubstreamInfoType> m_Substreams;
    // chan_loc of the last substream with dependent substreams.
    uint16_t m_ChanLoc = 0;
};
