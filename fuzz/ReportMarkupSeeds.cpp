// Writes the seed corpus of the markup bounds fuzzer: a report in the layout
// the container analysis writes, in bytes and in UTF-16, documents with each
// kind of markup past the fuzzer's small bounds (distinct names and children
// among them), reports declared XML 1.1, and declarations of other names of
// an encoding and of encodings that are refused.

#include <string>
#include <vector>

#include "SeedCorpus.h"

namespace {

using fuzz::Seed;

const std::string REPORT =
    "<?xml version=\"1.0\"?>\n"
    "<ZOVAzovezuvReport sourceFile=\"movie.uvu\" date=\"Thu Jan  1 00:00:00 2015\">\n"
    "  <Compliant>YES</Compliant>\n"
    "  <!-- a -> b --><?p x?>\n"
    "  <Messages>\n"
    "    <warning error_code=\"BOX .4\" note='a \"b\" >'><![CDATA[size &amp; ] ]> end]]></warning>\n"
    "  </Messages>\n"
    "</ZOVAzovezuvReport>\n";

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> Utf16(const std::string& text, bool little)
{
    std::vector<uint8_t> bytes = little ? std::vector<uint8_t>{0xFF, 0xFE} : std::vector<uint8_t>{0xFE, 0xFF};
    for (const char c : text) {
        bytes.push_back(little ? uint8_t(c) : 0);
        bytes.push_back(little ? 0 : uint8_t(c));
    }
    return bytes;
}

std::vector<Seed> Corpus()
{
    const std::string x(100, 'x');
    return {
        {"report", Bytes(REPORT)},
        {"utf16le", Utf16(REPORT, true)},
        {"utf16be", Utf16(REPORT, false)},
        {"latin1", Bytes("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><R a=\"caf\xe9\"/>")},
        {"utf7", Bytes("<?xml version=\"1.0\" encoding=\"UTF-7\"?>+ADw-R/+AD4-")},
        {"attributes", Bytes("<R a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\"/>")},
        {"long-tag", Bytes("<R a=\"" + x + "\"/>")},
        {"long-comment", Bytes("<R><!--" + x + "--></R>")},
        {"long-cdata", Bytes("<R><![CDATA[" + x + "]]></R>")},
        {"long-instruction", Bytes("<R><?p " + x + "?></R>")},
        {"long-declaration", Bytes("<!DOCTYPE R SYSTEM \"" + x + "\"><R/>")},
        {"declarations", Bytes("<R xmlns:a=\"u\"><e xmlns:b='v'><f xmlns=\"w\" xmlns:c=\"x\"/></e><g xmlns:d=\"y\" "
                               "xmlns:e=\"z\" xmlns:f=\"q\" xmlns:g=\"r\"/></R>")},
        {"long-text", Bytes("<R>" + x + "<!-- c --><![CDATA[" + x + "]]></R>")},
        {"internal-subset", Bytes("<!DOCTYPE R [<!ENTITY e \"x\">]><R>&e;</R>")},
        {"xml-1.1", Bytes("<?xml version=\"1.1\"?>\xC2\x85<R>\xE2\x80\xA8</R>")},
        {"xml-1.1-utf16le", Utf16("<?xml version='1.1' encoding=\"UTF-16\"?><R/>", true)},
        {"latin1-alias", Bytes("<?xml version=\"1.0\" encoding=\"latin1\"?><R a=\"caf\xe9\"/>")},
        {"utf8-alias", Bytes("<?xml version=\"1.0\" encoding=\"UTF8\"?><R a=\"caf\xc3\xa9\"/>")},
        {"unknown-encoding", Bytes("<?xml version=\"1.0\" encoding=\"ISO-8859-16\"?><R/>")},
        {"utf16-in-bytes", Bytes("<?xml version=\"1.0\" encoding=\"utf-16\"?><R/>")},
        {"names", Bytes("<R a=\"1\"><e b='2'/><f/><g c=\"3\"></g><" + x + "/></R>")},
        {"children", Bytes("<R><e><f/><f/></e><e><f/><f/><f/></e><e/><e/><e/><e/></R>")},
    };
}

}  // namespace

int main(int argc, char** argv)
{
    return fuzz::WriteSeedCorpus(argc, argv, Corpus());
}
