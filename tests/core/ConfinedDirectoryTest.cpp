// The directory that files named by a document are confined to, held for a
// run: the folders of the files are looked at once, and what changes in
// them afterwards is still never read from outside.

#include "core/ConfinedDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/RegularFile.h"
#include "support/TempDir.h"

namespace {

// What `directory` reads of the file at `path`: its bytes, "outside" where
// it is refused as lying outside, or "unread: <reason>".
std::string Read(ConfinedDirectory& directory, const std::string& path)
{
    std::string reason;
    bool outside = false;
    uint64_t size = 0;
    const ClosedFile file{directory.Open(path, reason, outside, &size)};
    if (outside)
        return file.m_File < 0 && reason.empty() ? "outside" : "outside, and " + reason;
    if (file.m_File < 0)
        return "unread: " + reason;
    std::string bytes(size_t(size), '\0');
    return ReadAt(file.m_File, &bytes[0], bytes.size(), 0) == bytes.size() ? bytes : "short";
}

// Each row reads a file of the folder "sub" once it was read from before
// (the folder is known to lie inside), after the change of the row: the
// folder comes to lie elsewhere or is swapped for a link. A folder that
// lies outside from the start holds a link back in, which is followed.
TEST(ConfinedDirectory, FoldersFoundInsideOnceAreStillCheckedAtEveryOpen)
{
    enum Change { NONE, MOVED_OUT_AND_LINKED, SWAPPED_FOR_A_LINK_OUT, SWAPPED_FOR_A_LINK_IN, OUTSIDE_FROM_THE_START };
    const struct {
        const char* name;
        Change change;
        const char* read;  // of "sub/b"
    } cases[] = {
        {"unchanged", NONE, "b inside"},
        {"moved out, a link to it in its place", MOVED_OUT_AND_LINKED, "outside"},
        {"swapped for a link to a folder outside", SWAPPED_FOR_A_LINK_OUT, "outside"},
        {"swapped for a link to a folder inside", SWAPPED_FOR_A_LINK_IN, "b of the other folder inside"},
        {"a link out from the start, to a link back in", OUTSIDE_FROM_THE_START, "b inside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir work;
        const std::string dir = work.File("dir");
        for (const char* folder : {"dir", "dir/sub", "dir/other", "elsewhere"})
            ASSERT_EQ(::mkdir(work.File(folder).c_str(), 0777), 0);
        work.Write("dir/sub/a", "a inside");
        work.Write("dir/sub/b", "b inside");
        work.Write("dir/other/b", "b of the other folder inside");
        work.Write("elsewhere/b", "b outside");
        ConfinedDirectory directory(dir);
        if (c.change == OUTSIDE_FROM_THE_START) {
            ASSERT_EQ(::symlink("../dir/sub/b", work.File("elsewhere/link").c_str()), 0);
            ASSERT_EQ(::symlink("../elsewhere", work.File("dir/out").c_str()), 0);
            EXPECT_EQ(Read(directory, dir + "/out/b"), "outside");
            EXPECT_EQ(Read(directory, dir + "/out/link"), c.read);
            continue;
        }
        ASSERT_EQ(Read(directory, dir + "/sub/a"), "a inside");
        const std::string sub = work.File("dir/sub");
        if (c.change == MOVED_OUT_AND_LINKED) {
            ASSERT_EQ(::rename(sub.c_str(), work.File("moved").c_str()), 0);
            ASSERT_EQ(::symlink("../moved", sub.c_str()), 0);
        } else if (c.change != NONE) {
            ASSERT_EQ(::rename(sub.c_str(), work.File("kept").c_str()), 0);
            ASSERT_EQ(::symlink(c.change == SWAPPED_FOR_A_LINK_OUT ? "../elsewhere" : "other", sub.c_str()), 0);
        }
        EXPECT_EQ(Read(directory, dir + "/sub/b"), c.read);
    }
}

// What the end check asks again of a file the run opened, from the folder
// it holds: whether the file's name still leads to it, after the change of
// the row, made between the open and the question.
TEST(ConfinedDirectory, AFileOpenedIsLookedUpInItsFolderAsItLiesNow)
{
    enum Change { NONE, RENAMED, REMOVED, REPLACED, FOLDER_MOVED_OUT, FOLDER_SWAPPED };
    const struct {
        const char* name;
        Change change;
        bool named;  // whether "sub/a" still leads to the file opened
    } cases[] = {
        {"unchanged", NONE, true},
        {"renamed in its folder", RENAMED, false},
        {"removed", REMOVED, false},
        {"another file put in its place", REPLACED, false},
        {"its folder moved out", FOLDER_MOVED_OUT, false},
        {"its folder swapped for a copy", FOLDER_SWAPPED, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir work;
        const std::string dir = work.File("dir");
        for (const char* folder : {"dir", "dir/sub", "elsewhere"})
            ASSERT_EQ(::mkdir(work.File(folder).c_str(), 0777), 0);
        const std::string name = work.Write("dir/sub/a", "a inside");
        ConfinedDirectory directory(dir);
        std::string reason;
        bool outside = false;
        const ClosedFile file{directory.Open(dir + "/sub/a", reason, outside)};
        ASSERT_GE(file.m_File, 0) << reason;
        const std::string sub = work.File("dir/sub");
        if (c.change == RENAMED) {
            ASSERT_EQ(::rename(name.c_str(), work.File("dir/sub/renamed").c_str()), 0);
        } else if (c.change == REMOVED) {
            ASSERT_EQ(::unlink(name.c_str()), 0);
        } else if (c.change == REPLACED) {
            work.Write("dir/sub/b", "b inside");
            ASSERT_EQ(::link(name.c_str(), work.File("dir/sub/kept").c_str()), 0);
            ASSERT_EQ(::rename(work.File("dir/sub/b").c_str(), name.c_str()), 0);
            ASSERT_EQ(::unlink(work.File("dir/sub/kept").c_str()), 0);
        } else if (c.change == FOLDER_MOVED_OUT) {
            ASSERT_EQ(::rename(sub.c_str(), work.File("elsewhere/sub").c_str()), 0);
        } else if (c.change == FOLDER_SWAPPED) {
            ASSERT_EQ(::rename(sub.c_str(), work.File("dir/kept").c_str()), 0);
            ASSERT_EQ(::mkdir(sub.c_str(), 0777), 0);
            work.Write("dir/sub/a", "a inside");
        }
        EXPECT_EQ(directory.NameLeadsTo(dir + "/sub/a", file.m_File), c.named);
    }
}

}  // namespace
