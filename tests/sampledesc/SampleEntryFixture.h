#pragma once

// A file with one track whose sample description holds the entries a test
// writes, optionally a file type box with chosen compatible brands and movie
// fragments of the track, for the tests of the sample entries:
//
//   test::EntryFile f;
//   f.entries = [&](test::ByteWriter& w) { test::WriteVisualEntry(w, test::VisualEntry()); };
//   auto file = test::ParseEntryFile(f);
//   Box* entry = file->Path(test::ENTRY_PATH);

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/ByteWriter.h"
#include "support/CountingRecordStore.h"
#include "support/ParsedFile.h"
#include "support/TrackFixture.h"
#include "support/TrackWriter.h"

namespace test {

// The first sample entry of the first track.
inline std::string EntryPath(const std::string& type)
{
    return "moov.trak.mdia.minf.stbl.stsd." + type;
}

struct EntryFile {
    uint32_t trackId = 1;
    const char* handler = "vide";
    // Compatible brands of a file type box; no box when empty.
    std::vector<std::string> brands;
    uint32_t entryCount = 1;
    std::function<void(ByteWriter&)> entries;  // the children of 'stsd'
    // One 'moof' per element: its 'traf' holds a 'tfhd' of the track ID and
    // then what the function writes.
    struct Fragment {
        uint32_t trackId;
        std::function<void(ByteWriter&)> traf;
    };
    std::vector<Fragment> fragments;
    // False to stop after pass 1, for a test that files something first.
    bool runPass2 = true;
};

inline std::unique_ptr<ParsedFile> ParseEntryFile(const EntryFile& f)
{
    ByteWriter w;
    if (!f.brands.empty()) {
        w.Box("ftyp", [&] {
            w.FourCC("ccff").U32(0);
            for (const std::string& brand : f.brands)
                w.FourCC(brand.c_str());
        });
    }
    TrackParts track;
    track.trackId = f.trackId;
    track.handler = f.handler;
    track.stbl = [&] {
        w.FullBox("stsd", 0, 0, [&] {
            w.U32(f.entryCount);
            if (f.entries)
                f.entries(w);
        });
        for (const char* type : {"stts", "stsc", "stsz", "stco"})
            WriteEmptyTable(w, type);
    };
    WriteMovieWithTrack(w, track);
    uint32_t sequence = 1;
    for (const EntryFile::Fragment& fragment : f.fragments) {
        w.Box("moof", [&] {
            w.FullBox("mfhd", 0, 0, [&] { w.U32(sequence++); });
            w.Box("traf", [&] {
                w.FullBox("tfhd", 0, 0x020000, [&] { w.U32(fragment.trackId); });
                if (fragment.traf)
                    fragment.traf(w);
            });
        });
    }
    return std::unique_ptr<ParsedFile>(new ParsedFile(w, FILE_KIND_UVU, f.runPass2));
}

// The same, with the records of the fragments taken into `store` before pass 2.
inline std::unique_ptr<ParsedFile> ParseEntryFile(EntryFile f, CountingRecordStore& store)
{
    f.runPass2 = false;
    std::unique_ptr<ParsedFile> file = ParseEntryFile(f);
    store.TakeFromRegistry();
    RunPass2(*file);
    return file;
}

// The entries of a type in the first track's sample description, in order.
inline std::vector<Box*> EntriesOfType(const ParsedFile& file, const std::string& type)
{
    std::vector<Box*> entries;
    if (Box* stsd = file.Path("moov.trak.mdia.minf.stbl.stsd"))
        stsd->ChildrenOfType(Box::StringToBoxType(type.c_str()), entries);
    return entries;
}

// The fields of a visual sample entry, valid for 'avc3' as they stand.
struct VisualEntry {
    std::string type = "avc3";
    uint8_t reserved[6] = {0, 0, 0, 0, 0, 0};
    uint16_t dataReferenceIndex = 1;
    uint16_t preDefined = 0;
    uint16_t reserved1 = 0;
    uint32_t preDefined2[3] = {0, 0, 0};
    uint16_t width = 640;
    uint16_t height = 360;
    uint32_t horizResolution = 0x00480000;
    uint32_t vertResolution = 0x00480000;
    uint32_t reserved2 = 0;
    uint16_t frameCount = 1;
    uint8_t nameSize = 10;
    std::string name = "AVC Coding";  // written into the 31 name bytes, zero-padded
    uint16_t depth = 0x18;
    uint16_t preDefined3 = 0xFFFF;
    // Child boxes by type: "sinf" is written with a 'frma' naming `originalFormat`
    // (none when empty); any other type as a box with four payload bytes.
    std::vector<std::string> children = {"avcC"};
    std::string originalFormat;
    // Written after the children above when set.
    std::function<void(ByteWriter&)> moreChildren;
    // When non-zero, the entry's payload is cut after this many bytes.
    size_t payloadBytes = 0;
};

// Offsets of the visual entry's fields from the entry's first byte.
constexpr uint64_t AT_RESERVED = 8;
constexpr uint64_t AT_PREDEFINED = 16;
constexpr uint64_t AT_RESERVED1 = 18;
constexpr uint64_t AT_PREDEFINED2 = 20;
constexpr uint64_t AT_RESERVED2 = 44;
constexpr uint64_t AT_FRAME_COUNT = 48;
constexpr uint64_t AT_NAME_SIZE = 50;
constexpr uint64_t AT_NAME = 51;
constexpr uint64_t AT_DEPTH = 82;
constexpr uint64_t AT_PREDEFINED3 = 84;

inline void WriteVisualEntry(ByteWriter& w, const VisualEntry& e)
{
    ByteWriter payload;
    for (uint8_t reserved : e.reserved)
        payload.U8(reserved);
    payload.U16(e.dataReferenceIndex);
    payload.U16(e.preDefined).U16(e.reserved1).U32(e.preDefined2[0]).U32(e.preDefined2[1]).U32(e.preDefined2[2]);
    payload.U16(e.width).U16(e.height).U32(e.horizResolution).U32(e.vertResolution).U32(e.reserved2);
    payload.U16(e.frameCount).U8(e.nameSize);
    std::string name = e.name;
    name.resize(31, '\0');
    payload.Str(name);
    payload.U16(e.depth).U16(e.preDefined3);
    for (const std::string& child : e.children) {
        if (child == "sinf") {
            payload.Box("sinf", [&] {
                if (!e.originalFormat.empty())
                    payload.Box("frma", [&] { payload.FourCC(e.originalFormat.c_str()); });
            });
        } else {
            payload.Box(child.c_str(), [&] { payload.U32(0); });
        }
    }
    if (e.moreChildren)
        e.moreChildren(payload);
    std::vector<uint8_t> bytes = payload.Vector();
    if (e.payloadBytes != 0 && e.payloadBytes < bytes.size())
        bytes.resize(e.payloadBytes);
    w.Box(e.type.c_str(), [&] { w.Bytes(bytes); });
}

}  // namespace test
