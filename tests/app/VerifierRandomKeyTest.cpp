// The key of the hashes that tell whether bytes read again are those read
// before (of a long file's spooled fragments, of the bytes read ahead of a
// source digest) is drawn from the system's random source once a run. A
// system whose source gives none is made with a library loaded into the
// verifier.

#include <gtest/gtest.h>

#include <sys/stat.h>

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

}  // namespace
