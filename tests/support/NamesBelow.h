#pragma once

// The names a run left in a directory, for tests that look for files that
// must not be there (a report, a map, a temporary name).

#include <filesystem>
#include <string>
#include <vector>

namespace test {

// The names in `directory` and every directory below it.
inline std::vector<std::string> NamesBelow(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    return names;
}

inline bool AnyStartsWith(const std::vector<std::string>& names, const std::string& prefix)
{
    for (const std::string& name : names)
        if (name.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

}  // namespace test
