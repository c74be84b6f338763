#include "video/VideoParser.h"

#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "video/AVCParser.h"

// The HEVC stream parser ('hev1') comes with the HEVC stream verification;
// until then an HEVC track gets none, as does every other coding.
VideoParser* VideoParser::SelectVideoParser(BitReader* reader, Parsable* findings, std::string /*dataDirectory*/)
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    const uint32_t type = registry.m_VideoSampleEntryType;
    if (type == fourCC('a', 'v', 'c', '1') || type == fourCC('a', 'v', 'c', '3'))
        return new AVCParser(reader, registry.m_AvcConfigRecord, findings, 0);
    return nullptr;
}
