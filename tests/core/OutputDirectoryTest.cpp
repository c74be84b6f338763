// The directories a run makes for its outputs, removed where a failure
// left them empty: never one the run did not make, one that holds
// anything, or one put in the place of the one it made.

#include "core/OutputDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

bool IsDirectory(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TEST(OutputDirectory, RemovesTheEmptyDirectoriesItMadeAndNoOther)
{
    test::TempDir dir;
    const size_t before = OutputDirectory::MadeCount();
    const std::string data = dir.File("data");
    const std::string empty = data + "/empty";
    const std::string deeper = data + "/empty/deeper";
    const std::string holding = data + "/holding";
    const std::string replaced = data + "/replaced";
    const std::string becameFile = data + "/file";
    for (const std::string& path : {data, empty, deeper, holding, replaced, becameFile})
        ASSERT_TRUE(OutputDirectory::Make(path)) << path;
    EXPECT_EQ(OutputDirectory::MadeCount() - before, 6u);

    // There already: not the run's.
    const std::string earlier = dir.File("there-before");
    ASSERT_EQ(::mkdir(earlier.c_str(), 0777), 0);
    errno = 0;
    EXPECT_FALSE(OutputDirectory::Make(earlier));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(OutputDirectory::MadeCount() - before, 6u);

    dir.Write("data/holding/kept.xml", "<kept/>");
    // Another directory put in the place of one made (made while that one
    // was there, so that it is surely another), and a file in another's.
    const std::string other = dir.File("other");
    ASSERT_EQ(::mkdir(other.c_str(), 0777), 0);
    ASSERT_EQ(::rmdir(replaced.c_str()), 0);
    ASSERT_EQ(::rename(other.c_str(), replaced.c_str()), 0);
    ASSERT_EQ(::rmdir(becameFile.c_str()), 0);
    dir.Write("data/file", "");

    OutputDirectory::RemoveEmpty();
    EXPECT_FALSE(IsDirectory(deeper));
    EXPECT_FALSE(IsDirectory(empty));
    EXPECT_TRUE(IsDirectory(holding));
    EXPECT_EQ(test::TempDir::Read(holding + "/kept.xml"), "<kept/>");
    EXPECT_TRUE(IsDirectory(replaced));
    EXPECT_EQ(::access(becameFile.c_str(), F_OK), 0);
    EXPECT_TRUE(IsDirectory(data));
    EXPECT_TRUE(IsDirectory(earlier));

    // Emptied, the directories that held the others go too, the last made
    // first; what was never the run's stays.
    ::unlink((holding + "/kept.xml").c_str());
    ::unlink(becameFile.c_str());
    ::rmdir(replaced.c_str());
    OutputDirectory::RemoveEmpty();
    EXPECT_FALSE(IsDirectory(holding));
    EXPECT_FALSE(IsDirectory(data));
    EXPECT_TRUE(IsDirectory(earlier));
}

}  // namespace
