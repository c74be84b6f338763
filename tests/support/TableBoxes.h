#pragma once

// A box of each kind that holds a table whose entries the box maps list
// (its entries made from what the box read as the maps are written), each
// of `entries` entries, at the top of a file of its own:
//
//   for (const test::TableCase& c : test::TableCases(300)) { ByteWriter w; c.write(w); ... }
//
// `entryText` is what begins each entry's text in box_map.xml.

#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core/Utilities.h"
#include "support/ByteWriter.h"

namespace test {

struct TableCase {
    const char* type;
    std::function<void(ByteWriter&)> write;
    const char* entryText;
};

inline std::vector<TableCase> TableCases(uint32_t entries)
{
    return {
        {"sidx",
         [=](ByteWriter& w) {
             w.FullBox("sidx", 0, 0, [&] {
                 w.U32(1).U32(1000).U32(0).U32(0).U16(0).U16(uint16_t(entries));
                 for (uint32_t i = 0; i < entries; ++i)
                     w.U32(100).U32(1000).U32(0x90000000);
             });
         },
         "<list name=\"ReferenceInfo["},
        // Every entry holds the reserved dependency level: each is still checked.
        {"trik",
         [=](ByteWriter& w) {
             w.FullBox("trik", 0, 0, [&] {
                 for (uint32_t i = 0; i < entries; ++i)
                     w.U8(0x3F);
             });
         },
         "<list name=\"sample["},
        {"elst",
         [=](ByteWriter& w) {
             w.FullBox("elst", 0, 0, [&] {
                 w.U32(entries);
                 for (uint32_t i = 0; i < entries; ++i)
                     w.U32(10).U32(0).U16(1).U16(0);
             });
         },
         "<list name=\"entry["},
        {"sbgp",
         [=](ByteWriter& w) {
             w.FullBox("sbgp", 0, 0, [&] {
                 w.U32(fourCC('r', 'o', 'l', 'l')).U32(entries);
                 for (uint32_t i = 0; i < entries; ++i)
                     w.U32(1).U32(0);
             });
         },
         "<list name=\"entry["},
        {"subs",
         [=](ByteWriter& w) {
             w.FullBox("subs", 0, 0, [&] {
                 w.U32(entries);
                 for (uint32_t e = 0; e < entries; ++e)
                     w.U32(1).U16(1).U16(10).U8(0).U8(0).U32(0);
             });
         },
         "<list name=\"subsample["},
        {"pssh",
         [=](ByteWriter& w) {
             w.FullBox("pssh", 1, 0, [&] {
                 for (int i = 0; i < 16; ++i)
                     w.U8(uint8_t(i));
                 w.U32(entries);
                 for (uint32_t i = 0; i < entries * 16; ++i)
                     w.U8(uint8_t(i));
                 w.U32(0);
             });
         },
         "<item name=\"KID["},
        {"ftyp",
         [=](ByteWriter& w) {
             w.Box("ftyp", [&] {
                 w.U32(fourCC('c', 'c', 'f', 'f')).U32(0);
                 // Each character of these brands is written as an entity in the map.
                 for (uint32_t i = 0; i < entries; ++i)
                     w.U32(fourCC('"', '&', '<', '>'));
             });
         },
         "<item name=\"brand["},
        {"saiz",
         [=](ByteWriter& w) {
             w.FullBox("saiz", 0, 1, [&] {
                 w.FourCC("cenc").U32(0).U8(0).U32(entries);
                 for (uint32_t i = 0; i < entries; ++i)
                     w.U8(16);
             });
         },
         " sample_info_size"},
        {"saio",
         [=](ByteWriter& w) {
             w.FullBox("saio", 0, 1, [&] {
                 w.FourCC("cenc").U32(0).U32(entries);
                 for (uint32_t i = 0; i < entries; ++i)
                     w.U32(i);
             });
         },
         " offset"},
        {"pdin",
         [=](ByteWriter& w) {
             w.FullBox("pdin", 0, 0, [&] {
                 for (uint32_t i = 0; i < entries; ++i)
                     w.U32(1000).U32(i);
             });
         },
         " rate"},
        // Every field of a sample, the composition offset negative.
        {"trun",
         [=](ByteWriter& w) {
             w.FullBox("trun", 1, 0x000F00, [&] {
                 w.U32(entries);
                 for (uint32_t i = 0; i < entries; ++i)
                     w.U32(1024).U32(4000000000u).U32(0x02000000).U32(0xFFFFFC00);
             });
         },
         "<list name=\"Sample["},
        {"iloc",
         [=](ByteWriter& w) {
             w.FullBox("iloc", 1, 0, [&] {
                 w.U8(0x44).U8(0x00).U16(1);
                 w.U16(1).U16(1).U16(0).U16(uint16_t(entries));
                 for (uint32_t i = 0; i < entries; ++i)
                     w.U32(i * 10).U32(10);
             });
         },
         "<list name=\"extent["},
    };
}

// What the maps count beside what they write, as a real film's encryption
// records hold it: the IV size (of two digits at most) and the subsample
// count (of five) of each record of subsamples, which only the second pass
// makes, are counted at their longest.
inline uint64_t RecordsCountedAtTheirLongest(const std::string& xml)
{
    uint64_t slack = 0;
    const std::regex value("sample[0-9]+\\.(IVSize|subsample_count)=\"([0-9]+)\"");
    for (std::sregex_iterator it(xml.begin(), xml.end(), value), end; it != end; ++it)
        slack += ((*it)[1].str() == "IVSize" ? 2 : 5) - (*it)[2].length();
    return slack;
}

}  // namespace test
