// The brand and DCC-state checks of the container analysis, run on parsed
// in-memory files with the registry facts that other boxes would have filed.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "analysis/CFFAnalyzer.h"
#include "core/FileProperties.h"
#include "support/ByteWriter.h"
#include "support/ParsedFile.h"
#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/TempDir.h"

namespace {

// The analyzer's own findings as "source.id@offset: detail".
std::vector<std::string> AnalyzerFindings(test::ParsedFile& file)
{
    std::vector<std::string> texts;
    // Findings keep the order in which the analyzer recorded them, and the tests compare whole
    // vectors, so an extra, missing or reordered finding fails a case just as a wrong text does.
    for (const Error& e : file.Analyzer().Errors())
        texts.push_back(e.SourceToStr() + "." + std::to_string(e.Id()) + "@" + std::to_string(e.FileOffset()) + ": " +
                        e.AdditionalInfo());
    return texts;
}

TEST(CFFAnalyzerBrands, StreamingBrandNeedsExactlyOneTrack)
{
    struct Case {
        const char* name;
        std::vector<std::string> brands;
        int tracks;
        // Compared character for character with the analyzer's text, so the spelling and the
        // double space before the count have to match it exactly.
        std::vector<std::string> findings;
    } const cases[] = {
        {"cfd4 with one track", {"ccff", "cfd4"}, 1, {}},
        {"cfd4 with two tracks", {"ccff", "cfd4"}, 2, {"FILE.71@0: cfd4 compatiable brand found, found  2 tracks"}},
        {"cfd4 without tracks", {"cfd4"}, 0, {"FILE.71@0: cfd4 compatiable brand found, found  0 tracks"}},
        {"two tracks without cfd4", {"ccff", "cfd1"}, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        // The number of empty 'trak' boxes is all that differs between these files. The brands are
        // not in the file at all; they are put into the registry by hand below.
        w.Box("moov", [&] {
            for (int i = 0; i < c.tracks; ++i)
                w.Box("trak");
        });
        test::ParsedFile file(w);
        // A fatal assertion leaves the whole test, so a parse failure here also skips the cases
        // after it.
        ASSERT_TRUE(file.Pass2());
        // Filed by the file type box.
        FileProperties::GlobalFileProperties().m_CompatibleBrands = c.brands;
        file.Analyzer().ValidateBrands();
        EXPECT_EQ(AnalyzerFindings(file), c.findings);
    }
}

// One file, the registry facts and state it is checked with, and the complete list of findings
// expected, in order. An empty list means the check has to stay silent.
struct DCCCase {
    const char* name;
    uint32_t fileKind;
    const char* state;  // the -d setting; empty for none
    std::string base;
    std::string purchase;
    // Any non-zero value counts as DRM-specific boxes being present (one case uses just 1). In
    // some states it is also added to the size of the 'free' box when the room is checked.
    uint64_t psshSize;
    uint64_t freeSize;  // size of the 'free' in the 'moov' (header included); 0 for none
    std::vector<std::string> findings;
};

// 307200 bytes, the smallest 'free' that passes without help from DRM boxes. Cases about other
// rules use it so that the room check adds no finding of its own.
const uint64_t ENOUGH = 300 * 1024;

// Returns void because gtest's fatal assertions need that. A failed ASSERT_TRUE leaves only this
// function, so the caller's loop still runs the remaining cases.
void RunDCCCase(const DCCCase& c)
{
    SCOPED_TRACE(c.name);
    // 'moov' at 0 with a 'mvhd'-like box first and the 'free' at 16.
    test::ByteWriter w;
    w.Box("moov", [&] {
        // An empty box of 8 bytes after the 8-byte 'moov' header, which moves the 'free' to 16. A
        // finding on the 'free' box can then be told from one reported at offset 0.
        w.Box("skip");
        // The size includes the 8-byte header, so 64 gives 56 zero bytes. A value from 1 to 7
        // would wrap around in the unsigned subtraction; use 0 for no box, or at least 8.
        if (c.freeSize)
            w.Box("free", [&] { w.Zeros(c.freeSize - 8); });
    });
    test::ParsedFile file(w, c.fileKind);
    ASSERT_TRUE(file.Pass2());
    // The registry is shared by the whole process, so every case sets all three facts, empty ones
    // included, and nothing is carried over from the case before. Setting them after the parse
    // makes these values the ones the check sees.
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.m_BaseLocation = c.base;
    registry.m_PurchaseLocation = c.purchase;
    registry.m_PsshTotalSize = c.psshSize;
    file.Analyzer().m_Options->m_DCCState = c.state;
    file.Analyzer().ValidateDCCState();
    EXPECT_EQ(AnalyzerFindings(file), c.findings);
}

TEST(CFFAnalyzerDCCState, LocationsAndDrmBoxesByState)
{
    // All cases but the last have a 'free' of ENOUGH bytes, which leaves only the location and DRM
    // rules to speak. The last has a 'free' of 64 bytes in a uva file and expects no finding about
    // it. An empty state appears as <unknown> in the texts, while an unrecognised one such as
    // "sold" is quoted and has each filled fact reported: base location, purchase location, then
    // DRM boxes.
    const DCCCase cases[] = {
        {"original, nothing filled", FILE_KIND_UVU, "original", "", "", 0, ENOUGH, {}},
        {"original with a purchase location", FILE_KIND_UVU, "original", "", "Retailer", 0, ENOUGH, {}},
        {"original with a base location",
         FILE_KIND_UVU,
         "original",
         "www.a.com",
         "",
         0,
         ENOUGH,
         {"bloc.11@0: DCC state is original, found baseLocation 'www.a.com'"}},
        {"original with drm boxes",
         FILE_KIND_UVU,
         "original",
         "",
         "",
         100,
         ENOUGH,
         {"FILE.35@0: DCC state is original, found drm specific boxes"}},
        {"fulfillmentready without base location",
         FILE_KIND_UVU,
         "fulfillmentready",
         "",
         "",
         0,
         ENOUGH,
         {"bloc.10@0: DCC state is fulfillmentready"}},
        {"fulfillmentready, uva without base location", FILE_KIND_UVA, "fulfillmentready", "", "", 0, ENOUGH, {}},
        {"fulfillmentready filled", FILE_KIND_UVU, "fulfillmentready", "www.a.com", "Retailer", 0, ENOUGH, {}},
        {"fulfillmentready with drm boxes",
         FILE_KIND_UVU,
         "fulfillmentready",
         "www.a.com",
         "",
         1,
         ENOUGH,
         {"FILE.35@0: DCC state is fulfillmentready, found drm specific boxes"}},
        {"licensed without drm boxes",
         FILE_KIND_UVU,
         "licensed",
         "www.a.com",
         "",
         0,
         ENOUGH,
         {"FILE.34@0: DCC state is licensed"}},
        {"licensed without base location",
         FILE_KIND_UVU,
         "licensed",
         "",
         "",
         10000,
         ENOUGH,
         {"bloc.10@0: DCC state is licensed"}},
        {"none, nothing filled", FILE_KIND_UVU, "", "", "", 0, ENOUGH, {}},
        {"none, only a purchase location",
         FILE_KIND_UVU,
         "",
         "",
         "Retailer",
         0,
         ENOUGH,
         {"bloc.13@0: DCC state is <unknown>, found purchaseLocation 'Retailer'"}},
        {"none, both locations", FILE_KIND_UVU, "", "www.a.com", "Retailer", 0, ENOUGH, {}},
        {"none with drm boxes needs a base location",
         FILE_KIND_UVU,
         "",
         "",
         "",
         100,
         ENOUGH,
         {"bloc.10@0: DCC state is <unknown>"}},
        {"none with drm boxes and locations", FILE_KIND_UVU, "", "www.a.com", "Retailer", 100, ENOUGH, {}},
        {"unknown state",
         FILE_KIND_UVU,
         "sold",
         "www.a.com",
         "Retailer",
         5,
         ENOUGH,
         {"bloc.11@0: DCC state is sold, found baseLocation 'www.a.com'",
          "bloc.13@0: DCC state is sold, found purchaseLocation 'Retailer'",
          "FILE.35@0: DCC state is sold, found drm specific boxes"}},
        {"uva against original is held to the empty base location",
         FILE_KIND_UVA,
         "original",
         "www.a.com",
         "",
         0,
         64,
         {"bloc.11@0: DCC state is original, found baseLocation 'www.a.com'"}},
    };
    for (const DCCCase& c : cases)
        RunDCCCase(c);
}

TEST(CFFAnalyzerDCCState, RoomInTheFreeBox)
{
    // Without DRM boxes the 'free' alone must reach 307200 bytes, and free.2 reports it at its own
    // offset. For "licensed", or no state with DRM boxes, the two sizes count together and FILE.14
    // is reported at 0: 300000 + 7200 just passes, 300000 + 7199 is one byte short. In the huge
    // case the DRM size is 2^64 - 9, and adding 1000 in 64 bits would wrap to 991 and look too
    // small, so an empty list shows that the sum is guarded.
    const DCCCase cases[] = {
        {"free of exactly 300 KiB", FILE_KIND_UVU, "original", "", "", 0, 307200, {}},
        {"free one byte short",
         FILE_KIND_UVU,
         "original",
         "",
         "",
         0,
         307199,
         {"free.2@16: [free] box is only 307199 bytes"}},
        {"small free, none without drm boxes",
         FILE_KIND_UVU,
         "",
         "",
         "",
         0,
         1000,
         {"free.2@16: [free] box is only 1000 bytes"}},
        {"licensed: free and drm boxes together", FILE_KIND_UVU, "licensed", "www.a.com", "", 10000, 300000, {}},
        {"licensed: together one byte short",
         FILE_KIND_UVU,
         "licensed",
         "www.a.com",
         "",
         7199,
         300000,
         {"FILE.14@0: DCC state is licensed"}},
        {"none with drm boxes: together", FILE_KIND_UVU, "", "www.a.com", "", 7200, 300000, {}},
        {"none with drm boxes: together short",
         FILE_KIND_UVU,
         "",
         "www.a.com",
         "",
         7199,
         300000,
         {"FILE.14@0: DCC state is <unknown>"}},
        {"huge drm size does not wrap the sum", FILE_KIND_UVU, "licensed", "www.a.com", "", ~uint64_t(0) - 8, 1000, {}},
        {"small free in a uvv file", FILE_KIND_UVV, "original", "", "", 0, 16, {}},
    };
    for (const DCCCase& c : cases)
        RunDCCCase(c);
}

TEST(CFFAnalyzerDCCState, WithoutTheFreeBoxNoRuleApplies)
{
    // The first two cases hold the same facts that give three findings in the "unknown state" case
    // above. Here the missing 'free' ends the check before those rules, and only the uvu file gets
    // a finding for it.
    const DCCCase cases[] = {
        {"uvu", FILE_KIND_UVU, "sold", "www.a.com", "Retailer", 5, 0, {"free.2@0: [free] box is not presnet"}},
        {"uvv", FILE_KIND_UVV, "sold", "www.a.com", "Retailer", 5, 0, {}},
        {"uva", FILE_KIND_UVA, "", "", "", 0, 0, {}},
    };
    for (const DCCCase& c : cases)
        RunDCCCase(c);
}

TEST(CFFAnalyzerDCCState, OnlyTheFirstMovieBoxCounts)
{
    // A top-level 'free' is not the movie's; without a 'moov' nothing is checked.
    {
        test::ByteWriter w;
        w.Box("free", [&] { w.Zeros(16); });
        test::ParsedFile file(w);
        // With the state "sold" a filled base location would be reported as bloc.11 if the
        // location rules ran, so the empty result shows that they did not.
        FileProperties::GlobalFileProperties().m_BaseLocation = "www.a.com";
        file.Analyzer().m_Options->m_DCCState = "sold";
        file.Analyzer().ValidateDCCState();
        EXPECT_EQ(AnalyzerFindings(file), std::vector<std::string>{});
    }
    {
        test::ByteWriter w;
        w.Box("moov", [&] { w.Box("skip"); });
        // This 'free' has room enough, so a search through every 'moov' would find it and report
        // nothing. The expected finding can only come from stopping at the first one.
        w.Box("moov", [&] { w.Box("free", [&] { w.Zeros(ENOUGH); }); });
        test::ParsedFile file(w);
        file.Analyzer().ValidateDCCState();
        EXPECT_EQ(AnalyzerFindings(file), (std::vector<std::string>{"free.2@0: [free] box is not presnet"}));
    }
}

TEST(CFFAnalyzerDCCState, LocationsComeFromTheBaseLocationBox)
{
    // The registry facts filed by a real 'bloc' drive the check.
    test::ByteWriter w;
    w.FullBox("bloc", 0, 0, [&] {
        std::string base = "www.retailer.decellc.com";
        // Padded with NULs to the fixed width of the field, so that the purchase location starts
        // 256 bytes after the base location. The expected text ends at the host name, so the
        // padding must not reach the finding.
        base.resize(256, '\0');
        std::string purchase = "Retailer";
        purchase.resize(256, '\0');
        w.Str(base).Str(purchase).Zeros(512);
    });
    w.Box("moov", [&] { w.Box("free", [&] { w.Zeros(ENOUGH); }); });
    // Pass2 is not called here: the base location has to be in the registry once the ParsedFile is
    // constructed. The purchase location is filed too but gives no finding, since "original"
    // allows one.
    test::ParsedFile file(w);
    file.Analyzer().m_Options->m_DCCState = "original";
    file.Analyzer().ValidateDCCState();
    EXPECT_EQ(
        AnalyzerFindings(file),
        (std::vector<std::string>{"bloc.11@0: DCC state is original, found baseLocation 'www.retailer.decellc.com'"}));
}

TEST(CFFAnalyzerDCCState, RunsInTheAnalysisWithTheStateFromTheCommandLine)
{
    // The sample's 'moov' ends with a 24-byte 'free'; there is no 'bloc' and no 'pssh'.
    test::TempDir dir;
    const std::string input = dir.Write("sample.uvu", test::BuildSampleContainer());
    const std::string out = dir.File("out");
    ::mkdir(out.c_str(), 0777);
    const test::ProcessResult run = test::RunVerifier({"-n", "-o", out, "-d", "licensed", input}, dir.Path());
    // The run ends with status 0 although the report holds findings; they do not count as a
    // failure of the program.
    EXPECT_EQ(run.status, 0) << run.out << run.err;

    std::string report;
    // The report lies in a subdirectory of the output directory whose name the test does not know,
    // so each entry is tried and those without the report are passed over. If the directory cannot
    // be opened the text stays empty, and the assertion after the loop catches it.
    if (DIR* d = opendir(out.c_str())) {
        while (dirent* entry = readdir(d)) {
            const std::string path = out + "/" + entry->d_name + "/VerifierReport_sample.xml";
            struct stat info;
            if (stat(path.c_str(), &info) == 0)
                report = test::TempDir::Read(path);
        }
        closedir(d);
    }
    ASSERT_FALSE(report.empty());
    // In the order of the check: base location, DRM-specific boxes, room.
    const size_t base = report.find("error_code=\"bloc.10\"");
    const size_t drm = report.find("error_code=\"FILE.34\"");
    // The 24 bytes of 'free' and no DRM boxes are far below 307200 together. As the state is
    // "licensed", the shortage is reported as FILE.14 and not as free.2.
    const size_t room = report.find("error_code=\"FILE.14\"");
    // These have to be fatal and come before the order is compared: npos is the largest size_t, so
    // a missing FILE.14 would otherwise pass as coming after FILE.34.
    ASSERT_NE(base, std::string::npos) << report;
    ASSERT_NE(drm, std::string::npos) << report;
    ASSERT_NE(room, std::string::npos) << report;
    EXPECT_LT(base, drm);
    EXPECT_LT(drm, room);
    EXPECT_NE(report.find("DCC state is licensed"), std::string::npos);
}

}  // namespace
