#include "boxes/XmlBox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/BitReader.h"
#include "core/FileProperties.h"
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

// The text of the box, as it is written to its file.
std::string Extracted(const XmlBox* xml)
{
    test::TempDir dir;
    OutputFile out(dir.File("doc.xml"));
    EXPECT_TRUE(out.IsOpen());
    EXPECT_TRUE(const_cast<XmlBox*>(xml)->ExtractXMLToFile(out));
    out.Finish();
    return test::TempDir::Read(dir.File("doc.xml"));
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
        EXPECT_EQ(Extracted(xml), c.text) << c.name;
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
    EXPECT_EQ(Extracted(xml), DOCUMENT);
    EXPECT_EQ(test::OwnFindings(xml), (std::vector<std::string>{"xml .2@70:"}));
}

// A box of a document of megabytes holds none of its text: it held it
// twice (as its own and as a property) for the whole analysis, 128 MB for a
// document of 64. The pages of the input it looks through for the text's end
// are given back as it goes, and the text is copied to its file from the
// input.
TEST(XmlBox, HoldsNoCopyOfItsDocument)
{
    FileProperties::GlobalFileProperties().Reset();
    const std::string document = "<MetadataTail>" + std::string(size_t(3) << 20, 'x') + "</MetadataTail>";
    test::ByteWriter w;
    w.FullBox("meta", 0, 0, [&] {
        test::WriteMetadataHandler(w, "Optional Metadata");
        // The last box of the file: what is gathered to be given back
        // reaches the end of the data, which gives it back at once.
        test::WriteXmlBox(w, document + std::string(1, '\0'));
    });
    test::TempDir dir;
    BitReader reader(dir.Write("long.uvu", w.Vector()).c_str());
    ASSERT_TRUE(reader.IsOpen());
    const std::unique_ptr<Box> meta = Box::Create(&reader, nullptr);
    ASSERT_NE(meta, nullptr);
    meta->Parse();
    const XmlBox* xml = dynamic_cast<const XmlBox*>(meta->FirstChildOfType(fourCC('x', 'm', 'l', ' ')));
    ASSERT_NE(xml, nullptr);
    EXPECT_LT(xml->HeldBytes(), 4096u);
    // All but the pages the text shares with the boxes before it.
    EXPECT_GE(reader.ReleasedBytes(), document.size() - 8192);
    EXPECT_EQ(Extracted(xml), document);
    FileProperties::GlobalFileProperties().Reset();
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
