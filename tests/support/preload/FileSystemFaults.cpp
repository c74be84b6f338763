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
//
// where <which> is "all" or a list of the ordinal numbers, from 1, of the
// unnamed files in the order they were made ("1", "2,3"). A file created new
// (O_CREAT | O_EXCL) and removed while it is open counts as one from then
// on: that is how a file system without unnamed files gives one.
//
// Built on its own, with no sanitizer: it only passes calls on.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <limits.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr int MAX_TRACKED = 4096;
// The ordinal number of the unnamed file each descriptor holds, 0 for none.
int g_Ordinals[MAX_TRACKED];
int g_Opened = 0;
// The path of each descriptor of a file created new, until it is removed.
char g_Created[MAX_TRACKED][PATH_MAX];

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

int Track(int file, int flags, const char* path)
{
    if (file >= 0 && file < MAX_TRACKED) {
        g_Ordinals[file] = Unnamed(flags) ? ++g_Opened : 0;
        const bool created = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) && strlen(path) < PATH_MAX;
        strcpy(g_Created[file], created ? path : "");
    }
    return file;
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

mode_t ModeOf(int flags, va_list& rest)
{
    return (flags & O_CREAT) || Unnamed(flags) ? mode_t(va_arg(rest, int)) : 0;
}

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);
using ReadFunction = ssize_t (*)(int, void*, size_t, off_t);
using WriteFunction = ssize_t (*)(int, const void*, size_t, off_t);

int OpenWith(const char* function, const char* path, int flags, mode_t mode)
{
    if (RefuseUnnamed(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return Track(Next<OpenFunction>(function)(path, flags, mode), flags, path);
}

int OpenAtWith(const char* function, int directory, const char* path, int flags, mode_t mode)
{
    if (RefuseUnnamed(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return Track(Next<OpenAtFunction>(function)(directory, path, flags, mode), flags, path);
}

ssize_t ReadWith(const char* function, int file, void* buffer, size_t count, off_t offset)
{
    if (Listed("NIVORA_FAULT_READS", Ordinal(file))) {
        errno = EIO;
        return -1;
    }
    return Next<ReadFunction>(function)(file, buffer, count, offset);
}

ssize_t WriteWith(const char* function, int file, const void* buffer, size_t count, off_t offset)
{
    if (Listed("NIVORA_FAULT_WRITES", Ordinal(file))) {
        errno = ENOSPC;
        return -1;
    }
    return Next<WriteFunction>(function)(file, buffer, count, offset);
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
    if (file >= 0 && file < MAX_TRACKED) {
        g_Ordinals[file] = 0;
        g_Created[file][0] = 0;
    }
    return Next<int (*)(int)>("close")(file);
}

int unlink(const char* path)
{
    const int result = Next<int (*)(const char*)>("unlink")(path);
    if (result == 0)
        NoteRemoved(path);
    return result;
}

ssize_t pread(int file, void* buffer, size_t count, off_t offset)
{
    return ReadWith("pread", file, buffer, count, offset);
}

ssize_t pwrite(int file, const void* buffer, size_t count, off_t offset)
{
    return WriteWith("pwrite", file, buffer, count, offset);
}

int rename(const char* from, const char* to)
{
    const char* failing = getenv("NIVORA_FAULT_RENAME");
    const char* slash = to ? strrchr(to, '/') : nullptr;
    if (failing && to && strcmp(slash ? slash + 1 : to, failing) == 0) {
        errno = ENOSPC;
        return -1;
    }
    return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

// The 64-bit names are the same calls on the systems the tests run on.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int openat64(int directory, const char* path, int flags, ...) __attribute__((alias("openat")));
ssize_t pread64(int file, void* buffer, size_t count, off_t offset) __attribute__((alias("pread")));
ssize_t pwrite64(int file, const void* buffer, size_t count, off_t offset) __attribute__((alias("pwrite")));

}  // extern "C"
