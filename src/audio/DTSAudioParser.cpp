#include "audio/DTSAudioParser.h"

// No frame parser for this codec yet: its samples are not examined and raise
// nothing. The frame checks go here.
bool DTSAudioParser::ParseDTSAudioData(int /*sampleSize*/, DTSSpecificBox* /*ddts*/, AudioSampleEntryBox* /*entry*/,
                                       uint32_t /*trackId*/, std::list<Error>* /*errors*/)
{
    return false;
}
