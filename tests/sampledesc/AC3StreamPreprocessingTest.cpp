#include "sampledesc/AC3StreamPreprocessing.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/OutputFile.h"
#include "core/RunFailure.h"
#include "sampledesc/AC3SpecificBox.h"
#include "sampledesc/EC3SpecificBox.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

namespace {

// Both boxes put a track file into stream order the same way.
const struct {
    const char* name;
    void (*preprocess)(OutputFile&);
} PREPROCESSORS[] = {
    {"dac3", &AC3SpecificBox::PreprocessStream},
    {"dec3", &EC3SpecificBox::PreprocessStream},
};

// `size` bytes that start with the little-endian sync word 77 0B, then a
// pattern that differs from byte to byte.
std::vector<uint8_t> LittleEndianStream(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + 3);
    if (size > 0)
        bytes[0] = 0x77;
    if (size > 1)
        bytes[1] = 0x0B;
    return bytes;
}

std::vector<uint8_t> SwappedWords(std::vector<uint8_t> bytes)
{
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

// The track file the way demultiplexing leaves it: written, open for update.
class TrackFile {
public:
    TrackFile(const test::TempDir& dir, const std::vector<uint8_t>& bytes)
        : m_File(dir.File("track-1-ac-3.dat"), "w+b")
    {
        if (m_File.IsOpen() && !bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), m_File.File());
    }
    ~TrackFile() { m_File.Discard(); }
    bool IsOpen() const { return m_File.IsOpen(); }
    OutputFile& Output() { return m_File; }
    FILE* Stream() const { return m_File.File(); }

private:
    OutputFile m_File;
};

std::vector<uint8_t> Contents(FILE* file)
{
    std::vector<uint8_t> bytes;
    std::rewind(file);
    int c;
    while ((c = std::fgetc(file)) != EOF)
        bytes.push_back(uint8_t(c));
    return bytes;
}

TEST(AC3StreamPreprocessing, SwapsEveryCompleteWordOfALittleEndianStream)
{
    const struct {
        const char* name;
        size_t size;
    } cases[] = {
        {"two blocks and 904 bytes: 2,500 words", 5000},
        {"a final odd byte stays", 5001},
        {"exactly two blocks", 4096},
        {"less than a block", 100},
        {"three bytes: one word", 3},
        {"one block and one odd byte", 2049},
    };
    test::TempDir dir;
    for (const auto& p : PREPROCESSORS) {
        for (const auto& c : cases) {
            const std::vector<uint8_t> stream = LittleEndianStream(c.size);
            TrackFile track(dir, stream);
            ASSERT_TRUE(track.IsOpen());
            FILE* file = track.Stream();
            p.preprocess(track.Output());
            // The file stays open, after the last word written.
            EXPECT_EQ(std::ftell(file), long(c.size & ~size_t(1))) << p.name << ", " << c.name;
            std::vector<uint8_t> expected = SwappedWords(stream);
            EXPECT_EQ(Contents(file), expected) << p.name << ", " << c.name;
            EXPECT_EQ(Contents(file)[0], 0x0B) << p.name << ", " << c.name;
        }
    }
}

TEST(AC3StreamPreprocessing, LeavesOtherFilesUnchanged)
{
    std::vector<uint8_t> bigEndian = LittleEndianStream(5000);
    bigEndian[0] = 0x0B;
    bigEndian[1] = 0x77;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"already in stream order", bigEndian},
        {"two bytes", LittleEndianStream(2)},
        {"empty", {}},
        {"no sync word", std::vector<uint8_t>(3000, 0x77)},
        {"half a sync word", {0x77, 0x00, 0x0B, 0x77}},
    };
    test::TempDir dir;
    for (const auto& p : PREPROCESSORS) {
        for (const auto& c : cases) {
            TrackFile track(dir, c.bytes);
            ASSERT_TRUE(track.IsOpen());
            p.preprocess(track.Output());
            EXPECT_EQ(Contents(track.Stream()), c.bytes) << p.name << ", " << c.name;
        }
    }
}

TEST(AC3StreamPreprocessing, ASecondConversionChangesNothing)
{
    // A sample entry with two configuration boxes hands the file over twice.
    const std::vector<uint8_t> stream = LittleEndianStream(3001);
    test::TempDir dir;
    TrackFile track(dir, stream);
    ASSERT_TRUE(track.IsOpen());
    AC3SpecificBox::PreprocessStream(track.Output());
    EC3SpecificBox::PreprocessStream(track.Output());
    EXPECT_EQ(Contents(track.Stream()), SwappedWords(stream));
}

// The seek to the end hands what the stream holds to the file: a full disk
// (here a file-size limit) shows there, and is said as the failed write it
// is ("Seek failed on AC3 stream file" and "Seek failure" said otherwise).
TEST(AC3StreamPreprocessingDeathTest, AFileThatCannotBeSeekedEndsTheProcess)
{
    test::TempDir dir;
    const std::string path = dir.File("track-1-ac-3.dat");
    for (const auto& p : PREPROCESSORS) {
        EXPECT_EXIT(
            {
                test::LimitFileSizes(1024);
                std::_Exit(StatusOfRun([&] {
                    TrackFile track(dir, LittleEndianStream(5000));
                    p.preprocess(track.Output());
                    return 0;
                }) & 0xFF);
            },
            testing::ExitedWithCode(255),
            "^Failure to write output file " + path + ": File too large\n$")
            << p.name;
        EXPECT_TRUE(test::SortedNames(dir.Path()).empty()) << p.name;
    }
}

// A half-converted file would give wrong findings for every frame: a failed
// read or write, of a whole block or of the last words, stops the run with
// the track file's name and the reason. A failed read left the file half
// converted and the run went on.
TEST(AC3StreamPreprocessingDeathTest, AFailedReadOrWriteEndsTheProcess)
{
    test::TempDir dir;
    const std::string path = dir.File("track-1-ac-3.dat");
    const struct {
        const char* name;
        int access;  // what the file's descriptor is left open for
        const char* words;
    } faults[] = {
        {"read", O_WRONLY, "Failure to read output file "},
        {"write", O_RDONLY, "Failure to write output file "},
    };
    for (const auto& p : PREPROCESSORS) {
        for (size_t size : {5000u, 100u}) {
            for (const auto& f : faults) {
                EXPECT_EXIT(
                    {
                        std::_Exit(StatusOfRun([&] {
                            TrackFile track(dir, LittleEndianStream(size));
                            // Written whole; from now on the descriptor does
                            // only the one or the other.
                            const int other = ::open(track.Output().WritingPath().c_str(), f.access);
                            if (std::fflush(track.Stream()) != 0 || other < 0 ||
                                ::dup2(other, track.Output().Descriptor()) < 0)
                                std::_Exit(3);
                            p.preprocess(track.Output());
                            return 0;
                        }) & 0xFF);
                    },
                    testing::ExitedWithCode(255),
                    "^" + std::string(f.words) + path + ": Bad file descriptor\n$")
                    << p.name << ", " << size << ", " << f.name;
                EXPECT_TRUE(test::SortedNames(dir.Path()).empty()) << p.name << ", " << size << ", " << f.name;
            }
        }
    }
}

}  // namespace
