#include "video/VideoParser.h"

#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "video/AVCParser.h"
#include "video/hevc/HEVCParser.h"

VideoParser* VideoParser::SelectVideoParser(BitReader* reader, Parsable* findings, std::string dataDirectory)
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    const uint32_t type = registry.m_VideoSampleEntryType;
    if (type == fourCC('a', 'v', 'c', '1') || type == fourCC('a', 'v', 'c', '3'))
        return new AVCParser(reader, registry.m_AvcConfigRecord, findings, 0);
    if (type == fourCC('h', 'e', 'v', '1'))
        return new HEVCParser(reader, registry.m_HevcConfigRecord, findings, 0, std::move(dataDirectory));
    return nullptr;
}
