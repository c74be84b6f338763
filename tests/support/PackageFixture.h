#pragma once

// The documents of a small media package: a table of contents naming one
// presentation, and the presentation's folder with its presentation
// document, its movie metadata (one track per media file) and a third XML
// document, as the package mode expects. The names follow the packages'
// conventions: the folder is the percent-encoded presentation identifier and
// each media file is named by its percent-encoded asset identifier.
//
//   test::PackageLayout layout;
//   layout.tracks = {{"Video", "uvv"}, {"Audio", "uva"}};
//   for (const auto& [name, text] : layout.Documents()) zip.Add(name, text);

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/PackageSchemas.h"

namespace test {

struct PackageTrack {
    PackageTrack(std::string kind_, std::string extension_, std::string format_ = std::string(),
                 std::string more_ = std::string())
        : kind(std::move(kind_)), extension(std::move(extension_)), format(std::move(format_)), more(std::move(more_))
    {
    }

    std::string kind;       // "Video", "Audio" or "Subtitle"
    std::string extension;  // of its media file: "uvv", "uva", "uvt"
    std::string format;     // subtitles: "Text" or "Image"
    // More of the movie metadata's element of the track (an Encoding, a
    // TrackReference), before its TrackIdentifier.
    std::string more;
};

struct PackageLayout {
    std::string pid = "urn:dece:pid:eidr-s:1234-5678-9ABC-DEF0-1234-X";
    std::string cmpid = "urn:dece:cmpid:eidr-s:1234-5678-9ABC-DEF0-1234-X";
    std::vector<PackageTrack> tracks;
    // The frame rate the movie metadata gives each video track.
    std::string videoFrameRate = "<FrameRate multiplier=\"1000/1001\">24</FrameRate>";
    // What the movie metadata holds before its TrackMetadata.
    std::string metadataHead = "<ContentMetadata><DECEMediaProfile>cfhd</DECEMediaProfile></ContentMetadata>";

    static std::string Encoded(const std::string& id)
    {
        std::string encoded;
        for (char c : id)
            encoded += c == ':' ? std::string("%3A") : std::string(1, c);
        return encoded;
    }

    std::string Folder() const { return Encoded(pid); }
    std::string AssetId(size_t track) const
    {
        return "urn:dece:aid:eidr-s:1111-2222-3333-4444-000" + std::to_string(track) + "-Z";
    }
    // The media file's member name.
    std::string MediaName(size_t track) const { return Folder() + "/" + Encoded(AssetId(track)) + "." + tracks[track].extension; }

    std::string TableOfContents() const
    {
        return PackageDocument("TableOfContents", "Source=\"" + cmpid + "\"",
                               "  <PresentationRef VersionRequired=\"1.0\" ContentId=\"" + pid + "\" LocalSource=\"/" +
                                   Folder() + "/Presentation.xml\">\n    <Title>Test</Title>\n"
                                   "    <DescriptiveMetadata>/" + Folder() + "/MovieMetadata.xml</DescriptiveMetadata>\n"
                                   "  </PresentationRef>\n");
    }

    std::string Presentation() const { return PackageDocument("Presentation", "Version=\"1.0\"", ""); }

    std::string MovieMetadata() const
    {
        std::string body = "  " + metadataHead + "\n  <TrackMetadata>\n";
        for (size_t i = 0; i < tracks.size(); ++i) {
            const PackageTrack& t = tracks[i];
            std::string inner;
            if (t.kind == "Video")
                inner = "<Picture>" + videoFrameRate + "</Picture>";
            else if (t.kind == "Subtitle")
                inner = "<Format>" + (t.format.empty() ? std::string("Text") : t.format) + "</Format>";
            body += "    <Track><" + t.kind + ">" + inner + t.more +
                    "<TrackIdentifier><Namespace>urn:dece</Namespace><Identifier>" + AssetId(i) +
                    "</Identifier><Location>/" + MediaName(i) + "</Location></TrackIdentifier></" + t.kind +
                    "></Track>\n";
        }
        body += "  </TrackMetadata>\n";
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MetadataMovie xmlns=\"" + std::string(METADATA_NAMESPACE) +
               "\" PresentationID=\"" + pid + "\">\n" + body + "</MetadataMovie>\n";
    }

    // Member name and text of each XML document, the folder entry first.
    std::vector<std::pair<std::string, std::string>> Documents() const
    {
        return {
            {"TableOfContents.xml", TableOfContents()},
            {Folder() + "/", ""},
            {Folder() + "/Presentation.xml", Presentation()},
            {Folder() + "/MovieMetadata.xml", MovieMetadata()},
            {Folder() + "/BaseLocations.xml", PackageDocument("BaseLocations", "", "")},
        };
    }
};

// What a package run printed and wrote, read back.

// The sum of the numbers of every <tag>N</tag> of a report.
inline unsigned SumOfElements(const std::string& text, const std::string& tag)
{
    const std::string open = "<" + tag + ">";
    unsigned sum = 0;
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1))
        sum += unsigned(std::strtoul(text.c_str() + at + open.size(), nullptr, 10));
    return sum;
}

// The totals of the closing line "MP file analysis complete. Found E errors
// and W warnings."; false when the run did not print it.
inline bool PackageTotals(const std::string& out, unsigned& errors, unsigned& warnings)
{
    const std::string closing = "\nMP file analysis complete. Found ";
    const size_t at = out.rfind(closing);
    if (at == std::string::npos)
        return false;
    return std::sscanf(out.c_str() + at + closing.size(), "%u errors and %u warnings.", &errors, &warnings) == 2;
}

// The path of the package report the run announced ("Creating path...").
inline std::string CreatedPackageReport(const std::string& out)
{
    for (size_t at = out.find("Creating "); at != std::string::npos; at = out.find("Creating ", at + 1)) {
        const size_t end = out.find("...\n", at);
        const std::string path = out.substr(at + 9, end == std::string::npos ? std::string::npos : end - at - 9);
        if (path.find("/MPReport_") != std::string::npos)
            return path;
    }
    return std::string();
}

}  // namespace test
