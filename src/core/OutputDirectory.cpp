#include "core/OutputDirectory.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/OutputFile.h"
#include "core/RegularFile.h"
#include "core/Utilities.h"

// Never freed once noted: a signal's handler may be walking them. A run
// notes one for every directory it makes, four for each media file of an
// MPD (its data directory and the three folders of its metadata), hundreds
// of thousands in all: they and their names are laid out one after another
// in blocks (PlaceBlocks), each place in 64 bytes.
struct OutputDirectory::Place {
    // The place above it that it is reached from; null for one opened by
    // its path.
    const Place* m_Parent;
    // The names that lead from m_Parent's directory to it (one spelling,
    // see Normalized), or its whole path where it has none, ended by a
    // '\0'; its bytes never move. Its path, which it is known by, is
    // m_Parent's and these names: a data directory as deep as the folders
    // of a presentation does not keep the path of every folder above it
    // again.
    const char* m_BelowName;
    // Which directory it is: another put under its name since is not it.
    dev_t m_Device;
    ino_t m_Inode;
    // The place noted before it.
    const Place* m_Before;
    // When it was last used, for the choice of the handle to close.
    mutable uint64_t m_LastUse;
    uint32_t m_BelowSize;
    // Its handle while one is held, else -1.
    mutable std::atomic<int> m_Handle;
    // The depth of scopes its handle was opened in.
    mutable unsigned m_HeldDepth;
    // Made by the run, which removes it when it fails and leaves it empty.
    bool m_Made;

    std::string_view Below() const { return std::string_view(m_BelowName, m_BelowSize); }
};

namespace {

using Place = OutputDirectory::Place;

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the handles without a lock");
static_assert(std::atomic<const Place*>::is_always_lock_free, "the signal handler reads the list without a lock");

// How a directory is held: only as a place in the tree, which takes no
// permission to read it.
constexpr int HELD = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The places by a hash of their paths, and those whose handles are held.
// Only the signal handler reads the places without this lock.
struct Registry {
    Registry() { m_Held.reserve(OutputDirectory::HANDLES_HELD_MOST); }
    std::mutex m_Lock;
    using ByPath = std::unordered_multimap<size_t, const Place*>;
    ByPath m_ByPath;
    // The paths last found, and their places: the outputs of one file are
    // made in a directory or two, each of whose paths would otherwise be
    // told from those of the same hash name by name, all the way up. One
    // is let go when its path is given another place.
    struct Found {
        std::string m_Path;
        const Place* m_Place = nullptr;
    };
    Found m_Found[8];
    unsigned m_NextFound = 0;
    std::vector<const Place*> m_Held;
    uint64_t m_Uses = 0;
    // The bytes the places and their names are laid out in: blocks that
    // are never freed, and the room left in the last one.
    char* m_Room = nullptr;
    size_t m_RoomLeft = 0;
    // A place taken for a directory that could not be made, for the next.
    Place* m_Spare = nullptr;
    // The scopes that stand now.
    unsigned m_Depth = 0;
};
Registry& Places()
{
    // Never destroyed: a file may be finished while the process exits.
    static Registry* const places = new Registry;
    return *places;
}

// The blocks that places and their names are laid out in.
constexpr size_t PLACE_BLOCK = size_t(4) << 10;

// The room taken for `size` bytes.
size_t RoomFor(size_t size)
{
    return (size + alignof(Place) - 1) & ~(alignof(Place) - 1);
}

// `size` bytes, aligned for a place, that are never freed. Under the lock.
void* TakeRoom(Registry& places, size_t size)
{
    size = RoomFor(size);
    if (size > places.m_RoomLeft) {
        // A path longer than a block suits (one opened by its path, of
        // thousands of folders) has a block of its own.
        if (size > PLACE_BLOCK / 4)
            return ::operator new(size);
        places.m_Room = static_cast<char*>(::operator new(PLACE_BLOCK));
        places.m_RoomLeft = PLACE_BLOCK;
    }
    void* room = places.m_Room;
    places.m_Room += size;
    places.m_RoomLeft -= size;
    return room;
}

// A place not yet noted: `below` is its names below `parent`'s directory,
// or its path where it has no parent. Under the lock.
Place* NewPlace(Registry& places, const Place* parent, std::string_view below, bool made, dev_t device, ino_t inode)
{
    void* room = places.m_Spare;
    places.m_Spare = nullptr;
    if (!room)
        room = TakeRoom(places, sizeof(Place));
    char* name = static_cast<char*>(TakeRoom(places, below.size() + 1));
    std::memcpy(name, below.data(), below.size());
    name[below.size()] = '\0';
    return new (room) Place{parent, name, device, inode, nullptr, 0, uint32_t(below.size()), {-1}, 0, made};
}

// Gives back what NewPlace took for a place that is never noted (its
// directory could not be made): its name, the last taken, and the place
// itself where it was taken just before; a place that lies before a block
// begun for its name is kept for the next. Nothing of a failed make stays
// where no place leads to it, however many fail. Under the lock.
void GiveBack(Registry& places, Place* place)
{
    char* name = const_cast<char*>(place->m_BelowName);
    const size_t nameRoom = RoomFor(place->m_BelowSize + 1);
    if (places.m_Room && name + nameRoom == places.m_Room) {
        places.m_Room = name;
        places.m_RoomLeft += nameRoom;
    } else {
        // Too long for the block it came to: a block of its own.
        ::operator delete(name);
    }
    const size_t placeRoom = RoomFor(sizeof(Place));
    place->~Place();
    if (places.m_Room && reinterpret_cast<char*>(place) + placeRoom == places.m_Room) {
        places.m_Room = reinterpret_cast<char*>(place);
        places.m_RoomLeft += placeRoom;
    } else {
        places.m_Spare = place;
    }
}

// The last place noted; from it, every one back to the first.
std::atomic<const Place*> g_LastNoted{nullptr};
std::atomic<size_t> g_Made{0};
// Set once the process is being ended: no handle is closed from then on.
std::atomic<bool> g_KeepHandles{false};

// Holds back the ending signals for as long as it lives, on this thread.
class EndingSignalsHeld {
public:
    EndingSignalsHeld()
    {
        const sigset_t ending = OutputFile::EndingSignals();
        pthread_sigmask(SIG_BLOCK, &ending, &m_Previous);
    }
    ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_Previous, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t m_Previous;
};

// The bytes of `word` that are `byte`, each marked by its top bit.
uint64_t BytesOf(uint64_t word, char byte)
{
    constexpr uint64_t LOW = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t diff = word ^ (uint64_t(uint8_t(byte)) * 0x0101010101010101ull);
    return ~(((diff & LOW) + LOW) | diff | LOW);
}

// Whether `path` is spelled as Normalized spells it already, as the paths
// the run makes are: the common case, told without taking it apart, eight
// bytes at a time, since a path may run through hundreds of folders.
bool IsNormal(const std::string& path)
{
    if (path == "." || path == "/")
        return true;
    if (path.empty() || path.back() == '/' || path.compare(0, 2, "./") == 0)
        return false;
    // Where no slash is followed by a slash or a dot, no name is empty or
    // "."; one followed by a dot is looked at as the names are.
    const char* const data = path.data();
    const size_t size = path.size();
    size_t at = 0;
    for (; at + 9 <= size; at += 8) {
        uint64_t here;
        uint64_t next;
        std::memcpy(&here, data + at, 8);
        std::memcpy(&next, data + at + 1, 8);
        if (BytesOf(here, '/') & (BytesOf(next, '/') | BytesOf(next, '.')))
            break;
    }
    for (; at + 1 < size; ++at) {
        if (data[at] != '/')
            continue;
        const char after = data[at + 1];
        if (after == '/' || (after == '.' && (at + 2 == size || data[at + 2] == '/')))
            return false;
    }
    return path != ".";
}

// `path` without empty or "." components and without a '/' at its end: one
// spelling of each directory the run names ("." for none).
std::string Normalized(const std::string& path)
{
    if (IsNormal(path))
        return path;
    std::string result = !path.empty() && path[0] == '/' ? "/" : "";
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        if (end > at && path.compare(at, end - at, ".") != 0) {
            if (!result.empty() && result.back() != '/')
                result += '/';
            result.append(path, at, end - at);
        }
        at = end + 1;
    }
    return result.empty() ? "." : result;
}

// Whether the open directory `handle` is `place`'s.
bool Holds(int handle, const Place& place)
{
    struct stat info;
    return ::fstat(handle, &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == place.m_Device &&
           info.st_ino == place.m_Inode;
}

// Whether `path` (one spelling, see Normalized) is the path `place` is
// known by: its parent's path, then the names below it. A place without a
// parent is its path; "." and "/" have none.
bool PathIs(const Place* place, std::string_view path)
{
    for (;;) {
        const std::string_view below = place->Below();
        if (!place->m_Parent)
            return path == below;
        if (path.size() < below.size())
            return false;
        // Names of a letter or two, hundreds of them: compared in place.
        const char* tail = path.data() + path.size() - below.size();
        for (size_t i = 0; i < below.size(); ++i) {
            if (tail[i] != below[i])
                return false;
        }
        path.remove_suffix(below.size());
        place = place->m_Parent;
        if (!place->m_Parent && (place->Below() == "." || place->Below() == "/"))
            return path == (place->Below() == "." ? "" : "/");
        if (path.empty() || path.back() != '/')
            return false;
        path.remove_suffix(1);
    }
}

// The entry of the place known by `path` (one spelling), or none.
Registry::ByPath::iterator FindPath(Registry& places, std::string_view path)
{
    auto [entry, end] = places.m_ByPath.equal_range(std::hash<std::string_view>()(path));
    while (entry != end && !(entry->second && PathIs(entry->second, path)))
        ++entry;
    return entry == end ? places.m_ByPath.end() : entry;
}

// The place known by `path` (one spelling), or null.
const Place* FindPlace(Registry& places, std::string_view path)
{
    for (const Registry::Found& found : places.m_Found) {
        // Paths of one folder differ at their ends.
        if (found.m_Place && found.m_Path.size() == path.size() && !path.empty() &&
            found.m_Path.back() == path.back() && found.m_Path == path)
            return found.m_Place;
    }
    const auto entry = FindPath(places, path);
    if (entry == places.m_ByPath.end())
        return nullptr;
    Registry::Found& found = places.m_Found[places.m_NextFound++ % std::size(places.m_Found)];
    found.m_Path.assign(path);
    found.m_Place = entry->second;
    return found.m_Place;
}

// Lets go of `path` among those last found: it is given another place, or
// none. Takes no memory.
void ForgetFound(Registry& places, std::string_view path)
{
    for (Registry::Found& found : places.m_Found) {
        if (found.m_Path == path)
            found.m_Place = nullptr;
    }
}

// The names that lead from `above`'s directory to `place`'s, which is
// below it, written into `names`: false, with errno set, where they are
// longer than a path the system takes. Async-signal-safe.
bool Below(const Place* above, const Place* place, char (&names)[PATH_MAX])
{
    size_t length = 0;
    for (const Place* at = place; at != above; at = at->m_Parent)
        length += at->m_BelowSize + (at == place ? 0 : 1);
    if (length >= sizeof names) {
        errno = ENAMETOOLONG;
        return false;
    }
    names[length] = '\0';
    for (const Place* at = place; at != above; at = at->m_Parent) {
        if (at != place)
            names[--length] = '/';
        length -= at->m_BelowSize;
        std::memcpy(names + length, at->m_BelowName, at->m_BelowSize);
    }
    return true;
}

// The name of `place` in its parent's directory: the last of its path.
const char* NameOf(const Place* place)
{
    const char* slash = std::strrchr(place->m_BelowName, '/');
    return slash ? slash + 1 : place->m_BelowName;
}

// Set once the system refused openat2: a kernel that lacks the call, or a
// filter that refuses it, does so for the whole run, and asking it again
// for every folder would double the calls.
std::atomic<bool> g_WithoutOpenat2{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the refusal without a lock");

// The directory `below` leads to from the open directory `from`, in one
// call however deep it lies, through no symbolic link on the way and never
// out of `from`: a directory renamed away and a link put in its place lead
// nowhere. A system without that call (a kernel before 5.6, a filter that
// refuses it) follows the names as the path does, no link at their end;
// what is reached is then only used where it is the directory first held.
int OpenBelow(int from, const char* below)
{
    if (!g_WithoutOpenat2.load()) {
        open_how how;
        std::memset(&how, 0, sizeof how);
        how.flags = HELD | O_NOFOLLOW;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
        const int handle = int(::syscall(SYS_openat2, from, below, &how, sizeof how));
        // Only a refusal of the call itself: any other error is this
        // directory's.
        if (handle >= 0 || (errno != ENOSYS && errno != EPERM))
            return handle;
        g_WithoutOpenat2.store(true);
    }
    return ::openat(from, below, HELD | O_NOFOLLOW);
}

// A handle of `place`'s directory: its own (`own` false), or one opened
// now (`own` true: the caller closes it) from the handle of the nearest
// place above it that holds one, or from the first place above it, opened
// by its path where none does; -1 with errno set where that cannot be, or
// where what is reached is not the directory first held there.
// Async-signal-safe.
int Reach(const Place* place, bool& own)
{
    own = false;
    const Place* from = place;
    int handle;
    while ((handle = from->m_Handle.load()) < 0 && from->m_Parent)
        from = from->m_Parent;
    if (handle >= 0 && from == place)
        return handle;
    int opened = handle;
    if (handle < 0) {
        // One that the run did not make: as it is at its path now.
        opened = ::open(from->m_BelowName, HELD);
        if (opened >= 0 && from != place && !Holds(opened, *from)) {
            ::close(opened);
            errno = ENOENT;
            return -1;
        }
    }
    if (opened >= 0 && from != place) {
        char names[PATH_MAX];
        const int below = Below(from, place, names) ? OpenBelow(opened, names) : -1;
        const int error = errno;
        if (handle < 0)
            ::close(opened);
        errno = error;
        opened = below;
    }
    if (opened < 0)
        return -1;
    if (!Holds(opened, *place)) {
        ::close(opened);
        errno = ENOENT;
        return -1;
    }
    own = true;
    return opened;
}

// Closes the handle held at `at`, and takes it out of those held. Under
// the lock.
void Release(Registry& places, std::vector<const Place*>::iterator at)
{
    const int closing = (*at)->m_Handle.exchange(-1);
    *at = places.m_Held.back();
    places.m_Held.pop_back();
    // Taken out of the place first: a removal that begins after this look
    // no longer finds it there.
    if (!g_KeepHandles.load())
        ::close(closing);
}

// Keeps `handle` as `place`'s, closing the least lately used one held when
// as many are held as may be. Under the lock.
void Hold(Registry& places, const Place* place, int handle)
{
    if (places.m_Held.size() >= OutputDirectory::HANDLES_HELD_MOST)
        Release(places, std::min_element(places.m_Held.begin(), places.m_Held.end(),
                                         [](const Place* a, const Place* b) { return a->m_LastUse < b->m_LastUse; }));
    place->m_LastUse = ++places.m_Uses;
    place->m_HeldDepth = places.m_Depth;
    place->m_Handle.store(handle);
    places.m_Held.push_back(place);
}

// Whether `place`'s name in the directory it is in still leads to it, or
// its path, as it was opened, where it has none: one reached so again is
// the same. Under the lock.
bool InPlace(const Place* place)
{
    bool own = false;
    const int parent = place->m_Parent ? Reach(place->m_Parent, own) : AT_FDCWD;
    if (parent < 0 && place->m_Parent)
        return false;
    struct stat info;
    const bool same =
        ::fstatat(parent, place->m_Parent ? NameOf(place) : place->m_BelowName, &info,
                  place->m_Parent ? AT_SYMLINK_NOFOLLOW : 0) == 0 &&
        S_ISDIR(info.st_mode) && info.st_dev == place->m_Device && info.st_ino == place->m_Inode;
    if (own)
        ::close(parent);
    return same;
}

// `place`'s handle, opened again where it is no longer held. Under the lock.
int Acquire(Registry& places, const Place* place)
{
    // The directories above it that it is opened again from are used with
    // it, up to the nearest one held, the last of them to be closed: one
    // held is used alone. Those further up, any number of folders, are left
    // as they are.
    const uint64_t use = ++places.m_Uses;
    for (const Place* at = place; at; at = at->m_Parent) {
        at->m_LastUse = use;
        if (at->m_Handle.load() >= 0)
            break;
    }
    bool own = false;
    const int handle = Reach(place, own);
    if (handle >= 0 && own)
        Hold(places, place, handle);
    return handle;
}

// Notes `place`, made or found, as the one `byPath` names, so that the
// ending of the run finds it. Takes no memory.
void Note(Place* place, const Place*& byPath)
{
    byPath = place;
    place->m_Before = g_LastNoted.load();
    g_LastNoted.store(place);
    if (place->m_Made)
        g_Made.fetch_add(1);
}

// The entry of the place known by `path` (one spelling), made empty where
// there is none: `added` says so.
Registry::ByPath::iterator EntryFor(Registry& places, std::string_view path, bool& added)
{
    auto entry = FindPath(places, path);
    added = entry == places.m_ByPath.end();
    if (added)
        entry = places.m_ByPath.emplace(std::hash<std::string_view>()(path), nullptr);
    return entry;
}

// A place the run did not make, known by `path`, reached from `parent` by
// the names `below` (null: by its path), which holds `handle` now.
const Place* NoteFound(Registry& places, const Place* parent, const std::string& path, const char* below, int handle)
{
    struct stat info;
    if (::fstat(handle, &info) != 0) {
        const int error = errno;
        ::close(handle);
        errno = error;
        return nullptr;
    }
    bool added = false;
    const auto byPath = EntryFor(places, path, added);
    Place* place = NewPlace(places, parent, parent ? std::string_view(below) : std::string_view(path), false,
                            info.st_dev, info.st_ino);
    Hold(places, place, handle);
    Note(place, byPath->second);
    ForgetFound(places, path);
    return place;
}

// The place of the directory `path` (one spelling, see Normalized). Under
// the lock, as the functions below.
const Place* FindLocked(Registry& places, const std::string& path)
{
    if (const Place* known = FindPlace(places, path))
        return known;
    // Below a directory that the run made, or reached from one it made, it
    // is reached from that one, through no link.
    const Place* above = nullptr;
    size_t at = path.size();
    while (!above) {
        at = at == 0 ? std::string::npos : path.rfind('/', at - 1);
        if (at == std::string::npos)
            break;
        above = FindPlace(places, at == 0 ? std::string_view("/") : std::string_view(path).substr(0, at));
    }
    const bool climbs = above && ("/" + path.substr(at + 1) + "/").find("/../") != std::string::npos;
    if (above && (above->m_Made || above->m_Parent) && !climbs) {
        bool own = false;
        const int from = Reach(above, own);
        if (from < 0)
            return nullptr;
        const int handle = OpenBelow(from, path.c_str() + at + 1);
        const int error = errno;
        if (own)
            ::close(from);
        errno = error;
        return handle < 0 ? nullptr : NoteFound(places, above, path, path.c_str() + at + 1, handle);
    }
    // One the run did not make, such as the output directory: as it is now.
    const int handle = ::open(path.c_str(), HELD);
    return handle < 0 ? nullptr : NoteFound(places, nullptr, path, nullptr, handle);
}

// The place of the directory the file `whole` (one spelling) is in, and in
// `name` its name there.
const Place* FindParentLocked(Registry& places, const std::string& whole, std::string& name)
{
    const std::string::size_type slash = whole.rfind('/');
    name = slash == std::string::npos ? whole : whole.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        errno = EINVAL;
        return nullptr;
    }
    return FindLocked(places, slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/")
                                                                                        : whole.substr(0, slash));
}

// Make for `path` (one spelling).
bool MakeLocked(Registry& places, const std::string& path)
{
    std::string name;
    const Place* parent = FindParentLocked(places, path, name);
    if (!parent)
        return false;
    // Taken before the directory is made: once it is, noting it takes no
    // memory that could fail to come.
    bool added = false;
    const auto byPath = EntryFor(places, path, added);
    Place* made = NewPlace(places, parent, name, true, 0, 0);

    // Made and noted with the ending signals held back: a signal between
    // the two would leave the directory behind.
    int error = 0;
    {
        const EndingSignalsHeld held;
        bool own = false;
        const int directory = Reach(parent, own);
        if (directory < 0 || ::mkdirat(directory, name.c_str(), 0777) != 0) {
            error = errno;
        } else {
            // Known by its device and inode from now on; held once it is
            // used: a folder made on the way to another, or for images a
            // file may not have, takes no descriptor.
            struct stat info;
            const bool seen = ::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
            if (!seen || !S_ISDIR(info.st_mode)) {
                // A directory that the run cannot tell from another put in
                // its place: it writes nothing into it.
                error = seen ? ENOTDIR : errno;
                ::unlinkat(directory, name.c_str(), AT_REMOVEDIR);
            } else {
                made->m_Device = info.st_dev;
                made->m_Inode = info.st_ino;
                Note(made, byPath->second);
                made = nullptr;
                ForgetFound(places, path);
            }
        }
        if (own)
            ::close(directory);
    }
    if (error != 0 && added)
        places.m_ByPath.erase(byPath);
    if (made)
        GiveBack(places, made);
    errno = error;
    return error == 0;
}

}  // namespace

bool OutputDirectory::Make(const std::string& path)
{
    Registry& places = Places();
    std::lock_guard<std::mutex> lock(places.m_Lock);
    return MakeLocked(places, Normalized(path));
}

bool OutputDirectory::MakeOrUse(const std::string& path, std::string* failed)
{
    Registry& places = Places();
    std::lock_guard<std::mutex> lock(places.m_Lock);
    // The folders on the way that the run does not know yet, deepest
    // first: the known one above them is reached, and they are made below
    // it as mkdir -p makes them, or used where they are there already.
    const std::string whole = Normalized(path);
    std::vector<size_t> ends;
    for (size_t end = whole.size(); !FindPlace(places, std::string_view(whole).substr(0, end));) {
        ends.push_back(end);
        const size_t slash = whole.rfind('/', end - 1);
        if (slash == std::string::npos || slash == 0)
            break;
        end = slash;
    }
    for (size_t i = ends.size(); i-- > 0;) {
        const std::string folder = whole.substr(0, ends[i]);
        if (!MakeLocked(places, folder) && !(errno == EEXIST && FindLocked(places, folder))) {
            const int error = errno;
            if (failed)
                *failed = folder;
            errno = error;
            return false;
        }
    }
    return true;
}

void OutputDirectory::RemoveEmpty()
{
    const int saved = errno;
    // A directory is made after the one that holds it: the last made first
    // empties each before its own turn comes.
    for (const Place* place = g_LastNoted.load(); place; place = place->m_Before) {
        if (!place->m_Made)
            continue;
        bool own = false;
        const int parent = Reach(place->m_Parent, own);
        if (parent < 0)
            continue;
        struct stat info;
        if (::fstatat(parent, NameOf(place), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode) &&
            info.st_dev == place->m_Device && info.st_ino == place->m_Inode)
            ::unlinkat(parent, NameOf(place), AT_REMOVEDIR);  // fails, and it stays, when it is not empty
        if (own)
            ::close(parent);
    }
    errno = saved;
}

size_t OutputDirectory::MadeCount()
{
    return g_Made.load();
}

size_t OutputDirectory::HandlesHeld()
{
    Registry& places = Places();
    std::lock_guard<std::mutex> lock(places.m_Lock);
    return places.m_Held.size();
}

const OutputDirectory::Place* OutputDirectory::Find(const std::string& directory)
{
    Registry& places = Places();
    std::lock_guard<std::mutex> lock(places.m_Lock);
    return FindLocked(places, Normalized(directory));
}

const OutputDirectory::Place* OutputDirectory::FindHeld(const std::string& directory)
{
    Registry& places = Places();
    std::lock_guard<std::mutex> lock(places.m_Lock);
    const Place* place = FindLocked(places, Normalized(directory));
    return place && Acquire(places, place) >= 0 ? place : nullptr;
}

bool OutputDirectory::Known(const std::string& directory)
{
    Registry& places = Places();
    std::lock_guard<std::mutex> lock(places.m_Lock);
    return FindPlace(places, Normalized(directory)) != nullptr;
}

const OutputDirectory::Place* OutputDirectory::FindParent(const std::string& path, std::string& name)
{
    Registry& places = Places();
    std::lock_guard<std::mutex> lock(places.m_Lock);
    return FindParentLocked(places, Normalized(path), name);
}

int OutputDirectory::WithHandle(const Place* place, int (*call)(void*, int), void* context)
{
    Registry& places = Places();
    std::lock_guard<std::mutex> lock(places.m_Lock);
    const int handle = Acquire(places, place);
    return handle < 0 ? -1 : call(context, handle);
}

bool OutputDirectory::RemoveIn(const Place* place, const char* name)
{
    const int saved = errno;
    bool own = false;
    const int directory = Reach(place, own);
    // A directory no longer where it was (ENOENT) cannot be had later
    // either: what is in it is not the run's to remove.
    bool gone = directory < 0 && errno == ENOENT;
    if (directory >= 0) {
        gone = ::unlinkat(directory, name, 0) == 0 || errno == ENOENT;
        if (own)
            ::close(directory);
    }
    errno = saved;
    return gone;
}

int OutputDirectory::OpenIn(const Place* place, const std::string& name, int access, std::string& reason)
{
    reason.clear();
    const int file = With(place, [&](int directory) { return OpenRegularFileAt(directory, name, access, reason); });
    // Without a word of its own, the directory itself could not be had.
    if (file < 0 && reason.empty())
        reason = std::strerror(errno);
    return file;
}

int OutputDirectory::OpenFile(const std::string& path, int access, std::string& reason)
{
    std::string name;
    const Place* place = FindParent(path, name);
    if (!place) {
        reason = std::strerror(errno);
        return -1;
    }
    return OpenIn(place, name, access, reason);
}

int OutputDirectory::RemoveFile(const std::string& path)
{
    std::string name;
    const Place* place = FindParent(path, name);
    if (!place)
        return -1;
    return With(place, [&](int directory) { return ::unlinkat(directory, name.c_str(), 0); });
}

void OutputDirectory::KeepHandles()
{
    g_KeepHandles.store(true);
}

OutputDirectory::Scope::Scope()
{
    Registry& places = Places();
    std::lock_guard<std::mutex> lock(places.m_Lock);
    m_Depth = ++places.m_Depth;
}

bool OutputDirectory::Scope::Hold(const std::string& directory)
{
    Registry& places = Places();
    std::lock_guard<std::mutex> lock(places.m_Lock);
    const Place* place = FindLocked(places, Normalized(directory));
    if (!place || Acquire(places, place) < 0)
        return false;
    // Let go with this scope: one inside it that opened it lets it be.
    place->m_HeldDepth = std::min(place->m_HeldDepth, m_Depth);
    return true;
}

OutputDirectory::Scope::~Scope()
{
    Registry& places = Places();
    std::lock_guard<std::mutex> lock(places.m_Lock);
    // Those opened meanwhile go, and are opened again where they are
    // needed later. One that is no longer where it was could not be: it
    // stays held, as a scope around this one would have held it.
    for (size_t i = places.m_Held.size(); i-- > 0;) {
        const Place* place = places.m_Held[i];
        if (place->m_HeldDepth < m_Depth)
            continue;
        if (InPlace(place))
            Release(places, places.m_Held.begin() + std::ptrdiff_t(i));
        else
            place->m_HeldDepth = m_Depth - 1;
    }
    places.m_Depth = m_Depth - 1;
}
