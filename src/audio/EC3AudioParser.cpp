#include "audio/EC3AudioParser.h"

// No frame parser for this codec yet: its samples are not examined and raise
// nothing. The frame checks go here.
bool EC3AudioParser::ParseEC3AudioData(int /*sampleSize*/, EC3SpecificBox* /*dec3*/, uint32_t /*trackId*/,
                                       std::list<Error>* /*errors*/)
{
    return false;
}
