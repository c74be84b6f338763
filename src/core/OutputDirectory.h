#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

// The directories that a run makes for its outputs: the data directory, and
// below it the folders of metadata documents and images, of subtitle
// samples, of a package's presentations, of an MPD's Representations and
// links, and a data directory per media file of a package or an MPD. A run
// that ends with a failure removes its outputs; the directories it made for
// them would stay behind empty (55 of them for an MPD of ten segments), so
// they go too: each that the run made and that is empty by then, the last
// made first. A directory that was there before the run, one that holds
// anything (an output the run keeps, whatever another process put there),
// and one that stands where the run made one but is not that one, stay.
//
// The run holds each directory it makes by a handle from the moment it
// makes it, and every output is created, named and removed relative to the
// handle of its directory, as each directory is made relative to the handle
// of the one it is in. Anyone who can rename in the output directory can
// rename a data directory away while the run writes into it and put a
// symbolic link to another folder in its place: paths would then lead the
// run's creations and removals into that folder, whose files of an output's
// name (box_map.xml, track-1-avc1.dat) it would replace or remove. Through
// the handles they stay in the tree the run made, wherever that now lies; a
// directory below one the run made is only ever reached from the handle of
// that one, never through a link. A directory the run did not make (the
// output directory of -o) is opened by its path the first time it is used,
// and held as it was then.
//
// A handle only stands for the directory (O_PATH): it takes no permission
// to read it, so that the run writes into a folder that it may write into
// and search but not list (a drop-box of mode 1733 or 0300).
//
// A run may make tens of thousands of directories (a data directory per
// segment of an MPD, with those of its metadata images), and as deep as the
// folders of the segments below the MPD. The handles opened while the
// outputs of one file are made (Scope) are closed once they are, and at
// most HANDLES_HELD_MOST are held at once, the least lately used closed
// first: a presentation of hundreds of files holds those of the file at
// hand and of the directories above it, a few, not four or five for each
// file. A directory whose handle was closed is opened again, however deep,
// in one call from the nearest directory above it that is held, through no
// link, and used only while it is still the directory first held (its
// device and inode): one that is no longer where it was is not used again,
// and what is in it not removed. So a directory found no longer where it
// was when its file's outputs are made keeps its handle: should the run
// fail, those outputs are removed where they lie.
class OutputDirectory {
public:
    // A directory that outputs are written into, as the run holds it.
    // Opaque; lives as long as the process.
    struct Place;

    static constexpr size_t HANDLES_HELD_MOST = 16;

    // While it stands, the directories used are held as the outputs of one
    // file (a package member, a media file of an MPD) are made into them
    // and read back; when it ends, the handles opened meanwhile are closed,
    // but those of directories no longer where they were. Scopes nest.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        // Holds `directory` (as Find finds it) until this scope ends,
        // whatever scopes inside it end meanwhile: a folder that the
        // outputs of one file after another are made in (a folder below an
        // MPD's data directory that many segments share) is reached once
        // for all of them, where it was reached again for each, however
        // deep, from the nearest directory held. False, with errno set,
        // where it cannot be had now.
        bool Hold(const std::string& directory);

    private:
        unsigned m_Depth;
    };

    // Makes the directory `path` as mkdir(2) does, with all permissions the
    // umask leaves, in its directory as the run holds it. True when it was
    // made now; false with errno set otherwise (EEXIST where something of
    // that name is there already, which the run did not make and never
    // removes).
    static bool Make(const std::string& path);
    // Make for `path` and each folder on the way to it that is not there
    // (as mkdir -p does), or the directories that stand there already:
    // true when the run can write into `path`; false with errno set, and
    // the folder that could not be had in `failed`, otherwise. A path the
    // run made or found before takes no call of the system.
    static bool MakeOrUse(const std::string& path, std::string* failed = nullptr);

    // Removes every directory made by Make that is empty now, the last made
    // first, so that a directory emptied by the removal of the ones below it
    // goes too; only where its name in the directory it was made in still
    // leads to it. Async-signal-safe, without a lock or memory: the ending
    // signals' handler calls it once the files being written are gone.
    static void RemoveEmpty();

    // The directories made so far, for the tests.
    static size_t MadeCount();
    // The handles held open now, for the tests.
    static size_t HandlesHeld();

    // The directory `directory` as the run holds it: the one it made under
    // that path, or the one there now. Null, with errno set, where there is
    // none.
    static const Place* Find(const std::string& directory);
    // Find, and the directory held now: null, with errno set, also where the
    // run can no longer have the one it made (it is not where it was, or no
    // descriptor is left for it).
    static const Place* FindHeld(const std::string& directory);
    // Whether the run made `directory`, or found it for outputs before: one
    // that it can no longer have is its own output gone, not a fault of the
    // input.
    static bool Known(const std::string& directory);
    // The directory the file `path` is in (all before its last '/', the
    // working directory where there is none), and in `name` its name there.
    static const Place* FindParent(const std::string& path, std::string& name);

    // Calls `call(handle)` with a handle of `place`'s directory, held open
    // for the call, and returns what it returns; -1, with errno set, where
    // the directory can no longer be had (it is not where it was).
    template <class Call>
    static int With(const Place* place, Call&& call)
    {
        using Function = std::remove_reference_t<Call>;
        return WithHandle(
            place, [](void* context, int handle) { return (*static_cast<Function*>(context))(handle); }, &call);
    }

    // Opens the regular file `name` of `place`'s directory, never through a
    // symbolic link, for `access` (O_RDONLY or O_RDWR): a descriptor, or -1
    // with `reason` set. A file that the run wrote is read back so, never
    // through its path: a data directory renamed away, and a link to another
    // folder put in its place, would have the run read (and sign) that
    // folder's files of its outputs' names as its own.
    static int OpenIn(const Place* place, const std::string& name, int access, std::string& reason);
    // OpenIn for the file `path`, in its directory as the run holds it.
    static int OpenFile(const std::string& path, int access, std::string& reason);

    // Removes `name` from `place`'s directory: whether it is gone now (or
    // its directory is no longer where it was); false where the directory
    // cannot be had now (no descriptor left to open it again). Async-signal-
    // safe, without a lock or memory.
    static bool RemoveIn(const Place* place, const char* name);
    // Removes the file `path` from its directory as the run holds it: 0, or
    // -1 with errno set.
    static int RemoveFile(const std::string& path);

    // From now on no handle is closed: the handlers and the threads that end
    // the process may be using any of them. Async-signal-safe; called
    // before they begin to remove.
    static void KeepHandles();

private:
    static int WithHandle(const Place* place, int (*call)(void*, int), void* context);
};
