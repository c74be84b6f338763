// The key of the hashes that tell whether bytes read again are those read
// before (of a long file's spooled fragments, of the bytes read ahead of a
// source digest) is drawn from the system's random source once a run. A
// system whose source gives none is made with a library loaded into the
// verifier.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/FileSystemFaults.h"
#include "support/NamesBelow.h"
#include "support/SampleContainer.h"
#include "support/TempDir.h"

namespace {

// A random source that gives nothing (a kernel without getrandom(2), an
// image without /dev/urandom): a fixed key would let a writer aim at the
// hashes as at a checksum, so the run ends with the reason and keeps
// nothing, rather than compare bytes by a key anyone could know. The file
// is long enough for its fragments to wait in the spool, whose checksums
// the key is first drawn for.
TEST(VerifierRandomKeyTest, ARunWithoutARandomKeyEndsWithItsReasonAndNoReport)
{
    test::TempDir dir;
    test::SampleLayout layout;
    layout.fragments = 150;
    layout.samplesPerFragment = 1;
    const std::string input = dir.Write("long.uvv", test::BuildSampleContainer(layout));
    const std::string out = dir.File("out");
    ::mkdir(out.c_str(), 0777);

    const test::ProcessResult run =
        test::RunVerifierWithFaults({"NIVORA_FAULT_RANDOM=1"}, {"-n", "-o", out, input}, dir.Path());
    EXPECT_EQ(run.status, 255) << run.out << run.err;
    // The libraries that draw from the source too may say so first.
    const std::string reason = "Failure to read the system's random source: No such file or directory\n";
    EXPECT_TRUE(run.err.size() >= reason.size() && run.err.compare(run.err.size() - reason.size(), reason.size(), reason) == 0)
        << run.err;
    EXPECT_EQ(run.out.find("Analysis complete."), std::string::npos);
    const std::vector<std::string> names = test::NamesBelow(out);
    for (const char* output : {"VerifierReport", "box_map", ".nivora-"})
        EXPECT_FALSE(test::AnyStartsWith(names, output)) << output;

    // The same run with a source that gives a key ends as ever.
    const std::string again = dir.File("again");
    ::mkdir(again.c_str(), 0777);
    const test::ProcessResult keyed = test::RunVerifierWithFaults({}, {"-n", "-o", again, input}, dir.Path());
    EXPECT_EQ(keyed.status, 0) << keyed.err;
    EXPECT_TRUE(test::AnyStartsWith(test::NamesBelow(again), "VerifierReport"));
}

// A run that reads nothing ahead of its digest and spools no box (a short
// file, hashed before its analysis begins) needs no key: a random source
// that gives nothing does not end it, whatever a library of the run says
// of it, and its report is signed.
TEST(VerifierRandomKeyTest, ARunThatNeedsNoKeyDrawsNone)
{
    test::TempDir dir;
    test::SampleLayout layout;
    layout.fragments = 4;
    const std::string input = dir.Write("short.uvv", test::BuildSampleContainer(layout));
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* output;
    } cases[] = {
        {"the container's boxes", {}, "VerifierReport_short.xml"},
        {"and its track file", {"-x"}, "track-1-avc1.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir work(dir.Path());
        const std::string out = work.File("out");
        ::mkdir(out.c_str(), 0777);
        std::vector<std::string> args = {"-n"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-o", out, input});
        const test::ProcessResult run = test::RunVerifierWithFaults({"NIVORA_FAULT_RANDOM=1"}, args, dir.Path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("Failure to read the system's random source"), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("Analysis complete."), std::string::npos);
        const std::vector<std::string> names = test::NamesBelow(out);
        EXPECT_TRUE(test::AnyStartsWith(names, c.output)) << c.output;
        std::string report;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
            if (entry.path().filename() == "VerifierReport_short.xml")
                report = entry.path().string();
        const test::ProcessResult check =
            test::RunVerifierWithFaults({"NIVORA_FAULT_RANDOM=1"}, {"-a", report}, dir.Path());
        EXPECT_EQ(check.status, 0) << check.out << check.err;
    }
}

}  // namespace
