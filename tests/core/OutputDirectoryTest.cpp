// The directories a run makes for its outputs, removed where a failure
// left them empty: never one the run did not make, one that holds
// anything, or one put in the place of the one it made.

#include "core/OutputDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/OutputFile.h"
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

// A data directory renamed away while the run writes into it, and a link
// to a folder of someone else's put in its place: the files made, named
// and removed after go on being made, named and removed where the data
// directory lies now, and the folder's files of the same names stay whole.
// The run's own directories are removed where they lie, and the data
// directory, no longer at its name, stays.
TEST(OutputDirectory, WhatIsDoneInADirectoryStaysInItWhenItIsSwappedForALink)
{
    test::TempDir dir;
    const std::string data = dir.File("data");
    ASSERT_TRUE(OutputDirectory::Make(data));
    ASSERT_TRUE(OutputDirectory::Make(data + "/metadata"));
    OutputFile before(data + "/box_map.txt");
    ASSERT_TRUE(before.IsOpen());
    std::fputs("the run's map", before.File());

    const std::string moved = dir.File("moved");
    const std::string folder = dir.File("folder");
    ASSERT_EQ(::rename(data.c_str(), moved.c_str()), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((folder + "/metadata").c_str(), 0777), 0);
    for (const char* name : {"box_map.txt", "track-1-avc1.dat", "Report.xml", "metadata/image.jpg"})
        dir.Write(std::string("folder/") + name, "someone else's");
    ASSERT_EQ(::symlink(folder.c_str(), data.c_str()), 0);

    before.Finish();
    OutputFile report(data + "/Report.xml");
    ASSERT_TRUE(report.IsOpen());
    std::fputs("<Report/>", report.File());
    report.Finish();
    OutputFile track(data + "/track-1-avc1.dat");
    ASSERT_TRUE(track.IsOpen());
    std::fputs("part of a track", track.File());
    track.Discard();
    OutputFile image(data + "/metadata/image.jpg");
    ASSERT_TRUE(image.IsOpen());
    image.Discard();
    ASSERT_TRUE(OutputDirectory::Make(data + "/subtitles"));

    EXPECT_EQ(test::TempDir::Read(moved + "/box_map.txt"), "the run's map");
    EXPECT_EQ(test::TempDir::Read(moved + "/Report.xml"), "<Report/>");
    EXPECT_EQ(test::SortedNames(moved), (std::vector<std::string>{"Report.xml", "box_map.txt", "metadata",
                                                                  "subtitles"}));
    OutputDirectory::RemoveEmpty();
    EXPECT_EQ(test::SortedNames(moved), (std::vector<std::string>{"Report.xml", "box_map.txt"}));
    EXPECT_EQ(test::SortedNames(folder), (std::vector<std::string>{"Report.xml", "box_map.txt", "metadata",
                                                                   "track-1-avc1.dat"}));
    for (const char* name : {"box_map.txt", "track-1-avc1.dat", "Report.xml", "metadata/image.jpg"})
        EXPECT_EQ(test::TempDir::Read(folder + "/" + name), "someone else's") << name;
    EXPECT_TRUE(std::filesystem::is_symlink(data));
}

// However many directories a run makes (a data directory for each segment
// of an MPD), it holds a bounded number of handles: a directory whose
// handle was closed is opened again from the one it is in, and only while
// it is still the one made; one swapped for a link since takes nothing.
TEST(OutputDirectory, HoldsABoundedNumberOfHandles)
{
    test::TempDir dir;
    const std::string data = dir.File("data");
    ASSERT_TRUE(OutputDirectory::Make(data));
    const size_t count = 2 * OutputDirectory::HANDLES_HELD_MOST;
    for (size_t i = 0; i < count; ++i)
        ASSERT_TRUE(OutputDirectory::Make(data + "/segment-" + std::to_string(i))) << i;
    EXPECT_LE(OutputDirectory::HandlesHeld(), OutputDirectory::HANDLES_HELD_MOST);

    // The first ones made were closed first.
    OutputFile map(data + "/segment-0/box_map.txt");
    ASSERT_TRUE(map.IsOpen());
    map.Finish();
    EXPECT_EQ(test::TempDir::Read(data + "/segment-0/box_map.txt"), "");

    const std::string swapped = data + "/segment-1";
    const std::string folder = dir.File("folder");
    ASSERT_EQ(::rename(swapped.c_str(), dir.File("moved").c_str()), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(::symlink(folder.c_str(), swapped.c_str()), 0);
    OutputFile elsewhere(swapped + "/box_map.txt");
    EXPECT_FALSE(elsewhere.IsOpen());
    EXPECT_TRUE(test::SortedNames(folder).empty());

    ::unlink((data + "/segment-0/box_map.txt").c_str());
    ::unlink(swapped.c_str());
    OutputDirectory::RemoveEmpty();
    EXPECT_EQ(test::SortedNames(dir.Path()), (std::vector<std::string>{"folder", "moved"}));
    EXPECT_LE(OutputDirectory::HandlesHeld(), OutputDirectory::HANDLES_HELD_MOST);
}

// A run of hundreds of media files holds the directories of each file's
// outputs while they are made, and lets them go after: it held up to 128,
// four or five for each file, and ran out of descriptors under a limit
// that a run of a few files keeps far from. A directory is held once an
// output is made in it: those made on the way to it, or for outputs a file
// may not have, take no descriptor. The handles held come back to what they
// were before each file. A directory renamed away meanwhile keeps its
// handle: what the run wrote in it is removed where it lies, and nothing in
// the folder that a link in its place leads to.
TEST(OutputDirectory, TheDirectoriesOfAFileAreHeldWhileItsOutputsAreMade)
{
    test::TempDir dir;
    const auto output = [](const std::string& path) {
        OutputFile file(path);
        ASSERT_TRUE(file.IsOpen()) << path;
        file.Finish();
    };
    // As many directories used in a scope as handles are held take the
    // place of every handle held before, and go with it.
    {
        const OutputDirectory::Scope outputs;
        for (size_t i = 0; i < OutputDirectory::HANDLES_HELD_MOST; ++i) {
            const std::string earlier = dir.File("earlier-" + std::to_string(i));
            ASSERT_TRUE(OutputDirectory::Make(earlier));
            output(earlier + "/box_map.txt");
        }
        EXPECT_EQ(OutputDirectory::HandlesHeld(), OutputDirectory::HANDLES_HELD_MOST);
    }
    EXPECT_EQ(OutputDirectory::HandlesHeld(), 0u);

    const std::string data = dir.File("data");
    ASSERT_TRUE(OutputDirectory::Make(data));
    output(data + "/MPDReport.xml");
    // The data directory alone: the one it is in was only passed through.
    const size_t before = OutputDirectory::HandlesHeld();
    EXPECT_EQ(before, 1u);
    for (int file = 0; file < 40; ++file) {
        const OutputDirectory::Scope outputs;
        const std::string directory = data + "/segment-" + std::to_string(file);
        for (const std::string& path : {directory, directory + "/metadata", directory + "/metadata/Required"})
            ASSERT_TRUE(OutputDirectory::Make(path)) << path;
        EXPECT_EQ(OutputDirectory::HandlesHeld(), before);
        output(directory + "/metadata/Required/box_map.txt");
        output(directory + "/box_map.txt");
        EXPECT_EQ(OutputDirectory::HandlesHeld(), before + 2);
    }
    EXPECT_EQ(OutputDirectory::HandlesHeld(), before);
    // Each is had again where it is needed.
    {
        const OutputDirectory::Scope outputs;
        EXPECT_EQ(OutputDirectory::RemoveFile(data + "/segment-0/metadata/Required/box_map.txt"), 0);
    }

    const std::string swapped = data + "/swapped";
    const std::string moved = dir.File("moved");
    const std::string folder = dir.File("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    dir.Write("folder/Report.xml", "someone else's");
    {
        const OutputDirectory::Scope outputs;
        ASSERT_TRUE(OutputDirectory::Make(swapped));
        OutputFile report(swapped + "/Report.xml");
        ASSERT_TRUE(report.IsOpen());
        report.Finish();
        ASSERT_EQ(::rename(swapped.c_str(), moved.c_str()), 0);
        ASSERT_EQ(::symlink(folder.c_str(), swapped.c_str()), 0);
    }
    EXPECT_EQ(OutputDirectory::HandlesHeld(), before + 1);
    EXPECT_EQ(test::SortedNames(moved), std::vector<std::string>{"Report.xml"});
    EXPECT_EQ(OutputDirectory::RemoveFile(swapped + "/Report.xml"), 0);
    EXPECT_TRUE(test::SortedNames(moved).empty());
    EXPECT_EQ(test::TempDir::Read(folder + "/Report.xml"), "someone else's");
}

}  // namespace
