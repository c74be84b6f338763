#pragma once

// One movie track for the tests of the boxes inside a track: a movie box with
// its header and a track whose handler, edit box and sample table the test
// chooses, the rest filled in as a plausible CFF track would have it.
//
//   test::ByteWriter w;
//   test::TrackParts track;
//   track.stbl = [&] { w.FullBox("stts", 0, 0, [&] { w.U32(0); }); };
//   test::WriteMovieWithTrack(w, track);

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boxes/Box.h"
#include "core/Error.h"
#include "core/Property.h"
#include "support/BoxFindings.h"
#include "support/ByteWriter.h"
#include "support/ParsedFile.h"
#include "support/SampleContainer.h"

namespace test {

struct TrackParts {
    uint32_t movieTimescale = 1000;
    uint32_t trackId = 1;
    uint32_t mediaTimescale = 600;
    const char* handler = "vide";
    std::function<void()> edts;  // inside 'edts' (written after 'tkhd') when set
    std::function<void()> stbl;  // the content of 'stbl'
};

inline void WriteTrackHeader(ByteWriter& w, uint32_t trackId)
{
    w.FullBox("tkhd", 0, 7, [&] {
        w.U32(0).U32(0).U32(trackId).U32(0).U32(0);
        w.U32(0).U32(0).U16(0).U16(0).U16(0).U16(0);
        WriteMatrix(w);
        w.U32(0).U32(0);
    });
}

inline void WriteMedia(ByteWriter& w, const TrackParts& parts)
{
    w.Box("mdia", [&] {
        w.FullBox("mdhd", 0, 0, [&] {
            w.U32(0).U32(0).U32(parts.mediaTimescale).U32(0);
            w.U16(0x55C4).U16(0);  // language "und"
        });
        w.FullBox("hdlr", 0, 0, [&] { w.U32(0).FourCC(parts.handler).Zeros(12).StrZ("Track"); });
        w.Box("minf", [&] {
            const std::string handler = parts.handler;
            if (handler == "soun")
                w.FullBox("smhd", 0, 0, [&] { w.U16(0).U16(0); });
            else if (handler == "subt")
                w.FullBox("sthd", 0, 0);
            else
                w.FullBox("vmhd", 0, 1, [&] { w.U16(0).U16(0).U16(0).U16(0); });
            w.Box("dinf", [&] { w.FullBox("dref", 0, 0, [&] { w.U32(1).FullBox("url ", 0, 1); }); });
            w.Box("stbl", parts.stbl);
        });
    });
}

inline void WriteMovieWithTrack(ByteWriter& w, const TrackParts& parts)
{
    w.Box("moov", [&] {
        w.FullBox("mvhd", 0, 0, [&] {
            w.U32(0).U32(0).U32(parts.movieTimescale).U32(0);
            w.U32(0x00010000).U16(0x0100).U16(0).U32(0).U32(0);
            WriteMatrix(w);
            w.Zeros(24).U32(parts.trackId + 1);
        });
        w.Box("trak", [&] {
            WriteTrackHeader(w, parts.trackId);
            if (parts.edts)
                w.Box("edts", parts.edts);
            WriteMedia(w, parts);
        });
    });
}

// An empty sample table of the given type, as a CFF movie box holds it.
inline void WriteEmptyTable(ByteWriter& w, const std::string& type)
{
    if (type == "stsd")
        w.FullBox("stsd", 0, 0, [&] { w.U32(1).Box("avc1", [&] { w.Zeros(78); }); });
    else if (type == "stsz")
        w.FullBox("stsz", 0, 0, [&] { w.U32(0).U32(0); });
    else if (type == "stz2")
        w.FullBox("stz2", 0, 0, [&] { w.U24(0).U8(16).U32(0); });
    else
        w.FullBox(type.c_str(), 0, 0, [&] { w.U32(0); });
}

// A video track whose sample table holds the five tables, the one of type
// `replaced` written by `write` instead of its empty form (or `write` added
// at the end when `replaced` is none of them).
inline std::unique_ptr<ParsedFile> ParseSampleTable(const std::string& replaced,
                                                    const std::function<void(ByteWriter&)>& write)
{
    ByteWriter w;
    TrackParts track;
    bool written = false;
    track.stbl = [&] {
        for (const char* type : {"stsd", "stts", "stsc", "stsz", "stco"}) {
            if (type == replaced) {
                write(w);
                written = true;
            } else {
                WriteEmptyTable(w, type);
            }
        }
        if (!written)
            write(w);
    };
    WriteMovieWithTrack(w, track);
    return std::unique_ptr<ParsedFile>(new ParsedFile(w));
}

// Records an integer field on a header box that has not recorded it itself,
// as a plain box of an unregistered type does not.
inline void RecordIfAbsent(Box* box, const char* name, uint64_t value)
{
    if (box && box->Find(name).Type() == Property::BAD)
        box->SetProp(Property(name, value, "%llu"));
}

// A finding expected at a byte offset counted from the start of a box.
struct Expected {
    uint64_t offsetInBox;
    std::string finding;  // "source.id: detail"
};

// "source.id: detail" with an offset put in, as OwnFindings writes it
// ("source.id@offset:detail").
inline std::string At(uint64_t offset, const std::string& finding)
{
    const size_t colon = finding.find(':');
    const size_t detail = finding.compare(colon, 2, ": ") == 0 ? colon + 2 : colon + 1;
    return finding.substr(0, colon) + "@" + std::to_string(offset) + ":" + finding.substr(detail);
}

inline std::vector<std::string> AtAll(uint64_t offset, const std::vector<std::string>& findings)
{
    std::vector<std::string> out;
    for (const std::string& f : findings)
        out.push_back(At(offset, f));
    return out;
}

inline std::vector<std::string> InBox(const Box* box, const std::vector<Expected>& expected)
{
    std::vector<std::string> out;
    for (const Expected& e : expected)
        out.push_back(At(box->ByteOffset() + e.offsetInBox, e.finding));
    return out;
}

}  // namespace test
