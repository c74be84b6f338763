#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

// Files named by a document (the segments of an MPD, the subtitle documents
// and images of a description) are read only when they lie inside the
// directory the names are relative to: a name inside it may still be a link,
// or pass through one, to anything on the system. So the file is opened like
// OpenRegularFile opens one and then the descriptor itself is asked where it
// lies: what is read is what was checked, whatever the names lead to by then.
// A link that stays inside the directory is followed.
//
// A presentation names thousands of files, any number of folders below its
// MPD. Where the directory lies is found once for the run, and again only
// where a file seems to lie outside it: the directory may have moved, a link
// to it left at its old path. The folders of the files opened last are held,
// as the outputs hold theirs: each is reached by its path in one call, where
// it lies is found then, and the files of that folder are opened and looked
// at from it, one after another. Resolving each file's path looked at every
// folder above it as a link, each time the file was opened, and every look by
// the path walked them all again. Before a file of a folder held is opened,
// its path must still lead to that folder (one look by the path, links
// followed, the folder's device and inode compared): where a link on the way
// was re-pointed (as deploys and live packagers swap one), or the folder
// moved, removed or swapped for a copy, the presentation changed under the
// run, which ends as one whose input changed; as it does where a file cannot
// be opened through a folder removed since (the look by its path, just
// before, may still have found it). A name that leads outside as things stand
// is not even opened: the folder it is in, or the link it is, is looked at
// first. A folder held that lies outside by the time a file of it is opened
// is let go and reached afresh.
class ConfinedDirectory {
public:
    // The folders held at once: an MPD's segments are opened after their
    // initialization segment, which may lie in another folder.
    static constexpr size_t FOLDERS_HELD = 2;

    // The directory `directory` (a path as the user gave it, "." for the
    // working directory); it is looked at when first used.
    explicit ConfinedDirectory(std::string directory);
    ~ConfinedDirectory();
    ConfinedDirectory(const ConfinedDirectory&) = delete;
    ConfinedDirectory& operator=(const ConfinedDirectory&) = delete;

    // A descriptor of the regular file at `path` (its size in `size` when
    // given), or -1: with `outside` set when the file lies outside the
    // directory, otherwise with `reason` set as by OpenRegularFile.
    int Open(const std::string& path, std::string& reason, bool& outside, uint64_t* size = nullptr);

private:
    // A folder that files were opened in, as reached by its path.
    struct Folder {
        int m_Handle = -1;
        std::string m_Path;
        // What it is: its path must still lead to it for a file of it to be
        // opened from it.
        dev_t m_Device = 0;
        ino_t m_Inode = 0;
        // Whether it lay inside the directory when it was reached.
        bool m_Inside = false;
        uint64_t m_LastUse = 0;
    };

    // The directory's path with every link resolved, found at its first use;
    // empty, with errno set, while it cannot be found.
    const std::string& Root();
    // Where a file `path` seemed to lie outside: whether the directory's
    // path leads to it under another path now, which Root() becomes, the
    // folders held let go. Where it leads to another directory or none, the
    // run ends as one whose input changed, named by `path`.
    bool Moved(const std::string& path);
    // The folder of the path `folderPath`, held now: one held already, or,
    // `reached`, opened now in place of the least lately used one. Null,
    // with `reason` set, where it cannot be opened; null, with `reason`
    // empty, where the system does not tell where it lies. Where the path
    // no longer leads to the folder held for it, the run ends as one whose
    // input changed, named by the file `path` that was to be opened.
    Folder* Reach(const std::string& folderPath, const std::string& path, bool& reached, std::string& reason);
    // The folder held of that path, if any.
    Folder* Held(const std::string& folderPath);
    // Closes the folder's handle: it holds none.
    static void LetGo(Folder& folder);
    // Whether the folder held was removed.
    static bool Removed(const Folder& folder);
    // Open, with the directory where it was found.
    int OpenFound(const std::string& path, std::string& reason, bool& outside, uint64_t* size);
    // Open, where the system does not tell where a descriptor lies, or
    // `path` names no file in a folder: the whole path resolved, then opened.
    int OpenByPath(const std::string& path, std::string& reason, bool& outside, uint64_t* size);

    std::string m_Directory;
    std::string m_Root;
    // What it is: moved, it is followed to where it lies.
    dev_t m_RootDevice = 0;
    ino_t m_RootInode = 0;
    Folder m_Folders[FOLDERS_HELD];
    uint64_t m_Uses = 0;
};

// A descriptor of the regular file at `path` when it lies inside
// `directory`, as ConfinedDirectory::Open opens one: for a file or two named
// relative to a directory.
int OpenConfinedFile(const std::string& directory, const std::string& path, std::string& reason, bool& outside,
                     uint64_t* size = nullptr);
