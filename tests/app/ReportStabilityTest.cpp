// What whole runs of every mode write, held against digests of what earlier
// builds wrote for the same inputs: work on how the verifier reads, copies,
// maps and signs must leave its reports, maps and track files as they were.
// A report is compared in canonical form, without its signature and its date
// (both differ from run to run); the signature is checked on its own, by -a
// and by xmlsec1 where that is installed.
//
// After an intended change of what a run writes, NIVORA_RECORD_OUTPUTS=1
// prints the new table instead of comparing, and NIVORA_KEEP_OUTPUTS=<dir>
// keeps the normalised outputs of a failing run for a diff.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xsec/canon/XSECC14n20010315.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/DemuxPlan.h"
#include "support/LivePresentation.h"
#include "support/MpdSchemas.h"
#include "support/PackageFixture.h"
#include "support/PackageSchemas.h"
#include "support/RandomAccessFixture.h"
#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/Sha1.h"
#include "support/TempDir.h"
#include "support/TimedTextSchemas.h"
#include "support/ZipWriter.h"

namespace {

using xercesc::XMLPlatformUtils;

// The document at `path` in inclusive canonical form without comments, with
// its signature and the date of its root element taken out; empty when it
// does not parse.
std::string CanonicalWithoutSignature(const std::string& path)
{
    std::string canonical;
    XMLPlatformUtils::Initialize();
    {
        xercesc::XercesDOMParser parser;
        parser.setValidationScheme(xercesc::XercesDOMParser::Val_Never);
        parser.setDoNamespaces(true);
        parser.setLoadExternalDTD(false);
        xercesc::HandlerBase errors;
        parser.setErrorHandler(&errors);
        try {
            parser.parse(path.c_str());
            xercesc::DOMDocument* document = parser.getDocument();
            xercesc::DOMElement* root = document ? document->getDocumentElement() : nullptr;
            if (parser.getErrorCount() == 0 && root) {
                root->removeAttribute(u"date");
                for (xercesc::DOMElement* child = root->getFirstElementChild(); child;) {
                    xercesc::DOMElement* next = child->getNextElementSibling();
                    if (xercesc::XMLString::equals(child->getLocalName(), u"Signature"))
                        root->removeChild(child)->release();
                    child = next;
                }
                XSECC14n20010315 canon(document);
                canon.setCommentsProcessing(false);
                unsigned char buffer[65536];
                while (const XMLSize_t n = canon.outputBuffer(buffer, sizeof buffer))
                    canonical.append(reinterpret_cast<const char*>(buffer), n);
            }
        } catch (...) {
            canonical.clear();
        }
    }
    XMLPlatformUtils::Terminate();
    return canonical;
}

// What differs between two runs on the same input only because of where and
// when they ran: the work directory and the time stamps of data directories.
std::string WithoutPlaceAndTime(std::string text, const std::string& work)
{
    for (size_t at = text.find(work); at != std::string::npos; at = text.find(work, at))
        text.replace(at, work.size(), "@WORK@");
    static const std::regex stamp("[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}");
    return std::regex_replace(text, stamp, "@STAMP@");
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Every file a run wrote under `out`, by its name there, with the digest of
// its normalised content.
std::map<std::string, std::string> Outputs(const std::string& out, const std::string& work, const std::string& caseName)
{
    std::map<std::string, std::string> outputs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
        if (!entry.is_regular_file())
            continue;
        const std::string path = entry.path().string();
        const std::string name = WithoutPlaceAndTime(path.substr(out.size() + 1), work);
        // Reports are signed, and signing may lay them out anew; every other
        // file is compared as it was written.
        std::string content = EndsWith(path, ".xml") && name.find("Report") != std::string::npos
                                  ? CanonicalWithoutSignature(path)
                                  : test::TempDir::Read(path);
        if (!EndsWith(path, ".dat"))
            content = WithoutPlaceAndTime(content, work);
        outputs[name] = test::Sha1Hex(content);
        if (const char* keep = std::getenv("NIVORA_KEEP_OUTPUTS")) {
            const std::filesystem::path kept = std::filesystem::path(keep) / caseName / name;
            std::filesystem::create_directories(kept.parent_path());
            test::WriteTextFile(kept.string(), content);
        }
    }
    return outputs;
}

struct Expected {
    const char* caseName;
    const char* file;
    const char* digest;
};

// Recorded from the runs below.
const Expected EXPECTED[] = {
#include "app/ReportStabilityDigests.inc"
};

class ReportStabilityTest : public testing::Test {
protected:
    // Runs the verifier with `args` and an output directory of the case's
    // own, in the work directory, and compares what it wrote.
    std::string Run(const std::string& caseName, std::vector<std::string> args)
    {
        const std::string out = m_Work.File("out-" + caseName);
        ::mkdir(out.c_str(), 0777);
        args.insert(args.begin(), {"-n", "-o", out});
        const test::ProcessResult run = test::RunVerifier(args, m_Work.Path());
        EXPECT_NE(run.status, -1) << run.err;
        const std::map<std::string, std::string> outputs = Outputs(out, m_Work.Path(), caseName);
        if (std::getenv("NIVORA_RECORD_OUTPUTS")) {
            for (const auto& [name, digest] : outputs)
                std::printf("    {\"%s\", \"%s\", \"%s\"},\n", caseName.c_str(), name.c_str(), digest.c_str());
            return out;
        }
        std::map<std::string, std::string> expected;
        for (const Expected& e : EXPECTED) {
            if (caseName == e.caseName)
                expected[e.file] = e.digest;
        }
        EXPECT_FALSE(expected.empty()) << caseName;
        EXPECT_EQ(outputs, expected) << caseName << ": " << run.out;
        return out;
    }

    test::TempDir m_Work;
};

// A long file: many fragments whose samples are not the pictures the
// configuration promises, so that every fragment and, demultiplexed, every
// sample has findings of its own.
std::vector<uint8_t> LongContainer()
{
    test::SampleLayout layout;
    layout.fragments = 240;
    layout.samplesPerFragment = 4;
    return test::BuildSampleContainer(layout);
}

std::string FindReport(const std::string& out, const std::string& prefix)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            return entry.path().string();
    }
    return std::string();
}

TEST_F(ReportStabilityTest, ContainerRunsWriteWhatTheyWrote)
{
    m_Work.Write("long.uvu", LongContainer());
    const std::string out = Run("container", {"long.uvu"});
    Run("container-demux", {"-x", "long.uvu"});

    // The long report's signature holds, for the verifier and for xmlsec1.
    const std::string report = FindReport(out, "VerifierReport_");
    ASSERT_FALSE(report.empty());
    const test::ProcessResult check = test::RunVerifier({"-a", report});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    if (std::system("command -v xmlsec1 >/dev/null 2>&1") != 0) {
        std::printf("xmlsec1 is not installed: the report's signature is checked by the verifier only\n");
        return;
    }
    const std::string key = m_Work.Write("key", std::string("plomvy", 7));
    const test::ProcessResult xmlsec =
        test::RunProgram("/bin/sh", {"-c", "exec xmlsec1 --verify --hmackey \"$0\" \"$1\" 2>&1", key, report});
    EXPECT_EQ(xmlsec.status, 0) << xmlsec.out;
    EXPECT_NE(xmlsec.out.find("OK"), std::string::npos) << xmlsec.out;

    // A report changed after signing fails both checks.
    std::string changed = test::TempDir::Read(report);
    const size_t count = changed.find("<ErrorCount>");
    ASSERT_NE(count, std::string::npos);
    changed.insert(count + 12, "1");
    const std::string tampered = m_Work.Write("tampered.xml", changed);
    EXPECT_EQ(test::RunVerifier({"-a", tampered}).status, 1);
    EXPECT_NE(test::RunProgram("/bin/sh", {"-c", "exec xmlsec1 --verify --hmackey \"$0\" \"$1\" 2>&1",
                                           key, tampered})
                  .status,
              0);
}

TEST_F(ReportStabilityTest, PackageRunWritesWhatItWrote)
{
    const std::string schemas = m_Work.File("schemas");
    ::mkdir(schemas.c_str(), 0777);
    test::WritePackageSchemas(schemas);
    test::PackageLayout layout;
    layout.tracks = {{"Video", "uvv", ""}, {"Audio", "uva", ""}};
    const std::vector<uint8_t> media = LongContainer();
    test::ZipWriter zip;
    for (const auto& [name, text] : layout.Documents())
        zip.Add(name, text);
    for (size_t i = 0; i < layout.tracks.size(); ++i)
        zip.Add(layout.MediaName(i), std::string(media.begin(), media.end()));
    m_Work.Write("pkg.uvz", zip.Build());
    Run("package", {"-j", "-m", schemas, "pkg.uvz"});
}

TEST_F(ReportStabilityTest, PresentationRunWritesWhatItWrote)
{
    const std::string schemas = m_Work.File("schemas");
    ::mkdir(schemas.c_str(), 0777);
    test::WriteMpdSchemas(schemas);
    const std::string mpd = test::WriteLivePresentation(
        m_Work.File("live"), "<SegmentTemplate timescale=\"24000\" duration=\"48048\" startNumber=\"1\" "
                             "initialization=\"init.mp4\" media=\"segment-$Number$.m4s\"/>");
    ASSERT_FALSE(mpd.empty());
    Run("presentation", {"-q", "-m", schemas, mpd});
}

// The long file with a broken fragment index: two entries that point at the
// fragment after their own (which is then not covered), and entries that
// name traf, trun or sample 0 (a fragment without an entry for its first
// sample).
std::vector<uint8_t> LongContainerWithBrokenIndex()
{
    std::vector<uint8_t> bytes = LongContainer();
    const uint64_t mfra = test::TopLevelOffset(bytes, "mfra");
    // mfra header 8, tfra header and fields 24; each entry 8 + 8 + 1 + 1 + 1 bytes.
    const auto entry = [&](uint64_t i) { return mfra + 8 + 24 + 19 * i; };
    for (uint64_t i : {uint64_t(1), uint64_t(100)})
        std::copy_n(bytes.begin() + ptrdiff_t(entry(i + 1) + 8), 8, bytes.begin() + ptrdiff_t(entry(i) + 8));
    bytes[entry(10) + 16] = 0;  // traf_number
    bytes[entry(11) + 17] = 0;  // trun_number
    bytes[entry(12) + 18] = 0;  // sample_number
    return bytes;
}

TEST_F(ReportStabilityTest, FragmentWalksWriteWhatTheyWrote)
{
    // The fragment index checked against every fragment of a long file.
    m_Work.Write("index.uvu", LongContainerWithBrokenIndex());
    Run("container-index", {"index.uvu"});

    // Subtitle tracks (-u): a document per fragment, written out and
    // verified; one fragment with two samples. Enough fragments that the
    // later ones are read again for the walk.
    const std::string schemas = m_Work.File("schemas");
    ::mkdir(schemas.c_str(), 0777);
    test::WriteTimedTextSchemas(schemas);
    m_Work.Write("schemas/video-details-schema.xsd",
                 test::TempDir::Read(NIVORA_SOURCE_DIR "/schemas/video-details-schema.xsd"));
    m_Work.Write("details.xml",
                 "<MetadataSubtitleAnalyzer><TrackMetadata><Track><Format>Text</Format><TickRate>24000</TickRate>"
                 "<VideoTimescale>24000</VideoTimescale><VideoNumUnitsInTick>1001</VideoNumUnitsInTick>"
                 "</Track></TrackMetadata></MetadataSubtitleAnalyzer>");
    test::demux::FilePlan plan;
    plan.tracks.push_back(test::demux::Subtitle(10000));
    for (int k = 0; k < 140; ++k) {
        const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tt xmlns=\"http://www.w3.org/ns/ttml\">"
                                 "<body><p begin=\"" + std::to_string(k) + "s\" end=\"" + std::to_string(k + 2) +
                                 "s\">line " + std::to_string(k) + "</p></body></tt>\n";
        std::vector<test::demux::Bytes> samples{test::demux::Bytes(text.begin(), text.end())};
        if (k == 5)
            samples.push_back(samples.front());
        plan.fragments.push_back(test::demux::FragmentPlan(10000, samples));
    }
    m_Work.Write("subtitles.uvt", test::demux::BuildFile(plan));
    Run("container-subtitles", {"-u", "-f", "details.xml", "-s", m_Work.Path(), "-m", schemas, "subtitles.uvt"});

    // A presentation whose third segment starts late: the break in the
    // timeline is found across the segments' fragments.
    const std::string mpdSchemas = m_Work.File("mpd-schemas");
    ::mkdir(mpdSchemas.c_str(), 0777);
    test::WriteMpdSchemas(mpdSchemas);
    test::PresentationTiming timing;
    timing.gapAt = 3;
    const std::string mpd = test::WriteLivePresentation(
        m_Work.File("live-gap"),
        "<SegmentTemplate timescale=\"24000\" duration=\"48048\" startNumber=\"1\" "
        "initialization=\"init.mp4\" media=\"segment-$Number$.m4s\"/>",
        timing);
    ASSERT_FALSE(mpd.empty());
    Run("presentation-gap", {"-q", "-m", mpdSchemas, mpd});
}

TEST_F(ReportStabilityTest, StandaloneSubtitleRunWritesWhatItWrote)
{
    const std::string schemas = m_Work.File("schemas");
    ::mkdir(schemas.c_str(), 0777);
    test::WriteTimedTextSchemas(schemas);
    for (const char* schema : {"subtitle-analyzer-schema.xsd", "video-details-schema.xsd"})
        m_Work.Write("schemas/" + std::string(schema),
                     test::TempDir::Read(NIVORA_SOURCE_DIR "/schemas/" + std::string(schema)));
    m_Work.Write("doc.ttml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tt xmlns=\"http://www.w3.org/ns/ttml\" "
                 "xmlns:tts=\"http://www.w3.org/ns/ttml#styling\" tts:extent=\"1920px 1080px\">\n<head><layout>"
                 "<region xml:id=\"r\" tts:origin=\"160px 864px\" tts:extent=\"1600px 108px\"/></layout></head>\n"
                 "<body region=\"r\"><p begin=\"1s\" end=\"3s\">Hello</p><p begin=\"2s\" end=\"1s\">Back</p></body>\n"
                 "</tt>\n");
    m_Work.Write("desc.xml",
                 "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetadataSubtitleAnalyzer>\n"
                 "<MediaProfile>HD</MediaProfile>\n<TrackMetadata>\n<Track><FileName>doc.ttml</FileName>"
                 "<Format>Text</Format><TickRate>1000</TickRate><VideoWidth>1920</VideoWidth>"
                 "<VideoHeight>1080</VideoHeight><VideoTimescale>24000</VideoTimescale>"
                 "<VideoNumUnitsInTick>1001</VideoNumUnitsInTick><DocumentDuration>10000</DocumentDuration></Track>\n"
                 "</TrackMetadata>\n</MetadataSubtitleAnalyzer>\n");
    Run("subtitles", {"-w", "-s", m_Work.Path(), "-m", schemas, "desc.xml"});
}

}  // namespace
