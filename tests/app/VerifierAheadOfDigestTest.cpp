// The passes over a file's boxes read a few bytes of it here and there, its
// last box among them: they waited for the source digest to get to each of
// them, so the box pass ended only when the whole file was hashed, and the
// track files of -x were copied only then. They now go on ahead of the
// digest, which compares the bytes they read with its own when it gets to
// them; the copies still wait for the digest to have their bytes.
//
// The digest is held back without a hook in the program: the library of
// support/preload/FileSystemFaults.cpp makes its reads of the file from
// some offset on wait until a file is there.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/InputDigest.h"
#include "support/AimedChecksum.h"
#include "support/FileBoxes.h"
#include "support/MetadataWriter.h"
#include "support/NamesBelow.h"
#include "support/Overwrite.h"
#include "support/PackageFixture.h"
#include "support/PackageSchemas.h"
#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

namespace {

// Where the digest's reads are held: past the fragments, well before the
// end of the file.
constexpr uint64_t HOLD_AT = uint64_t(1) << 20;
// The seconds without output after which a run waits for the held digest:
// the run of a file this small says something every second or so.
constexpr int SILENT_SECONDS = 60;

// Forty small fragments, free space that makes the file long enough for
// its digest to be taken beside the analysis, and the random access box at
// the end: the box passes read the first bytes and the last, and little
// between.
std::vector<uint8_t> FragmentsThenFreeSpace()
{
    test::SampleLayout layout;
    layout.fragments = 40;
    layout.samplesPerFragment = 4;
    layout.fileMetadata = [](test::ByteWriter& w) { w.Box("free", [&] { w.Zeros(size_t(6) << 20); }); };
    return test::BuildSampleContainer(layout);
}

// The offset of the random access box that ends `bytes` (its size is the
// last field of the file).
uint64_t RandomAccessBoxOf(const std::vector<uint8_t>& bytes)
{
    const size_t n = bytes.size();
    const uint32_t size = uint32_t(bytes[n - 4]) << 24 | uint32_t(bytes[n - 3]) << 16 | uint32_t(bytes[n - 2]) << 8 |
                          bytes[n - 1];
    return n - size;
}

// Waits until `directory` holds, in it or below, names that begin with each
// of `prefixes`; false when the program ends first, or when it stands still
// for SILENT_SECONDS without them.
bool WaitForNames(const test::ChildProcess& program, const std::string& directory,
                  const std::vector<std::string>& prefixes)
{
    const timespec pause = {0, 1000000};
    for (long waited = 0; waited < SILENT_SECONDS * 1000L; ++waited) {
        std::vector<std::string> names;
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator entry(directory, error), end; !error && entry != end;
             entry.increment(error))
            names.push_back(entry->path().filename().string());
        bool all = true;
        for (const std::string& prefix : prefixes)
            all = all && test::AnyStartsWith(names, prefix);
        if (all)
            return true;
        if (program.Ended())
            return false;
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

class VerifierAheadOfDigestTest : public testing::Test {
protected:
    test::TempDir m_Dir;
    const std::string m_Input = m_Dir.File("input.uvv");
    const std::string m_Out = m_Dir.File("out");

    void SetUp() override { ::mkdir(m_Out.c_str(), 0777); }

    // The verifier's environment: its digest's reads of the input `name`
    // from `offset` on wait until `release` is there.
    static std::vector<std::string> HeldDigest(const std::string& name, uint64_t offset, const std::string& release)
    {
        return {std::string("LD_PRELOAD=") + NIVORA_FILE_SYSTEM_FAULTS, "NIVORA_FAULT_INPUT=" + name,
                "NIVORA_HOLD_INPUT_READS=" + std::to_string(offset) + ":" + release};
    }

    std::vector<std::string> Args(bool demux) const
    {
        std::vector<std::string> args = {"-n", "-o", m_Out};
        if (demux)
            args.push_back("-x");
        args.push_back(m_Input);
        return args;
    }
};

// Under -x the first track file is copied while the digest has yet to read
// most of the file: the box passes, which read its last box, did not wait
// for it. Counted as the bytes of the input read when the first copy began.
TEST_F(VerifierAheadOfDigestTest, TrackFilesAreCopiedWhileTheDigestIsStillReading)
{
    const std::vector<uint8_t> bytes = FragmentsThenFreeSpace();
    m_Dir.Write("input.uvv", bytes);
    // The count, written when the first copy begins, lets the digest go on.
    const std::string count = m_Dir.File("read-when-copied");
    std::vector<std::string> environment = HeldDigest("input.uvv", HOLD_AT, count);
    environment.push_back("NIVORA_COUNT_INPUT_READS_AT_COPY=" + count);
    test::ChildProcess verifier(NIVORA_EXECUTABLE, Args(true), m_Dir.Path(), 0, environment);
    // Where a read before the first copy waited for the digest, the digest
    // stands still for good.
    const bool complete = verifier.WaitForOutput("Analysis complete.", SILENT_SECONDS);
    if (!complete)
        verifier.Signal(SIGKILL);
    const test::ProcessResult run = verifier.Finish();
    ASSERT_TRUE(complete) << "the analysis waited for the digest before it copied a track\n" << run.out << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(test::AnyStartsWith(test::NamesBelow(m_Out), "track-1-"));
    const std::string read = test::TempDir::Read(count);
    ASSERT_FALSE(read.empty()) << "no copy of the input was made";
    EXPECT_LE(std::stoull(read), HOLD_AT);
    EXPECT_LT(std::stoull(read), bytes.size());
}

// Bytes the box passes read ahead of the digest, written over before the
// digest read them: the digest took the bytes the file holds now, which the
// end check finds again, while the checks read others. The run ends as an
// input changed during the analysis, with no report, whatever the file's
// modification time says; a container read in place in a package as well.
TEST_F(VerifierAheadOfDigestTest, BytesReadAheadThatTheFileNoLongerHoldsLeaveNoReport)
{
    const std::vector<uint8_t> container = FragmentsThenFreeSpace();
    const uint64_t mfra = RandomAccessBoxOf(container);
    ASSERT_GT(mfra, HOLD_AT);
    // The package holds its documents, then the container as its one media
    // file.
    const std::string schemas = m_Dir.File("schemas");
    ::mkdir(schemas.c_str(), 0777);
    test::WritePackageSchemas(schemas);
    test::PackageLayout layout;
    layout.tracks = {{"Video", "uvv", ""}};
    test::ZipWriter zip;
    for (const auto& [name, text] : layout.Documents())
        zip.Add(name, text);
    zip.Add(layout.MediaName(0), std::string(container.begin(), container.end()));
    const std::vector<uint8_t> package = zip.Build();
    const uint64_t member = uint64_t(std::search(package.begin(), package.end(), container.begin(),
                                                 container.begin() + 64) - package.begin());
    ASSERT_LT(member, package.size());
    struct Case {
        const char* name;
        bool demux;
        bool inPackage;
        uint64_t at;  // in the container
    };
    const Case cases[] = {
        {"the random access box's type", false, false, mfra + 4},
        // mfra header, tfra header, track ID, field sizes, count, time
        {"a fragment's offset in the random access box", false, false, mfra + 8 + 12 + 12 + 8 + 7},
        {"the random access box's type, under -x", true, false, mfra + 4},
        {"the random access box's type, in a package", false, true, mfra + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_Out);
        ::mkdir(m_Out.c_str(), 0777);
        const std::string input = c.inPackage ? m_Dir.Write("pkg.uvz", package) : m_Dir.Write("input.uvv", container);
        const uint64_t start = c.inPackage ? member : 0;
        const std::string release = m_Dir.File("release");
        std::filesystem::remove(release);
        const std::vector<std::string> args =
            c.inPackage ? std::vector<std::string>{"-n", "-j", "-m", schemas, "-o", m_Out, input} : Args(c.demux);
        test::ChildProcess verifier(NIVORA_EXECUTABLE, args, m_Dir.Path(), 0,
                                    HeldDigest(c.inPackage ? "pkg.uvz" : "input.uvv", start + HOLD_AT, release));
        // The first pass, which read the random access box, has ended.
        const bool passEnded = verifier.WaitForOutput("Parsing (pass 2): 0 % complete", SILENT_SECONDS);
        ASSERT_TRUE(test::Overwrite(input, start + c.at, {uint8_t(container[c.at] ^ 0x5A)}, true));
        m_Dir.Write("release", "");
        const test::ProcessResult run = verifier.Finish();
        ASSERT_TRUE(passEnded) << "the box pass waited for the digest\n" << run.out << run.err;
        EXPECT_EQ(run.status, 255) << run.err;
        // A member is named as it is in the data directory.
        const std::string name = c.inPackage ? "/" + layout.MediaName(0) : input;
        EXPECT_EQ(run.err.rfind("Input file changed during the analysis: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(name + "\n"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("Analysis complete."), std::string::npos);
        const std::vector<std::string> names = test::NamesBelow(m_Out);
        for (const char* output : {"VerifierReport", "MPReport", "box_map", "track-", ".nivora-"})
            EXPECT_FALSE(test::AnyStartsWith(names, output)) << output;
    }
}

// The metadata documents of a file were written from the text its box pass
// kept, which it may have read ahead of the digest: a document was written,
// named and validated while the digest had yet to read its bytes, even one
// that the file no longer held by then. A document is now a copy made as
// the track files are, of the bytes the digest has read, once it has read
// them. With the digest held at the file's first byte, the document's file
// is opened (after the box maps are named) before the digest has read
// anything: a byte of the document written over then ends the run as an
// input changed before the document takes its name, where the process would
// be killed.
TEST_F(VerifierAheadOfDigestTest, MetadataDocumentsAreWrittenOnceTheDigestHasTheirBytes)
{
    const std::string DOCUMENT = "<MetadataMovie/>";
    test::SampleLayout layout;
    layout.movieMetadata = [&](test::ByteWriter& w) {
        test::WriteMetadataBox(w, test::MetadataBoxFields::Required(DOCUMENT));
    };
    // Long enough for the digest to be taken beside the analysis.
    layout.fileMetadata = [](test::ByteWriter& w) { w.Box("free", [&] { w.Zeros(size_t(4) << 20); }); };
    const std::vector<uint8_t> bytes = test::BuildSampleContainer(layout);
    const auto text = std::search(bytes.begin(), bytes.end(), DOCUMENT.begin(), DOCUMENT.end());
    ASSERT_NE(text, bytes.end());
    const uint64_t changed = uint64_t(text - bytes.begin()) + 1;
    const struct {
        const char* name;
        bool change;
    } cases[] = {{"left alone", false}, {"a byte of the document written over", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_Out);
        ::mkdir(m_Out.c_str(), 0777);
        m_Dir.Write("input.uvv", bytes);
        const std::string release = m_Dir.File("release");
        std::filesystem::remove(release);
        std::vector<std::string> environment = HeldDigest("input.uvv", 0, release);
        if (c.change)
            environment.push_back("NIVORA_FAULT_KILL_AT_RENAME=RequiredMetadata.xml");
        test::ChildProcess verifier(NIVORA_EXECUTABLE, Args(false), m_Dir.Path(), 0, environment);
        const bool opened = WaitForNames(verifier, m_Out, {"box_map.xml", ".nivora-"});
        if (c.change)
            ASSERT_TRUE(test::Overwrite(m_Input, changed, {uint8_t(bytes[changed] ^ 0x20)}, true));
        m_Dir.Write("release", "");
        const test::ProcessResult run = verifier.Finish();
        ASSERT_TRUE(opened) << "the document was named before the digest had its bytes\n" << run.out << run.err;
        const std::vector<std::string> names = test::NamesBelow(m_Out);
        if (!c.change) {
            EXPECT_EQ(run.status, 0) << run.err;
            std::string document;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(m_Out))
                if (entry.path().filename() == "RequiredMetadata.xml")
                    document = test::TempDir::Read(entry.path().string());
            EXPECT_EQ(document, DOCUMENT);
            continue;
        }
        EXPECT_EQ(run.status, 255) << "signal " << run.signal << "\n" << run.err;
        EXPECT_EQ(run.err.rfind("Input file changed during the analysis: " + m_Input + "\n", 0), 0u) << run.err;
        for (const char* output : {"VerifierReport", "RequiredMetadata", "box_map", ".nivora-"})
            EXPECT_FALSE(test::AnyStartsWith(names, output)) << output;
    }
}

// A writer who aims at the comparison of what was read ahead: once the box
// passes have read the fourth movie fragment, it is given the sequence
// number of the first (a finding, were the file read so), one word of its
// media data solved so that a checksum without a key keeps the value it had
// over the range the reader borrowed, and the modification time put back.
// The digest takes the changed bytes and the end check finds them again:
// only the comparison of the bytes read ahead can tell, and it does, with
// its key that the writer does not know. The run ends as an input changed
// during the analysis, with nothing left, under -x as well; a plain change
// of the number ends the run so too.
TEST_F(VerifierAheadOfDigestTest, BytesReadAheadAndSolvedToKeepAnUnkeyedChecksumLeaveNoReport)
{
    const std::vector<uint8_t> container = FragmentsThenFreeSpace();
    const std::string original(container.begin(), container.end());
    uint64_t sequenceNumber = 0;
    uint64_t mediaData = 0;
    int fragments = 0;
    int mediaBoxes = 0;
    for (const test::FileBox& box : test::WalkBoxes(original)) {
        if (box.path == "moof.mfhd" && ++fragments == 4)
            sequenceNumber = box.offset + box.header + 4;
        if (box.path == "mdat" && ++mediaBoxes == 4)
            mediaData = box.offset + box.header;
    }
    ASSERT_NE(sequenceNumber, 0u);
    ASSERT_NE(mediaData, 0u);
    // The digest is held from the file's first byte, so the box passes read
    // all they read ahead of it. Their first read, the file type box's
    // header, borrows the file's first AHEAD_LEAST bytes, and that range
    // holds every read of the boxes in it (the movie box, all forty small
    // fragments, the header of the free space): the word solved lies in it,
    // past the first sample's length and unit header.
    const uint64_t lent = InputDigest::AHEAD_LEAST;
    const uint64_t solved = (mediaData + 8 + 7) / 8 * 8;
    ASSERT_LE(solved + 8, lent);
    std::string aimed = original;
    test::PutBe32(aimed, sequenceNumber, 1);
    std::string plain = aimed;
    const auto* originalBytes = reinterpret_cast<const uint8_t*>(original.data());
    const uint64_t checksum = test::AimedChecksum::Of(originalBytes, lent);
    auto* aimedBytes = reinterpret_cast<uint8_t*>(&aimed[0]);
    test::AimedChecksum::SolveWord(aimedBytes, lent, solved, checksum);
    ASSERT_EQ(test::AimedChecksum::Of(aimedBytes, lent), checksum);
    struct Case {
        const char* name;
        bool demux;
        const std::string* written;
    };
    const Case cases[] = {
        {"a word solved", false, &aimed},
        {"a word solved, under -x", true, &aimed},
        {"the number alone", false, &plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_Out);
        ::mkdir(m_Out.c_str(), 0777);
        m_Dir.Write("input.uvv", container);
        const std::string release = m_Dir.File("release");
        std::filesystem::remove(release);
        test::ChildProcess verifier(NIVORA_EXECUTABLE, Args(c.demux), m_Dir.Path(), 0,
                                    HeldDigest("input.uvv", 0, release));
        const bool passEnded = verifier.WaitForOutput("Parsing (pass 2): 0 % complete", SILENT_SECONDS);
        const std::vector<uint8_t> range(c.written->begin(), c.written->begin() + lent);
        ASSERT_TRUE(test::Overwrite(m_Input, 0, range, true));
        m_Dir.Write("release", "");
        const test::ProcessResult run = verifier.Finish();
        ASSERT_TRUE(passEnded) << "the box pass waited for the digest\n" << run.out << run.err;
        EXPECT_EQ(run.status, 255) << run.out << run.err;
        EXPECT_EQ(run.err.rfind("Input file changed during the analysis: " + m_Input + "\n", 0), 0u) << run.err;
        EXPECT_EQ(run.out.find("Analysis complete."), std::string::npos);
        const std::vector<std::string> names = test::NamesBelow(m_Out);
        for (const char* output : {"VerifierReport", "box_map", "track-", ".nivora-"})
            EXPECT_FALSE(test::AnyStartsWith(names, output)) << output;
        // Nor the data directory and its folders, which the run made.
        EXPECT_TRUE(names.empty()) << names.front();
    }
}

}  // namespace
