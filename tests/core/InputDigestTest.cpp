#include "core/InputDigest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/BitReader.h"
#include "core/RunFailure.h"
#include "support/Sha1.h"
#include "support/TempDir.h"

namespace {

std::string Hex(const uint8_t (&sum)[InputDigest::SIZE])
{
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    for (const uint8_t byte : sum) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 15];
    }
    return text;
}

// Bytes that differ from one megabyte to the next, so that a digest of the
// wrong range or of blocks taken out of order tells.
std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + (i >> 20)) & 0xFF);
    return bytes;
}

// The digest is the SHA-1 of the range, taken at once for a short range and
// beside the caller for a long one; either way a wait for some bytes comes
// back only once they are read.
TEST(InputDigest, IsTheSha1OfItsRange)
{
    test::TempDir dir;
    struct Case {
        const char* name;
        size_t fileSize;
        uint64_t offset;
        uint64_t size;
    };
    const Case cases[] = {
        {"a short file, whole", 5000, 0, 5000},
        {"a range of a short file", 5000, 100, 4000},
        {"a long file, whole", size_t(InputDigest::BESIDE_FROM) + 3 * 1000 * 1000, 0,
         InputDigest::BESIDE_FROM + 3 * 1000 * 1000},
        {"a long range", size_t(InputDigest::BESIDE_FROM) * 2, 12345, InputDigest::BESIDE_FROM + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = Pattern(c.fileSize);
        const std::string path = dir.Write("input.uvu", bytes);
        const int file = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(file, 0);
        InputDigest digest(file, c.offset, c.size, path);
        ::close(file);
        EXPECT_GE(digest.WaitFor(c.size / 2), c.size / 2);
        uint8_t sum[InputDigest::SIZE];
        digest.Sum(sum);
        EXPECT_EQ(Hex(sum), test::Sha1Hex(bytes.substr(size_t(c.offset), size_t(c.size))));
        EXPECT_EQ(digest.Taken(), c.size);
        EXPECT_EQ(digest.BytesRead(), c.size);
    }
}

// A reader lets its user see no byte of its input that the digest has not
// read: the last bytes of a long file come only once the digest has them.
TEST(InputDigest, AReaderGivesNoByteBeforeTheDigestHasReadIt)
{
    test::TempDir dir;
    const uint64_t size = InputDigest::BESIDE_FROM * 3;
    const std::string bytes = Pattern(size_t(size));
    const std::string path = dir.Write("input.uvu", bytes);
    // Through a pointer into the data, and through a read at the cursor.
    for (const bool pointer : {true, false}) {
        SCOPED_TRACE(pointer ? "GetBuffer" : "ReadLong");
        BitReader reader(path.c_str());
        ASSERT_TRUE(reader.IsOpen());
        reader.AttachDigest();
        ASSERT_NE(reader.Digest(), nullptr);
        uint32_t last = 0;
        if (pointer) {
            const uint8_t* end = reader.GetBuffer(size - 4, 4);
            ASSERT_NE(end, nullptr);
            last = uint32_t(end[0]) << 24 | uint32_t(end[1]) << 16 | uint32_t(end[2]) << 8 | end[3];
        } else {
            reader.SetBitPosition((size - 4) * 8);
            last = reader.ReadLong();
        }
        EXPECT_EQ(reader.Digest()->Taken(), size);
        EXPECT_EQ(last, uint32_t(uint8_t(bytes[size - 4])) << 24 | uint32_t(uint8_t(bytes[size - 3])) << 16 |
                            uint32_t(uint8_t(bytes[size - 2])) << 8 | uint8_t(bytes[size - 1]));
    }
}

// What a file's state says of its bytes: nothing once the file or its
// times moved, and nothing for a file changed so shortly before its reading
// began that a later change might have left its times where they were.
TEST(InputDigest, StateVouchesOnlyForAFileLeftAloneSinceLongBeforeItWasRead)
{
    InputDigest::FileState start;
    start.m_Device = 8;
    start.m_Inode = 12;
    start.m_Size = 5000;
    start.m_TakenAt = {1700000100, 500000000};
    start.m_Modified = {1700000000, 0};
    start.m_Changed = {1700000000, 0};
    struct Case {
        const char* name;
        void (*startChange)(InputDigest::FileState&);
        void (*nowChange)(InputDigest::FileState&);
        bool vouches;
    };
    const Case cases[] = {
        {"left alone", [](InputDigest::FileState&) {}, [](InputDigest::FileState&) {}, true},
        {"grown", [](InputDigest::FileState&) {}, [](InputDigest::FileState& s) { s.m_Size += 1; }, false},
        {"cut", [](InputDigest::FileState&) {}, [](InputDigest::FileState& s) { s.m_Size -= 1; }, false},
        {"modification time moved", [](InputDigest::FileState&) {},
         [](InputDigest::FileState& s) { s.m_Modified.tv_nsec += 1; }, false},
        {"change time moved (the modification time put back)", [](InputDigest::FileState&) {},
         [](InputDigest::FileState& s) { s.m_Changed.tv_sec += 40; }, false},
        {"another file in its place", [](InputDigest::FileState&) {},
         [](InputDigest::FileState& s) { s.m_Inode += 1; }, false},
        {"changed a second before its reading began",
         [](InputDigest::FileState& s) { s.m_Changed = {1700000099, 500000000}; }, [](InputDigest::FileState&) {},
         false},
        {"written a second before its reading began",
         [](InputDigest::FileState& s) { s.m_Modified = s.m_Changed = {1700000099, 500000000}; },
         [](InputDigest::FileState&) {}, false},
        {"changed after its state was taken, by another machine's clock",
         [](InputDigest::FileState& s) { s.m_Changed = {1700000200, 0}; }, [](InputDigest::FileState&) {}, false},
        {"changed three seconds before its reading began",
         [](InputDigest::FileState& s) { s.m_Modified = s.m_Changed = {1700000097, 500000000}; },
         [](InputDigest::FileState&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputDigest::FileState before = start;
        c.startChange(before);
        InputDigest::FileState now = before;
        now.m_TakenAt = {1700000900, 0};
        c.nowChange(now);
        EXPECT_EQ(InputDigest::StateVouches(before, now), c.vouches);
    }
}

// The end check reads a file again only where its state cannot vouch for
// it, and then tells whether its bytes are still those of the digest.
TEST(InputDigest, EndCheckReadsAgainOnlyWhatTheStateCannotVouchFor)
{
    test::TempDir dir;
    // Made just now: its times are too recent to vouch for it.
    const std::string bytes = Pattern(70000);
    const std::string fresh = dir.Write("fresh.uvu", bytes);
    {
        const int file = ::open(fresh.c_str(), O_RDONLY);
        InputDigest digest(file, 0, bytes.size(), fresh);
        ::close(file);
        digest.CheckUnchanged();
        EXPECT_TRUE(digest.ReadAgain());
        EXPECT_EQ(digest.BytesRead(), 2 * bytes.size());
    }
    // A file of the source tree, checked out long before the suite runs.
    const std::string old = std::string(NIVORA_SOURCE_DIR) + "/CMakeLists.txt";
    const int file = ::open(old.c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    const uint64_t size = uint64_t(::lseek(file, 0, SEEK_END));
    InputDigest digest(file, 0, size, old);
    ::close(file);
    digest.CheckUnchanged();
    EXPECT_FALSE(digest.ReadAgain()) << "the file was changed less than a few seconds ago";
    EXPECT_EQ(digest.BytesRead(), size);
}

// Writes over a byte of the file at `path` after a digest of it took its
// bytes, its modification time put back or not, and runs the end check:
// the exit status of the run.
int WriteOverAfterTheDigestAndCheck(const std::string& path, uint64_t size, bool keepTime)
{
    const int file = ::open(path.c_str(), O_RDWR);
    InputDigest digest(file, 0, size, path);
    digest.WaitFor(size);
    struct stat before;
    if (::fstat(file, &before) != 0 || ::pwrite(file, "!", 1, 777) != 1)
        return 3;
    if (keepTime) {
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ::futimens(file, times);
    }
    ::close(file);
    return StatusOfRun([&] {
               digest.CheckUnchanged();
               return 4;
           }) &
           0xFF;
}

// A byte written over after the digest took it ends the run, whatever the
// file's times say.
TEST(InputDigestDeathTest, BytesWrittenOverAfterTheDigestTookThemEndTheRun)
{
    test::TempDir dir;
    for (const bool keepTime : {false, true}) {
        const std::string path = dir.Write("input.uvu", Pattern(InputDigest::BESIDE_FROM + 5));
        EXPECT_EXIT(std::_Exit(WriteOverAfterTheDigestAndCheck(path, InputDigest::BESIDE_FROM + 5, keepTime)),
                    testing::ExitedWithCode(255), "^Input file changed during the analysis: " + path + "\n$")
            << (keepTime ? "time put back" : "time moved");
    }
}

}  // namespace
