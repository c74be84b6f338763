#pragma once

// How much of a mapping of this process is resident, as the system counts
// it for the process itself (pages of the file that are only in the page
// cache do not count): what a copy that reads through the mapping brings in.
//
//   const std::optional<uint64_t> bytes = test::ResidentBytesOfMapping(reader.GetBuffer(0, 1));

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace test {

// The resident bytes of the mapping that starts at `start`; none where the
// system does not tell (no /proc) or no mapping starts there.
inline std::optional<uint64_t> ResidentBytesOfMapping(const void* start)
{
    std::ifstream maps("/proc/self/smaps");
    const uintptr_t wanted = reinterpret_cast<uintptr_t>(start);
    bool inside = false;
    std::string line;
    while (std::getline(maps, line)) {
        uintptr_t from = 0;
        uintptr_t to = 0;
        // A mapping's first line: "from-to perms offset dev inode path"; no
        // line of its fields ("Rss:", "AnonHugePages:" ...) reads as two
        // numbers joined by a hyphen.
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " ", &from, &to) == 2) {
            inside = from == wanted;
            continue;
        }
        unsigned long long kilobytes = 0;
        if (inside && std::sscanf(line.c_str(), "Rss: %llu kB", &kilobytes) == 1)
            return uint64_t(kilobytes) * 1024;
    }
    return std::nullopt;
}

}  // namespace test
