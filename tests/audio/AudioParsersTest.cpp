/*
 * Runs the five audio parsers through one table of lambdas that hide their different parameter
 * lists and pass null for the boxes. A case is called twice on the same reader, first with a
 * findings list and then without one, and both calls have to return false. The first is judged by
 * its finding and the unmoved reader, the second by what it prints.
 */
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "audio/AACAudioParser.h"
#include "audio/AC3AudioParser.h"
#include "audio/DTSAudioParser.h"
#include "audio/EC3AudioParser.h"
#include "audio/MLPAudioParser.h"
#include "audio/AudioParserFixture.h"
#include "core/BitReader.h"

namespace {

using Parse = std::function<bool(BitReader*, std::list<Error>*)>;

// What the entry operations share: a sample whose configuration box or
// sample entry is missing is one finding without offset and is not read; no
// findings list is the caller's fault, told on standard error.
TEST(AudioParsers, MissingBoxIsOneFindingWithoutOffsetAndNothingIsRead)
{
    const std::vector<uint8_t> sample(64, 0x0B);
    const struct {
        const char* name;
        Parse parse;
        std::vector<std::string> findings;
        const char* nullListLine;
    } cases[] = {
        {"AC-3", [](BitReader* r, std::list<Error>* e) { return AC3AudioParser(r).ParseAC3AudioData(64, nullptr, 1, e); },
         {"AC3E.14: Missing AC3SpecificBox [dac3]"}, "ParseAC3AudioData: pErrors is NULL\n"},
        {"E-AC-3",
         [](BitReader* r, std::list<Error>* e) { return EC3AudioParser(r).ParseEC3AudioData(64, nullptr, 1, e); },
         {"EC3E.21: Missing EC3SpecificBox [dec3]"}, "ParseEC3AudioData: pErrors is NULL\n"},
        {"DTS",
         [](BitReader* r, std::list<Error>* e) {
             // Box and sample entry are both null, yet one finding is expected, for the box: the
             // parser stops at the first thing missing.
             return DTSAudioParser(r).ParseDTSAudioData(64, nullptr, nullptr, 1, e);
         },
         {"DTSE.26: Missing DTSSpecificBox [ddts]"}, "ParseDTSAudioData: pErrors is NULL\n"},
        {"MLP",
         [](BitReader* r, std::list<Error>* e) {
             return MLPAudioParser(r).ParseMLPAudioData(64, nullptr, nullptr, 1, e, 0);
         },
         {"MLPE.11: Missing MLPSpecificBox [dmlp]"}, "ParseMLPAudioData: pErrors is NULL\n"},
        {"AAC", [](BitReader* r, std::list<Error>* e) { return AACAudioParser(r).ParseAACAudioData(64, nullptr, 1, e); },
         {"AACE.13: Missing ESDBox [esds]"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BitReader reader(sample.data(), sample.size());
        // Starting at byte 8 rather than 0 lets the position check notice a rewind as well as a
        // read.
        reader.SetBitPosition(8 * 8);
        std::list<Error> errors;
        EXPECT_FALSE(c.parse(&reader, &errors));
        EXPECT_EQ(test::Texts(errors), c.findings);
        EXPECT_EQ(reader.BytePosition(), 8u);
        // Capturing starts after the first call, so the text belongs to the call without a list.
        // The AAC parser is expected to print nothing there.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(c.parse(&reader, nullptr));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.nullListLine);
    }
}

}  // namespace
