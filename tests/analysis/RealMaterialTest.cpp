// The container analysis on files made by a common encoder: it must read them
// to the end, list every box, and write a report that parses back and names
// the file by its true digest.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include <regex>
#include <set>

#include "support/Ffmpeg.h"
#include "support/FileBoxes.h"
#include "support/Sha1.h"
#include "support/TempDir.h"
#include "support/VerifierOutput.h"

namespace {

using namespace xercesc;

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

// Every box of the file is in the map, at its offset, in file order; the
// file has more than `atLeast` boxes.
void ExpectEveryBoxInTheMap(const std::string& file, const std::string& map, size_t atLeast)
{
    const std::vector<test::FileBox> boxes = test::WalkBoxes(file);
    ASSERT_GT(boxes.size(), atLeast);
    const std::vector<size_t> lines = test::LinesInBoxMap(boxes, map);
    for (size_t i = 0; i < boxes.size(); ++i)
        EXPECT_NE(lines[i], std::string::npos) << boxes[i].path << " at " << boxes[i].offset;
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

    const std::string file = test::TempDir::Read(input);
    ExpectEveryBoxInTheMap(file, test::TempDir::Read(data + "/box_map.txt"), 20);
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
        EXPECT_EQ(Attribute(root, "sourceSHA1"), test::Sha1Hex(file));
        EXPECT_TRUE(std::regex_match(Attribute(root, "date"),
                                     std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}")))
            << Attribute(root, "date");
    }
    XMLPlatformUtils::Terminate();

    const test::ProcessResult check = test::RunVerifier({"-a", reportPath});
    EXPECT_EQ(check.status, 0) << check.err;
}

// One track as the box map records it.
struct MappedTrack {
    std::string trackId, handler, timescale, mediaDuration, trackDuration;
};

// The element children of `element` named "box" with the given type.
std::vector<DOMElement*> BoxChildren(DOMElement* element, const std::string& type)
{
    std::vector<DOMElement*> out;
    for (DOMElement* child = element->getFirstElementChild(); child; child = child->getNextElementSibling()) {
        char* name = XMLString::transcode(child->getTagName());
        const bool isBox = std::string(name) == "box";
        XMLString::release(&name);
        if (isBox && Attribute(child, "type") == type)
            out.push_back(child);
    }
    return out;
}

DOMElement* BoxChild(DOMElement* element, const std::string& path)
{
    DOMElement* current = element;
    size_t start = 0;
    while (current && start <= path.size()) {
        const size_t dot = path.find('.', start);
        const std::string type = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        const std::vector<DOMElement*> found = BoxChildren(current, type);
        current = found.empty() ? nullptr : found[0];
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return current;
}

// Runs the verifier on `input`, checks that every box directly inside the
// movie box is in the box map with its offset, size and type, and returns the
// tracks as the map records them.
std::vector<MappedTrack> AnalyzeAndMapTracks(const std::string& input, const std::string& outDir,
                                             std::string& report)
{
    ::mkdir(outDir.c_str(), 0777);
    const test::ProcessResult run = test::RunVerifier({"-n", "-o", outDir, input});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::string data = OnlySubdirectory(outDir);
    const std::string base = input.substr(input.rfind('/') + 1, input.rfind('.') - input.rfind('/') - 1);
    report = test::TempDir::Read(data + "/VerifierReport_" + base + ".xml");

    const std::string file = test::TempDir::Read(input);
    std::vector<std::pair<size_t, std::string>> walked;
    Walk(file, 0, file.size(), walked);

    std::vector<MappedTrack> tracks;
    XMLPlatformUtils::Initialize();
    {
        XercesDOMParser parser;
        parser.setValidationScheme(XercesDOMParser::Val_Never);
        HandlerBase errors;
        parser.setErrorHandler(&errors);
        parser.parse((data + "/box_map.xml").c_str());
        EXPECT_EQ(parser.getErrorCount(), 0u);
        DOMElement* root = parser.getDocument()->getDocumentElement();
        DOMElement* moov = BoxChild(root, "moov");
        EXPECT_NE(moov, nullptr);
        if (moov) {
            // Every box directly inside the movie box, in file order.
            const size_t moovOffset = std::stoul(Attribute(moov, "offset"));
            const size_t moovEnd = moovOffset + std::stoul(Attribute(moov, "size"));
            std::vector<std::string> expected, mapped;
            for (const auto& box : walked) {
                if (box.first > moovOffset && box.first < moovEnd) {
                    // Only the direct children: their parent in the walk is the movie box.
                    bool nested = false;
                    for (const auto& other : walked) {
                        if (other.first > moovOffset && other.first < box.first && other.second != "moov") {
                            const size_t otherEnd = other.first + Be32(file, other.first);
                            nested = nested || box.first < otherEnd;
                        }
                    }
                    if (!nested)
                        expected.push_back(box.second + "@" + std::to_string(box.first));
                }
            }
            for (DOMElement* child = moov->getFirstElementChild(); child; child = child->getNextElementSibling()) {
                if (!Attribute(child, "type").empty())
                    mapped.push_back(Attribute(child, "type") + "@" + Attribute(child, "offset"));
                EXPECT_FALSE(Attribute(child, "size").empty());
            }
            EXPECT_EQ(mapped, expected);
            for (DOMElement* trak : BoxChildren(moov, "trak")) {
                MappedTrack t;
                if (DOMElement* tkhd = BoxChild(trak, "tkhd")) {
                    t.trackId = Attribute(tkhd, "track_id");
                    t.trackDuration = Attribute(tkhd, "duration");
                }
                if (DOMElement* mdhd = BoxChild(trak, "mdia.mdhd")) {
                    t.timescale = Attribute(mdhd, "timescale");
                    t.mediaDuration = Attribute(mdhd, "duration");
                }
                if (DOMElement* hdlr = BoxChild(trak, "mdia.hdlr"))
                    t.handler = Attribute(hdlr, "handler_type");
                tracks.push_back(t);
            }
        }
    }
    XMLPlatformUtils::Terminate();
    return tracks;
}

// The handler types, track IDs, timescales and durations of the box map agree
// with what ffprobe reports of the same file; the brand rules name what the
// encoder's file type box lacks for CFF.
void ExpectTracksAgreeWithFfprobe(const std::string& input, bool fragmented)
{
    test::TempDir dir;
    std::string report;
    const std::vector<MappedTrack> tracks = AnalyzeAndMapTracks(input, dir.File("out"), report);
    const auto streams = test::ProbeStreams(input);
    ASSERT_EQ(tracks.size(), streams.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
        const MappedTrack& t = tracks[i];
        const auto& s = streams[i];
        const std::string expectedHandler = s.at("codec_type") == "video" ? "vide" : s.at("codec_type") == "audio" ? "soun" : "?";
        EXPECT_EQ(t.handler, expectedHandler) << i;
        EXPECT_EQ(std::stoul(t.trackId), std::stoul(s.at("id"), nullptr, 16)) << i;
        EXPECT_EQ("1/" + t.timescale, s.at("time_base")) << i;
        if (!fragmented && s.at("codec_type") == "video") {
            // Audio durations differ by the encoder delay that ffprobe takes off.
            EXPECT_EQ(t.mediaDuration, s.at("duration_ts")) << i;
        }
        if (fragmented) {
            // A fragmented file declares no durations in its headers.
            EXPECT_EQ(t.mediaDuration, "0") << i;
        }
    }
    EXPECT_NE(report.find("error_code=\"ftyp.1\""), std::string::npos);  // major brand is not 'ccff'
    EXPECT_NE(report.find("error_code=\"ftyp.6\""), std::string::npos);  // no 'uvvu' brand
    // ffmpeg's major brand: 'isom' for a progressive file, 'iso5' for a fragmented one.
    EXPECT_NE(report.find(fragmented ? "Found \"iso5\"" : "Found \"isom\""), std::string::npos);
}

TEST(RealMaterial, ProgressiveMp4TracksAgreeWithFfprobe)
{
    SKIP_WITHOUT_FFMPEG();
    test::TempDir dir;
    const std::string input = dir.File("progressive.uvu");
    ASSERT_TRUE(test::EncodeProgressiveAvcAac(input));
    ExpectTracksAgreeWithFfprobe(input, false);
}

TEST(RealMaterial, FragmentedMp4TracksAgreeWithFfprobe)
{
    SKIP_WITHOUT_FFMPEG();
    test::TempDir dir;
    const std::string input = dir.File("fragmented.uvv");
    ASSERT_TRUE(test::EncodeFragmentedAvc(input));
    ExpectTracksAgreeWithFfprobe(input, true);
}

// ffmpeg's smooth streaming output carries a 'uuid' box in every track
// fragment; an XMP 'uuid' takes the place of the user data box in the movie
// box (the same size, so no offset moves). Each 'uuid' ended the analysis,
// leaving out the fragment or the movie box with every track. Now the file is
// read to its end with status 0, every box and every track is in the box
// maps, and each 'uuid' is named once.
TEST(RealMaterial, SmoothStreamingWithUuidBoxesIsReadToTheEnd)
{
    SKIP_WITHOUT_FFMPEG();
    test::TempDir dir;
    const std::string encoded = dir.File("encoded.ismv");
    ASSERT_TRUE(test::EncodeSmoothStreaming(encoded));
    std::string bytes = test::TempDir::Read(encoded);
    const std::vector<test::FileBox> walked = test::WalkBoxes(bytes);
    const std::vector<test::FileBox> udta = test::BoxesAt(walked, "moov.udta");
    ASSERT_EQ(udta.size(), 1u);
    ASSERT_GE(udta[0].size, 24u);
    bytes.replace(udta[0].offset + 4, 4, "uuid");
    const uint8_t xmp[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                             0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};
    bytes.replace(udta[0].offset + 8, 16, reinterpret_cast<const char*>(xmp), 16);
    const size_t fragmentUuids = test::BoxesAt(walked, "moof.traf.uuid").size();
    ASSERT_GE(fragmentUuids, 2u) << "ffmpeg wrote no 'uuid' in its track fragments";
    const std::string input = dir.Write("smooth.uvu", bytes);

    std::string report;
    const std::string outDir = dir.File("out");
    const std::vector<MappedTrack> tracks = AnalyzeAndMapTracks(input, outDir, report);
    const auto streams = test::ProbeStreams(input);
    ASSERT_EQ(tracks.size(), 2u);
    ASSERT_EQ(streams.size(), 2u);
    for (size_t i = 0; i < tracks.size(); ++i)
        EXPECT_EQ(std::stoul(tracks[i].trackId), std::stoul(streams[i].at("id"), nullptr, 16)) << i;
    ExpectEveryBoxInTheMap(bytes, test::TempDir::Read(OnlySubdirectory(outDir) + "/box_map.txt"), 40);

    size_t named = 0;
    for (size_t at = report.find("error_code=\"BOX .1\""); at != std::string::npos;
         at = report.find("error_code=\"BOX .1\"", at + 1))
        ++named;
    EXPECT_EQ(named, fragmentUuids + 1);
    EXPECT_EQ(report.find("error_code=\"BOX .2\""), std::string::npos);
    EXPECT_EQ(report.find("error_code=\"BOX .3\""), std::string::npos);
}

// ffmpeg's fragmented AAC with an empty movie box: a fragment every fifth of
// a second of a 30-second tone makes 150 fragments, past the top-level boxes
// a file keeps in memory before its trees leave it, as the fragments of
// two seconds of a five-minute tone are. Its edit list gives a segment
// duration of 0 where the tone's 30 seconds are due: one 'elst' 3, with -x
// and without, as a short file of the same kind gets.
TEST(RealMaterial, TheEditListOfALongFragmentedAudioFileIsChecked)
{
    SKIP_WITHOUT_FFMPEG();
    test::TempDir dir;
    const std::string input = dir.File("tone.uva");
    ASSERT_TRUE(test::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000", "-t", "30", "-c:a", "aac",
                              "-b:a", "64k", "-frag_duration", "200000", "-movflags",
                              "+frag_keyframe+empty_moov+default_base_moof+delay_moov", "-brand", "ccff", "-f", "mp4"},
                             input));
    const std::vector<test::FileBox> boxes = test::WalkBoxes(test::TempDir::Read(input));
    ASSERT_GT(test::BoxesAt(boxes, "moof").size(), 128u) << "ffmpeg wrote too few fragments to fill the memory's share";
    const std::vector<std::string> expected = {"elst.3: segmentDuration=0 for entry 0; expected 30000 when "
                                               "mediaType='soun' and sum of sample durations = 30000"};
    for (const auto& [mode, edits] : test::FindingsOfKindWithAndWithoutDemux(input, dir.Path(), "elst."))
        EXPECT_EQ(edits, expected) << mode;
}

}  // namespace
