#pragma once

// An independent walk over the boxes of a real file, for tests that check the
// verifier against files made by other programs or that plant faults in them
// by editing bytes in place:
//
//   std::string bytes = test::TempDir::Read(path);
//   for (const test::FileBox& box : test::WalkBoxes(bytes))
//       if (box.path == "moof.mfhd") test::PutBe32(bytes, box.offset + 12, 7);

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace test {

struct FileBox {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t header = 8;  // 16 with a 64-bit size
    std::string type;
    std::string path;  // the types from the top level down, joined by dots: "moof.traf.tfdt"
};

inline uint32_t Be32(const std::string& b, uint64_t at)
{
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
           (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}

inline uint64_t Be64(const std::string& b, uint64_t at)
{
    return (uint64_t(Be32(b, at)) << 32) | Be32(b, at + 4);
}

inline void PutBe32(std::string& b, uint64_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(uint8_t(value >> (24 - 8 * i)));
}

inline void PutBe64(std::string& b, uint64_t at, uint64_t value)
{
    PutBe32(b, at, uint32_t(value >> 32));
    PutBe32(b, at + 4, uint32_t(value));
}

// Every box in file order, descending into the plain containers; a size that
// overruns its parent ends the walk of that parent.
inline void WalkBoxes(const std::string& b, uint64_t begin, uint64_t end, const std::string& parentPath,
                      std::vector<FileBox>& boxes)
{
    static const std::set<std::string> CONTAINERS = {"moov", "trak", "mdia", "minf", "dinf", "stbl", "edts",
                                                     "mvex", "moof", "traf", "mfra", "sinf", "schi"};
    for (uint64_t at = begin; at + 8 <= end;) {
        FileBox box;
        box.offset = at;
        box.size = Be32(b, at);
        box.type = b.substr(at + 4, 4);
        if (box.size == 1 && at + 16 <= end) {
            box.size = Be64(b, at + 8);
            box.header = 16;
        }
        if (box.size < box.header || box.size > end - at)
            return;
        box.path = parentPath.empty() ? box.type : parentPath + "." + box.type;
        boxes.push_back(box);
        if (CONTAINERS.count(box.type))
            WalkBoxes(b, at + box.header, at + box.size, box.path, boxes);
        at += box.size;
    }
}

inline std::vector<FileBox> WalkBoxes(const std::string& b)
{
    std::vector<FileBox> boxes;
    WalkBoxes(b, 0, b.size(), std::string(), boxes);
    return boxes;
}

// The boxes at one path, in file order.
inline std::vector<FileBox> BoxesAt(const std::vector<FileBox>& boxes, const std::string& path)
{
    std::vector<FileBox> found;
    for (const FileBox& box : boxes)
        if (box.path == path)
            found.push_back(box);
    return found;
}

// Where each box of the walk stands in a box_map.txt, in file order: the
// position of its line (the mark before the offset), or npos when the map
// has no line for it with its offset, nesting and type after the lines of
// the boxes before it.
inline std::vector<size_t> LinesInBoxMap(const std::vector<FileBox>& boxes, const std::string& map)
{
    std::vector<size_t> lines;
    size_t from = 0;
    for (const FileBox& box : boxes) {
        const size_t depth = size_t(std::count(box.path.begin(), box.path.end(), '.'));
        char offset[32];
        std::snprintf(offset, sizeof offset, "%16llu: ", static_cast<unsigned long long>(box.offset));
        const std::string text = std::string(offset) + std::string(depth, ' ') + "[" + box.type + "] - ";
        const size_t at = map.find(text, from);
        lines.push_back(at == std::string::npos || at == 0 ? std::string::npos : at - 1);
        if (at != std::string::npos)
            from = at + 1;
    }
    return lines;
}

}  // namespace test
