#include "xml/RequiredMetadataRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "support/MetadataSchemas.h"
#include "support/TempDir.h"
#include "xml/XmlAnalyzer.h"

namespace {

// A document of findings of its own (a schema diagnostic, an audio codec
// namespace, no RequiredImages) and of checks against the file (the video
// codec names against its sample entry, the media profile of its position).
const char* const BODY = "<ContentMetadata><ProfileLevelIDC>cfhd,cfsd</ProfileLevelIDC>"
                         "<ContentID>urn:dece:cid:1</ContentID></ContentMetadata>\n"
                         "<Channels>two</Channels>\n"
                         "<TrackMetadata>\n"
                         "<Track><Video><Encoding><CodecType>IANA:h264</CodecType><Codec>H.265</Codec></Encoding>"
                         "</Video><TrackReference>1</TrackReference></Track>\n"
                         "<Track><Audio><Encoding><CodecType>MP4:aac</CodecType></Encoding></Audio>"
                         "<TrackReference>2</TrackReference></Track>\n"
                         "</TrackMetadata>";

// The file a document is applied to: its video sample entry and its
// position in its presentation (a file of the HD profile).
void DescribeFile(uint32_t sampleEntry, uint64_t position)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.Reset();
    registry.m_FileKind = FILE_KIND_UVV;
    registry.m_MediaProfile = MediaProfiles::HD_MEDIA_PROFILE;
    registry.m_VideoSampleEntryType = sampleEntry;
    registry.m_PresentationMediaIndex = position;
}

// A document read once and applied to the files of a presentation in turn:
// the first gets every finding a validation for it alone gives, in the same
// order; each later one, the findings of the checks against it only, as a
// validation for it alone gives them. The schemas are loaded, and the
// document parsed, once.
TEST(RequiredMetadataRecordTest, DocumentReadOnceIsCheckedAgainstEachFile)
{
    test::TempDir directory;
    test::WriteMetadataSchemas(directory.Path());
    const std::string path = directory.Write("MovieMetadata.xml", test::MetadataDocument("MetadataMovie", BODY));
    const uint32_t AVC1 = fourCC('a', 'v', 'c', '1');
    const uint32_t HEV1 = fourCC('h', 'e', 'v', '1');

    // What validating the document for each file alone gives.
    const auto alone = [&](uint32_t sampleEntry, uint64_t position) {
        DescribeFile(sampleEntry, position);
        XmlAnalyzer xml(nullptr, directory.Path().c_str());
        EXPECT_TRUE(xml.ValidateRequiredMetadataFile(path.c_str(), test::MD_SCHEMA, test::MDDECE_SCHEMA));
        return test::MarkedFindingTexts(xml.m_ErrorHandler.Errors());
    };
    const std::vector<std::string> first = alone(AVC1, 0);
    const std::vector<std::string> second = alone(HEV1, 1);
    const std::vector<std::string> own = {
        "E XML .6@0:Audio.Encoding.CodecType namespace = 'MP4', expected 'IANA'",
        "E XML .4@0:Found 0 RequiredImages elements (expected 1 or more)",
    };
    for (const std::string& finding : own) {
        EXPECT_NE(std::find(first.begin(), first.end(), finding), first.end()) << finding;
        EXPECT_NE(std::find(second.begin(), second.end(), finding), second.end()) << finding;
    }

    RequiredMetadataRecord record(true);
    const uint64_t schemas = XmlAnalyzer::SchemasLoaded();
    const struct {
        uint32_t sampleEntry;
        uint64_t position;
        std::vector<std::string> findings;
    } files[] = {
        {AVC1, 0, first},
        {HEV1, 1,
         {"E XML .6@0:Video.Encoding.CodecType = 'IANA:h264', expected 'mpeg4ra:hev1'",
          "E XML .7@0:Required metadata profile='cfsd', container profile='cfhd'"}},
        {AVC1, 2,
         {"E XML .6@0:Video.Encoding.Codec = 'H.265', expected 'H.264, MPEG-4 Part 10'",
          "E XML .7@0:Required metadata profile='cfhd,cfsd', container profile='cfhd'"}},
    };
    for (const auto& file : files) {
        DescribeFile(file.sampleEntry, file.position);
        if (!record.IsRead()) {
            XmlAnalyzer xml(nullptr, directory.Path().c_str());
            EXPECT_TRUE(xml.ReadRequiredMetadataFile(path.c_str(), test::MD_SCHEMA, test::MDDECE_SCHEMA, record));
        }
        EXPECT_EQ(test::MarkedFindingTexts(record.ApplyToFile()), file.findings) << file.position;
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_ContentId, "urn:dece:cid:1");
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_SchemaSHA1s.size(), 2u);
    }
    EXPECT_EQ(XmlAnalyzer::SchemasLoaded() - schemas, 2u);
    // The second file's findings are those of its validation alone, less
    // the document's own.
    std::vector<std::string> checks;
    for (const std::string& finding : second)
        if (std::find(own.begin(), own.end(), finding) == own.end() && finding.compare(2, 7, "XML .2@") != 0)
            checks.push_back(finding);
    EXPECT_EQ(checks, files[1].findings);
    FileProperties::GlobalFileProperties().Reset();
}

}  // namespace
