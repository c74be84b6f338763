// Writes the seed corpus of the timed-text fuzzer: the documents of the
// bad-input tests and CFF documents of both profiles, each behind first
// bytes that pick the profile, images and rates, and the description
// documents of the standalone mode.

#include <string>
#include <vector>

#include "SeedCorpus.h"
#include "support/TimedTextCorpus.h"
#include "support/TimedTextSubtitleCorpus.h"

namespace {

using fuzz::Seed;

std::vector<uint8_t> Input(uint8_t selector, const std::string& document)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(document.size() + 1);
    bytes.push_back(selector);
    bytes.insert(bytes.end(), document.begin(), document.end());
    return bytes;
}

std::vector<Seed> Corpus()
{
    std::vector<Seed> seeds;
    for (const test::TimedTextSample& sample : test::TimedTextCorpus())
        seeds.push_back({sample.m_Name, Input(0x80, sample.m_Text)});
    for (const test::TimedTextSample& sample : test::SubtitleDocumentCorpus()) {
        seeds.push_back({sample.m_Name + "-text", Input(0x80, sample.m_Text)});
        seeds.push_back({sample.m_Name + "-image", Input(0xA1, sample.m_Text)});
        seeds.push_back({sample.m_Name + "-rates", Input(0x0C, sample.m_Text)});
    }
    for (const test::TimedTextSample& sample : test::SubtitleDescriptionCorpus()) {
        seeds.push_back({sample.m_Name, Input(0x03, sample.m_Text)});
        seeds.push_back({sample.m_Name + "-details", Input(0x07, sample.m_Text)});
    }
    seeds.push_back({"empty", {}});
    return seeds;
}

}  // namespace

int main(int argc, char** argv)
{
    return fuzz::WriteSeedCorpus(argc, argv, Corpus());
}
