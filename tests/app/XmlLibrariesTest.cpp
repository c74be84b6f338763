// The XML libraries are started once for the whole process by whoever owns
// it (the entry point, here the test program): Xerces rebuilds its tables at
// every start, and a run of -q makes many analyzers.

#include <gtest/gtest.h>

#include <string>

#include "analysis/XMLSignature.h"
#include "app/XmlLibraries.h"
#include "support/MpdSchemas.h"
#include "support/TempDir.h"
#include "support/XmlLibraryStarts.h"

namespace {

TEST(XmlLibraries, AnalyzersAndTheReportSignatureStartAndStopNothing)
{
    test::MpdCheck mpd;
    test::TempDir dir;
    const std::string report = dir.Write("VerifierReport_movie.xml", "<Report><A>1</A></Report>");
    const std::string document =
        test::MpdDocument("profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"", "<Period id=\"p\"/>");

    const test::XmlLibraryStarts before = test::XmlLibraryStarts::Now();
    // Two analyzers, one after the other, as the MPD mode makes them.
    for (int i = 0; i < 2; ++i) {
        const std::vector<std::string> findings = mpd.Run(document);
        EXPECT_TRUE(findings.empty() || findings.front() != "fatal") << i;
    }
    EXPECT_TRUE(XMLSignature::Sign(report.c_str()));
    EXPECT_EQ(XMLSignature::Verify(report.c_str()), 0);
    const test::XmlLibraryStarts after = test::XmlLibraryStarts::Now();

    EXPECT_EQ(after.xercesStarts - before.xercesStarts, 0);
    EXPECT_EQ(after.xercesStops - before.xercesStops, 0);
    EXPECT_EQ(after.xsecStarts - before.xsecStarts, 0);
    EXPECT_EQ(after.xsecStops - before.xsecStops, 0);
}

// The scope the entry point holds: one start of each library for its life,
// one stop of each at its end.
TEST(XmlLibraries, StartsEachLibraryOnceAndStopsItAtItsEnd)
{
    const test::XmlLibraryStarts before = test::XmlLibraryStarts::Now();
    {
        const XmlLibraries libraries;
        EXPECT_TRUE(libraries.Started()) << libraries.Failure();
        const test::XmlLibraryStarts during = test::XmlLibraryStarts::Now();
        EXPECT_EQ(during.xercesStarts - before.xercesStarts, 1);
        EXPECT_EQ(during.xsecStarts - before.xsecStarts, 1);
        EXPECT_EQ(during.xercesStops - before.xercesStops, 0);
        EXPECT_EQ(during.xsecStops - before.xsecStops, 0);
    }
    const test::XmlLibraryStarts after = test::XmlLibraryStarts::Now();
    EXPECT_EQ(after.xercesStops - before.xercesStops, 1);
    EXPECT_EQ(after.xsecStops - before.xsecStops, 1);
}

}  // namespace
