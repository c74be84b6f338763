// Writes the seed corpus of the render model fuzzer: the documents of the
// timed-text bad-input tests and a few made for the model (images, region
// backgrounds, text to measure), each behind first bytes that pick profile,
// rates, root and image sizes and fonts.

#include <string>
#include <vector>

#include "SeedCorpus.h"
#include "support/TimedTextCorpus.h"

namespace {

using fuzz::Seed;

std::vector<uint8_t> Input(uint8_t setting, const std::string& document)
{
    std::vector<uint8_t> bytes = {setting};
    bytes.insert(bytes.end(), document.begin(), document.end());
    return bytes;
}

std::vector<Seed> Corpus()
{
    std::vector<test::TimedTextSample> samples = test::TimedTextCorpus();
    samples.push_back(
        {"model", test::TimedTextDocumentText(
                      "<style xml:id=\"s\" tts:fontFamily=\"monospaceSerif\" tts:fontWeight=\"bold\"/>",
                      "<region xml:id=\"r\" tts:origin=\"10% 10%\" tts:extent=\"40% 20%\" "
                      "tts:backgroundColor=\"black\"/>"
                      "<region xml:id=\"hidden\" tts:origin=\"0px 0px\" tts:extent=\"0px 0px\" tts:opacity=\"0\"/>",
                      "<body region=\"r\"><div begin=\"1f\" end=\"2s\" tts:backgroundColor=\"red\">"
                      "<p>Hello wonderful world<br/>\xE4\xB8\x80\xF0\xA0\x80\x80</p>"
                      "<p style=\"s\" tts:wrapOption=\"noWrap\">Hello wonderful world</p></div>"
                      "<div begin=\"2s\" end=\"3s\" "
                      "smpte:backgroundImage=\"urn:dece:container:subtitleimageindex:1.png\"/>"
                      "<p region=\"hidden\" begin=\"3s\" end=\"9s\">x</p></body>")});
    std::vector<Seed> seeds;
    // With fonts, HD, 25 fps, a 1920x1080 root.
    for (const test::TimedTextSample& sample : samples)
        seeds.push_back({sample.m_Name, Input(0x40, sample.m_Text)});
    const std::string model = samples.back().m_Text;
    for (unsigned setting = 0; setting < 128; setting += 5)
        seeds.push_back({"model-" + std::to_string(setting), Input(uint8_t(setting), model)});
    seeds.push_back({"empty", {}});
    return seeds;
}

}  // namespace

int main(int argc, char** argv)
{
    return fuzz::WriteSeedCorpus(argc, argv, Corpus());
}
