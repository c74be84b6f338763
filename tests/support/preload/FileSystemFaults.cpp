// Loaded into the verifier with LD_PRELOAD by the tests of whole runs, for
// the file systems and faults that the test machine does not have: a data
// directory that makes no unnamed files (NFS, CIFS, FUSE), and unnamed files
// whose reads or writes fail. Set by the environment:
//
//   NIVORA_FAULT_REFUSE_UNNAMED=1   an open with O_TMPFILE fails (EOPNOTSUPP)
//   NIVORA_FAULT_READS=<which>      pread of those unnamed files fails (EIO)
//   NIVORA_FAULT_WRITES=<which>     pwrite of them fails (ENOSPC)
//   NIVORA_FAULT_RENAME=<name>      a rename that would give a file the name
//                                   <name> (a last path component) fails
//                                   (ENOSPC: no room for one more name)
//   NIVORA_FAULT_KILL_AT_RENAME=<name>
//                                   the process is killed with SIGKILL just
//                                   before a rename would give a file the
//                                   name <name>: written whole, not yet named
//   NIVORA_FAULT_WRITE_NUMBERS=<which>
//                                   the writes of those numbers fail (ENOSPC):
//                                   the writes to every file opened for
//                                   writing, numbered from 1 in the order
//                                   they are made, whether the program makes
//                                   them itself, through a stdio stream or by
//                                   a copy within the system (copy_file_range,
//                                   sendfile); the close of such a file
//                                   counts as one (where writes are delayed,
//                                   as on NFS, a full disk shows there): the
//                                   file is closed and the close fails
//   NIVORA_FAULT_WRITE_LOG=<path>   each of those writes appends a line to
//                                   <path>: its number, "write", "copy" or
//                                   "close", and its file ("unnamed
//                                   <ordinal>" or the path it was opened by)
//
// and for an input of the run, a file opened by a path whose last component
// is NIVORA_FAULT_INPUT=<name> (with every descriptor duplicated from one of
// its own), as a disk or a file server that fails gives it:
//
//   NIVORA_FAULT_INPUT_READS=<which>  its reads (pread, read, copy_file_range,
//                                   sendfile) fail (EIO); <which> numbers
//                                   the reads of it, from 1
//   NIVORA_COUNT_DIRECTORY_OPENS=<file>
//                                   the directories opened as places in the
//                                   tree (O_PATH), by open, openat or
//                                   openat2, written to <file> as a decimal
//                                   number when the process exits
//   NIVORA_COUNT_LINK_READS=<file>  the names read as links, to see where
//                                   they lead: each readlink, and each name
//                                   of a path given to realpath (which reads
//                                   every one of them so, one after
//                                   another), written to <file> as a
//                                   decimal number when the process exits
//   NIVORA_COUNT_INPUT_READS=<file> the bytes read of it, written to <file>
//                                   as a decimal number when the process
//                                   exits
//   NIVORA_COUNT_INPUT_READS_AT_COPY=<file>
//                                   the bytes read of it before it is first
//                                   copied (copy_file_range, sendfile),
//                                   written to <file> as a decimal number
//                                   when that copy begins
//   NIVORA_HOLD_INPUT_READS=<offset>:<file>
//                                   a pread of it from <offset> on waits
//                                   until the file <file> is there (a
//                                   source digest held back while the
//                                   analysis goes on; the file may be the
//                                   one of NIVORA_COUNT_INPUT_READS_AT_COPY)
//   NIVORA_FAULT_INPUT_ADDRESS_ROOM=<bytes>
//                                   at its first open, the process's address
//                                   space (RLIMIT_AS) is limited to what it
//                                   takes then and <bytes> more, as the
//                                   shell's ulimit -v limits a program that
//                                   needs more for the input; set then, when
//                                   the sanitizers' runtime (which reserves
//                                   terabytes of addresses at the start) runs
//                                   already
//
// and for any file, input or output:
//
//   NIVORA_FAULT_MAP=<name>         a mapping of a file opened by a path
//                                   whose last component is <name> (or of a
//                                   descriptor duplicated from one of its
//                                   own) fails (ENOMEM), as it does where the
//                                   process's address space has no room left
//                                   for it; the sanitizers' runtime, which
//                                   maps no file, is left alone
//
// and, for a file replaced or cut under the run at a given moment:
//
//   NIVORA_FAULT_RENAME_AT_READLINK=<n>:<file>:<other>[:<other>...]
//                                   renames the file <other> over <file> (an
//                                   absolute path) just before the n-th look
//                                   at where a descriptor of <file> lies (a
//                                   readlink of /proc/self/fd/...); each
//                                   <other> in turn, when there are several
//   NIVORA_FAULT_RENAME_AT_NAMING=<n>:<name>:<file>:<other>
//                                   renames the file <other> over <file> just
//                                   after the n-th rename that gives a file
//                                   the name <name> (a last path component)
//   NIVORA_FAULT_WRITE_AT_NAMING=<n>:<name>:<file>:<other>
//                                   as the one above, but writes the bytes of
//                                   <other> over those of <file> in place
//   NIVORA_FAULT_LINK_AT_NAMING=<n>:<name>:<moved>:<folder>[:<signal>]
//                                   just after the n-th rename that gives a
//                                   file the name <name>, renames the
//                                   directory that file is in to <moved> (an
//                                   absolute path) and puts a symbolic link to
//                                   <folder> in its place, as anyone who can
//                                   rename in the directory above it can;
//                                   with <signal> (a number), the process then
//                                   sends itself that signal
//   NIVORA_FAULT_LINK_AT_OPENING=<n>:<name>:<moved>:<folder>[:<signal>]
//                                   as the one above, just before the n-th
//                                   open of a file named <name> that is there
//                                   already (no O_CREAT), to read it or to
//                                   write it in place: the directory renamed
//                                   is the one the file is in
//   NIVORA_FAULT_REMAKE_AT_OPENING=<n>:<name>[:<copy>]
//                                   just before the n-th open of a file
//                                   named <name> that is there already (no
//                                   O_CREAT), removes that file; with
//                                   <copy> (an absolute path), removes the
//                                   directory it is in with all it holds as
//                                   well and renames the directory <copy> to
//                                   its name: the folder made again with
//                                   other bytes (rm -rf and cp -a of another
//                                   in its place). Without <copy>, the
//                                   moment of rm -rf between the file and
//                                   its folder
//   NIVORA_SIGNAL_AT_NAMING=<n>:<name>:<signal>
//                                   just after the n-th rename that gives a
//                                   file the name <name>, the process sends
//                                   itself the signal numbered <signal>: a
//                                   run ended at a known moment, as a batch
//                                   system's SIGTERM ends it
//   NIVORA_SIGNAL_AT_CONSOLE_WRITE=<text>:<signal>:<when>:<file>
//                                   at the first write to descriptor 1 whose
//                                   bytes hold <text>, writes to <file> (an
//                                   absolute path) the bytes that the writes
//                                   to descriptor 1 have asked for so far,
//                                   this one's with them, as a decimal
//                                   number, and the process sends itself the
//                                   signal numbered <signal> while the
//                                   console is being written: <when> is
//                                   "before" the write is passed on or
//                                   "after" it
//   NIVORA_SIGNAL_AT_CONSOLE_WRITE_NUMBER=<n>
//                                   with the one above: at the n-th write
//                                   whose bytes hold <text> instead of the
//                                   first (an empty <text> is in every one)
//   NIVORA_FAULT_LINK_DECOYS=1      either of the two above, before it puts
//                                   the link in place, gives <folder> a file
//                                   of the name of each file that the
//                                   directory holds then and <folder> does
//                                   not, a decoy holding
//                                   "<decoy>someone else's <name></decoy>"
//                                   and a line break (hidden names of the
//                                   run's own among them)
//   NIVORA_FAULT_SWAP_AT_NAMING=<n>:<name>:<parent>:<moved>[:<target>]
//                                   just after the n-th rename that gives a
//                                   file the name <name>, renames the
//                                   directory of <parent> (an absolute path,
//                                   without links) that the file lies below,
//                                   such as a data directory in the output
//                                   directory, to <moved>, and puts in its
//                                   place a symbolic link to <target> (which
//                                   need not be there), or, without one, an
//                                   empty regular file
//   NIVORA_FAULT_NO_DESCRIPTOR=<name>
//                                   every open of a file named <name> (a
//                                   last path component) but the first fails
//                                   with EMFILE, as where the process has no
//                                   descriptor left; nothing else is short
//                                   of one, the sanitizers' runtime neither
//   NIVORA_FAULT_DESCRIPTOR_LIMIT=<n>
//                                   every call that would give a descriptor
//                                   numbered <n> or more (an open, a
//                                   duplicate, a directory opened by openat2)
//                                   fails with EMFILE, as under the shell's
//                                   ulimit -n <n>; the sanitizers' runtime,
//                                   which needs descriptors of its own when
//                                   the program has none left, has its own
//   NIVORA_FAULT_REFUSE_OPENAT2=<error>
//                                   openat2 fails with <error>, "ENOSYS" (a
//                                   kernel before 5.6) or "EPERM" (a
//                                   container's filter of system calls),
//                                   and opens nothing; each call refused
//                                   counts as a directory open all the same
//                                   (NIVORA_COUNT_DIRECTORY_OPENS), since it
//                                   was made
//   NIVORA_FAULT_RANDOM=1           the system's random source gives nothing,
//                                   as on a kernel without getrandom(2) in an
//                                   image without /dev: getrandom fails
//                                   (ENOSYS) and an open of /dev/urandom
//                                   (ENOENT)
//   NIVORA_FAULT_CUT_AT_MKDIR=<size>:<path>
//                                   cuts the file <path> to <size> bytes just
//                                   before the first directory is made
//   NIVORA_FAULT_RENAME_AT_MKDIR=<file>:<other>
//                                   renames the file <other> over <file> just
//                                   before the first directory is made
//
// and for the digests that the system's OpenSSL takes (EVP_DigestUpdate):
//
//   NIVORA_COUNT_DIGESTED=<file>    the bytes given to them, written to
//                                   <file> as a decimal number when the
//                                   process exits
//   NIVORA_FAULT_DIGEST_UPDATES=<which>
//                                   those calls fail (they return 0 and take
//                                   nothing); <which> numbers them, from 1
//
// where <which> is "all" or a list of the ordinal numbers, from 1, of the
// unnamed files in the order they were made ("1", "2,3"), and a <name> that
// ends in '*' stands for every name that begins with what comes before it
// (".nivora-*"). A file created new
// (O_CREAT | O_EXCL) and removed while it is open counts as one from then
// on: that is how a file system without unnamed files gives one.
//
// The C library's stdio writes a stream's buffer with calls of its own that
// no preloaded library sees; while writes are numbered, a stream made on a
// descriptor opened for writing (fdopen) is one of this library's own
// (fopencookie) that writes through it.
//
// Built on its own, with no sanitizer: it only passes calls on.

#include <dirent.h>
#include <dlfcn.h>
#include <ftw.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <signal.h>
#include <stdlib.h>
#include <limits.h>
#include <string.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int MAX_TRACKED = 4096;
// The ordinal number of the unnamed file each descriptor holds, 0 for none.
int g_Ordinals[MAX_TRACKED];
int g_Opened = 0;
// The path of each descriptor of a file created new, until it is removed.
char g_Created[MAX_TRACKED][PATH_MAX];
// Whether each descriptor is one of the input's; its reads so far, and the
// bytes they gave.
bool g_Input[MAX_TRACKED];
// Whether each descriptor is of the file that NIVORA_FAULT_MAP names.
bool g_Unmappable[MAX_TRACKED];
long g_InputReads = 0;
unsigned long long g_InputBytes = 0;
// Looks at where a descriptor's file lies, so far.
long g_Readlinks = 0;
// The path each descriptor opened for writing was opened by; empty for none.
char g_Writable[MAX_TRACKED][PATH_MAX];
// The stream of this library's own made on each descriptor, if any.
FILE* g_Streams[MAX_TRACKED];
// The writes to files opened for writing made so far.
int g_Writes = 0;

template <typename Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool Listed(const char* variable, int ordinal)
{
    const char* which = getenv(variable);
    if (!which || ordinal == 0)
        return false;
    if (strcmp(which, "all") == 0)
        return true;
    for (const char* at = which; *at;) {
        char* end = nullptr;
        const long n = strtol(at, &end, 10);
        if (end == at)
            return false;
        if (n == ordinal)
            return true;
        at = *end == ',' ? end + 1 : end;
    }
    return false;
}

bool Unnamed(int flags)
{
    return (flags & O_TMPFILE) == O_TMPFILE;
}

bool RefuseUnnamed(int flags)
{
    const char* refuse = getenv("NIVORA_FAULT_REFUSE_UNNAMED");
    return Unnamed(flags) && refuse && strcmp(refuse, "1") == 0;
}

bool NameMatches(const char* wanted, size_t length, const char* name);

// Whether the last component of `path` is the name that `variable` gives.
bool Named(const char* variable, const char* path)
{
    const char* wanted = getenv(variable);
    const char* slash = path ? strrchr(path, '/') : nullptr;
    return wanted && path && NameMatches(wanted, strlen(wanted), slash ? slash + 1 : path);
}

bool IsInput(const char* path)
{
    return Named("NIVORA_FAULT_INPUT", path);
}

// The bytes of address space the process takes now; 0 when unknown.
unsigned long long AddressSpaceTaken()
{
    const int file = Next<int (*)(const char*, int, ...)>("open")("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 0;
    char text[128] = "";
    const ssize_t got = Next<ssize_t (*)(int, void*, size_t)>("read")(file, text, sizeof text - 1);
    Next<int (*)(int)>("close")(file);
    if (got <= 0)
        return 0;
    text[got] = 0;
    return strtoull(text, nullptr, 10) * (unsigned long long)sysconf(_SC_PAGESIZE);
}

// Limits the address space at the input's first open, when asked to.
void LimitAddressSpace()
{
    static bool limited = false;
    const char* room = getenv("NIVORA_FAULT_INPUT_ADDRESS_ROOM");
    if (limited || !room)
        return;
    limited = true;
    const unsigned long long taken = AddressSpaceTaken();
    struct rlimit limit;
    if (taken == 0 || getrlimit(RLIMIT_AS, &limit) != 0)
        abort();
    limit.rlim_cur = rlim_t(taken + strtoull(room, nullptr, 10));
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max)
        limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        abort();
}

int Track(int file, int flags, const char* path)
{
    if (file >= 0 && IsInput(path))
        LimitAddressSpace();
    if (file >= 0 && file < MAX_TRACKED) {
        g_Ordinals[file] = Unnamed(flags) ? ++g_Opened : 0;
        g_Input[file] = IsInput(path);
        g_Unmappable[file] = Named("NIVORA_FAULT_MAP", path);
        const bool fits = strlen(path) < PATH_MAX;
        const bool created = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) && fits;
        strcpy(g_Created[file], created ? path : "");
        const bool writable = Unnamed(flags) || (flags & O_ACCMODE) != O_RDONLY;
        strcpy(g_Writable[file], writable ? (fits ? path : "(long path)") : "");
        g_Streams[file] = nullptr;
    }
    return file;
}

// The path of the name `path` relative to the open `directory` (AT_FDCWD:
// the working directory), in `out`, as the files are known here by the
// paths they were opened by; `path` itself where that cannot be told.
const char* FullPath(int directory, const char* path, char (&out)[PATH_MAX])
{
    if (directory == AT_FDCWD || !path || path[0] == '/')
        return path;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", directory);
    const ssize_t length = Next<ssize_t (*)(const char*, char*, size_t)>("readlink")(link, out, PATH_MAX - 1);
    if (length < 0 || size_t(length) + 1 + strlen(path) >= PATH_MAX)
        return path;
    out[length] = '/';
    strcpy(out + length + 1, path);
    return out;
}

// A file created new that loses its name while open is unnamed from now on.
void NoteRemoved(const char* path)
{
    for (int file = 0; file < MAX_TRACKED; ++file) {
        if (g_Created[file][0] && strcmp(g_Created[file], path) == 0) {
            g_Created[file][0] = 0;
            g_Ordinals[file] = ++g_Opened;
        }
    }
}

int Ordinal(int file)
{
    return file >= 0 && file < MAX_TRACKED ? g_Ordinals[file] : 0;
}

bool InputDescriptor(int file)
{
    return file >= 0 && file < MAX_TRACKED && g_Input[file];
}

// A duplicate of `from` is the input's when `from` is.
int Duplicated(int from, int to)
{
    if (to >= 0 && to < MAX_TRACKED) {
        g_Input[to] = InputDescriptor(from);
        g_Unmappable[to] = from >= 0 && from < MAX_TRACKED && g_Unmappable[from];
    }
    return to;
}

// Renames given a file the name `name` so far.
long g_Namings = 0;

// Writes the bytes of the file `from` over those of the file `to`, in place.
void WriteOver(const char* from, const char* to)
{
    using Open = int (*)(const char*, int, ...);
    const int source = Next<Open>("open")(from, O_RDONLY | O_CLOEXEC);
    const int target = Next<Open>("open")(to, O_WRONLY | O_CLOEXEC);
    char buffer[65536];
    off_t at = 0;
    for (ssize_t got; source >= 0 && target >= 0 &&
                      (got = Next<ssize_t (*)(int, void*, size_t)>("read")(source, buffer, sizeof buffer)) > 0;
         at += got)
        Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(target, buffer, size_t(got), at);
    if (source >= 0)
        Next<int (*)(int)>("close")(source);
    if (target >= 0)
        Next<int (*)(int)>("close")(target);
}

// Whether `name` is the one of a setting, `length` bytes at `wanted`: that
// name, or any that begins with what comes before its '*' at its end.
bool NameMatches(const char* wanted, size_t length, const char* name)
{
    if (length > 0 && wanted[length - 1] == '*')
        return strncmp(name, wanted, length - 1) == 0;
    return strlen(name) == length && memcmp(wanted, name, length) == 0;
}

// Whether this rename, which gave a file the name `name`, is the one that a
// setting "<n>:<name>:<path>:<rest>" is for (its n-th, counted in
// `namings`); then <path> is in `path`, and `rest` is where <rest> begins.
bool AtNaming(const char* setting, const char* name, long& namings, char (&path)[PATH_MAX], const char*& rest)
{
    char* end = nullptr;
    const long at = strtol(setting, &end, 10);
    const char* wanted = end && *end == ':' ? end + 1 : nullptr;
    const char* colon = wanted ? strchr(wanted, ':') : nullptr;
    const char* first = colon ? colon + 1 : nullptr;
    const char* after = first ? strchr(first, ':') : nullptr;
    if (!after || !NameMatches(wanted, size_t(colon - wanted), name) || ++namings != at ||
        size_t(after - first) >= PATH_MAX)
        return false;
    memcpy(path, first, size_t(after - first));
    path[after - first] = 0;
    rest = after + 1;
    return true;
}

// NIVORA_FAULT_RENAME_AT_NAMING and NIVORA_FAULT_WRITE_AT_NAMING, after a
// rename that gave a file the name `name`.
void ChangeAtNaming(const char* name)
{
    const char* renaming = getenv("NIVORA_FAULT_RENAME_AT_NAMING");
    const char* setting = renaming ? renaming : getenv("NIVORA_FAULT_WRITE_AT_NAMING");
    char path[PATH_MAX];
    const char* other = nullptr;
    if (!setting || !AtNaming(setting, name, g_Namings, path, other))
        return;
    if (renaming)
        Next<int (*)(const char*, const char*)>("rename")(other, path);
    else
        WriteOver(other, path);
}

// Renames given a file the name of NIVORA_FAULT_LINK_AT_NAMING so far, and
// opens of a file of the name of NIVORA_FAULT_LINK_AT_OPENING.
long g_LinkNamings = 0;
long g_LinkOpenings = 0;

// The path of the directory that the name `path`, relative to the open
// `directory`, is in, in `out`.
void DirectoryOf(int directory, const char* path, char (&out)[PATH_MAX])
{
    const char* named = FullPath(directory, path, out);
    if (named != out)
        snprintf(out, PATH_MAX, "%s", named);
    char* slash = strrchr(out, '/');
    if (!slash)
        strcpy(out, ".");
    else
        slash[slash == out ? 1 : 0] = 0;
}

// With NIVORA_FAULT_LINK_DECOYS, gives `folder` a decoy of each file of
// `directory` whose name it lacks.
void PutDecoys(const char* directory, const char* folder)
{
    const char* decoys = getenv("NIVORA_FAULT_LINK_DECOYS");
    DIR* listing = decoys && strcmp(decoys, "1") == 0 ? opendir(directory) : nullptr;
    if (!listing)
        return;
    using Open = int (*)(const char*, int, ...);
    while (const dirent* entry = readdir(listing)) {
        char path[PATH_MAX];
        struct stat info;
        if (snprintf(path, sizeof path, "%s/%s", directory, entry->d_name) >= int(sizeof path) ||
            lstat(path, &info) != 0 || !S_ISREG(info.st_mode) ||
            snprintf(path, sizeof path, "%s/%s", folder, entry->d_name) >= int(sizeof path))
            continue;
        const int file = Next<Open>("open")(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (file < 0)
            continue;
        char text[PATH_MAX + 64];
        const int length = snprintf(text, sizeof text, "<decoy>someone else's %s</decoy>\n", entry->d_name);
        Next<ssize_t (*)(int, const void*, size_t)>("write")(file, text, size_t(length));
        Next<int (*)(int)>("close")(file);
    }
    closedir(listing);
}

// The field of a setting that begins at `from`, up to its next ':' or its
// end, in `out`; in `next` where the field after it begins, null where
// there is none. False where it does not fit.
bool TakeField(const char* from, char (&out)[PATH_MAX], const char*& next)
{
    const char* colon = strchr(from, ':');
    const size_t length = colon ? size_t(colon - from) : strlen(from);
    if (length >= PATH_MAX)
        return false;
    memcpy(out, from, length);
    out[length] = 0;
    next = colon ? colon + 1 : nullptr;
    return true;
}

// NIVORA_FAULT_LINK_AT_NAMING or NIVORA_FAULT_LINK_AT_OPENING, named by
// `variable`, at an event that it counts in `events`, of a file named
// `name` in the directory `directory`.
void LinkAt(const char* variable, long& events, const char* name, const char* directory)
{
    const char* setting = getenv(variable);
    char moved[PATH_MAX];
    const char* folder = nullptr;
    if (!setting || !AtNaming(setting, name, events, moved, folder))
        return;
    char target[PATH_MAX];
    const char* signal = nullptr;
    if (!TakeField(folder, target, signal))
        return;
    if (Next<int (*)(const char*, const char*)>("rename")(directory, moved) != 0)
        abort();
    PutDecoys(moved, target);
    if (Next<int (*)(const char*, const char*)>("symlink")(target, directory) != 0)
        abort();
    if (signal)
        kill(getpid(), int(strtol(signal, nullptr, 10)));
}

// Renames given a file the name of NIVORA_FAULT_SWAP_AT_NAMING so far.
long g_SwapNamings = 0;

// NIVORA_FAULT_SWAP_AT_NAMING, after a rename that gave a file the name
// `name` in `directory`.
void SwapAt(const char* name, const char* directory)
{
    const char* setting = getenv("NIVORA_FAULT_SWAP_AT_NAMING");
    char parent[PATH_MAX];
    const char* rest = nullptr;
    if (!setting || !AtNaming(setting, name, g_SwapNamings, parent, rest))
        return;
    char moved[PATH_MAX];
    const char* target = nullptr;
    const size_t parentLength = strlen(parent);
    if (!TakeField(rest, moved, target) || strncmp(directory, parent, parentLength) != 0 ||
        directory[parentLength] != '/')
        abort();
    // The directory of <parent> on the way to the file's.
    char swapped[PATH_MAX];
    const char* end = strchr(directory + parentLength + 1, '/');
    const size_t swappedLength = end ? size_t(end - directory) : strlen(directory);
    memcpy(swapped, directory, swappedLength);
    swapped[swappedLength] = 0;
    if (Next<int (*)(const char*, const char*)>("rename")(swapped, moved) != 0)
        abort();
    using Open = int (*)(const char*, int, ...);
    const int made = target ? Next<int (*)(const char*, const char*)>("symlink")(target, swapped)
                            : Next<Open>("open")(swapped, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (made < 0)
        abort();
    if (!target)
        Next<int (*)(int)>("close")(made);
}

// Renames given a file the name of NIVORA_SIGNAL_AT_NAMING so far.
long g_SignalNamings = 0;

// NIVORA_SIGNAL_AT_NAMING, after a rename that gave a file the name `name`.
void SignalAtNaming(const char* name)
{
    const char* setting = getenv("NIVORA_SIGNAL_AT_NAMING");
    char* end = nullptr;
    const long at = setting ? strtol(setting, &end, 10) : 0;
    const char* wanted = end && *end == ':' ? end + 1 : nullptr;
    const char* colon = wanted ? strchr(wanted, ':') : nullptr;
    if (colon && NameMatches(wanted, size_t(colon - wanted), name) && ++g_SignalNamings == at)
        kill(getpid(), int(strtol(colon + 1, nullptr, 10)));
}

// What follows a rename that gave a file the name `name` in `directory`.
void AfterNaming(const char* name, const char* directory)
{
    const int error = errno;
    ChangeAtNaming(name);
    LinkAt("NIVORA_FAULT_LINK_AT_NAMING", g_LinkNamings, name, directory);
    SignalAtNaming(name);
    SwapAt(name, directory);
    errno = error;
}

// Opens of a file of the name of NIVORA_FAULT_REMAKE_AT_OPENING so far.
long g_RemakeOpenings = 0;

// Removes the directory `path` with all it holds, links not followed.
int RemoveTree(const char* path)
{
    return nftw(path, [](const char* name, const struct stat*, int, struct FTW*) { return remove(name); }, 16,
                FTW_DEPTH | FTW_PHYS);
}

// NIVORA_FAULT_REMAKE_AT_OPENING, before an open of the file `name` in
// `directory`.
void RemakeAt(const char* name, const char* directory)
{
    const char* setting = getenv("NIVORA_FAULT_REMAKE_AT_OPENING");
    char* end = nullptr;
    const long at = setting ? strtol(setting, &end, 10) : 0;
    const char* wanted = end && *end == ':' ? end + 1 : nullptr;
    const char* colon = wanted ? strchr(wanted, ':') : nullptr;
    const size_t length = wanted ? (colon ? size_t(colon - wanted) : strlen(wanted)) : 0;
    if (!wanted || !NameMatches(wanted, length, name) || ++g_RemakeOpenings != at)
        return;
    char file[PATH_MAX];
    if (snprintf(file, sizeof file, "%s/%s", directory, name) >= int(sizeof file) ||
        Next<int (*)(const char*)>("unlink")(file) != 0)
        abort();
    if (colon && (RemoveTree(directory) != 0 ||
                  Next<int (*)(const char*, const char*)>("rename")(colon + 1, directory) != 0))
        abort();
}

// NIVORA_FAULT_LINK_AT_OPENING and NIVORA_FAULT_REMAKE_AT_OPENING, before
// an open with `flags` of the name `path` relative to the open `directory`
// (AT_FDCWD: the working directory).
void BeforeOpening(int directory, const char* path, int flags)
{
    if ((!getenv("NIVORA_FAULT_LINK_AT_OPENING") && !getenv("NIVORA_FAULT_REMAKE_AT_OPENING")) || !path ||
        (flags & O_CREAT))
        return;
    const int error = errno;
    char folder[PATH_MAX];
    DirectoryOf(directory, path, folder);
    const char* slash = strrchr(path, '/');
    LinkAt("NIVORA_FAULT_LINK_AT_OPENING", g_LinkOpenings, slash ? slash + 1 : path, folder);
    RemakeAt(slash ? slash + 1 : path, folder);
    errno = error;
}

// Whether this read of the input fails; counts it.
bool InputReadFails(int file)
{
    if (!InputDescriptor(file))
        return false;
    ++g_InputReads;
    const char* which = getenv("NIVORA_FAULT_INPUT_READS");
    return which && Listed("NIVORA_FAULT_INPUT_READS", int(g_InputReads));
}

ssize_t CountInput(int file, ssize_t got)
{
    // The source digest reads on threads of its own.
    if (InputDescriptor(file) && got > 0)
        __atomic_add_fetch(&g_InputBytes, (unsigned long long)got, __ATOMIC_SEQ_CST);
    return got;
}

// Directories opened as places (O_PATH) so far.
unsigned long long g_DirectoryOpens = 0;
// Names read as links so far (NIVORA_COUNT_LINK_READS).
unsigned long long g_LinkReads = 0;

void CountDirectoryOpen(int flags)
{
    if (flags & O_PATH)
        __atomic_add_fetch(&g_DirectoryOpens, 1ull, __ATOMIC_SEQ_CST);
}

// Writes `count` to the file named by the variable `variable`, if it is set.
void WriteCountTo(const char* variable, unsigned long long count)
{
    const char* path = getenv(variable);
    if (!path)
        return;
    char text[32];
    const int length = snprintf(text, sizeof text, "%llu\n", count);
    const int file = Next<int (*)(const char*, int, ...)>("open")(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file >= 0) {
        if (write(file, text, size_t(length)) < 0) {
        }
        Next<int (*)(int)>("close")(file);
    }
}

// The bytes read of the input so far, to the file named by the variable
// `variable`, if it is set.
void WriteInputCountTo(const char* variable)
{
    WriteCountTo(variable, __atomic_load_n(&g_InputBytes, __ATOMIC_SEQ_CST));
}

// Bytes given to OpenSSL's digests so far, and the calls that gave them.
unsigned long long g_Digested = 0;
long g_DigestUpdates = 0;

__attribute__((destructor)) void WriteCounts()
{
    WriteInputCountTo("NIVORA_COUNT_INPUT_READS");
    WriteCountTo("NIVORA_COUNT_DIRECTORY_OPENS", __atomic_load_n(&g_DirectoryOpens, __ATOMIC_SEQ_CST));
    WriteCountTo("NIVORA_COUNT_DIGESTED", __atomic_load_n(&g_Digested, __ATOMIC_SEQ_CST));
    WriteCountTo("NIVORA_COUNT_LINK_READS", __atomic_load_n(&g_LinkReads, __ATOMIC_SEQ_CST));
}

// At the first copy of the input.
void NoteInputCopied(int from)
{
    static bool noted = false;
    if (!InputDescriptor(from) || __atomic_exchange_n(&noted, true, __ATOMIC_SEQ_CST))
        return;
    WriteInputCountTo("NIVORA_COUNT_INPUT_READS_AT_COPY");
}

// Waits, when the input's reads from some offset on are held, until they
// are let go.
void HoldInputRead(int file, off_t offset)
{
    const char* hold = getenv("NIVORA_HOLD_INPUT_READS");
    if (!hold || !InputDescriptor(file))
        return;
    char* end = nullptr;
    const long long from = strtoll(hold, &end, 10);
    if (!end || *end != ':' || offset < from)
        return;
    const timespec pause = {0, 1000000};
    while (access(end + 1, F_OK) != 0)
        nanosleep(&pause, nullptr);
}

mode_t ModeOf(int flags, va_list& rest)
{
    return (flags & O_CREAT) || Unnamed(flags) ? mode_t(va_arg(rest, int)) : 0;
}

bool NumberingWrites()
{
    return getenv("NIVORA_FAULT_WRITE_NUMBERS") || getenv("NIVORA_FAULT_WRITE_LOG");
}

bool Writable(int file)
{
    return file >= 0 && file < MAX_TRACKED && g_Writable[file][0];
}

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);
using ReadFunction = ssize_t (*)(int, void*, size_t, off_t);
using WriteFunction = ssize_t (*)(int, const void*, size_t, off_t);

bool NoRandomSource()
{
    const char* fault = getenv("NIVORA_FAULT_RANDOM");
    return fault && strcmp(fault, "1") == 0;
}

bool RefuseRandomDevice(const char* path)
{
    return NoRandomSource() && path && strcmp(path, "/dev/urandom") == 0;
}

// NIVORA_FAULT_NO_DESCRIPTOR: whether this open of `path` fails.
bool RefuseDescriptor(const char* path)
{
    static long opened = 0;
    const char* name = getenv("NIVORA_FAULT_NO_DESCRIPTOR");
    const char* slash = path ? strrchr(path, '/') : nullptr;
    return name && path && strcmp(slash ? slash + 1 : path, name) == 0 && ++opened > 1;
}

// NIVORA_FAULT_DESCRIPTOR_LIMIT: whether a call that makes a descriptor
// fails (EMFILE) before it is made, as the system fails it: it gives the
// lowest number free, and one past the limit means that as many are open
// as ulimit -n would let be. Where it fails, nothing is made (a file
// created by the open, a link reached).
bool DescriptorRefused()
{
    static const char* const limit = getenv("NIVORA_FAULT_DESCRIPTOR_LIMIT");
    if (!limit)
        return false;
    const int probe = Next<int (*)(const char*, int, ...)>("open")("/", O_PATH | O_CLOEXEC);
    if (probe < 0)
        return false;
    Next<int (*)(int)>("close")(probe);
    if (probe < atoi(limit))
        return false;
    errno = EMFILE;
    return true;
}

int OpenWith(const char* function, const char* path, int flags, mode_t mode)
{
    if (RefuseUnnamed(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (RefuseDescriptor(path) || DescriptorRefused()) {
        errno = EMFILE;
        return -1;
    }
    if (RefuseRandomDevice(path)) {
        errno = ENOENT;
        return -1;
    }
    BeforeOpening(AT_FDCWD, path, flags);
    CountDirectoryOpen(flags);
    return Track(Next<OpenFunction>(function)(path, flags, mode), flags, path);
}

int OpenAtWith(const char* function, int directory, const char* path, int flags, mode_t mode)
{
    if (RefuseUnnamed(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (RefuseDescriptor(path) || DescriptorRefused()) {
        errno = EMFILE;
        return -1;
    }
    if (RefuseRandomDevice(path)) {
        errno = ENOENT;
        return -1;
    }
    BeforeOpening(directory, path, flags);
    CountDirectoryOpen(flags);
    char full[PATH_MAX];
    const int file = Next<OpenAtFunction>(function)(directory, path, flags, mode);
    const int error = errno;
    Track(file, flags, FullPath(directory, path, full));
    errno = error;
    return file;
}

ssize_t ReadWith(const char* function, int file, void* buffer, size_t count, off_t offset)
{
    HoldInputRead(file, offset);
    if (Listed("NIVORA_FAULT_READS", Ordinal(file)) || InputReadFails(file)) {
        errno = EIO;
        return -1;
    }
    return CountInput(file, Next<ReadFunction>(function)(file, buffer, count, offset));
}

// Numbers a write (or the close) of `file` when it is one opened for
// writing, logs it, and tells whether it is to fail.
bool FailsByNumber(int file, const char* call = "write")
{
    if (!Writable(file) || !NumberingWrites())
        return false;
    const int number = __atomic_add_fetch(&g_Writes, 1, __ATOMIC_SEQ_CST);
    if (const char* log = getenv("NIVORA_FAULT_WRITE_LOG")) {
        char line[PATH_MAX + 64];
        const int ordinal = Ordinal(file);
        const int length = ordinal ? snprintf(line, sizeof line, "%d %s unnamed %d\n", number, call, ordinal)
                                   : snprintf(line, sizeof line, "%d %s %s\n", number, call, g_Writable[file]);
        const int out = Next<OpenFunction>("open")(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        // A line that cannot be logged is left out; the write goes on.
        if (out >= 0) {
            Next<ssize_t (*)(int, const void*, size_t)>("write")(out, line, size_t(length));
            Next<int (*)(int)>("close")(out);
        }
    }
    return Listed("NIVORA_FAULT_WRITE_NUMBERS", number);
}

ssize_t WriteWith(const char* function, int file, const void* buffer, size_t count, off_t offset)
{
    const int error = errno;
    if (FailsByNumber(file) || Listed("NIVORA_FAULT_WRITES", Ordinal(file))) {
        errno = ENOSPC;
        return -1;
    }
    errno = error;
    return Next<WriteFunction>(function)(file, buffer, count, offset);
}

// The functions of the streams of this library's own: their cookie is the
// descriptor.
int CookieDescriptor(void* cookie)
{
    return int(reinterpret_cast<intptr_t>(cookie));
}

ssize_t CookieRead(void* cookie, char* buffer, size_t count)
{
    return Next<ssize_t (*)(int, void*, size_t)>("read")(CookieDescriptor(cookie), buffer, count);
}

ssize_t CookieWrite(void* cookie, const char* buffer, size_t count)
{
    const int file = CookieDescriptor(cookie);
    size_t done = 0;
    while (done < count) {
        if (FailsByNumber(file)) {
            errno = ENOSPC;
            break;
        }
        const ssize_t n = Next<ssize_t (*)(int, const void*, size_t)>("write")(file, buffer + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    // Fewer than asked marks the stream's error, as a failed write does.
    return ssize_t(done);
}

int CookieSeek(void* cookie, off64_t* offset, int whence)
{
    const off64_t at = lseek64(CookieDescriptor(cookie), *offset, whence);
    if (at < 0)
        return -1;
    *offset = at;
    return 0;
}

int CookieClose(void* cookie);

// The bytes that the writes to descriptor 1 have asked for so far, those
// writes that held the text of NIVORA_SIGNAL_AT_CONSOLE_WRITE, and whether
// it has found its write.
unsigned long long g_ConsoleBytes = 0;
long g_ConsoleWritesHolding = 0;
bool g_ConsoleWriteFound = false;

// NIVORA_SIGNAL_AT_CONSOLE_WRITE, at a write of `count` bytes of `bytes` to
// descriptor 1: the signal to send, 0 for none, and whether it is sent
// after the write.
int SignalAtConsoleWrite(const char* bytes, size_t count, bool& after)
{
    const char* setting = getenv("NIVORA_SIGNAL_AT_CONSOLE_WRITE");
    if (!setting || g_ConsoleWriteFound)
        return 0;
    g_ConsoleBytes += count;
    const char* colon = strchr(setting, ':');
    char* end = nullptr;
    const int signal = colon ? int(strtol(colon + 1, &end, 10)) : 0;
    const char* file = end && *end == ':' ? strchr(end + 1, ':') : nullptr;
    if (!file || !memmem(bytes, count, setting, size_t(colon - setting)))
        return 0;
    const char* number = getenv("NIVORA_SIGNAL_AT_CONSOLE_WRITE_NUMBER");
    if (++g_ConsoleWritesHolding < (number ? atol(number) : 1))
        return 0;
    g_ConsoleWriteFound = true;
    after = strncmp(end + 1, "after:", 6) == 0;
    const int made = Next<OpenFunction>("open")(file + 1, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (made >= 0) {
        char text[32];
        const int length = snprintf(text, sizeof text, "%llu", g_ConsoleBytes);
        Next<ssize_t (*)(int, const void*, size_t)>("write")(made, text, size_t(length));
        Next<int (*)(int)>("close")(made);
    }
    return signal;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = ModeOf(flags, rest);
    va_end(rest);
    return OpenWith("open", path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = ModeOf(flags, rest);
    va_end(rest);
    return OpenAtWith("openat", directory, path, flags, mode);
}

int close(int file)
{
    const bool fails = FailsByNumber(file, "close");
    if (file >= 0 && file < MAX_TRACKED) {
        g_Ordinals[file] = 0;
        g_Created[file][0] = 0;
        g_Input[file] = false;
        g_Unmappable[file] = false;
        g_Writable[file][0] = 0;
        g_Streams[file] = nullptr;
    }
    const int result = Next<int (*)(int)>("close")(file);
    if (fails && result == 0) {
        errno = ENOSPC;
        return -1;
    }
    return result;
}

ssize_t write(int file, const void* buffer, size_t count)
{
    const int error = errno;
    bool after = false;
    const int signal = file == STDOUT_FILENO ? SignalAtConsoleWrite(static_cast<const char*>(buffer), count, after) : 0;
    if (signal && !after)
        kill(getpid(), signal);
    if (FailsByNumber(file)) {
        errno = ENOSPC;
        return -1;
    }
    errno = error;
    const ssize_t written = Next<ssize_t (*)(int, const void*, size_t)>("write")(file, buffer, count);
    if (signal && after) {
        const int writeError = errno;
        kill(getpid(), signal);
        errno = writeError;
    }
    return written;
}

FILE* fdopen(int file, const char* mode)
{
    const bool writing = strpbrk(mode, "wa+") != nullptr;
    if (!NumberingWrites() || !writing || !Writable(file))
        return Next<FILE* (*)(int, const char*)>("fdopen")(file, mode);
    cookie_io_functions_t functions = {CookieRead, CookieWrite, CookieSeek, CookieClose};
    FILE* stream = Next<FILE* (*)(void*, const char*, cookie_io_functions_t)>("fopencookie")(
        reinterpret_cast<void*>(intptr_t(file)), mode, functions);
    if (stream)
        g_Streams[file] = stream;
    return stream;
}

// The descriptor under a stream of this library's own, which the C library
// does not know.
int fileno(FILE* stream)
{
    for (int file = 0; stream && file < MAX_TRACKED; ++file) {
        if (g_Streams[file] == stream)
            return file;
    }
    return Next<int (*)(FILE*)>("fileno")(stream);
}

int fcntl(int file, int command, ...)
{
    va_list rest;
    va_start(rest, command);
    void* argument = va_arg(rest, void*);
    va_end(rest);
    const bool duplicate = command == F_DUPFD || command == F_DUPFD_CLOEXEC;
    if (duplicate && DescriptorRefused())
        return -1;
    const int result = Next<int (*)(int, int, ...)>("fcntl")(file, command, argument);
    if (duplicate)
        Duplicated(file, result);
    return result;
}

int dup(int file)
{
    if (DescriptorRefused())
        return -1;
    return Duplicated(file, Next<int (*)(int)>("dup")(file));
}

// openat2(2), which the C library has no function of: a directory reached
// in one call is opened here as openat opens one.
long syscall(long number, ...)
{
    va_list rest;
    va_start(rest, number);
    long arguments[6];
    for (long& argument : arguments)
        argument = va_arg(rest, long);
    va_end(rest);
    using Function = long (*)(long, ...);
    if (number != SYS_openat2)
        return Next<Function>("syscall")(number, arguments[0], arguments[1], arguments[2], arguments[3],
                                         arguments[4], arguments[5]);
    const int directory = int(arguments[0]);
    const char* path = reinterpret_cast<const char*>(arguments[1]);
    const int flags = int(reinterpret_cast<const open_how*>(arguments[2])->flags);
    if (const char* refused = getenv("NIVORA_FAULT_REFUSE_OPENAT2")) {
        CountDirectoryOpen(flags);
        errno = strcmp(refused, "EPERM") == 0 ? EPERM : ENOSYS;
        return -1;
    }
    if (RefuseDescriptor(path) || DescriptorRefused()) {
        errno = EMFILE;
        return -1;
    }
    BeforeOpening(directory, path, flags);
    CountDirectoryOpen(flags);
    const int file = int(Next<Function>("syscall")(number, arguments[0], arguments[1], arguments[2], arguments[3]));
    const int error = errno;
    char full[PATH_MAX];
    Track(file, flags, FullPath(directory, path, full));
    errno = error;
    return file;
}

ssize_t read(int file, void* buffer, size_t count)
{
    if (InputReadFails(file)) {
        errno = EIO;
        return -1;
    }
    return CountInput(file, Next<ssize_t (*)(int, void*, size_t)>("read")(file, buffer, count));
}

ssize_t copy_file_range(int from, loff_t* fromOffset, int to, loff_t* toOffset, size_t count, unsigned flags)
{
    NoteInputCopied(from);
    if (InputReadFails(from)) {
        errno = EIO;
        return -1;
    }
    if (FailsByNumber(to, "copy")) {
        errno = ENOSPC;
        return -1;
    }
    using Function = ssize_t (*)(int, loff_t*, int, loff_t*, size_t, unsigned);
    return CountInput(from, Next<Function>("copy_file_range")(from, fromOffset, to, toOffset, count, flags));
}

ssize_t sendfile(int to, int from, off_t* offset, size_t count)
{
    NoteInputCopied(from);
    if (InputReadFails(from)) {
        errno = EIO;
        return -1;
    }
    if (FailsByNumber(to, "copy")) {
        errno = ENOSPC;
        return -1;
    }
    return CountInput(from, Next<ssize_t (*)(int, int, off_t*, size_t)>("sendfile")(to, from, offset, count));
}

ssize_t readlink(const char* path, char* buffer, size_t size)
{
    using Function = ssize_t (*)(const char*, char*, size_t);
    __atomic_add_fetch(&g_LinkReads, 1ull, __ATOMIC_SEQ_CST);
    const char* rename = getenv("NIVORA_FAULT_RENAME_AT_READLINK");
    if (rename && strncmp(path, "/proc/self/fd/", 14) == 0) {
        char* end = nullptr;
        const long at = strtol(rename, &end, 10);
        const char* from = end && *end == ':' ? end + 1 : nullptr;
        const char* colon = from ? strchr(from, ':') : nullptr;
        char lies[PATH_MAX];
        const ssize_t length = Next<Function>("readlink")(path, lies, sizeof lies - 1);
        if (colon && length >= 0 && size_t(length) == size_t(colon - from) &&
            memcmp(lies, from, size_t(length)) == 0 && ++g_Readlinks == at) {
            lies[length] = 0;
            for (const char* other = colon + 1; *other;) {
                const char* end = strchr(other, ':');
                const size_t size = end ? size_t(end - other) : strlen(other);
                char one[PATH_MAX];
                if (size >= sizeof one)
                    break;
                memcpy(one, other, size);
                one[size] = 0;
                Next<int (*)(const char*, const char*)>("rename")(one, lies);
                other += size + (end ? 1 : 0);
            }
        }
    }
    return Next<Function>("readlink")(path, buffer, size);
}

char* realpath(const char* path, char* resolved)
{
    // The C library reads each name of the path as a link with a call of
    // its own, which no preloaded library sees; those after a link it
    // follows are not counted.
    for (const char* at = path; at && *at;) {
        const char* end = strchr(at, '/');
        const size_t length = end ? size_t(end - at) : strlen(at);
        if (length > 0 && !(length == 1 && at[0] == '.') && !(length == 2 && at[0] == '.' && at[1] == '.'))
            __atomic_add_fetch(&g_LinkReads, 1ull, __ATOMIC_SEQ_CST);
        at += length + (end ? 1 : 0);
    }
    return Next<char* (*)(const char*, char*)>("realpath")(path, resolved);
}

int mkdirat(int directory, const char* path, mode_t mode)
{
    static bool cut = false;
    const char* setting = getenv("NIVORA_FAULT_CUT_AT_MKDIR");
    if (setting && !cut) {
        cut = true;
        char* end = nullptr;
        const long long size = strtoll(setting, &end, 10);
        if (end && *end == ':')
            truncate(end + 1, off_t(size));
    }
    static bool renamed = false;
    const char* renaming = getenv("NIVORA_FAULT_RENAME_AT_MKDIR");
    const char* colon = renaming ? strchr(renaming, ':') : nullptr;
    if (colon && !renamed && size_t(colon - renaming) < PATH_MAX) {
        renamed = true;
        char file[PATH_MAX];
        memcpy(file, renaming, size_t(colon - renaming));
        file[colon - renaming] = 0;
        Next<int (*)(const char*, const char*)>("rename")(colon + 1, file);
    }
    return Next<int (*)(int, const char*, mode_t)>("mkdirat")(directory, path, mode);
}

int mkdir(const char* path, mode_t mode)
{
    return mkdirat(AT_FDCWD, path, mode);
}

int unlinkat(int directory, const char* path, int flags)
{
    char full[PATH_MAX];
    const char* named = FullPath(directory, path, full);
    const int result = Next<int (*)(int, const char*, int)>("unlinkat")(directory, path, flags);
    if (result == 0 && !(flags & AT_REMOVEDIR))
        NoteRemoved(named);
    return result;
}

int unlink(const char* path)
{
    return unlinkat(AT_FDCWD, path, 0);
}

ssize_t pread(int file, void* buffer, size_t count, off_t offset)
{
    return ReadWith("pread", file, buffer, count, offset);
}

ssize_t pwrite(int file, const void* buffer, size_t count, off_t offset)
{
    return WriteWith("pwrite", file, buffer, count, offset);
}

void* mmap(void* address, size_t length, int protection, int flags, int file, off_t offset)
{
    if (file >= 0 && file < MAX_TRACKED && g_Unmappable[file]) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    using Function = void* (*)(void*, size_t, int, int, int, off_t);
    return Next<Function>("mmap")(address, length, protection, flags, file, offset);
}

ssize_t getrandom(void* buffer, size_t count, unsigned flags)
{
    if (NoRandomSource()) {
        errno = ENOSYS;
        return -1;
    }
    using GetRandomFunction = ssize_t (*)(void*, size_t, unsigned);
    return Next<GetRandomFunction>("getrandom")(buffer, count, flags);
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to)
{
    const char* failing = getenv("NIVORA_FAULT_RENAME");
    const char* killing = getenv("NIVORA_FAULT_KILL_AT_RENAME");
    const char* slash = to ? strrchr(to, '/') : nullptr;
    if (killing && to && strcmp(slash ? slash + 1 : to, killing) == 0)
        kill(getpid(), SIGKILL);
    if (failing && to && strcmp(slash ? slash + 1 : to, failing) == 0) {
        errno = ENOSPC;
        return -1;
    }
    char directory[PATH_MAX] = ".";
    if (to)
        DirectoryOf(toDirectory, to, directory);
    const int result =
        Next<int (*)(int, const char*, int, const char*)>("renameat")(fromDirectory, from, toDirectory, to);
    if (result == 0 && to)
        AfterNaming(slash ? slash + 1 : to, directory);
    return result;
}

int rename(const char* from, const char* to)
{
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

// OpenSSL's; its context is passed on as it came. A program that does not
// load the library never calls it.
int EVP_DigestUpdate(void* context, const void* bytes, size_t count)
{
    const long call = __atomic_add_fetch(&g_DigestUpdates, 1L, __ATOMIC_SEQ_CST);
    if (Listed("NIVORA_FAULT_DIGEST_UPDATES", int(call)))
        return 0;
    __atomic_add_fetch(&g_Digested, (unsigned long long)count, __ATOMIC_SEQ_CST);
    return Next<int (*)(void*, const void*, size_t)>("EVP_DigestUpdate")(context, bytes, count);
}

// The 64-bit names are the same calls on the systems the tests run on.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int openat64(int directory, const char* path, int flags, ...) __attribute__((alias("openat")));
ssize_t pread64(int file, void* buffer, size_t count, off_t offset) __attribute__((alias("pread")));
ssize_t pwrite64(int file, const void* buffer, size_t count, off_t offset) __attribute__((alias("pwrite")));
int fcntl64(int file, int command, ...) __attribute__((alias("fcntl")));
void* mmap64(void* address, size_t length, int protection, int flags, int file, off_t offset)
    __attribute__((alias("mmap")));

}  // extern "C"

namespace {

int CookieClose(void* cookie)
{
    return close(CookieDescriptor(cookie));
}

}  // namespace
