// Preloaded into the verifier by the tests of an output that cannot take
// its name: the rename that would give a file the name in
// NIVORA_FAILING_RENAME (a last path component) fails with ENOSPC, as on a
// disk without room for one more name. Every other rename is the system's.

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" int rename(const char* from, const char* to)
{
    const char* failing = std::getenv("NIVORA_FAILING_RENAME");
    const char* slash = to ? std::strrchr(to, '/') : nullptr;
    if (failing && to && std::strcmp(slash ? slash + 1 : to, failing) == 0) {
        errno = ENOSPC;
        return -1;
    }
    using Rename = int (*)(const char*, const char*);
    static const Rename next = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    return next(from, to);
}
