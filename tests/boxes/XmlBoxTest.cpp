#include "boxes/XmlBox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/OutputFile.h"
#include "support/BoxFindings.h"
#include "support/MetadataWriter.h"
#include "support/ParsedFile.h"
#include "support/TempDir.h"

namespace {

const std::string DOCUMENT = "<MetadataMovie/>";

// moov (8) > meta (12) > hdlr (50) > the 'xml ' box at offset 70.
test::ByteWriter MovieWithXmlPayload(const std::string& payload, unsigned version = 0)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        w.FullBox("meta", 0, 0, [&] {
            test::WriteMetadataHandler(w, "Required Metadata");
            test::WriteXmlBox(w, payload, version);
            test::WriteItemLocation(w, {});
        });
    });
    return w;
}

const XmlBox* XmlOf(const test::ParsedFile& file)
{
    return dynamic_cast<const XmlBox*>(file.Path("moov.meta.xml "));
}

TEST(XmlBox, Payloads)
{
    const struct {
        const char* name;
        std::string payload;
        unsigned version;
        std::string text;
        std::vector<std::string> findings;
    } cases[] = {
        {"document and its NUL", DOCUMENT + std::string(1, '\0'), 0, DOCUMENT, {}},
        {"three bytes after the NUL", DOCUMENT + std::string(1, '\0') + "abc", 0, DOCUMENT,
         {"xml .1@70:3 bytes found after null terminator"}},
        {"no NUL: the whole payload is the text", DOCUMENT, 0, DOCUMENT, {"xml .2@70:"}},
        {"empty payload", std::string(), 0, std::string(), {"xml .2@70:"}},
        {"NUL inside the text", "<a>" + std::string(1, '\0') + "</a>" + std::string(1, '\0'), 0, "<a>",
         {"xml .1@70:5 bytes found after null terminator"}},
        {"UTF-8 byte order mark is not looked at", "\xEF\xBB\xBF" + DOCUMENT + std::string(1, '\0'), 0,
         "\xEF\xBB\xBF" + DOCUMENT, {}},
        {"version 1", DOCUMENT + std::string(1, '\0'), 1, DOCUMENT, {"BOX .5@70:[xml ] box version is 1, expected 0"}},
    };
    for (const auto& c : cases) {
        test::ParsedFile file(MovieWithXmlPayload(c.payload, c.version), FILE_KIND_UVU, false);
        const XmlBox* xml = XmlOf(file);
        ASSERT_NE(xml, nullptr) << c.name;
        EXPECT_EQ(xml->m_Xml, c.text) << c.name;
        EXPECT_EQ(xml->Find("xml").StringValue(), c.text) << c.name;
        EXPECT_EQ(test::OwnFindings(xml), c.findings) << c.name;
    }
}

TEST(XmlBox, Utf16ByteOrderMarksEndTheParse)
{
    for (const auto& bom : {std::make_pair(std::string("\xFE\xFF"), "big"), std::make_pair(std::string("\xFF\xFE"), "little")}) {
        test::ParsedFile file(MovieWithXmlPayload(bom.first + std::string("<\0a\0/\0>\0\0\0", 10)), FILE_KIND_UVU, false);
        EXPECT_FALSE(file.Pass1());
        const std::string expected = std::string("xml .3@70:UTF-16 ") + bom.second + "-endian byte order markers found";
        bool found = false;
        for (const std::string& detail : file.Details())
            found = found || detail == "xml .3: UTF-16 " + std::string(bom.second) + "-endian byte order markers found";
        EXPECT_TRUE(found) << expected;
    }
}

TEST(XmlBox, SizeLargerThanTheFileReadsOnlyWhatIsThere)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        w.FullBox("meta", 0, 0, [&] {
            test::WriteMetadataHandler(w, "Required Metadata");
            test::WriteXmlBox(w, DOCUMENT);
        });
    });
    // The 'xml ' box, the last of the file, now claims four gigabytes.
    std::vector<uint8_t> bytes = w.Vector();
    bytes[70] = 0xFF;
    bytes[71] = 0xFF;
    bytes[72] = 0xFF;
    bytes[73] = 0xF0;
    test::ParsedFile file(bytes, FILE_KIND_UVU, false);
    const XmlBox* xml = XmlOf(file);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->m_Xml, DOCUMENT);
    EXPECT_EQ(test::OwnFindings(xml), (std::vector<std::string>{"xml .2@70:"}));
}

TEST(XmlBox, MapElementLeavesTheDocumentOut)
{
    test::ParsedFile file(MovieWithXmlPayload(DOCUMENT + std::string(1, '\0')), FILE_KIND_UVU, false);
    XmlBox* xml = const_cast<XmlBox*>(XmlOf(file));
    ASSERT_NE(xml, nullptr);
    test::TempDir dir;
    FILE* out = std::fopen(dir.File("map.xml").c_str(), "w");
    ASSERT_NE(out, nullptr);
    xml->XmlNode(out, 2);
    std::fclose(out);
    EXPECT_EQ(test::TempDir::Read(dir.File("map.xml")),
              "    <box offset=\"70\" size=\"29\" type=\"xml \" version=\"0\" flags=\"00 00 00\" >\n</box>\n");
}

TEST(XmlBox, ExtractsTheDocumentWithoutItsNul)
{
    test::ParsedFile file(MovieWithXmlPayload(DOCUMENT + std::string(1, '\0') + "junk"), FILE_KIND_UVU, false);
    XmlBox* xml = const_cast<XmlBox*>(XmlOf(file));
    ASSERT_NE(xml, nullptr);
    test::TempDir dir;
    OutputFile out(dir.File("doc.xml"));
    ASSERT_TRUE(out.IsOpen());
    EXPECT_TRUE(xml->ExtractXMLToFile(out));
    out.Finish();
    EXPECT_EQ(test::TempDir::Read(dir.File("doc.xml")), DOCUMENT);
    OutputFile none;
    EXPECT_FALSE(xml->ExtractXMLToFile(none));
}

}  // namespace
