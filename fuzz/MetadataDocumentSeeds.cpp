// Writes the seed corpus of the metadata document fuzzer into a directory:
// required and optional metadata documents that meet and break the content
// rules, documents cut short, and the hostile documents of the parser
// settings' tests. Everything is generated, so the corpus is never stored.

#include <string>
#include <vector>

#include "SeedCorpus.h"
#include "support/AccentedNames.h"
#include "support/ChainedNames.h"
#include "support/MetadataSchemas.h"

namespace {

// The documents are text: written as strings, handed over as bytes.
struct Seed {
    std::string m_Name;
    std::string m_Bytes;
};

std::vector<Seed> Corpus()
{
    std::vector<Seed> seeds;
    const std::string movie = test::MetadataDocument(
        "MetadataMovie",
        "<ContentID>urn:dece:cid:eidr-s:1234</ContentID>\n"
        "<TitleDisplay19>Tom &amp; Jerry &amp; Friends!!</TitleDisplay19>\n"
        "<RequiredImages><TrackReference>urn:dece:container:metadataimageindex:1.png</TrackReference>"
        "<Width>800</Width><Height>1200</Height><Encoding>image/gif</Encoding></RequiredImages>\n"
        "<OptionalImages><Height>1080</Height><Width>1920</Width></OptionalImages>\n"
        "<TrackMetadata>\n"
        "<Track><Video><Type>primary</Type><Encoding><CodecType>IANA:h264</CodecType><Codec>H.265</Codec></Encoding>"
        "</Video><TrackReference>1</TrackReference></Track>\n"
        "<Track><Audio><Language>en</Language><Channels>5.1</Channels><Encoding><CodecType>MPEG:x</CodecType>"
        "</Encoding></Audio><TrackReference>100</TrackReference></Track>\n"
        "<Track><Subtitle><Format>Text</Format><Type>SDH</Type><FormatType>x</FormatType></Subtitle>"
        "<TrackReference>x10000</TrackReference></Track>\n"
        "</TrackMetadata>\n<Chapters/><Ratings><Rating/></Ratings><TrackSelections/>");
    const std::string tail = test::MetadataDocument(
        "MetadataTail",
        "<Other/><DECE/>\n<LocalizedInfo><Genre>g</Genre></LocalizedInfo>\n<WorkType>Episode</WorkType>\n"
        "<Parent><WorkType>Season</WorkType><SequenceInfo><Number>1</Number></SequenceInfo></Parent>\n"
        "<ArtReference>http://x/a.png</ArtReference>");
    // Track groups, ratings and chapters that meet and break their rules.
    const std::string rules = test::MetadataDocument(
        "MetadataMovie",
        "<RequiredImages/>\n<DECEMediaProfile>HD</DECEMediaProfile><ProfileLevelIDC>cfsd,cfhd,</ProfileLevelIDC>\n"
        "<TrackMetadata>\n"
        "<Track><Video><Type>primary</Type><Language>en</Language><Encoding><MPEGProfile>66</MPEGProfile>"
        "<MPEGLevel>x</MPEGLevel></Encoding></Video><TrackReference>1</TrackReference></Track>\n"
        "<Track><Audio><Type>primary</Type><Language>en</Language></Audio><TrackReference>100</TrackReference></Track>\n"
        "<Track><Subtitle><Type>normal</Type><Language>fr</Language></Subtitle><TrackReference>10000</TrackReference>"
        "</Track>\n</TrackMetadata>\n"
        "<TrackSelections><TrackGroup><TrackSelectionNumber>1</TrackSelectionNumber>"
        "<VideoTrackReference priority=\"1\">1</VideoTrackReference><AudioTrackReference priority=\"x\">100"
        "</AudioTrackReference><SubtitleTrackReference>100</SubtitleTrackReference><SubtitleTrackReference>"
        "10000</SubtitleTrackReference><LanguagePair><SystemLanguage>en</SystemLanguage><AudioLanguage>en"
        "</AudioLanguage><SubtitleLanguage>de</SubtitleLanguage></LanguagePair><LanguagePair><SystemLanguage>en"
        "</SystemLanguage></LanguagePair></TrackGroup><TrackGroup><TrackSelectionNumber>1</TrackSelectionNumber>"
        "<TrackGroup/></TrackGroup></TrackSelections>\n"
        "<Ratings><Rating><Region><country>US</country></Region><System>TVPG</System><Value>TV-15</Value>"
        "<Reason>X</Reason></Rating><Rating><Region><countryRegion>CA-QC</countryRegion></Region><System>x</System>"
        "<Reason>V</Reason><Rating/></Rating><Rating><Region><countryRegion/></Region></Rating></Ratings>\n"
        "<Chapters><Chapter index=\"1\"><DisplayLabel language=\"en-zz\">a</DisplayLabel><DisplayLabel>b"
        "</DisplayLabel><ImageDescription><Width>300</Width><Height>0</Height><Encoding>image/jpeg</Encoding>"
        "</ImageDescription><ImageReference language=\"x\">a.png</ImageReference></Chapter><Chapter>"
        "<ExternalImageURL>u</ExternalImageURL><ImageReference>b</ImageReference></Chapter>"
        "<Chapter index=\"-7\"/></Chapters>");
    seeds.push_back({"rules", rules});
    seeds.push_back({"movie", movie});
    seeds.push_back({"tail", tail});
    seeds.push_back({"movie-cut", movie.substr(0, movie.size() / 2)});
    seeds.push_back({"tail-cut", tail.substr(0, tail.size() / 3)});
    seeds.push_back({"empty", ""});
    seeds.push_back({"schema-error", test::MetadataDocument("MetadataMovie", "<Channels>six</Channels>")});
    seeds.push_back({"doctype-http", "<?xml version=\"1.0\"?>\n<!DOCTYPE MetadataTail SYSTEM \"http://127.0.0.1:9/x.dtd\">\n"
                                     "<MetadataTail/>\n"});
    seeds.push_back({"external-entity", "<?xml version=\"1.0\"?>\n<!DOCTYPE MetadataTail [\n<!ENTITY s SYSTEM "
                                        "\"file:///etc/passwd\">\n]>\n<MetadataTail>&s;</MetadataTail>\n"});
    seeds.push_back({"entities", "<?xml version=\"1.0\"?>\n<!DOCTYPE MetadataTail [\n<!ENTITY a \"b&#99;\">\n"
                                 "<!ENTITY d \"&a;&a;&a;\">\n]>\n<MetadataTail><WorkType>&d;</WorkType></MetadataTail>\n"});
    std::string deep = "<?xml version=\"1.0\"?>\n<MetadataMovie xmlns=\"urn:nivora:test:mddece\">";
    for (int i = 0; i < 300; ++i)
        deep += "<Track>";
    for (int i = 0; i < 300; ++i)
        deep += "</Track>";
    seeds.push_back({"deep", deep + "</MetadataMovie>\n"});
    // Elements the schemas do not know, deep, around one of a loaded grammar.
    std::string unknown = "<?xml version=\"1.0\"?>\n";
    for (int i = 0; i < 40; ++i)
        unknown += "<A>";
    unknown += "<Channels xmlns=\"urn:nivora:test:mddece\">1</Channels>";
    for (int i = 0; i < 40; ++i)
        unknown += "</A>";
    seeds.push_back({"deep-unknown", unknown});
    seeds.push_back({"utf16", std::string("\xFF\xFE<\0M\0/\0>\0", 10)});
    // An element of more attributes than the bound: the document is read no
    // further than the one past it.
    std::string attributes = "<RequiredImages/><TrackMetadata";
    for (int i = 0; i < 600; ++i)
        attributes += " a" + std::to_string(i) + "=\"\"";
    seeds.push_back({"attributes-past-bound", test::MetadataDocument("MetadataMovie", attributes + "/>")});
    // Names that the parser chains together in its pool of elements, past
    // the bound on those of one chain, the first of them again after them:
    // the document is read no further than the name past it.
    std::string chained = "<a/>";
    for (const std::string& name : test::NamesOfChain(test::ChainOf("a"), 80))
        chained += "<" + name + "/>";
    seeds.push_back({"chained-names-past-bound", test::MetadataDocument("MetadataMovie", chained + "<a/><a/>")});
    // The same names in two namespaces, the first repeated after them: the
    // document is read no further than the look-up that walks past the
    // bound on the walk. And names of accented letters in ISO-8859-1, each
    // in the chain of its characters.
    const std::string first = test::NameOfAChainApart({"MetadataMovie", "g"});
    seeds.push_back({"chain-walk-past-bound",
                     test::MetadataDocument("MetadataMovie", test::ChainTail(first, 64, 2, 20000))});
    std::string latin = test::MetadataDocument(
        "MetadataMovie", "<fr:Extension xmlns:fr=\"urn:example:fr\">" + test::FrenchElements("fr") + "</fr:Extension>");
    latin.replace(latin.find("UTF-8"), 5, "ISO-8859-1");
    seeds.push_back({"latin1-names", test::Latin1(latin)});
    return seeds;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<fuzz::Seed> seeds;
    for (const Seed& seed : Corpus())
        seeds.push_back({seed.m_Name, std::vector<uint8_t>(seed.m_Bytes.begin(), seed.m_Bytes.end())});
    return fuzz::WriteSeedCorpus(argc, argv, seeds);
}
