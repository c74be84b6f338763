// Malformed container files through the container analysis: each gives its
// findings and messages, the parse moves on at each box's declared end, and a
// whole run ends with a defined exit status, never a crash or a hang.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "analysis/CFFAnalyzer.h"
#include "boxes/Box.h"
#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "support/VerifierOutput.h"
#include "support/BadContainers.h"
#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/TempDir.h"

namespace {

namespace bad = test::bad;

using Bytes = std::vector<uint8_t>;
using Texts = std::vector<std::string>;

// What the two passes over a file in memory leave behind.
struct Outcome {
    bool parsed = false;
    // "BOX .4@24:detail", the analyzer's first, then the tree's in pre-order;
    // only the findings about the box structure itself (the boxes' own rules
    // are tested with each box).
    Texts findings;
    Texts boxes;     // "moov@24", one blank per nesting level, in pre-order
    std::string err;
};

void Collect(const Parsable* item, Outcome& outcome, int depth)
{
    for (const Error& e : item->Errors()) {
        const bool structural = e.SourceToStr() == "BOX " || (e.SourceToStr() == "FILE" && (e.Id() == 5 || e.Id() == 19));
        if (structural)
            outcome.findings.push_back(e.SourceToStr() + "." + std::to_string(e.Id()) + "@" +
                                       std::to_string(e.FileOffset()) + ":" + e.AdditionalInfo());
    }
    for (const Parsable* child : item->Children()) {
        if (const Box* box = dynamic_cast<const Box*>(child))
            outcome.boxes.push_back(std::string(size_t(depth), ' ') + Box::BoxTypeToString(box->Type()) + "@" +
                                    std::to_string(box->ByteOffset()));
        Collect(child, outcome, depth + 1);
    }
}

// Checks that hold for every tree, whatever the input: each box starts inside
// the data, and each box after the first of its level starts where the one
// before it declared its end (the parse moved on at that end).
void CheckLayout(const std::vector<Parsable*>& level, uint64_t dataSize, const std::string& what)
{
    const Box* previous = nullptr;
    for (const Parsable* item : level) {
        const Box* box = dynamic_cast<const Box*>(item);
        ASSERT_NE(box, nullptr) << what;
        EXPECT_LT(box->ByteOffset(), dataSize) << what;
        if (previous) {
            EXPECT_EQ(box->ByteOffset(), previous->EndByteOffset()) << what;
        }
        previous = box;
        CheckLayout(box->Children(), dataSize, what);
    }
}

// The container analysis as the fuzz target runs it: both passes over a
// reader on the bytes, nothing written.
Outcome Analyze(const Bytes& bytes)
{
    FileProperties::GlobalFileProperties().Reset();
    Box::ResetLastParsedBox();
    // An exact-size copy: a read past the end is one that AddressSanitizer sees.
    const std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    BitReader reader(bytes.empty() ? nullptr : data.get(), bytes.size());
    ConfigOptions options;
    options.m_ActiveBitReader = &reader;
    Outcome outcome;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        CFFAnalyzer analyzer(options);
        outcome.parsed = analyzer.Parse() && analyzer.ParsePass2();
        Collect(&analyzer, outcome, 0);
        CheckLayout(analyzer.Children(), bytes.size(), "layout");
        options.m_ActiveBitReader = nullptr;
    }
    testing::internal::GetCapturedStdout();
    outcome.err = testing::internal::GetCapturedStderr();
    Box::ReleaseDiscardedBoxes();
    return outcome;
}

std::string PastTheEnd(uint64_t offset, unsigned length, const char* last = nullptr)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "Parse error: Box at file offset %llu(0x%llx) has a length of %u(0x%x),\n"
                  "which would go past the end of the file!\n\n",
                  static_cast<unsigned long long>(offset), static_cast<unsigned long long>(offset), length, length);
    return std::string(text) + (last ? last : "");
}

std::string SizeZero(uint64_t offset)
{
    char text[128];
    std::snprintf(text, sizeof text, "Box at offset %llu(0x%llx) has a size of zero. Parsing aborted.\n",
                  static_cast<unsigned long long>(offset), static_cast<unsigned long long>(offset));
    return text;
}

struct Case {
    const char* name;
    Bytes (*build)();
    bool parsed;
    Texts findings;
    Texts boxes;
    std::string err;
};

const Case CASES[] = {
    {"ChildOverrunsParent",
     &bad::ChildOverrunsParent,
     true,
     {"BOX .4@32:[skip] box, declared size runs 24 bytes past the end of its parent [moov]"},
     {"ftyp@0", "moov@24", " skip@32", "skip@48"},
     ""},
    // The parse stops where the file does, and the container keeps what it
    // holds.
    {"ContainerOverrunsFile",
     &bad::ContainerOverrunsFile,
     true,
     {"BOX .4@24:[moov] box, declared size runs 984 bytes past the end of the file"},
     {"ftyp@0", "moov@24", " skip@32"},
     ""},
    {"BoxOverrunsFile",
     &bad::BoxOverrunsFile,
     true,
     {"BOX .4@24:[skip] box, declared size runs 984 bytes past the end of the file"},
     {"ftyp@0", "skip@24"},
     ""},
    // The file ends inside a box that is read: one finding, not one more
    // that counts the missing bytes as unread ones.
    {"MediaDataOverrunsFile",
     &bad::MediaDataOverrunsFile,
     true,
     {"BOX .4@24:[mdat] box, declared size runs 988 bytes past the end of the file"},
     {"ftyp@0", "mdat@24"},
     ""},
    // A size of 0 at the top level: the box runs to the end of the file.
    {"ZeroSizeTopLevel", &bad::ZeroSizeTopLevel, true, {}, {"ftyp@0", "free@24"}, ""},
    // Inside a box a size of 0 ends the children of its parent there; the
    // parent stays and the rest of the file is read.
    {"ZeroSizeInContainer", &bad::ZeroSizeInContainer, true, {"BOX .2@32:"}, {"ftyp@0", "moov@24", "skip@48"}, ""},
    {"ZeroSizeChild",
     [] { return bad::ZeroSizeChild(false); },
     true,
     {"BOX .2@48:"},
     {"ftyp@0", "moov@24", " trak@32", "  skip@40", " skip@64", "skip@80"},
     ""},
    {"ZeroLargeSizeChild",
     [] { return bad::ZeroSizeChild(true); },
     true,
     {"BOX .2@48:"},
     {"ftyp@0", "moov@24", " trak@32", "  skip@40", " skip@64", "skip@80"},
     ""},
    {"LargeSizes", &bad::LargeSizes, true, {}, {"ftyp@0", "skip@24", "moov@48", " trak@64", "  skip@72"}, ""},
    // A parent with a 64-bit size needs 8 bytes for a child's header, as any.
    {"LargeSizeParentEmptyFree",
     [] { return bad::LargeSizeParent(8); },
     true,
     {},
     {"ftyp@0", "moov@24", " skip@40", " free@56", "skip@64"},
     ""},
    {"LargeSizeParentFreeOf15",
     [] { return bad::LargeSizeParent(15); },
     true,
     {},
     {"ftyp@0", "moov@24", " skip@40", " free@56", "skip@71"},
     ""},
    {"LargeSizeTruncated", &bad::LargeSizeTruncated, false, {"BOX .3@24:"}, {"ftyp@0"},
     PastTheEnd(24, 1, "Last known box parsed: [ftyp] at offset 0(0x0)\n")},
    {"TruncatedHeader", &bad::TruncatedHeader, false, {"BOX .3@24:"}, {"ftyp@0"},
     PastTheEnd(24, 0, "Last known box parsed: [ftyp] at offset 0(0x0)\n")},
    // Below the top level the box that cannot be made is told as there, and
    // the boxes it stands in, which leave the tree, add nothing of their own.
    {"LargeSizeTruncatedInTrack", &bad::LargeSizeTruncatedInTrack, false, {"BOX .3@40:"}, {"ftyp@0"},
     PastTheEnd(40, 1, "Last known box parsed: [trak] at offset 32(0x20)\n") + "Parse() failed!\n"},
    // A document in UTF-16 stops the reading of the file at its 'xml ' box,
    // whose own finding says why; the parse says once that it failed, however
    // many boxes the one that stopped it stands in.
    {"Utf16MetadataLittleEndian", [] { return bad::Utf16MetadataDocument(false); }, false, {}, {"ftyp@0"},
     "Parse() failed!\n"},
    {"Utf16MetadataBigEndian", [] { return bad::Utf16MetadataDocument(true); }, false, {}, {"ftyp@0"},
     "Parse() failed!\n"},
    {"TrailingBytesInContainer",
     &bad::TrailingBytesInContainer,
     true,
     {"BOX .4@40:[moov] box, found 5 extra bytes"},
     {"ftyp@0", "moov@24", " skip@32"},
     ""},
    // A 'uuid' box keeps its finding and is stepped over by its size.
    {"UuidTopLevel", [] { return bad::UuidBox(false); }, true, {"BOX .1@32:"}, {"ftyp@0", "uuid@24"}, ""},
    {"UuidNested", [] { return bad::UuidBox(true); }, true, {"BOX .1@40:"}, {"ftyp@0", "moov@24", " uuid@32"}, ""},
    {"AllZeros", [] { return bad::Zeros(64); }, true, {}, {"XXXX@0"}, ""},
    {"Empty", [] { return Bytes(); }, true, {}, {}, ""},
    // Cut at 300, inside the handler box (288, 38 bytes) of the media box
    // (248, 368 bytes) of the track (148, 468 bytes): each box is read up to
    // the end of the file, says that its declared size runs past it, and
    // keeps what it holds.
    {"SampleCutInsideTheMovieBox",
     [] { return bad::TruncatedSample(300); },
     true,
     {"BOX .4@32:[moov] box, declared size runs 380 bytes past the end of the file",
      "BOX .4@148:[trak] box, declared size runs 316 bytes past the end of the file",
      "BOX .4@248:[mdia] box, declared size runs 316 bytes past the end of the file",
      "BOX .4@288:[hdlr] box, declared size runs 26 bytes past the end of the file",
      "BOX .4@288:[hdlr] box, found 20 too few bytes"},
     {"ftyp@0", "moov@32", " mvhd@40", " trak@148", "  tkhd@156", "  mdia@248", "   mdhd@256", "   hdlr@288"},
     ""},
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class ContainerBadInput : public testing::TestWithParam<Case> {};

TEST_P(ContainerBadInput, FindingsBoxesAndMessages)
{
    const Case& c = GetParam();
    const Outcome outcome = Analyze(c.build());
    EXPECT_EQ(outcome.parsed, c.parsed);
    EXPECT_EQ(outcome.findings, c.findings);
    EXPECT_EQ(outcome.boxes, c.boxes);
    EXPECT_EQ(outcome.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContainerBadInput, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A box whose declared size ends inside its own header: a finding at the box,
// whatever its type, and the next box is looked for at that declared end.
TEST(ContainerBadInputSizes, BoxSmallerThanItsHeader)
{
    struct Size {
        uint64_t size;
        bool large;
    };
    std::vector<Size> sizes;
    for (uint64_t s = 2; s < 8; ++s)
        sizes.push_back({s, false});
    for (uint64_t s = 1; s < 16; ++s)
        sizes.push_back({s, true});
    for (const char* type : {"skip", "free", "moov", "uuid"}) {
        for (const Size& s : sizes) {
            SCOPED_TRACE(std::string(type) + " size " + std::to_string(s.size) + (s.large ? " (64-bit)" : ""));
            const Outcome outcome = Analyze(bad::SmallerThanHeader(type, s.size, s.large));
            const uint64_t header = s.large ? 16 : 8;
            ASSERT_FALSE(outcome.findings.empty());
            EXPECT_EQ(outcome.findings[0], "BOX .4@24:[" + std::string(type) + "] box, found " +
                                               std::to_string(header - s.size) + " too few bytes");
            ASSERT_GE(outcome.boxes.size(), 2u);
            EXPECT_EQ(outcome.boxes[1], std::string(type) + "@24");
            // What follows is read from the declared end on: either a box
            // there, or the finding or message that stopped the parse there.
            const std::string next = std::to_string(24 + s.size);
            const bool boxThere = outcome.boxes.size() > 2 && outcome.boxes[2].find("@" + next) != std::string::npos;
            const bool stoppedThere = outcome.err.find("offset " + next + "(") != std::string::npos;
            EXPECT_TRUE(boxThere || stoppedThere) << testing::PrintToString(outcome.boxes) << outcome.err;
        }
    }
}

TEST(ContainerBadInputSizes, SixtyFourBitSizeOfZeroIsASizeOfZero)
{
    const Outcome outcome = Analyze(bad::SmallerThanHeader("moov", 0, true));
    EXPECT_FALSE(outcome.parsed);
    EXPECT_EQ(outcome.findings, Texts{"BOX .3@24:"});
    EXPECT_EQ(outcome.err, SizeZero(24));
}

TEST(ContainerBadInputNesting, DeeperThanTheLimitIsSkippedWithAFinding)
{
    // 64 levels fit; the box at the 65th has 64 ancestors and is not entered.
    for (int levels : {Box::MAX_DEPTH, Box::MAX_DEPTH + 1, Box::MAX_DEPTH + 40}) {
        SCOPED_TRACE(levels);
        const Outcome outcome = Analyze(bad::DeepNesting(levels));
        EXPECT_TRUE(outcome.parsed);
        Texts boxes = {"ftyp@0"};
        const int kept = std::min(levels, Box::MAX_DEPTH + 1);
        for (int i = 0; i < kept; ++i)
            boxes.push_back(std::string(size_t(i), ' ') + "moov@" + std::to_string(24 + 8 * i));
        boxes.push_back("skip@" + std::to_string(24 + 8 * levels));
        EXPECT_EQ(outcome.boxes, boxes);
        Texts findings;
        if (levels > Box::MAX_DEPTH)
            findings.push_back("FILE.5@" + std::to_string(24 + 8 * Box::MAX_DEPTH) +
                               ":[moov] box is nested more than 64 boxes deep; its contents are skipped");
        EXPECT_EQ(outcome.findings, findings);
    }
}

// Children whose sizes run past their parents, nested pair in pair: each box
// is created once and the parse stays linear, where reading a child to its
// declared end made every level double the work (20 levels: seconds and
// gigabytes). The factory counts every box it creates: exactly the boxes of
// the file, once each.
TEST(ContainerBadInputNesting, OverlappingSizesAreParsedOnce)
{
    const int levels = 20;
    const Outcome outcome = Analyze(bad::OverlappingSizes(levels));
    std::map<uint32_t, uint32_t> created;
    created[fourCC('f', 't', 'y', 'p')] = 1;
    created[fourCC('e', 'd', 't', 's')] = uint32_t(2 * levels);
    created[fourCC('f', 'r', 'e', 'e')] = 1;
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_BoxCounts, created);
    EXPECT_TRUE(outcome.parsed);
    Texts boxes = {"ftyp@0"};
    Texts findings;
    for (int i = 0; i < levels; ++i) {
        const uint64_t at = 24 + 16 * uint64_t(i);
        boxes.push_back("edts@" + std::to_string(at));
        boxes.push_back(" edts@" + std::to_string(at + 8));
        findings.push_back("BOX .4@" + std::to_string(at + 8) + ":[edts] box, declared size runs " +
                           std::to_string(16 * (levels - i) - 8) + " bytes past the end of its parent [edts]");
    }
    boxes.push_back("free@" + std::to_string(24 + 16 * levels));
    EXPECT_EQ(outcome.boxes, boxes);
    EXPECT_EQ(outcome.findings, findings);
}

// Random data and random damage to a valid file: every parse ends, with the
// boxes laid out at their declared ends (CheckLayout) and, when it fails, a
// finding that says so.
TEST(ContainerBadInputRandom, RandomBytesAndDamagedSamples)
{
    std::mt19937 generator(20240611);
    const Bytes sample = test::BuildSampleContainer();
    for (int round = 0; round < 300; ++round) {
        Bytes bytes;
        if (round % 3 == 0) {
            bytes = bad::RandomBytes(generator(), generator() % 512);
        } else {
            bytes = sample;
            const int damage = 1 + int(generator() % 8);
            for (int d = 0; d < damage; ++d) {
                const size_t at = generator() % bytes.size();
                // Favour the bytes that matter most: sizes of 0, 1 and small values.
                static const uint8_t values[] = {0, 1, 7, 8, 16, 0xFF};
                bytes[at] = (generator() % 2) ? values[generator() % 6] : uint8_t(generator());
            }
            if (round % 5 == 0)
                bytes.resize(generator() % bytes.size());
        }
        SCOPED_TRACE("round " + std::to_string(round));
        const Outcome outcome = Analyze(bytes);
        if (!outcome.parsed) {
            EXPECT_FALSE(outcome.findings.empty());
        }
        if (HasFatalFailure() || HasNonfatalFailure())
            break;
    }
}

// The same faults through the whole program.
std::string DataDirectory(const std::string& outputDirectory)
{
    std::string found;
    if (DIR* dir = opendir(outputDirectory.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            struct stat info;
            const std::string path = outputDirectory + "/" + name;
            if (name != "." && name != ".." && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                found = path;
        }
        closedir(dir);
    }
    return found;
}

// "BOX .4@24" for each finding of the report about the box structure, in
// report order: the same findings as Collect keeps (the containers' own rules
// are tested with each box).
Texts ReportFindings(const std::string& report)
{
    Texts codes;
    for (const test::ReportFinding& finding : test::ReportFindings(report)) {
        const std::string& code = finding.code;
        if (finding.offset != ~uint64_t(0) &&
            (code.compare(0, 5, "BOX .") == 0 || code == "FILE.5" || code == "FILE.19"))
            codes.push_back(code + "@" + std::to_string(finding.offset));
    }
    return codes;
}

struct ProgramCase {
    const char* name;
    Bytes (*build)();
    int status;
    Texts reportFindings;
    const char* stderrText;  // a part of standard error
    const char* mapLine;     // a line of box_map.txt ('?' marks a type without a class of its own)
};

// Files that parse to their end are also checked for their layout: none of
// these has a movie fragment, which the layout check reports (FILE.19@0).
const ProgramCase PROGRAM_CASES[] = {
    {"ChildOverrunsParent", &bad::ChildOverrunsParent, 0, {"FILE.19@0", "BOX .4@32"}, "",
     "?              48: [skip] - 32 bytes"},
    {"ZeroSizeTopLevel", &bad::ZeroSizeTopLevel, 0, {"FILE.19@0"}, "", "E              24: [free] - 16 bytes"},
    {"ZeroSizeInContainer", &bad::ZeroSizeInContainer, 0, {"FILE.19@0", "BOX .2@32"}, "",
     "E              24: [moov] - 24 bytes"},
    {"ZeroSizeChild", [] { return bad::ZeroSizeChild(false); }, 0, {"FILE.19@0", "BOX .2@48"}, "",
     "?              80: [skip] - 16 bytes"},
    {"LargeSizes", &bad::LargeSizes, 0, {"FILE.19@0"}, "", "?              72:   [skip] - 16 bytes"},
    {"LargeSizeParent", [] { return bad::LargeSizeParent(8); }, 0, {"FILE.19@0"}, "",
     "W              56:  [free] - 8 bytes"},  // kept: free space in the movie box is a warning
    {"LargeSizeTruncated", &bad::LargeSizeTruncated, 255, {"BOX .3@24"}, "has a length of 1(0x1),\n",
     "                0: [ftyp] - 24 bytes"},
    {"TruncatedHeader", &bad::TruncatedHeader, 255, {"BOX .3@24"}, "has a length of 0(0x0),\n",
     "                0: [ftyp] - 24 bytes"},
    {"LargeSizeTruncatedInTrack", &bad::LargeSizeTruncatedInTrack, 255, {"BOX .3@40"}, "has a length of 1(0x1),\n",
     "                0: [ftyp] - 24 bytes"},
    {"BoxSmallerThanItsHeader", [] { return bad::SmallerThanHeader("free", 4, false); }, 0,
     {"BOX .4@24", "BOX .4@28", "FILE.19@0"}, "", "?              28: [XXXX] - 1718773093 bytes"},
    {"DeepNesting", [] { return bad::DeepNesting(70); }, 0, {"FILE.19@0", "FILE.5@536"}, "",
     "?             584: [skip] - 16 bytes"},
    {"UuidTopLevel", [] { return bad::UuidBox(false); }, 0, {"FILE.19@0", "BOX .1@32"}, "",
     "?              24: [uuid] - 24 bytes"},
    {"UuidNested", [] { return bad::UuidBox(true); }, 0, {"FILE.19@0", "BOX .1@40"}, "",
     "?              32:  [uuid] - 24 bytes"},
    {"AllZeros", [] { return bad::Zeros(64); }, 0, {"FILE.19@0"}, "", "?               0: [XXXX] - 64 bytes"},
};

void PrintTo(const ProgramCase& c, std::ostream* out)
{
    *out << c.name;
}

class ContainerBadInputRun : public testing::TestWithParam<ProgramCase> {
protected:
    test::TempDir m_Dir;
};

TEST_P(ContainerBadInputRun, StatusReportAndBoxMap)
{
    const ProgramCase& c = GetParam();
    const std::string input = m_Dir.Write("input.uvv", c.build());
    const std::string out = m_Dir.File("out");
    ::mkdir(out.c_str(), 0777);
    const test::ProcessResult result = test::RunVerifier({"-n", "-o", out, input}, m_Dir.Path());
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find(c.stderrText), std::string::npos) << result.err;
    // A run that reads the file to its end tells of no aborted parse.
    if (c.status == 0) {
        EXPECT_EQ(result.err.find("Parsing aborted"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("Parse() failed!"), std::string::npos) << result.err;
    }
    EXPECT_NE(result.out.find("Creating box_map.txt...\n"), std::string::npos) << result.out;
    const std::string data = DataDirectory(out);
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(ReportFindings(test::TempDir::Read(data + "/VerifierReport_input.xml")), c.reportFindings);
    if (c.mapLine) {
        const std::string map = test::TempDir::Read(data + "/box_map.txt");
        EXPECT_NE(map.find(std::string(c.mapLine) + "\n"), std::string::npos) << map;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ContainerBadInputRun, testing::ValuesIn(PROGRAM_CASES),
                         [](const testing::TestParamInfo<ProgramCase>& info) { return info.param.name; });

TEST(ContainerBadInputRunFiles, ZeroByteFileFailsToOpen)
{
    test::TempDir dir;
    const std::string input = dir.Write("empty.uvv", std::string());
    const std::string out = dir.File("out");
    ::mkdir(out.c_str(), 0777);
    const test::ProcessResult result = test::RunVerifier({"-n", "-o", out, input}, dir.Path());
    EXPECT_EQ(result.status, 255);
    // The name shown is the last one tried: under the stream directory, "." by
    // default; the name as given follows with the reason. Nothing is there
    // under the stream directory, which says nothing of the empty file.
    EXPECT_EQ(result.err, "Failed to open \".//" + input.substr(1) + "\"\n" + input + ": The file is empty\n");
    EXPECT_TRUE(DataDirectory(out).empty());
}

TEST(ContainerBadInputRunFiles, RandomBytesEndWithADefinedStatus)
{
    test::TempDir dir;
    const std::string out = dir.File("out");
    ::mkdir(out.c_str(), 0777);
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        const std::string input = dir.Write("random" + std::to_string(seed) + ".uvv", bad::RandomBytes(seed, 64u << seed));
        const test::ProcessResult result = test::RunVerifier({"-n", "-o", out, input}, dir.Path());
        EXPECT_TRUE(result.status == 0 || result.status == 255) << result.status << result.err;
        EXPECT_NE(result.out.find("Creating box_map.txt...\n"), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find("runtime error"), std::string::npos) << result.err;
    }
}

}  // namespace
