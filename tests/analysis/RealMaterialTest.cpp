// The container analysis on files made by a common encoder: it must read them
// to the end, list every box, and write a report that parses back and names
// the file by its true digest.

#include <gtest/gtest.h>

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>
#include <dirent.h>
#include <sys/stat.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include <cstdio>
#include <regex>
#include <set>

#include "support/Ffmpeg.h"
#include "support/TempDir.h"

namespace {

using namespace xercesc;

std::string Sha1Hex(const std::string& bytes)
{
    std::string digest;
    CryptoPP::SHA1 hash;
    CryptoPP::StringSource(bytes, true,
                           new CryptoPP::HashFilter(hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(digest), true)));
    return digest;
}

uint32_t Be32(const std::string& b, size_t at)
{
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) | (uint32_t(uint8_t(b[at + 2])) << 8) |
           uint32_t(uint8_t(b[at + 3]));
}

// An independent walk of the file: offset and type of every box, descending
// into the plain containers that the verifier descends into.
void Walk(const std::string& b, size_t begin, size_t end, std::vector<std::pair<size_t, std::string>>& boxes)
{
    static const std::set<std::string> CONTAINERS = {"moov", "trak", "mdia", "minf", "dinf", "stbl", "edts",
                                                     "mvex", "moof", "traf", "mfra", "sinf", "schi"};
    for (size_t at = begin; at + 8 <= end;) {
        uint64_t size = Be32(b, at);
        const std::string type = b.substr(at + 4, 4);
        size_t header = 8;
        if (size == 1) {
            size = (uint64_t(Be32(b, at + 8)) << 32) | Be32(b, at + 12);
            header = 16;
        }
        if (size < header || at + size > end)
            return;
        boxes.push_back({at, type});
        if (CONTAINERS.count(type))
            Walk(b, at + header, at + size, boxes);
        at += size;
    }
}

std::string OnlySubdirectory(const std::string& dir)
{
    std::string found;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) {
        struct stat info;
        const std::string path = dir + "/" + e->d_name;
        if (e->d_name[0] != '.' && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            found = path;
    }
    if (d)
        closedir(d);
    return found;
}

std::string Attribute(DOMElement* element, const char* name)
{
    XMLCh* xmlName = XMLString::transcode(name);
    char* value = XMLString::transcode(element->getAttribute(xmlName));
    std::string text = value;
    XMLString::release(&value);
    XMLString::release(&xmlName);
    return text;
}

TEST(RealMaterial, FragmentedAvcFromFfmpeg)
{
    SKIP_WITHOUT_FFMPEG();
    test::TempDir dir;
    const std::string input = dir.File("out.uvv");
    ASSERT_TRUE(test::EncodeFragmentedAvc(input));
    const std::string outDir = dir.File("results");
    ::mkdir(outDir.c_str(), 0777);

    const test::ProcessResult run = test::RunVerifier({"-n", "-o", outDir, input});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out.rfind("Verifier version: 2.0\nVerifier build:   07\n\n", 0), 0u);
    EXPECT_NE(run.out.find("Configuration Options:\n"), std::string::npos);
    EXPECT_NE(run.out.find(" bytes processed ("), std::string::npos);
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\nAnalysis complete\\. Found [0-9]+ errors and [0-9]+ warnings\\.\n\n$")));

    const std::string data = OnlySubdirectory(outDir);
    ASSERT_FALSE(data.empty());

    // Every box of the file is in the map, at its offset, in file order.
    const std::string file = test::TempDir::Read(input);
    std::vector<std::pair<size_t, std::string>> boxes;
    Walk(file, 0, file.size(), boxes);
    ASSERT_GT(boxes.size(), 20u);
    const std::string map = test::TempDir::Read(data + "/box_map.txt");
    size_t from = 0;
    for (const auto& box : boxes) {
        char line[64];
        std::snprintf(line, sizeof line, "%16zu: ", box.first);
        const size_t at = map.find(line, from);
        ASSERT_NE(at, std::string::npos) << box.second << " at " << box.first;
        EXPECT_NE(map.find("[" + box.second + "]", at), std::string::npos);
        from = at + 1;
    }
    EXPECT_NE(test::TempDir::Read(data + "/box_map.xml").find("</cff>"), std::string::npos);

    // The report parses back and names the file by its true digest.
    const std::string reportPath = data + "/VerifierReport_out.xml";
    XMLPlatformUtils::Initialize();
    {
        XercesDOMParser parser;
        parser.setValidationScheme(XercesDOMParser::Val_Never);
        parser.setLoadExternalDTD(false);
        HandlerBase errors;
        parser.setErrorHandler(&errors);
        ASSERT_NO_THROW(parser.parse(reportPath.c_str()));
        ASSERT_EQ(parser.getErrorCount(), 0u);
        DOMElement* root = parser.getDocument()->getDocumentElement();
        char* rootName = XMLString::transcode(root->getTagName());
        EXPECT_STREQ(rootName, "ZOVAzovezuvReport");
        XMLString::release(&rootName);
        EXPECT_EQ(Attribute(root, "sourceFile"), input);
        EXPECT_EQ(Attribute(root, "sourceSHA1"), Sha1Hex(file));
        EXPECT_TRUE(std::regex_match(Attribute(root, "date"),
                                     std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}")))
            << Attribute(root, "date");
    }
    XMLPlatformUtils::Terminate();

    const test::ProcessResult check = test::RunVerifier({"-a", reportPath});
    EXPECT_EQ(check.status, 0) << check.err;
}

}  // namespace
