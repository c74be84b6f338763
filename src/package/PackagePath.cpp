/*
 * Splits a package name at each "/" and refuses a step that is exactly "..": "a/../b" fails while
 * "a..b" passes. An empty name fails too.
 */
#include "package/PackagePath.h"

bool IsSafePackagePath(const std::string& name)
{
    if (name.empty() || name[0] == '/')
        return false;
    if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}
