/*
 * Picks the stream parser by the registry's sample entry type and ties findings to the step budget
 * of the HRD models. The registry must hold the type and the configuration record before a parser
 * is selected.
 */
#include "video/VideoParser.h"

#include "core/BitReader.h"
#include "core/Error.h"
#include "core/FileProperties.h"
#include "core/Parsable.h"
#include "core/Utilities.h"
#include "video/AVCParser.h"
#include "video/HrdRoom.h"
#include "video/hevc/HEVCParser.h"

VideoParser* VideoParser::SelectVideoParser(BitReader* reader, Parsable* findings, std::string dataDirectory)
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    const uint32_t type = registry.m_VideoSampleEntryType;
    VideoParser* parser = nullptr;
    if (type == fourCC('a', 'v', 'c', '1') || type == fourCC('a', 'v', 'c', '3'))
        parser = new AVCParser(reader, registry.m_AvcConfigRecord, findings, 0);
    else if (type == fourCC('h', 'e', 'v', '1'))
        parser = new HEVCParser(reader, registry.m_HevcConfigRecord, findings, 0, std::move(dataDirectory));
    if (parser)
        HrdRoom::Run().AddStream(reader->BufferSize());
    return parser;
}

bool VideoParser::FindingToMake(Parsable* sink, const Error& kind, bool inHrdModel)
{
    // Taken before the sink is asked, so a finding that is merely counted uses up a step too.
    if (inHrdModel)
        HrdRoom::Run().Steps().Take(1);
    return !sink->CountedUnlisted(kind);
}
