// Audio sample entries of files made by a common encoder: what the box map
// records of each entry and its configuration box must tell the codec, the
// sample rate and the channel count that ffprobe reports of the same file,
// and the entry must raise exactly the findings the file really earns.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/EncodedFiles.h"
#include "support/Ffmpeg.h"
#include "support/TempDir.h"
#include "support/VerifierOutput.h"

namespace {

using Texts = std::vector<std::string>;

struct AudioCase {
    const char* name;
    std::vector<std::string> codecArgs;  // ffmpeg arguments after the one-second 48 kHz tone
    const char* entryType;               // also ffprobe's codec_tag_string
    const char* configType;              // the configuration box in the entry
    const char* codecName;               // ffprobe's codec_name
    // The findings of the entry and its configuration boxes, each as
    // "source.id@type of the innermost box at its offset: detail".
    Texts findings;
};

void PrintTo(const AudioCase& c, std::ostream* out)
{
    *out << c.name;
}

// ffmpeg adds a bit rate box ('btrt') to every audio entry it writes, which
// the entry rules count as one unexpected box and the box itself reports as
// outside the video entries it belongs in; it numbers the ES_ID of an
// 'esds' after the track (1 here) where CFF wants 0; its AAC encoder ends the
// AudioSpecificConfig with a backward-compatible "no SBR" extension, 3 bytes
// that the decoder specific information skips with a finding; and its files
// carry no media profile brand, so TrueHD is outside the HD profile it needs.
//
// DTS is not here: ffmpeg writes DTS into MP4 as 'mp4a' with an 'esds', not
// as a 'dtsc' entry with a 'ddts' box, so it cannot make the material.
std::string BitRateBoxIn(const std::string& entry)
{
    return "btrt.1@btrt: [btrt] box expects [acv1], [avc3], [hev1], [hvc1], or [encv] as parent, found [" + entry + "]";
}

const AudioCase CASES[] = {
    {"AacLcStereo",
     {"-ac", "2", "-c:a", "aac"},
     "mp4a",
     "esds",
     "aac",
     {"ASEB.10@mp4a: Found 1 [mp4a] boxes plus 1 unexpected boxes within [mp4a] box", "dsds.20@esds: skipped 3 bytes",
      "esds.1@esds", BitRateBoxIn("mp4a")}},
    {"Ac3FivePointOne",
     {"-af", "aformat=channel_layouts=5.1", "-c:a", "ac3"},
     "ac-3",
     "dac3",
     "ac3",
     {"ASEB.11@ac-3: Found 1 [ac-3] boxes plus 1 unexpected boxes within [ac-3] box", BitRateBoxIn("ac-3")}},
    {"Eac3FivePointOne",
     {"-af", "aformat=channel_layouts=5.1", "-c:a", "eac3"},
     "ec-3",
     "dec3",
     "eac3",
     {"ASEB.12@ec-3: Found 1 [ec-3] boxes plus 1 unexpected boxes within [ec-3] box", BitRateBoxIn("ec-3")}},
    {"TrueHdFivePointOne",
     {"-af", "aformat=channel_layouts=5.1", "-c:a", "truehd", "-strict", "-2"},
     "mlpa",
     "dmlp",
     "truehd",
     {"ASEB.14@mlpa: Found 1 [mlpa] boxes plus 1 unexpected boxes within [mlpa] box",
      "ASEB.15@mlpa: Track 1: Audio format is MLP (mlpa), media profile is cf??", BitRateBoxIn("mlpa")}},
};

// What a sample entry and its configuration box say of the stream.
struct StreamFacts {
    std::string type;
    unsigned sampleRate = 0;
    unsigned channels = 0;
};

unsigned Number(const std::string& text)
{
    return text.empty() ? ~0u : unsigned(std::stoul(text));
}

// AC-3 and E-AC-3 carry the rate as fscod and the channels as the coding mode
// plus the LFE channel; the entry's channel count is 2 whatever the stream holds.
const unsigned AC3_RATES[] = {48000, 44100, 32000};
const unsigned AC3_MODE_CHANNELS[] = {2, 1, 2, 3, 3, 4, 4, 5};

// The AAC sampling frequency index and channel configuration.
const unsigned AAC_RATES[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
const unsigned AAC_CONFIG_CHANNELS[] = {0, 1, 2, 3, 4, 5, 6, 8};

// MLP format_info: the rate code in the top 4 bits, and the channels of the
// fullest (8-channel) presentation as a bit per speaker group in the low 13.
unsigned MlpRate(uint32_t code)
{
    const unsigned base = (code & 8) ? 44100 : 48000;
    return (code & 7) <= 2 ? base << (code & 7) : 0;
}
const unsigned MLP_GROUP_CHANNELS[] = {2, 1, 1, 2, 2, 2, 2, 1, 1, 2, 2, 1, 1};

StreamFacts FactsOf(const test::MapNode& entry)
{
    StreamFacts facts;
    facts.type = entry.Attribute("type");
    if (facts.type == "mp4a") {
        const test::MapNode* esds = entry.FindBox("esds");
        const test::MapNode* es = esds ? esds->List("ESDescrTag") : nullptr;
        const test::MapNode* config = es ? es->List("DecoderConfigDescrTag") : nullptr;
        const test::MapNode* specific = config ? config->List("DecSpecificInfoTag") : nullptr;
        const test::MapNode* asc = specific ? specific->List("AudioSpecificInfo") : nullptr;
        if (!asc)
            return facts;
        const unsigned index = Number(asc->Item("sampling_freq_idx"));
        facts.sampleRate = index == 15 ? Number(asc->Item("sampling_frequency"))
                           : index < 13 ? AAC_RATES[index]
                                        : 0;
        const unsigned configuration = Number(asc->Item("channel_config"));
        facts.channels = configuration < 8 ? AAC_CONFIG_CHANNELS[configuration] : 0;
    } else if (facts.type == "ac-3" || facts.type == "ec-3") {
        const test::MapNode* box = entry.FindBox(facts.type == "ac-3" ? "dac3" : "dec3");
        // E-AC-3: the first independent substream (ffmpeg writes one, without
        // dependent substreams).
        const test::MapNode* fields = box && facts.type == "ec-3" ? box->List("substream[0]") : box;
        if (!fields)
            return facts;
        auto field = [&](const char* name) {
            return Number(facts.type == "ac-3" ? fields->Attribute(name) : fields->Item(name));
        };
        facts.sampleRate = field("fscod") < 3 ? AC3_RATES[field("fscod")] : 0;
        facts.channels = field("acmod") < 8 ? AC3_MODE_CHANNELS[field("acmod")] + field("lfeon") : 0;
    } else if (facts.type == "mlpa") {
        const test::MapNode* dmlp = entry.FindBox("dmlp");
        if (!dmlp)
            return facts;
        const uint32_t formatInfo = uint32_t(std::stoul(dmlp->Attribute("format_info")));
        facts.sampleRate = MlpRate(formatInfo >> 28);
        for (unsigned bit = 0; bit < 13; ++bit)
            if (formatInfo & (1u << bit))
                facts.channels += MLP_GROUP_CHANNELS[bit];
    }
    return facts;
}

bool Contains(const test::MapNode& box, uint64_t offset)
{
    const uint64_t start = std::stoull(box.Attribute("offset"));
    return offset >= start && offset < start + std::stoull(box.Attribute("size"));
}

// The type of the innermost box under (and including) `entry` that holds `offset`.
std::string InnermostAt(const test::MapNode& entry, uint64_t offset)
{
    std::string type = entry.Attribute("type");
    std::vector<const test::MapNode*> inside;
    entry.AllBoxes(inside);
    for (const test::MapNode* box : inside)
        if (Contains(*box, offset))
            type = box->Attribute("type");  // depth first: a later match lies deeper
    return type;
}

class RealMaterialAudio : public test::EncodedFiles<AudioCase> {
protected:
    // One encoder run writes the file of every case.
    static void SetUpTestSuite()
    {
        std::vector<std::pair<std::string, std::vector<std::string>>> files;
        for (const AudioCase& c : CASES)
            files.emplace_back(std::string(c.name) + ".uvu", c.codecArgs);
        Encode(files);
    }
    static std::string InputOf(const AudioCase& c) { return s_Dir->File(std::string(c.name) + ".uvu"); }
};

TEST_P(RealMaterialAudio, EntryAgreesWithFfprobeAndRaisesOnlyWhatTheFileBreaks)
{
    SKIP_WITHOUT_FFMPEG();
    ASSERT_TRUE(s_Encoded) << "ffmpeg did not write the audio files";
    const AudioCase& c = GetParam();
    const std::string input = InputOf(c);
    test::TempDir dir;

    const auto streams = test::ProbeStreams(input);
    ASSERT_EQ(streams.size(), 1u);
    const auto& stream = streams[0];
    ASSERT_EQ(stream.at("codec_name"), c.codecName);

    // With the streams demultiplexed and parsed too: the stream checks add
    // nothing to these files (their samples are not in movie fragments).
    const test::VerifierOutput out = test::RunVerifierOn(input, dir.File("out"), {"-x"});
    EXPECT_EQ(out.run.status, 0) << out.run.err;
    const test::MapNode* stsd = out.boxMap.FindBox("stsd");
    ASSERT_NE(stsd, nullptr);
    const test::MapNode* entry = stsd->FirstBoxChild();
    ASSERT_NE(entry, nullptr);

    // The material holds what the expected findings assume: the configuration
    // box and ffmpeg's bit rate box.
    Texts children;
    for (const test::MapNode& child : entry->children)
        if (child.tag == "box")
            children.push_back(child.Attribute("type"));
    EXPECT_EQ(children, (Texts{c.configType, "btrt"}));

    const StreamFacts facts = FactsOf(*entry);
    EXPECT_EQ(facts.type, c.entryType);
    EXPECT_EQ(facts.type, stream.at("codec_tag_string"));
    EXPECT_EQ(std::to_string(facts.sampleRate), stream.at("sample_rate"));
    EXPECT_EQ(std::to_string(facts.channels), stream.at("channels"));
    if (facts.type == "mp4a") {
        EXPECT_EQ(entry->Attribute("channel_count"), stream.at("channels"));
    }

    // The findings inside the entry, and those of the entry and descriptor
    // rules wherever they point.
    static const Texts AUDIO_SOURCES = {"ASEB", "esds", "edsd", "dcds", "dsds", "slds", "desc", "DESC", "dac3",
                                        "dec3", "dmlp", "ddts", "mp4a", "ac-3", "ec-3", "mlpa", "AACE", "AC3E",
                                        "EC3E", "DTSE", "MLPE"};
    Texts found;
    for (const test::ReportFinding& f : out.findings) {
        const std::string source = f.code.substr(0, f.code.rfind('.'));
        const bool audioSource = std::find(AUDIO_SOURCES.begin(), AUDIO_SOURCES.end(), source) != AUDIO_SOURCES.end();
        if (Contains(*entry, f.offset) || audioSource)
            found.push_back(f.code + "@" + (Contains(*entry, f.offset) ? InnermostAt(*entry, f.offset) : "outside") +
                            (f.detail.empty() ? "" : ": " + f.detail));
    }
    std::sort(found.begin(), found.end());
    Texts expected = c.findings;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

INSTANTIATE_TEST_SUITE_P(Codings, RealMaterialAudio, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<AudioCase>& info) { return info.param.name; });

}  // namespace
