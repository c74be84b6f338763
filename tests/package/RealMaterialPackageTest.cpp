// Packages made by common tools from media made by a common encoder: Info-ZIP's
// zip (stored, deflated, with and without its extra fields) and Python's
// zipfile (ZIP64 headers, data descriptors), verified end to end. Skipped
// with a message where a tool is absent.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Ffmpeg.h"
#include "support/PackageFixture.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"
#include "support/VerifierOutput.h"

namespace {

const char* const ZIP = "/usr/bin/zip";

struct PackageRun {
    test::ProcessResult process;
    std::string report;
};

class RealMaterialPackageTest : public testing::Test {
protected:
    // One encode for the suite: a second of video and of audio, staged as the
    // members of a package (documents, folder, media files).
    static void SetUpTestSuite()
    {
        if (test::FfmpegPath().empty())
            return;
        s_Dir = new test::TempDir;
        s_Layout.tracks = {{"Video", "uvv", ""}, {"Audio", "uva", ""}};
        const std::string stage = s_Dir->File("stage");
        ::mkdir(stage.c_str(), 0777);
        ::mkdir((stage + "/" + s_Layout.Folder()).c_str(), 0777);
        for (const auto& [name, text] : s_Layout.Documents()) {
            if (name.back() != '/')
                test::WriteTextFile(stage + "/" + name, text);
        }
        s_Encoded = test::EncodeFragmentedAvc(stage + "/" + s_Layout.MediaName(0), 1, "160x90") &&
                    test::EncodeAudioFiles({{stage + "/" + s_Layout.MediaName(1), {"-c:a", "aac"}}}, 1);
        ::mkdir(s_Dir->File("schemas").c_str(), 0777);
        test::WritePackageSchemas(s_Dir->File("schemas"));
    }

    static void TearDownTestSuite()
    {
        delete s_Dir;
        s_Dir = nullptr;
    }

    void SetUp() override
    {
        SKIP_WITHOUT_FFMPEG();
        ASSERT_TRUE(s_Encoded) << "the encoder did not write the media files";
    }

    static std::string Stage() { return s_Dir->File("stage"); }

    // Info-ZIP's zip over the staged members, in the staging directory.
    static bool Zip(const std::string& package, const std::vector<std::string>& options)
    {
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-q", "-r", package, "TableOfContents.xml", s_Layout.Folder()});
        return test::RunProgram(ZIP, args, Stage()).status == 0;
    }

    PackageRun Verify(const std::string& package)
    {
        PackageRun run;
        const std::string out = m_Out.Path();
        run.process = test::RunVerifier({"-n", "-j", "-m", s_Dir->File("schemas"), "-o", out, package});
        if (run.process.status == 0)
            run.report = test::CreatedPackageReport(run.process.out);
        return run;
    }

    static inline test::TempDir* s_Dir = nullptr;
    static inline bool s_Encoded = false;
    static inline test::PackageLayout s_Layout;
    test::TempDir m_Out;
};

#define SKIP_WITHOUT_ZIP()                                                                           \
    do {                                                                                             \
        if (::access(ZIP, X_OK) != 0)                                                                \
            GTEST_SKIP() << "zip is not installed: package test skipped (tools/setup test installs it)"; \
    } while (0)

TEST_F(RealMaterialPackageTest, StoredPackageOfEncodedMedia)
{
    SKIP_WITHOUT_ZIP();
    const std::string package = s_Dir->File("stored.uvz");
    ASSERT_TRUE(Zip(package, {"-0", "-X"}));
    const PackageRun run = Verify(package);
    const std::string& out = run.process.out;
    EXPECT_EQ(run.process.status, 0) << out << run.process.err;
    EXPECT_NE(out.find("Analyzing: " + s_Layout.MediaName(0) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Analyzing: " + s_Layout.MediaName(1) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nMP file analysis complete. Found "), std::string::npos);
    EXPECT_EQ(out.find("unhandled extra field"), std::string::npos) << "-X stores no extra fields";
    ASSERT_FALSE(run.report.empty()) << out;
    const test::MapNode root = test::LoadXml(run.report);
    ASSERT_EQ(root.tag, "MPReport");
    // Every media file has its section, with the sizes the archive gives.
    int media = 0;
    for (const test::MapNode& child : root.children)
        media += child.tag == "Media";
    EXPECT_EQ(media, 2);
    struct stat info;
    ASSERT_EQ(::stat((Stage() + "/" + s_Layout.MediaName(0)).c_str(), &info), 0);
    EXPECT_NE(out.find("(" + std::to_string(info.st_size) + ")\n"), std::string::npos) << "the member's real size";
}

TEST_F(RealMaterialPackageTest, InfoZipDefaultsAndDeflation)
{
    SKIP_WITHOUT_ZIP();
    const std::string withExtras = s_Dir->File("extras.uvz");
    ASSERT_TRUE(Zip(withExtras, {"-0"}));
    const PackageRun extras = Verify(withExtras);
    EXPECT_EQ(extras.process.status, 0);
    EXPECT_NE(extras.process.out.find("unhandled extra field: 5455"), std::string::npos) << extras.process.out;
    // The archive's own findings are in the report, in their own section,
    // each of them.
    ASSERT_FALSE(extras.report.empty());
    const std::string report = test::TempDir::Read(extras.report);
    EXPECT_NE(report.find("<Media File=\"Package\">"), std::string::npos);
    EXPECT_NE(report.find("unhandled extra field: 7875"), std::string::npos) << report;

    const std::string deflated = s_Dir->File("deflated.uvz");
    ASSERT_TRUE(Zip(deflated, {"-9", "-X"}));
    const PackageRun refused = Verify(deflated);
    EXPECT_EQ(refused.process.status, 255);
    EXPECT_NE(refused.process.out.find("compression method != 0"), std::string::npos) << refused.process.out;
    EXPECT_TRUE(refused.report.empty());
}

// Info-ZIP's zip told to write data descriptors (-fd) still puts the sizes of
// a stored member in its local header (its CRC there is 0): each such member
// is warned of once, at its local header. The central directory holds the
// real values, as it must, and is not warned of.
TEST_F(RealMaterialPackageTest, InfoZipDataDescriptors)
{
    SKIP_WITHOUT_ZIP();
    const std::string package = s_Dir->File("descriptors.uvz");
    ASSERT_TRUE(Zip(package, {"-0", "-X", "-fd"}));
    const PackageRun run = Verify(package);
    EXPECT_EQ(run.process.status, 0) << run.process.out << run.process.err;
    ASSERT_FALSE(run.report.empty()) << run.process.out;
    // Folders and empty files have no data descriptor, nor sizes to give.
    size_t members = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Stage()))
        members += entry.is_regular_file() && entry.file_size() > 0;
    ASSERT_GT(members, 2u);
    size_t local = 0;
    size_t central = 0;
    for (const test::ReportFinding& f : test::ReportFindings(test::TempDir::Read(run.report))) {
        const bool descriptor = f.detail.find("sizes != 0 when using data descriptor") != std::string::npos;
        local += descriptor && f.code == "CMPF.5";
        central += descriptor && f.code == "CMPF.4";
    }
    EXPECT_EQ(local, members);
    EXPECT_EQ(central, 0u);
}

TEST_F(RealMaterialPackageTest, PythonZip64AndDataDescriptors)
{
    // Python's zipfile: ZIP64 sizes in the local headers (force_zip64), and a
    // writer that cannot seek back, so every member has a data descriptor.
    const std::string script = R"(
import os, sys, zipfile
out, mode, stage = sys.argv[1], sys.argv[2], sys.argv[3]
class Forward:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
target = open(out, 'wb')
with zipfile.ZipFile(Forward(target) if mode == 'descriptor' else target, 'w', zipfile.ZIP_STORED) as z:
    for root, dirs, files in sorted(os.walk(stage)):
        rel = os.path.relpath(root, stage)
        if rel != '.':
            z.writestr(rel + '/', b'')
        for name in sorted(files):
            path = os.path.join(rel, name) if rel != '.' else name
            with open(os.path.join(root, name), 'rb') as src, z.open(path, 'w', force_zip64=(mode == 'zip64')) as dst:
                dst.write(src.read())
target.close()
)";
    for (const std::string mode : {"zip64", "descriptor"}) {
        const std::string package = s_Dir->File(mode + ".uvz");
        const test::ProcessResult made = test::RunProgram("/usr/bin/env", {"python3", "-c", script, package, mode, Stage()});
        if (made.status == 127)
            GTEST_SKIP() << "python3 is not installed: package test skipped";
        ASSERT_EQ(made.status, 0) << made.err;
        const PackageRun run = Verify(package);
        EXPECT_EQ(run.process.status, 0) << mode << "\n" << run.process.out << run.process.err;
        struct stat info;
        ASSERT_EQ(::stat((Stage() + "/" + s_Layout.MediaName(0)).c_str(), &info), 0);
        EXPECT_NE(run.process.out.find("Analyzing: " + s_Layout.MediaName(0) + "\n"), std::string::npos) << mode;
        EXPECT_NE(run.process.out.find("(" + std::to_string(info.st_size) + ")\n"), std::string::npos)
            << mode << ": the member's real size\n" << run.process.out;
        // The central directory holds every member's real sizes and CRC, and
        // the local headers before the descriptors hold zeros.
        EXPECT_EQ(run.process.out.find("sizes != 0 when using data descriptor"), std::string::npos)
            << mode << "\n" << run.process.out;
        ASSERT_FALSE(run.report.empty());
        EXPECT_EQ(test::LoadXml(run.report).tag, "MPReport");
    }
}

}  // namespace
