// The directory that files named by a document are confined to, held for a
// run: the folders of the files are looked at once, and what changes in
// them afterwards is still never read from outside.

#include "core/ConfinedDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/RegularFile.h"
#include "core/RunFailure.h"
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

// Whether reading the file at `path` ends the run as one whose input
// changed, with its one line: in a child process, as the run's end leaves
// its mark on what the process holds.
void ExpectTheInputChanged(ConfinedDirectory& directory, const std::string& path)
{
    EXPECT_EXIT(
        {
            int status = 0;
            try {
                Read(directory, path);
            } catch (const RunFailure& failure) {
                status = failure.Status() == -1 ? 255 : 4;
            }
            std::_Exit(status);
        },
        testing::ExitedWithCode(255), "^Input file changed during the analysis: " + path + "\n$");
}

// Each row reads a file of the folder "sub" once it was read from before
// (the folder is known to lie inside), after the change of the row: the
// folder comes to lie elsewhere with a link to it in its place, or is
// swapped for a link to another folder, which changes the presentation
// under the run. A folder that lies outside from the start holds a link
// back in, which is followed.
TEST(ConfinedDirectory, FoldersFoundInsideOnceAreStillCheckedAtEveryOpen)
{
    enum Change { NONE, MOVED_OUT_AND_LINKED, SWAPPED_FOR_A_LINK_OUT, SWAPPED_FOR_A_LINK_IN, OUTSIDE_FROM_THE_START };
    const struct {
        const char* name;
        Change change;
        const char* read;  // of "sub/b"; null where the run ends as one whose input changed
    } cases[] = {
        {"unchanged", NONE, "b inside"},
        {"moved out, a link to it in its place", MOVED_OUT_AND_LINKED, "outside"},
        {"swapped for a link to a folder outside", SWAPPED_FOR_A_LINK_OUT, nullptr},
        {"swapped for a link to a folder inside", SWAPPED_FOR_A_LINK_IN, nullptr},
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
        if (!c.read) {
            ExpectTheInputChanged(directory, dir + "/sub/b");
            continue;
        }
        EXPECT_EQ(Read(directory, dir + "/sub/b"), c.read);
    }
}

// A folder reached through a link, once a file of it was opened: the link
// re-pointed to another folder (a link to it made under a new name and
// renamed over the old one, as ln -sfn and mv -T swap it), or the folder
// itself swapped for a copy or moved away. The folder was held by its path
// and never asked again where that path led, so that the next file of the
// path was read from the folder the link led to before, and the name of the
// file opened there still led to it. Now the presentation changed under the
// run, which ends so, but where the link was made again to the same folder.
TEST(ConfinedDirectory, AFolderReachedThroughALinkIsAskedAgainWhereItsPathLeads)
{
    enum Change { LINK_RE_POINTED, FOLDER_SWAPPED_FOR_A_COPY, FOLDER_MOVED_AWAY };
    const struct {
        const char* name;
        Change change;
        const char* to;    // where "seg" leads once re-pointed
        bool changed;      // whether reading "seg/b" then ends the run as one whose input changed
        bool named;        // whether "seg/a" still leads to the file opened before
    } cases[] = {
        {"re-pointed to another folder inside", LINK_RE_POINTED, "segB", true, false},
        {"re-pointed to a folder outside", LINK_RE_POINTED, "../elsewhere", true, false},
        {"made again to the same folder", LINK_RE_POINTED, "segA", false, true},
        {"the folder it leads to swapped for a copy", FOLDER_SWAPPED_FOR_A_COPY, nullptr, true, false},
        {"the folder it leads to moved away", FOLDER_MOVED_AWAY, nullptr, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir work;
        const std::string dir = work.File("dir");
        for (const char* folder : {"dir", "dir/segA", "dir/segB", "elsewhere"})
            ASSERT_EQ(::mkdir(work.File(folder).c_str(), 0777), 0);
        for (const char* folder : {"segA", "segB"}) {
            for (const char* file : {"a", "b"})
                work.Write(std::string("dir/") + folder + "/" + file, std::string(file) + " of " + folder);
        }
        work.Write("elsewhere/a", "a outside");
        work.Write("elsewhere/b", "b outside");
        ASSERT_EQ(::symlink("segA", work.File("dir/seg").c_str()), 0);
        ConfinedDirectory directory(dir);
        std::string reason;
        bool outside = false;
        const ClosedFile opened{directory.Open(dir + "/seg/a", reason, outside)};
        ASSERT_GE(opened.m_File, 0) << reason;
        ASSERT_TRUE(NameLeadsTo(dir + "/seg/a", opened.m_File));

        if (c.change == LINK_RE_POINTED) {
            ASSERT_EQ(::symlink(c.to, work.File("dir/seg.new").c_str()), 0);
            ASSERT_EQ(::rename(work.File("dir/seg.new").c_str(), work.File("dir/seg").c_str()), 0);
        } else {
            ASSERT_EQ(::rename(work.File("dir/segA").c_str(), work.File("dir/segA.old").c_str()), 0);
            if (c.change == FOLDER_SWAPPED_FOR_A_COPY) {
                ASSERT_EQ(::mkdir(work.File("dir/segA").c_str(), 0777), 0);
                work.Write("dir/segA/a", "a of segA");
                work.Write("dir/segA/b", "b of segA");
            }
        }
        EXPECT_EQ(NameLeadsTo(dir + "/seg/a", opened.m_File), c.named);
        if (c.changed)
            ExpectTheInputChanged(directory, dir + "/seg/b");
        else
            EXPECT_EQ(Read(directory, dir + "/seg/b"), "b of segA");
    }
}

// The directory itself moved once files of it were opened, and a link put
// at its old path (mv p p2; ln -s p2 p): its files never left it, but the
// path where it lay was found once, and every file opened after the move,
// from a folder held or reached again, was refused as lying outside. Where
// the link leads to the directory, its files are read where it lies now;
// where it leads to another (a copy), the files named changed.
TEST(ConfinedDirectory, ADirectoryMovedUnderALinkToItIsReadWhereItLies)
{
    const struct {
        const char* name;
        const char* link;  // where the link at the directory's old path leads
        bool changed;      // whether reading a file then ends the run as one whose input changed
    } cases[] = {
        {"a link to it", "moved", false},
        {"a link to a copy of it", "copy", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir work;
        const std::string dir = work.File("dir");
        for (const char* folder : {"dir", "dir/sub", "copy", "copy/sub"})
            ASSERT_EQ(::mkdir(work.File(folder).c_str(), 0777), 0);
        for (const char* file : {"a", "b", "sub/a", "sub/b"}) {
            work.Write(std::string("dir/") + file, std::string(file) + " inside");
            work.Write(std::string("copy/") + file, std::string(file) + " of the copy");
        }
        ConfinedDirectory directory(dir);
        ASSERT_EQ(Read(directory, dir + "/a"), "a inside");
        ASSERT_EQ(Read(directory, dir + "/sub/a"), "sub/a inside");
        ASSERT_EQ(::rename(dir.c_str(), work.File("moved").c_str()), 0);
        ASSERT_EQ(::symlink(c.link, dir.c_str()), 0);
        for (const char* file : {"b", "sub/b"}) {
            SCOPED_TRACE(file);
            if (c.changed)
                ExpectTheInputChanged(directory, dir + "/" + file);
            else
                EXPECT_EQ(Read(directory, dir + "/" + file), std::string(file) + " inside");
        }
    }
}

// A name that leads outside the directory as things stand, where it is a
// link or its folder lies outside, is looked at before it is opened, and
// not opened at all: what it leads to may be no file (a FIFO, a device, a
// directory), which an open would tell of as though the name were the
// presentation's own. Nothing here would block: a FIFO is looked at before
// an open, and opened without waiting.
TEST(ConfinedDirectory, ANameThatLeadsOutsideIsNotOpened)
{
    test::TempDir work;
    const std::string dir = work.File("dir");
    for (const char* folder : {"dir", "elsewhere", "elsewhere/folder"})
        ASSERT_EQ(::mkdir(work.File(folder).c_str(), 0777), 0);
    ASSERT_EQ(::mkfifo(work.File("elsewhere/fifo").c_str(), 0666), 0);
    work.Write("elsewhere/file", "outside");
    ASSERT_EQ(::symlink("../elsewhere/fifo", work.File("dir/fifo").c_str()), 0);
    ASSERT_EQ(::symlink("../elsewhere/folder", work.File("dir/folder").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", work.File("dir/device").c_str()), 0);
    ASSERT_EQ(::symlink("../elsewhere", work.File("dir/out").c_str()), 0);
    ConfinedDirectory directory(dir);
    for (const char* name : {"fifo", "folder", "device", "out/fifo", "out/folder", "out/file"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Read(directory, dir + "/" + name), "outside");
    }
}

// What the end check asks again of a file the run opened: whether its name
// still leads to it, after the change of the row, made between the open and
// the question; by the whole name, whatever folder it was opened from.
TEST(ConfinedDirectory, AFileOpenedIsLookedUpByItsNameAsItLeadsNow)
{
    enum Change { NONE, RENAMED, REMOVED, REPLACED, FOLDER_MOVED_OUT, FOLDER_SWAPPED };
    const struct {
        const char* name;
        Change change;
        bool named;        // whether "sub/a" still leads to the file opened
        const char* read;  // of "sub/a" opened again; null where the run ends as one whose input changed
    } cases[] = {
        {"unchanged", NONE, true, "a inside"},
        {"renamed in its folder", RENAMED, false, "unread: No such file or directory"},
        {"removed", REMOVED, false, "unread: No such file or directory"},
        {"another file put in its place", REPLACED, false, "b inside"},
        {"its folder moved out", FOLDER_MOVED_OUT, false, nullptr},
        {"its folder swapped for a copy", FOLDER_SWAPPED, false, nullptr},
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
            work.Write("dir/sub/a", "a of the copy");
        }
        EXPECT_EQ(NameLeadsTo(dir + "/sub/a", file.m_File), c.named);
        // Opened again, it is the file its path leads to now, from the
        // folder held while its path leads to it.
        if (c.read)
            EXPECT_EQ(Read(directory, dir + "/sub/a"), c.read);
        else
            ExpectTheInputChanged(directory, dir + "/sub/a");
    }
}

}  // namespace
