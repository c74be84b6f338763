#pragma once

#include <cstdint>

#include "core/BitReader.h"
#include "core/BoundedBitReader.h"

// The bits of one audio sample of a track file: the `sampleSize` bytes from
// the byte that holds the reader's cursor. A sample that the end of the file
// cuts short gets the bytes that are there, so the frame parsers meet its end
// as they meet the end of any short sample (the overrun flag), and no read
// ever reaches past the file's mapping. The reader itself does not move.
inline BoundedBitReader AudioSampleBits(const BitReader* reader, uint64_t sampleSize)
{
    if (!reader)
        return BoundedBitReader();
    const uint64_t start = reader->BytePosition();
    const uint64_t size = reader->BufferSize();
    const uint64_t available = start < size ? size - start : 0;
    const uint64_t length = sampleSize < available ? sampleSize : available;
    return BoundedBitReader(reader->GetBuffer(start, length), length, start);
}
