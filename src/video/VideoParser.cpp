#include "video/VideoParser.h"

// No stream parser exists yet for any video sample entry type ('avc1', 'avc3'
// and 'hev1' will get theirs here), so video samples raise no stream findings.
VideoParser* VideoParser::SelectVideoParser(BitReader* /*reader*/, Parsable* /*findings*/,
                                            std::string /*dataDirectory*/)
{
    return nullptr;
}
