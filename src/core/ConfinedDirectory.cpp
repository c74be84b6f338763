#include "core/ConfinedDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/BitReader.h"
#include "core/RegularFile.h"

namespace {

// The path with every link resolved; empty, with errno set, when it does
// not resolve.
std::string RealPath(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return std::string();
    const std::string resolved(real);
    std::free(real);
    return resolved;
}

// Where the file or directory of an open descriptor lies, as the system
// recorded it at the open (every link resolved); empty where the system
// does not tell.
std::string DescriptorPath(int file)
{
#ifdef F_GETPATH
    char path[PATH_MAX];
    return ::fcntl(file, F_GETPATH, path) == 0 ? std::string(path) : std::string();
#else
    const std::string link = "/proc/self/fd/" + std::to_string(file);
    char path[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    if (length <= 0 || size_t(length) >= sizeof path || path[0] != '/')
        return std::string();
    return std::string(path, size_t(length));
#endif
}

// Whether the resolved `path` lies below the resolved `directory`.
bool LiesBelow(const std::string& path, const std::string& directory)
{
    if (directory == "/")
        return path.size() > 1 && path[0] == '/';
    return path.size() > directory.size() + 1 && path.compare(0, directory.size(), directory) == 0 &&
           path[directory.size()] == '/';
}

// Whether the resolved `path` is the resolved `directory` or lies below it.
bool LiesInside(const std::string& path, const std::string& directory)
{
    return path == directory || LiesBelow(path, directory);
}

// The folder `path` names its file in, and that file's name there, in
// `folder` and `name`: false where the path ends in no such name.
bool Split(const std::string& path, std::string& folder, std::string& name)
{
    const std::string::size_type slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return !name.empty() && name != "." && name != "..";
}

}  // namespace

ConfinedDirectory::ConfinedDirectory(std::string directory) : m_Directory(std::move(directory)) {}

ConfinedDirectory::~ConfinedDirectory()
{
    for (const Folder& folder : m_Folders) {
        if (folder.m_Handle >= 0)
            ::close(folder.m_Handle);
    }
}

const std::string& ConfinedDirectory::Root()
{
    if (m_Root.empty()) {
        std::string root = RealPath(m_Directory);
        struct stat info;
        if (root.empty() || ::stat(root.c_str(), &info) != 0)
            return m_Root;
        m_Root = std::move(root);
        m_RootDevice = info.st_dev;
        m_RootInode = info.st_ino;
    }
    return m_Root;
}

bool ConfinedDirectory::Moved(const std::string& path)
{
    // Its path must lead to the directory found first: another one (a copy
    // put in its place), or none, holds files other than the run's.
    const std::string now = RealPath(m_Directory);
    struct stat info;
    if (now.empty() || ::stat(now.c_str(), &info) != 0 || info.st_dev != m_RootDevice || info.st_ino != m_RootInode)
        BitReader::InputChangedFailure(path);
    if (now == m_Root)
        return false;
    m_Root = now;
    // Whether they lie inside was told of where it lay.
    for (Folder& folder : m_Folders)
        LetGo(folder);
    return true;
}

ConfinedDirectory::Folder* ConfinedDirectory::Held(const std::string& folderPath)
{
    for (Folder& folder : m_Folders) {
        if (folder.m_Handle >= 0 && folder.m_Path == folderPath)
            return &folder;
    }
    return nullptr;
}

bool ConfinedDirectory::Removed(const Folder& folder)
{
    struct stat info;
    return ::fstat(folder.m_Handle, &info) == 0 && info.st_nlink == 0;
}

void ConfinedDirectory::LetGo(Folder& folder)
{
    if (folder.m_Handle >= 0)
        ::close(folder.m_Handle);
    folder.m_Handle = -1;
    folder.m_Path.clear();
}

ConfinedDirectory::Folder* ConfinedDirectory::Reach(const std::string& folderPath, const std::string& path,
                                                    bool& reached, std::string& reason)
{
    Folder* folder = Held(folderPath);
    // The path may lead elsewhere by now, or nowhere: a link on the way
    // re-pointed, the folder moved, removed or swapped for a copy. The files
    // read from the folder so far are of the presentation as it was, and
    // those the path leads to now are of another: the run ends as one whose
    // input changed, as where a file's name no longer leads to the file read.
    struct stat now;
    if (folder && (::stat(folderPath.c_str(), &now) != 0 || now.st_dev != folder->m_Device ||
                   now.st_ino != folder->m_Inode))
        BitReader::InputChangedFailure(path);
    reached = !folder;
    if (reached) {
        // In the place of one that holds nothing, else of the least lately
        // used one.
        folder = &m_Folders[0];
        for (Folder& other : m_Folders) {
            if (folder->m_Handle >= 0 && (other.m_Handle < 0 || other.m_LastUse < folder->m_LastUse))
                folder = &other;
        }
        LetGo(*folder);
        // As its path leads to it now, links and all, in one call; opened
        // as a place only, which reads nothing of it.
        const int handle = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat info;
        if (handle < 0 || ::fstat(handle, &info) != 0) {
            reason = std::strerror(errno);
            if (handle >= 0)
                ::close(handle);
            return nullptr;
        }
        const std::string where = DescriptorPath(handle);
        if (where.empty()) {
            ::close(handle);
            reason.clear();
            return nullptr;
        }
        folder->m_Handle = handle;
        folder->m_Path = folderPath;
        folder->m_Device = info.st_dev;
        folder->m_Inode = info.st_ino;
        folder->m_Inside = LiesInside(where, Root());
    }
    folder->m_LastUse = ++m_Uses;
    return folder;
}

int ConfinedDirectory::Open(const std::string& path, std::string& reason, bool& outside, uint64_t* size)
{
    int file = OpenFound(path, reason, outside, size);
    // The directory may have moved, a link to it left at its old path (mv
    // p p2; ln -s p2 p): its files lie outside where it lay when it was
    // found, and inside where it lies now, where they are looked at again.
    // Moved once more by then, it is not followed further: the
    // presentation is changing under the run.
    if (outside && Moved(path)) {
        file = OpenFound(path, reason, outside, size);
        if (outside && Moved(path))
            BitReader::InputChangedFailure(path);
    }
    return file;
}

int ConfinedDirectory::OpenFound(const std::string& path, std::string& reason, bool& outside, uint64_t* size)
{
    outside = false;
    const std::string& root = Root();
    if (root.empty()) {
        reason = std::strerror(errno);
        return -1;
    }
    std::string folderPath;
    std::string name;
    if (!Split(path, folderPath, name))
        return OpenByPath(path, reason, outside, size);
    for (;;) {
        bool reached = false;
        std::string why;
        Folder* folder = Reach(folderPath, path, reached, why);
        if (!folder && why.empty())
            return OpenByPath(path, reason, outside, size);
        if (!folder) {
            reason = why;
            return -1;
        }
        // Where the name leads is looked at before it is opened where the
        // folder does not lie inside (a link on the way leads out; the name
        // may still be a link back in) or the name is a link.
        bool look = !folder->m_Inside;
        struct stat named;
        if (!look)
            look = ::fstatat(folder->m_Handle, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISLNK(named.st_mode);
        if (look) {
            // A place only: neither a FIFO nor a device is opened so.
            const ClosedFile place{::openat(folder->m_Handle, name.c_str(), O_PATH | O_CLOEXEC)};
            const std::string leads = place.m_File < 0 ? std::string() : DescriptorPath(place.m_File);
            // A name that leads nowhere is not outside: the open below says why.
            if (!leads.empty() && !LiesInside(leads, root)) {
                outside = true;
                return -1;
            }
        }
        const int file = OpenRegularFileIn(folder->m_Handle, name, reason, size);
        if (file < 0) {
            // A folder removed since it was reached or its path looked at
            // (and made again under that path, perhaps) holds nothing: no
            // name opens through it, whatever the path leads to by now.
            if (Removed(*folder))
                BitReader::InputChangedFailure(path);
            return -1;
        }
        // The folder may lie elsewhere by now, and the links may have
        // changed between the look and the open: what counts is the file the
        // descriptor holds.
        const std::string opened = DescriptorPath(file);
        if (opened.empty()) {
            ::close(file);
            return OpenByPath(path, reason, outside, size);
        }
        if (LiesBelow(opened, root))
            return file;
        ::close(file);
        // A folder held since an earlier file that lies outside by now (its
        // path still leads to it, through a link put in its place) is let
        // go: where it lies is looked at afresh.
        if (reached) {
            outside = true;
            return -1;
        }
        LetGo(*folder);
    }
}

int ConfinedDirectory::OpenByPath(const std::string& path, std::string& reason, bool& outside, uint64_t* size)
{
    const std::string& root = Root();
    // A name that leads outside as things stand is not even opened. The
    // directory itself is no file; the open below says so.
    const std::string resolved = RealPath(path);
    if (!resolved.empty() && !LiesInside(resolved, root)) {
        outside = true;
        return -1;
    }
    const int file = OpenRegularFile(path, reason, size);
    if (file < 0)
        return -1;
    // The links may have changed between the look above and the open: what
    // counts is the file the descriptor holds.
    const std::string opened = DescriptorPath(file);
    bool inside = false;
    if (!opened.empty()) {
        inside = LiesBelow(opened, root);
    } else {
        // Where the system does not tell, the descriptor must hold the very
        // file that the resolved name inside the directory holds.
        struct stat held;
        struct stat named;
        inside = !resolved.empty() && LiesBelow(resolved, root) && ::fstat(file, &held) == 0 &&
                 ::stat(resolved.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    }
    if (!inside) {
        ::close(file);
        outside = true;
        return -1;
    }
    return file;
}

int OpenConfinedFile(const std::string& directory, const std::string& path, std::string& reason, bool& outside,
                     uint64_t* size)
{
    return ConfinedDirectory(directory).Open(path, reason, outside, size);
}
