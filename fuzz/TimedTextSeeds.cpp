// Writes the seed corpus of the timed-text fuzzer: the documents of the
// bad-input tests, each behind a first byte that picks rates and root size.

#include <string>
#include <vector>

#include "SeedCorpus.h"
#include "support/TimedTextCorpus.h"

namespace {

using fuzz::Seed;

std::vector<uint8_t> Input(uint8_t setting, const std::string& document)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(document.size() + 1);
    bytes.push_back(setting);
    bytes.insert(bytes.end(), document.begin(), document.end());
    return bytes;
}

std::vector<Seed> Corpus()
{
    std::vector<Seed> seeds;
    // Setting 0x80 | 0: 30000/1001 on a 1920x1080 root, with the begin
    // order checked; others for the first document only.
    for (const test::TimedTextSample& sample : test::TimedTextCorpus())
        seeds.push_back({sample.m_Name, Input(0x80, sample.m_Text)});
    const std::string first = test::TimedTextCorpus().front().m_Text;
    for (uint8_t setting = 1; setting < 32; ++setting)
        seeds.push_back({"every-node-" + std::to_string(setting), Input(setting, first)});
    seeds.push_back({"empty", {}});
    return seeds;
}

}  // namespace

int main(int argc, char** argv)
{
    return fuzz::WriteSeedCorpus(argc, argv, Corpus());
}
