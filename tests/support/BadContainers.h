#pragma once

// Malformed container files, built in memory: the bad-input tests of the
// container analysis and the fuzzer's seed corpus start from the same bytes.
// Every file starts with the same 24-byte file type box unless its name says
// otherwise, so the offsets of the faults are easy to state:
//
//   0   ftyp (24 bytes)
//   24  the box under test

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/ByteWriter.h"
#include "support/EncodedText.h"
#include "support/MetadataWriter.h"
#include "support/SampleContainer.h"

namespace test {
namespace bad {

inline void Ftyp(ByteWriter& w)
{
    w.Box("ftyp", [&] { w.FourCC("ccff").U32(210).FourCC("ccff").FourCC("uvvu"); });
}

// A box of `total` bytes (header included) that nothing reads: 'skip' has no
// class of its own, so no rule of any box adds findings of its own to the
// structural ones under test.
inline void Filler(ByteWriter& w, uint32_t total)
{
    w.U32(total).FourCC("skip").Zeros(total - 8);
}

// moov at 24 (24 bytes) whose one child, a 'skip' at 32, declares 40 bytes
// where 16 are left in its parent; a 32-byte 'skip' follows at 48.
inline std::vector<uint8_t> ChildOverrunsParent()
{
    ByteWriter w;
    Ftyp(w);
    w.Box("moov", [&] { w.U32(40).FourCC("skip").Zeros(8); });
    Filler(w, 32);
    return w.Vector();
}

// moov at 24 declares 1000 bytes; the file ends after its first child (40 bytes).
inline std::vector<uint8_t> ContainerOverrunsFile()
{
    ByteWriter w;
    Ftyp(w);
    w.U32(1000).FourCC("moov");
    Filler(w, 8);
    return w.Vector();
}

// An unread box at 24 that declares 1000 bytes in a file of 40.
inline std::vector<uint8_t> BoxOverrunsFile()
{
    ByteWriter w;
    Ftyp(w);
    w.U32(1000).FourCC("skip").Zeros(8);
    return w.Vector();
}

// An 'mdat' at 24 (a type the parser reads) that declares 1000 bytes in a file
// of 36.
inline std::vector<uint8_t> MediaDataOverrunsFile()
{
    ByteWriter w;
    Ftyp(w);
    w.U32(1000).FourCC("mdat").Zeros(4);
    return w.Vector();
}

// A box of size 0 at 24 at the top level, then 8 bytes.
inline std::vector<uint8_t> ZeroSizeTopLevel()
{
    ByteWriter w;
    Ftyp(w);
    w.U32(0).FourCC("free").Zeros(8);
    return w.Vector();
}

// moov at 24 holding a box of size 0 at 32; a 'skip' follows at 48.
inline std::vector<uint8_t> ZeroSizeInContainer()
{
    ByteWriter w;
    Ftyp(w);
    w.Box("moov", [&] { w.U32(0).FourCC("free").Zeros(8); });
    Filler(w, 16);
    return w.Vector();
}

// moov at 24 holding a trak at 32 whose children are an 8-byte 'skip' at 40
// and, at 48, an 'mdia' of size 0 (`large`: a 64-bit size of 0) with 8 more
// bytes; a 16-byte 'skip' follows the trak at 64 inside the moov, and another
// follows the moov at 80.
inline std::vector<uint8_t> ZeroSizeChild(bool large)
{
    ByteWriter w;
    Ftyp(w);
    w.Box("moov", [&] {
        w.Box("trak", [&] {
            Filler(w, 8);
            if (large)
                w.U32(1).FourCC("mdia").U64(0);
            else
                w.U32(0).FourCC("mdia").Zeros(8);
        });
        Filler(w, 16);
    });
    Filler(w, 16);
    return w.Vector();
}

// A moov with a 64-bit size at 24 holding a 16-byte 'skip' at 40 and, last,
// a 'free' of `lastChildSize` bytes at 56; a 16-byte 'skip' follows the moov.
inline std::vector<uint8_t> LargeSizeParent(uint32_t lastChildSize)
{
    ByteWriter w;
    Ftyp(w);
    w.BeginBox("moov", true);
    Filler(w, 16);
    w.U32(lastChildSize).FourCC("free").Zeros(lastChildSize - 8);
    w.EndBox();
    Filler(w, 16);
    return w.Vector();
}

// A 'uuid' box: its 16-byte user type, then `payload` zero bytes.
inline void WriteUuid(ByteWriter& w, const std::vector<uint8_t>& userType, size_t payload)
{
    w.Box("uuid", [&] { w.Bytes(userType).Zeros(payload); });
}

// The user types of XMP metadata and of a track fragment's timing box as
// smooth streaming muxers write it.
inline const std::vector<uint8_t> XMP_UUID = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                              0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};
inline const std::vector<uint8_t> TFXD_UUID = {0x6D, 0x1D, 0x9B, 0x05, 0x42, 0xD5, 0x44, 0xE6,
                                               0x80, 0xE2, 0x14, 0x1D, 0xAF, 0xF7, 0x57, 0xB2};

// The sample container with an XMP 'uuid' after the movie header and a timing
// 'uuid' last in each track fragment.
inline std::vector<uint8_t> UuidInMovieAndFragments()
{
    SampleLayout layout;
    layout.movieMetadata = [](ByteWriter& w) { WriteUuid(w, XMP_UUID, 40); };
    layout.trackFragmentEnd = [](ByteWriter& w) { WriteUuid(w, TFXD_UUID, 20); };
    return BuildSampleContainer(layout);
}

// 64-bit sizes used correctly: a 24-byte 'skip' at 24, a 40-byte moov at 48
// with a 24-byte trak at 64 holding a 16-byte 'skip' at 72.
inline std::vector<uint8_t> LargeSizes()
{
    ByteWriter w;
    Ftyp(w);
    w.BeginBox("skip", true).Zeros(8).EndBox();
    w.BeginBox("moov", true);
    w.Box("trak", [&] { Filler(w, 16); });
    w.EndBox();
    return w.Vector();
}

// A box header that the file ends inside: a 32-bit size of 1 and only 4 of the
// 8 bytes of its 64-bit size. Written last in the file, inside any boxes, it is
// a child that cannot be read, whatever its type.
inline void CutLargeSizeHeader(ByteWriter& w, const char* type = "skip")
{
    w.U32(1).FourCC(type).U32(0);
}

// A 32-bit size of 1 at 24 with only 4 of the 8 bytes of its 64-bit size.
inline std::vector<uint8_t> LargeSizeTruncated()
{
    ByteWriter w;
    Ftyp(w);
    CutLargeSizeHeader(w, "mdat");
    return w.Vector();
}

// A moov at 24 whose trak at 32 ends the file with a box header at 40 that
// the file ends inside: a child that cannot be read two boxes down.
inline std::vector<uint8_t> LargeSizeTruncatedInTrack()
{
    ByteWriter w;
    Ftyp(w);
    w.Box("moov", [&] { w.Box("trak", [&] { CutLargeSizeHeader(w); }); });
    return w.Vector();
}

// The boxes `path` names, the outermost first, each holding the fields it
// has before its children: a sample description or data reference box its
// version, flags and entry count of 1, an asset information box its
// version, flags, profile and APID, a metadata box its version and flags.
// `last` writes the last child of the innermost; each box's size counts
// what is written in it.
inline std::vector<uint8_t> NestedBoxes(const std::vector<std::string>& path,
                                        const std::function<void(ByteWriter&)>& last)
{
    ByteWriter w;
    Ftyp(w);
    std::function<void(size_t)> nest = [&](size_t level) {
        if (level == path.size()) {
            last(w);
            return;
        }
        const std::string& type = path[level];
        w.BeginBox(type.c_str());
        if (type == "stsd" || type == "dref")
            w.U32(0).U32(1);
        else if (type == "ainf")
            w.U32(0).Str("hd21").StrZ("urn:dece:apid:org:dece:cut");
        else if (type == "meta")
            w.U32(0);
        nest(level + 1);
        w.EndBox();
    };
    nest(0);
    return w.Vector();
}

// A header of 64-bit size that the file ends inside, written last in the
// boxes `path` names (as NestedBoxes writes them). The file ends there, 12
// bytes after the header's start, where every box around it ends too.
inline std::vector<uint8_t> HeaderCutInside(const std::vector<std::string>& path)
{
    return NestedBoxes(path, [](ByteWriter& w) { CutLargeSizeHeader(w); });
}

// A download cut inside an 8-byte box header: the boxes `path` names (as
// NestedBoxes writes them) end with a 16-byte 'skip', of which the file
// keeps the first `kept` bytes. Every box around it declares the 16 -
// `kept` bytes the file lost; with `kept` 0 the file ends between boxes.
inline std::vector<uint8_t> DownloadCutInside(const std::vector<std::string>& path, size_t kept)
{
    std::vector<uint8_t> bytes = NestedBoxes(path, [](ByteWriter& w) { w.Box("skip", [&] { w.Zeros(8); }); });
    bytes.resize(bytes.size() - 16 + kept);
    return bytes;
}

// A metadata box whose document is in UTF-16 with its byte order mark,
// little-endian (FF FE) or big-endian (FE FF): the reading of a file stops
// at its 'xml ' box.
inline MetadataBoxFields Utf16Metadata(bool bigEndian)
{
    // The document and its NUL, each character in two bytes.
    std::u16string document = u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><MetadataMovie/>";
    document.push_back(u'\0');
    MetadataBoxFields fields;
    fields.xmlPayload = Encoded(document, bigEndian ? MarkupBounds::Units::UTF16_BE : MarkupBounds::Units::UTF16_LE);
    return fields;
}

// A moov at 24 whose one child is such a metadata box, at 32.
inline std::vector<uint8_t> Utf16MetadataDocument(bool bigEndian)
{
    ByteWriter w;
    Ftyp(w);
    w.Box("moov", [&] { WriteMetadataBox(w, Utf16Metadata(bigEndian)); });
    return w.Vector();
}

// Five bytes at 24: less than a box header.
inline std::vector<uint8_t> TruncatedHeader()
{
    ByteWriter w;
    Ftyp(w);
    w.U32(16).Str("f");
    return w.Vector();
}

// A box at 24 whose declared size, `size`, is smaller than its own header;
// `large` writes the size in the 64-bit field. `type` decides whether the box
// is one the parser reads (a registered type such as 'free' or 'moov') or one
// it skips ('skip'). 24 zero bytes follow, so the parse
// that moves on at the declared end has something to read.
inline std::vector<uint8_t> SmallerThanHeader(const char* type, uint64_t size, bool large)
{
    ByteWriter w;
    Ftyp(w);
    if (large)
        w.U32(1).FourCC(type).U64(size);
    else
        w.U32(size).FourCC(type);
    w.Zeros(24);
    return w.Vector();
}

// `levels` movie boxes each inside the one before, the first at 24; a 16-byte
// 'skip' follows the outermost.
inline std::vector<uint8_t> DeepNesting(int levels)
{
    ByteWriter w;
    Ftyp(w);
    for (int i = 0; i < levels; ++i)
        w.BeginBox("moov");
    for (int i = 0; i < levels; ++i)
        w.EndBox();
    Filler(w, 16);
    return w.Vector();
}

// `levels` pairs of edit boxes from 24 on, each pair an 'edts' of 16 bytes
// whose only child, an 'edts' header, claims all the pairs after it as its
// contents (8 + their size); the last pair holds an 8-byte 'free'. Each child
// runs past its parent's end by the rest of the file, so a parse that let a
// child read to its declared end would read each pair once more per level
// above it: twice the work per level.
inline void OverlappingPairs(ByteWriter& w, int levels)
{
    if (levels == 0) {
        w.U32(8).FourCC("free");
        return;
    }
    ByteWriter rest;
    OverlappingPairs(rest, levels - 1);
    w.U32(16).FourCC("edts");
    w.U32(uint32_t(8 + rest.Vector().size())).FourCC("edts");
    w.Bytes(rest.Vector());
}

inline std::vector<uint8_t> OverlappingSizes(int levels)
{
    ByteWriter w;
    Ftyp(w);
    OverlappingPairs(w, levels);
    return w.Vector();
}

// moov at 24 with an 8-byte child and 5 bytes that cannot hold another header.
inline std::vector<uint8_t> TrailingBytesInContainer()
{
    ByteWriter w;
    Ftyp(w);
    w.Box("moov", [&] {
        Filler(w, 8);
        w.Zeros(5);
    });
    return w.Vector();
}

// A 'uuid' box at 24 (top level), or inside a moov at 24 (nested).
inline std::vector<uint8_t> UuidBox(bool nested)
{
    ByteWriter w;
    Ftyp(w);
    auto uuid = [&] { w.Box("uuid", [&] { w.Zeros(16); }); };
    if (nested)
        w.Box("moov", uuid);
    else
        uuid();
    return w.Vector();
}

// Without the file type box.
inline std::vector<uint8_t> Zeros(size_t n)
{
    return std::vector<uint8_t>(n, 0);
}

inline std::vector<uint8_t> RandomBytes(uint32_t seed, size_t n)
{
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes)
        b = uint8_t(generator() & 0xFF);
    return bytes;
}

// The sample container cut after `keep` bytes.
inline std::vector<uint8_t> TruncatedSample(size_t keep)
{
    std::vector<uint8_t> bytes = BuildSampleContainer();
    if (keep < bytes.size())
        bytes.resize(keep);
    return bytes;
}

}  // namespace bad
}  // namespace test
