#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <vector>

#include "audio/AC3AudioParser.h"
#include "audio/DTSAudioParser.h"
#include "audio/EC3AudioParser.h"
#include "audio/MLPAudioParser.h"
#include "core/BitReader.h"

namespace {

// Until a codec has its frame parser, its samples are handed over and raise
// nothing: the demultiplexing runs on without stream findings for it.
TEST(AudioParsers, CodecsWithoutAFrameParserRaiseNothing)
{
    const std::vector<uint8_t> sample(64, 0x0B);
    const struct {
        const char* name;
        std::function<bool(BitReader*, std::list<Error>*)> parse;
    } cases[] = {
        {"AC-3",
         [](BitReader* r, std::list<Error>* e) { return AC3AudioParser(r).ParseAC3AudioData(64, nullptr, 1, e); }},
        {"E-AC-3",
         [](BitReader* r, std::list<Error>* e) { return EC3AudioParser(r).ParseEC3AudioData(64, nullptr, 1, e); }},
        {"DTS", [](BitReader* r,
                   std::list<Error>* e) { return DTSAudioParser(r).ParseDTSAudioData(64, nullptr, nullptr, 1, e); }},
        {"MLP", [](BitReader* r,
                   std::list<Error>* e) { return MLPAudioParser(r).ParseMLPAudioData(64, nullptr, nullptr, 1, e, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BitReader reader(sample.data(), sample.size());
        reader.SetBitPosition(8 * 8);
        std::list<Error> errors;
        EXPECT_FALSE(c.parse(&reader, &errors));
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(reader.BytePosition(), 8u);
        EXPECT_FALSE(c.parse(&reader, nullptr));
    }
}

}  // namespace
