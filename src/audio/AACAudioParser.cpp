#include "audio/AACAudioParser.h"

// No frame parser for this codec yet: its samples are not examined and raise
// nothing. The frame checks go here.
bool AACAudioParser::ParseAACAudioData(uint32_t /*sampleSize*/, ESDBox* /*esds*/, uint32_t /*trackId*/,
                                       std::list<Error>* /*errors*/)
{
    return false;
}
