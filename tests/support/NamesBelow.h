#pragma once

// The names a run left in a directory, for tests that look for files that
// must not be there (a report, a map, a temporary name).

#include <algorithm>
#include <filesystem>
#include <regex>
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

// The files and directories below `directory`, by their paths below it,
// sorted, with the time stamps of the data directories' names left out:
// what two runs at different times wrote alike.
inline std::vector<std::string> PathsBelow(const std::string& directory)
{
    static const std::regex stamp("[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}-");
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
        paths.push_back(std::regex_replace(std::filesystem::relative(entry.path(), directory).string(), stamp, "@-"));
    std::sort(paths.begin(), paths.end());
    return paths;
}

inline bool AnyStartsWith(const std::vector<std::string>& names, const std::string& prefix)
{
    for (const std::string& name : names)
        if (name.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

// The data directory in `out` (<out>/<YYYY-MM-DD-HHMMSS>-<name>) that the
// first path into it in `messages` leads through: for a run that failed and
// left none, its messages tell where it was. Empty when they name none.
inline std::string DataDirectoryNamedIn(const std::string& messages, const std::string& out)
{
    const std::string prefix = out + "/";
    const size_t at = messages.find(prefix);
    if (at == std::string::npos)
        return std::string();
    const size_t from = at + prefix.size();
    const std::string name = messages.substr(from, messages.find_first_of("/:\n", from) - from);
    static const std::regex stamped("[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}-.+");
    return std::regex_match(name, stamped) ? prefix + name : std::string();
}

}  // namespace test
