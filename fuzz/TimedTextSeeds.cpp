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
    // A paragraph of more namespace declarations than the bound, a
    // description of an element of more attributes, and a document whose
    // internal subset would give every paragraph as many: each is read no
    // further than the bound, the subset no further than its "[" by the
    // parse of the document's own rules.
    std::string declarations;
    std::string attributes;
    std::string subset = "<!DOCTYPE tt [";
    for (int i = 0; i < 600; ++i) {
        declarations += " xmlns:d" + std::to_string(i) + "=\"u" + std::to_string(i) + "\" d" + std::to_string(i) + ":a=\"\"";
        attributes += " a" + std::to_string(i) + "=\"\"";
        subset += "<!ATTLIST p xmlns:d" + std::to_string(i) + " CDATA \"u\">";
    }
    const std::string paragraph = "<body><div><p begin=\"1s\" end=\"2s\">x</p></div></body>";
    std::string crowded = test::CffDocument(true, "ttp:frameRate=\"24\"", "", paragraph);
    seeds.push_back({"declarations-past-bound",
                     Input(0x80, std::string(crowded).insert(crowded.find("<p ") + 2, declarations))});
    seeds.push_back({"subset-refused", Input(0x80, crowded.insert(crowded.find("<tt "), subset + "]>\n"))});
    seeds.push_back({"description-past-bound",
                     Input(0x03, test::SubtitleDescription("", "<Track" + attributes + "/>"))});
    return seeds;
}

}  // namespace

int main(int argc, char** argv)
{
    return fuzz::WriteSeedCorpus(argc, argv, Corpus());
}
