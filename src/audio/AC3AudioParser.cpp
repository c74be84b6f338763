#include "audio/AC3AudioParser.h"

// No frame parser for this codec yet: its samples are not examined and raise
// nothing. The frame checks go here.
bool AC3AudioParser::ParseAC3AudioData(int /*sampleSize*/, AC3SpecificBox* /*dac3*/, uint32_t /*trackId*/,
                                       std::list<Error>* /*errors*/)
{
    return false;
}
