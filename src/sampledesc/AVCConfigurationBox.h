#pragma once

#include "boxes/Box.h"

class AVCDecoderConfigurationRecord;

// 'avcC': the AVC decoder configuration record of a visual sample entry.
// The record is parsed in pass 1 and handed to the registry, which keeps the
// last one for the stream parser; pass 2 runs the registry's record's own
// second pass (the frame rate and the picture size of its parameter sets).
class AVCConfigurationBox : public Box {
public:
    AVCConfigurationBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}

    bool Parse() override;
    bool ParsePass2() override;

    // Makes and parses the record in the payload of `box` ('avcC' or
    // 'avcn'): the box takes over its findings and records its properties as
    // one list. The reader stands where the record's fields ended.
    static std::unique_ptr<AVCDecoderConfigurationRecord> ParseRecord(Box& box, BitReader* reader);
    // Moves the reader from the byte after the record's last field (p) to
    // the end of `box` (e); e - p, or 0 when p is not before e; `backtracked`
    // is p - e when p lies past e.
    static uint64_t MoveToEnd(Box& box, BitReader* reader, uint64_t& backtracked);
};
