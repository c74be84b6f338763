#include "sampledesc/AC3StreamPreprocessing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/RunFailure.h"
#include "sampledesc/AC3SpecificBox.h"
#include "sampledesc/EC3SpecificBox.h"
#include "support/TempDir.h"

namespace {

// Both boxes put a track file into stream order the same way.
const struct {
    const char* name;
    void (*preprocess)(FILE*);
    const char* seekFailure;
} PREPROCESSORS[] = {
    {"dac3", &AC3SpecificBox::PreprocessStream, "Seek failed on AC3 stream file"},
    {"dec3", &EC3SpecificBox::PreprocessStream, "Seek failure"},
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
FILE* TrackFile(const std::vector<uint8_t>& bytes)
{
    FILE* file = std::tmpfile();
    if (file && !bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    return file;
}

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
    for (const auto& p : PREPROCESSORS) {
        for (const auto& c : cases) {
            const std::vector<uint8_t> stream = LittleEndianStream(c.size);
            FILE* file = TrackFile(stream);
            ASSERT_NE(file, nullptr);
            p.preprocess(file);
            // The file stays open, after the last word written.
            EXPECT_EQ(std::ftell(file), long(c.size & ~size_t(1))) << p.name << ", " << c.name;
            std::vector<uint8_t> expected = SwappedWords(stream);
            EXPECT_EQ(Contents(file), expected) << p.name << ", " << c.name;
            EXPECT_EQ(Contents(file)[0], 0x0B) << p.name << ", " << c.name;
            std::fclose(file);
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
    for (const auto& p : PREPROCESSORS) {
        for (const auto& c : cases) {
            FILE* file = TrackFile(c.bytes);
            ASSERT_NE(file, nullptr);
            p.preprocess(file);
            EXPECT_EQ(Contents(file), c.bytes) << p.name << ", " << c.name;
            std::fclose(file);
        }
    }
}

TEST(AC3StreamPreprocessing, ASecondConversionChangesNothing)
{
    // A sample entry with two configuration boxes hands the file over twice.
    const std::vector<uint8_t> stream = LittleEndianStream(3001);
    FILE* file = TrackFile(stream);
    ASSERT_NE(file, nullptr);
    AC3SpecificBox::PreprocessStream(file);
    EC3SpecificBox::PreprocessStream(file);
    EXPECT_EQ(Contents(file), SwappedWords(stream));
    std::fclose(file);
}

TEST(AC3StreamPreprocessingDeathTest, AFileThatCannotBeSeekedEndsTheProcess)
{
    for (const auto& p : PREPROCESSORS) {
        EXPECT_EXIT(
            {
                int fds[2];
                if (pipe(fds) != 0)
                    std::exit(3);
                FILE* file = fdopen(fds[1], "w");
                std::exit(StatusOfRun([&] {
                    p.preprocess(file);
                    return 0;
                }));
            },
            testing::ExitedWithCode(255), std::string(p.seekFailure) + ": Illegal seek")
            << p.name;
    }
}

TEST(AC3StreamPreprocessingDeathTest, AFailedWriteEndsTheProcess)
{
    // A half-converted file would give wrong findings for every frame: a
    // failed write, of a whole block or of the last words, stops the run.
    test::TempDir dir;
    for (const auto& p : PREPROCESSORS) {
        for (size_t size : {5000u, 100u}) {
            const std::string path = dir.Write("track.dat", LittleEndianStream(size));
            EXPECT_EXIT(
                {
                    FILE* file = std::fopen(path.c_str(), "rb");
                    if (!file)
                        std::exit(3);
                    std::exit(StatusOfRun([&] {
                        p.preprocess(file);
                        return 0;
                    }));
                },
                testing::ExitedWithCode(255), "Write failure")
                << p.name << ", " << size;
        }
    }
}

}  // namespace
