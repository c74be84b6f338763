#include "core/RegularFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/BitReader.h"
#include "core/ConfinedDirectory.h"
#include "support/TempDir.h"

namespace {

// The confined open over the ways a name inside a directory can lead
// elsewhere: each row is a name in `dir`, the link it is (if any), and
// whether the file it leads to may be read.
TEST(RegularFile, ConfinedOpenReadsOnlyWhatLiesInsideTheDirectory)
{
    test::TempDir work;
    const std::string dir = work.File("dir");
    ::mkdir(dir.c_str(), 0777);
    ::mkdir((dir + "/sub").c_str(), 0777);
    ::mkdir(work.File("sibling").c_str(), 0777);
    work.Write("dir/plain", "inside");
    work.Write("dir/sub/deep", "deep inside");
    work.Write("sibling/secret", "outside");
    ::mkfifo((dir + "/fifo").c_str(), 0600);

    const struct {
        const char* name;     // relative to dir
        std::string link;     // what the name is a link to; empty for none
        const char* content;  // what is read, or null when refused
        bool outside;         // refused as leading outside (else as not readable)
    } cases[] = {
        {"plain", "", "inside", false},
        {"sub/deep", "", "deep inside", false},
        {"relative-inside", "sub/deep", "deep inside", false},
        {"absolute-inside", dir + "/plain", "inside", false},
        {"up-and-back", "../dir/plain", "inside", false},
        {"to-sibling", "../sibling/secret", nullptr, true},
        {"to-passwd", "/etc/passwd", nullptr, true},
        {"directory-link/secret", "", nullptr, true},
        {"dangling", "../sibling/none", nullptr, false},
        {"missing", "", nullptr, false},
        {"fifo", "", nullptr, false},
        {"sub", "", nullptr, false},
    };
    ASSERT_EQ(::symlink("../sibling", (dir + "/directory-link").c_str()), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.link.empty())
            ASSERT_EQ(::symlink(c.link.c_str(), (dir + "/" + c.name).c_str()), 0);
        std::string reason;
        bool outside = true;
        uint64_t size = 0;
        const int file = OpenConfinedFile(dir, dir + "/" + c.name, reason, outside, &size);
        if (!c.content) {
            EXPECT_LT(file, 0);
            EXPECT_EQ(outside, c.outside);
            EXPECT_EQ(reason.empty(), c.outside);
            continue;
        }
        ASSERT_GE(file, 0) << reason;
        EXPECT_FALSE(outside);
        EXPECT_EQ(size, std::strlen(c.content));
        BitReader reader(file, dir + "/" + c.name);
        ASSERT_TRUE(reader.IsOpen()) << reader.OpenFailure();
        const uint8_t* bytes = reader.GetBuffer(0, reader.BufferSize());
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), reader.BufferSize()), c.content);
    }
}

// The reader of a file opened and checked reads that file, whatever its name
// leads to by the time the reader is made.
TEST(RegularFile, ReaderOfAnOpenFileReadsWhatWasChecked)
{
    test::TempDir work;
    ::mkdir(work.File("dir").c_str(), 0777);
    const std::string name = work.Write("dir/segment", "inside");
    work.Write("secret", "outside");
    std::string reason;
    bool outside = false;
    const int file = OpenConfinedFile(work.File("dir"), name, reason, outside);
    ASSERT_GE(file, 0) << reason;
    ::unlink(name.c_str());
    ASSERT_EQ(::symlink("../secret", name.c_str()), 0);
    BitReader reader(file, name);
    ASSERT_TRUE(reader.IsOpen()) << reader.OpenFailure();
    EXPECT_EQ(reader.Path(), name);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.GetBuffer(0, 6)), 6), "inside");
    EXPECT_EQ(reader.BufferSize(), 6u);
}

// A directory given by a relative name, the working directory included.
TEST(RegularFile, ConfinedOpenTakesTheDirectoryByAnyName)
{
    test::TempDir work;
    work.Write("a.txt", "a");
    ::mkdir(work.File("in").c_str(), 0777);
    ::symlink("../a.txt", work.File("in/up").c_str());
    const std::string previous = std::filesystem::current_path().string();
    std::filesystem::current_path(work.Path());
    std::string reason;
    bool outside = false;
    const int here = OpenConfinedFile(".", "./a.txt", reason, outside);
    EXPECT_GE(here, 0) << reason;
    const int up = OpenConfinedFile("in", "in/up", reason, outside);
    EXPECT_LT(up, 0);
    EXPECT_TRUE(outside);
    std::filesystem::current_path(previous);
    if (here >= 0)
        ::close(here);
}

// A file is opened without waiting, should its name have become a FIFO,
// and is then a descriptor like any other: it keeps the access it was
// opened for, and no longer the flag of not waiting.
TEST(RegularFile, AFileOpenedIsLeftWithTheAccessAskedAndWaitingReads)
{
    test::TempDir work;
    const std::string path = work.Write("a.txt", "a");
    const int folder = ::open(work.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    std::string reason;
    const struct {
        const char* name;
        int file;
        int access;
    } cases[] = {
        {"by its path", OpenRegularFile(path, reason), O_RDONLY},
        {"in its folder", OpenRegularFileIn(folder, "a.txt", reason), O_RDONLY},
        {"in its folder, to write", OpenRegularFileAt(folder, "a.txt", O_RDWR, reason), O_RDWR},
    };
    ::close(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.file, 0) << reason;
        const int flags = ::fcntl(c.file, F_GETFL);
        EXPECT_EQ(flags & O_ACCMODE, c.access);
        EXPECT_EQ(flags & O_NONBLOCK, 0);
        EXPECT_EQ(flags & O_APPEND, 0);
        EXPECT_NE(::fcntl(c.file, F_GETFD) & FD_CLOEXEC, 0);
        ::close(c.file);
    }
}

// Each way of copying, with the bytes taken from a range of the source that
// does not start at its beginning and that spans several buffers of the
// plain way: the bytes land at the destination's offset, which moves past
// them, and the source's offset stays where it was.
TEST(RegularFile, CopyFileBytesEachWay)
{
    test::TempDir work;
    std::string source(600 * 1024 + 5, '\0');
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = char(i * 7 + (i >> 10));
    const std::string sourcePath = work.Write("source", source);
    // A destination on another file system where there is one: the copy
    // within one file system is refused there.
    struct stat here;
    struct stat shm;
    const bool otherFileSystem =
        ::stat(work.Path().c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev;
    test::TempDir elsewhere(otherFileSystem ? "/dev/shm" : "");

    const struct {
        const char* name;
        CopyMethod first;
        uint64_t offset;
        uint64_t count;
        bool acrossFileSystems;
    } cases[] = {
        {"copy range", CopyMethod::COPY_RANGE, 4093, source.size() - 4093, false},
        {"copy range, one byte", CopyMethod::COPY_RANGE, source.size() - 1, 1, false},
        {"copy range, nothing", CopyMethod::COPY_RANGE, 10, 0, false},
        {"send file", CopyMethod::SEND_FILE, 1, 300 * 1024, false},
        {"read and write", CopyMethod::READ_WRITE, 17, source.size() - 17, false},
        {"read and write, one buffer less a byte", CopyMethod::READ_WRITE, 0, 256 * 1024 - 1, false},
        {"across file systems", CopyMethod::COPY_RANGE, 99, 500 * 1024, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.acrossFileSystems && !otherFileSystem)
            continue;
        const std::string destination = (c.acrossFileSystems ? elsewhere : work).Write("destination", "head+");
        const int from = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
        const int to = ::open(destination.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(from, 0);
        ASSERT_GE(to, 0);
        ASSERT_EQ(::lseek(from, 3, SEEK_SET), 3);
        ASSERT_EQ(::lseek(to, 5, SEEK_SET), 5);
        EXPECT_TRUE(CopyFileBytes(from, c.offset, to, c.count, c.first)) << std::strerror(errno);
        EXPECT_EQ(::lseek(from, 0, SEEK_CUR), 3);
        EXPECT_EQ(uint64_t(::lseek(to, 0, SEEK_CUR)), 5 + c.count);
        ::close(from);
        ::close(to);
        EXPECT_TRUE(test::TempDir::Read(destination) == "head+" + source.substr(size_t(c.offset), size_t(c.count)));
    }
}

// A source that ends before the count is a failed copy in every way; what
// there was of it has been copied.
TEST(RegularFile, CopyFileBytesPastTheEndOfTheSourceFails)
{
    test::TempDir work;
    const std::string sourcePath = work.Write("source", std::string(5000, 's'));
    for (CopyMethod first : {CopyMethod::COPY_RANGE, CopyMethod::SEND_FILE, CopyMethod::READ_WRITE}) {
        SCOPED_TRACE(int(first));
        const std::string destination = work.Write("destination", std::string());
        const int from = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
        const int to = ::open(destination.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(from, 0);
        ASSERT_GE(to, 0);
        errno = 0;
        EXPECT_FALSE(CopyFileBytes(from, 1000, to, 4001, first));
        EXPECT_NE(errno, 0);
        ::close(from);
        ::close(to);
        EXPECT_EQ(test::TempDir::Read(destination), std::string(4000, 's'));
    }
}

}  // namespace
