#pragma once

#include <string>

// Names that come from a package (member names, the paths its documents give)
// are joined to the package's data directory to write and later remove files.
// Only a name that stays inside that directory is ever used that way: one
// with a parent step, an absolute start, a backslash (a separator elsewhere)
// or a NUL (which would cut the name short) is refused.
bool IsSafePackagePath(const std::string& name);
