// Writes the seed corpus of the package document fuzzer: the table of
// contents, presentation and movie metadata documents of a small package, and
// those documents broken the ways the handler tests break them, or cut short.

#include <string>
#include <vector>

#include "SeedCorpus.h"
#include "support/PackageFixture.h"

namespace {

using fuzz::Seed;

Seed Text(const std::string& name, const std::string& text)
{
    return {name, std::vector<uint8_t>(text.begin(), text.end())};
}

std::vector<Seed> Corpus()
{
    test::PackageLayout layout;
    layout.tracks = {{"Video", "uvv", ""}, {"Audio", "uva", ""}, {"Subtitle", "uvt", "Text"}};
    std::vector<Seed> seeds;
    for (const auto& [name, text] : layout.Documents()) {
        if (text.empty())
            continue;
        const std::string stem = name.substr(name.rfind('/') + 1);
        seeds.push_back(Text(stem, text));
        seeds.push_back(Text(stem + "-cut", text.substr(0, text.size() / 2)));
    }
    std::string toc = layout.TableOfContents();
    toc.replace(toc.find("LocalSource=\"/"), 14, "LocalSource=\"/../../");
    seeds.push_back(Text("toc-climbing", toc));
    std::string movie = layout.MovieMetadata();
    movie.replace(movie.find("<Location>/"), 11, "<Location>/../");
    seeds.push_back(Text("movie-climbing", movie));
    // A root of more attributes than the bound, read no further.
    std::string crowded = layout.TableOfContents();
    std::string attributes;
    for (int i = 0; i < 600; ++i)
        attributes += " a" + std::to_string(i) + "=\"\"";
    crowded.insert(crowded.find("<TableOfContents") + std::string("<TableOfContents").size(), attributes);
    seeds.push_back(Text("toc-past-bound", crowded));
    seeds.push_back(Text("movie-profiles",
                         "<MetadataMovie xmlns=\"urn:nivora:test:mddece\" PresentationID=\"x\"><ContentMetadata>"
                         "<ProfileLevelIDC>cfhd, cfpd,,</ProfileLevelIDC></ContentMetadata><TrackReference>08"
                         "</TrackReference><Track><Video/></Track><TrackMetadata><Track><TrackReference>010"
                         "</TrackReference><Video><Picture><FrameRate multiplier=\"7\">99999999999</FrameRate>"
                         "</Picture><TrackIdentifier><Location></Location></TrackIdentifier></Video></Track>"
                         "</TrackMetadata></MetadataMovie>"));
    return seeds;
}

}  // namespace

int main(int argc, char** argv)
{
    return fuzz::WriteSeedCorpus(argc, argv, Corpus());
}
