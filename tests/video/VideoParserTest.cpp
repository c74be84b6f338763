/*
 * Checks which parser SelectVideoParser makes for the sample entry type held in the global
 * registry, and what it hands to that parser. Each case resets the registry, sets the type, and
 * calls the selector with a reader over a zero-filled track and a finding sink. The registry and
 * the HRD rooms are shared by the whole process, so the tests put back what they change. The last
 * test follows the effect of the choice on those rooms.
 */
#include "video/VideoParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "core/Parsable.h"
#include "core/Utilities.h"
#include "video/AVCParser.h"
#include "video/HrdRoom.h"
#include "video/hevc/HEVCParser.h"

namespace {

// Parsable's Parse is overridden here only so that the sink can be created; what matters is the
// list of errors it collects.
struct NoFindings : Parsable {
    NoFindings() : Parsable(nullptr, "findings", nullptr) {}
    bool Parse() override { return true; }
};

TEST(VideoParser, NoParserForAnEntryTypeWithoutOne)
{
    const std::vector<uint8_t> track(32, 0);
    FileProperties& registry = FileProperties::GlobalFileProperties();
    // 'hvc1' carries parameter sets the stream checks do not follow.
    for (uint32_t type : {uint32_t(0), fourCC('m', 'p', '4', 'v'), fourCC('e', 'n', 'c', 'v'),
                          fourCC('n', 'o', 'n', 'e'), fourCC('h', 'v', 'c', '1')}) {
        SCOPED_TRACE(type);
        registry.Reset();
        registry.m_VideoSampleEntryType = type;
        BitReader reader(track.data(), track.size());
        NoFindings findings;
        std::unique_ptr<VideoParser> parser(VideoParser::SelectVideoParser(&reader, &findings, "/nonexistent"));
        // A null result is a normal outcome here: it comes with no finding, and the reader has not
        // moved.
        EXPECT_EQ(parser, nullptr);
        EXPECT_TRUE(findings.Errors().empty());
        EXPECT_EQ(reader.BytePosition(), 0u);
    }
    registry.Reset();
}

TEST(VideoParser, AvcEntriesGetTheAvcParserWithTheRegistrysRecord)
{
    const std::vector<uint8_t> track(32, 0);
    FileProperties& registry = FileProperties::GlobalFileProperties();
    for (uint32_t type : {fourCC('a', 'v', 'c', '1'), fourCC('a', 'v', 'c', '3')}) {
        registry.Reset();
        registry.m_VideoSampleEntryType = type;
        BitReader reader(track.data(), track.size());
        NoFindings findings;
        std::unique_ptr<VideoParser> parser(VideoParser::SelectVideoParser(&reader, &findings, "/nonexistent"));
        const AVCParser* avc = dynamic_cast<const AVCParser*>(parser.get());
        // The cast gives null both for no parser and for one of another class; the assertion ends
        // the test before the pointer is used.
        ASSERT_NE(avc, nullptr);
        // Null because the registry was just reset and no record was put into it.
        EXPECT_EQ(avc->m_ConfigRecord, nullptr);
        // Compared by address: the parser must report into the caller's own sink.
        EXPECT_EQ(avc->m_ErrorSink, &findings);
        EXPECT_EQ(avc->m_FileOffsetBase, 0u);
    }
    registry.Reset();
}

TEST(VideoParser, HevcEntryGetsTheHevcParserWithTheRegistrysRecordAndDataDirectory)
{
    const std::vector<uint8_t> track(32, 0);
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.Reset();
    registry.m_VideoSampleEntryType = fourCC('h', 'e', 'v', '1');
    BitReader reader(track.data(), track.size());
    NoFindings findings;
    std::unique_ptr<VideoParser> parser(VideoParser::SelectVideoParser(&reader, &findings, "/data/dir"));
    const HEVCParser* hevc = dynamic_cast<const HEVCParser*>(parser.get());
    ASSERT_NE(hevc, nullptr);
    EXPECT_EQ(hevc->m_ConfigRecord, nullptr);
    EXPECT_EQ(hevc->m_ErrorSink, &findings);
    EXPECT_EQ(hevc->m_FileOffsetBase, 0u);
    EXPECT_EQ(hevc->m_OutputDirectory, "/data/dir");
    registry.Reset();
}

// Each video stream that a parser is made for adds to the rooms of the run's
// HRD models (a step for every 16 of its bytes, bytes of traces for each
// of them); one that no parser is made for adds nothing.
TEST(VideoParser, EachStreamParsedAddsToTheRoomsOfTheHrdModels)
{
    const std::vector<uint8_t> track(1000, 0);
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const struct {
        uint32_t type;
        bool parsed;
    } cases[] = {
        {fourCC('a', 'v', 'c', '1'), true},
        {fourCC('h', 'e', 'v', '1'), true},
        {fourCC('m', 'p', '4', 'v'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        registry.Reset();
        registry.m_VideoSampleEntryType = c.type;
        // Rooms add up over the streams of a run, so each case starts from fresh ones; otherwise
        // the HEVC case would also count the AVC stream's share.
        HrdRoom::Run() = HrdRoom();
        BitReader reader(track.data(), track.size());
        NoFindings findings;
        std::unique_ptr<VideoParser> parser(VideoParser::SelectVideoParser(&reader, &findings, "/nonexistent"));
        EXPECT_EQ(parser != nullptr, c.parsed);
        // The division drops the remainder: 1000 bytes add 62 steps, not 62.5. Without a parser
        // the allowance stays at the starting constant.
        EXPECT_EQ(HrdRoom::Run().Steps().Allowed(), HrdRoom::STEPS + (c.parsed ? 1000 / 16 : 0));
        EXPECT_EQ(HrdRoom::Run().Traces().Allowed(),
                  HrdRoom::TRACE_BYTES + (c.parsed ? 1000 * HrdRoom::TRACE_BYTES_PER_STREAM_BYTE : 0));
    }
    HrdRoom::Run() = HrdRoom();
    registry.Reset();
}

}  // namespace
