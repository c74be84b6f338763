#include "audio/MLPAudioParser.h"

// No frame parser for this codec yet: its samples are not examined and raise
// nothing. The frame checks go here.
bool MLPAudioParser::ParseMLPAudioData(int /*sampleSize*/, MLPSpecificBox* /*dmlp*/, AudioSampleEntryBox* /*entry*/,
                                       uint32_t /*trackId*/, std::list<Error>* /*errors*/, uint32_t /*sampleIndex*/)
{
    return false;
}
