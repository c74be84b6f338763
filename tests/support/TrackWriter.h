#pragma once

// Writes a movie box with tracks laid out the way a CFF track is (track
// header, media header, handler, the media header of the handler type, data
// information and an empty sample table), each field open to change, for the
// tests of the track and media boxes:
//
//   test::TrackFields video = test::VideoTrack(1);
//   video.tkhd.layer = 0xFFFF;
//   test::ByteWriter w;
//   test::WriteMovie(w, {video});
//   test::ParsedFile file(w);
//   EXPECT_EQ(test::OwnFindings(file.Path("moov.trak.tkhd")), ...);

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boxes/Box.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "support/BoxFindings.h"
#include "support/ByteWriter.h"
#include "support/ParsedFile.h"

namespace test {

struct TrackHeaderFields {
    unsigned version = 0;
    uint32_t flags = 7;
    uint64_t creationTime = 3500000000u;
    uint64_t modificationTime = 3500000001u;
    uint32_t trackId = 1;
    uint32_t reserved = 0;
    uint64_t duration = 0;
    uint32_t reserved2[2] = {0, 0};
    uint16_t layer = 0;
    uint16_t alternateGroup = 0;
    uint16_t volume = 0;
    uint16_t reserved3 = 0;
    uint32_t matrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    uint32_t width = 640u << 16;
    uint32_t height = 360u << 16;
};

// Field offsets from the start of a 'tkhd' box with an 8-byte header.
struct TrackHeaderOffsets {
    uint64_t flags, trackId, reserved, duration, reserved2, reserved3, matrix, width;
};
inline TrackHeaderOffsets TrackHeaderLayout(unsigned version)
{
    const uint64_t times = version == 1 ? 16 : 8;
    const uint64_t duration = version == 1 ? 8 : 4;
    const uint64_t trackId = 12 + times;
    const uint64_t durationAt = trackId + 8;
    const uint64_t reserved2 = durationAt + duration;
    return {9, trackId, trackId + 4, durationAt, reserved2, reserved2 + 14, reserved2 + 16, reserved2 + 52};
}

inline void WriteTrackHeader(ByteWriter& w, const TrackHeaderFields& f)
{
    w.FullBox("tkhd", f.version, f.flags, [&] {
        if (f.version == 1)
            w.U64(f.creationTime).U64(f.modificationTime);
        else
            w.U32(f.creationTime).U32(f.modificationTime);
        w.U32(f.trackId).U32(f.reserved);
        if (f.version == 1)
            w.U64(f.duration);
        else
            w.U32(f.duration);
        w.U32(f.reserved2[0]).U32(f.reserved2[1]);
        w.U16(f.layer).U16(f.alternateGroup).U16(f.volume).U16(f.reserved3);
        for (uint32_t v : f.matrix)
            w.U32(v);
        w.U32(f.width).U32(f.height);
    });
}

struct MediaHeaderFields {
    unsigned version = 0;
    uint64_t creationTime = 3500000000u;
    uint64_t modificationTime = 3500000001u;
    uint32_t timescale = 24000;
    uint64_t duration = 0;
    uint16_t language = 0x55C4;  // pad bit and "und"
    uint16_t preDefined = 0;
};

inline void WriteMediaHeader(ByteWriter& w, const MediaHeaderFields& f)
{
    w.FullBox("mdhd", f.version, 0, [&] {
        if (f.version == 1)
            w.U64(f.creationTime).U64(f.modificationTime).U32(f.timescale).U64(f.duration);
        else
            w.U32(f.creationTime).U32(f.modificationTime).U32(f.timescale).U32(f.duration);
        w.U16(f.language).U16(f.preDefined);
    });
}

inline void WriteHandler(ByteWriter& w, const std::string& type, const std::string& name)
{
    w.FullBox("hdlr", 0, 0, [&] { w.U32(0).FourCC(type.c_str()).Zeros(12).StrZ(name); });
}

// The media header that a handler type requires; none for other types.
inline void WriteMediaTypeHeader(ByteWriter& w, const std::string& handler)
{
    if (handler == "vide")
        w.FullBox("vmhd", 0, 1, [&] { w.U16(0).U16(0).U16(0).U16(0); });
    else if (handler == "soun")
        w.FullBox("smhd", 0, 0, [&] { w.U16(0).U16(0); });
    else if (handler == "subt")
        w.FullBox("sthd", 0, 0);
}

inline void WriteDataInformation(ByteWriter& w)
{
    w.Box("dinf", [&] { w.FullBox("dref", 0, 0, [&] { w.U32(1).FullBox("url ", 0, 1); }); });
}

inline void WriteSampleTable(ByteWriter& w)
{
    w.Box("stbl", [&] {
        w.FullBox("stsd", 0, 0, [&] { w.U32(0); });
        w.FullBox("stts", 0, 0, [&] { w.U32(0); });
        w.FullBox("stsc", 0, 0, [&] { w.U32(0); });
        w.FullBox("stsz", 0, 0, [&] { w.U32(0).U32(0); });
        w.FullBox("stco", 0, 0, [&] { w.U32(0); });
    });
}

struct TrackFields {
    TrackHeaderFields tkhd;
    MediaHeaderFields mdhd;
    std::string handler = "vide";
    std::string name = "Video";
    // Written in place of the usual media information box when set.
    std::function<void()> minf;
    // Written, when set, in an edit box after the track header.
    std::function<void(ByteWriter&)> edits;
};

inline TrackFields VideoTrack(uint32_t trackId = 1)
{
    TrackFields t;
    t.tkhd.trackId = trackId;
    return t;
}

inline TrackFields SoundTrack(uint32_t trackId = 2)
{
    TrackFields t;
    t.tkhd.trackId = trackId;
    t.tkhd.volume = 0x0100;
    t.tkhd.width = 0;
    t.tkhd.height = 0;
    t.mdhd.timescale = 48000;
    t.handler = "soun";
    t.name = "Sound";
    return t;
}

inline TrackFields SubtitleTrack(uint32_t trackId = 3)
{
    TrackFields t;
    t.tkhd.trackId = trackId;
    t.tkhd.layer = 0xFFFF;
    t.handler = "subt";
    t.name = "Normal";
    return t;
}

inline void WriteMediaInformation(ByteWriter& w, const std::string& handler)
{
    w.Box("minf", [&] {
        WriteMediaTypeHeader(w, handler);
        WriteDataInformation(w);
        WriteSampleTable(w);
    });
}

inline void WriteTrack(ByteWriter& w, const TrackFields& t)
{
    w.Box("trak", [&] {
        WriteTrackHeader(w, t.tkhd);
        if (t.edits)
            w.Box("edts", [&] { t.edits(w); });
        w.Box("mdia", [&] {
            WriteMediaHeader(w, t.mdhd);
            WriteHandler(w, t.handler, t.name);
            if (t.minf)
                t.minf();
            else
                WriteMediaInformation(w, t.handler);
        });
    });
}

inline void WriteMovieHeader(ByteWriter& w, uint32_t nextTrackId)
{
    w.FullBox("mvhd", 0, 0, [&] {
        w.U32(3500000000u).U32(3500000000u).U32(1000).U32(0);
        w.U32(0x00010000).U16(0x0100).U16(0).U32(0).U32(0);
        for (uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
            w.U32(v);
        w.Zeros(24).U32(nextTrackId);
    });
}

// A movie box with a header and the tracks in the given order; `more` adds
// boxes after the tracks.
inline void WriteMovie(ByteWriter& w, const std::vector<TrackFields>& tracks, const std::function<void()>& more = {})
{
    w.Box("moov", [&] {
        uint32_t next = 1;
        for (const TrackFields& t : tracks)
            next = std::max(next, t.tkhd.trackId + 1);
        WriteMovieHeader(w, next);
        for (const TrackFields& t : tracks)
            WriteTrack(w, t);
        if (more)
            more();
    });
}


// The n-th (from 0) track box of the movie.
// A movie of `track` alone, whose 'minf' holds what `header` writes (the
// media-type header under test), then the data information and sample table.
inline ByteWriter MovieWithMediaHeader(TrackFields track, const std::function<void(ByteWriter&)>& header)
{
    ByteWriter w;
    track.minf = [&] {
        w.Box("minf", [&] {
            header(w);
            WriteDataInformation(w);
            WriteSampleTable(w);
        });
    };
    WriteMovie(w, {track});
    return w;
}

inline Box* TrackAt(const ParsedFile& file, size_t n)
{
    Box* moov = file.Path("moov");
    std::vector<Box*> tracks;
    if (moov)
        moov->ChildrenOfType(fourCC('t', 'r', 'a', 'k'), tracks);
    return n < tracks.size() ? tracks[n] : nullptr;
}

// Runs pass 2 of a file parsed without it, once a test has filed in the
// registry what boxes of other kinds would have filed during pass 1.
inline bool RunPass2(ParsedFile& file)
{
    testing::internal::CaptureStdout();
    const bool ok = file.Analyzer().ParsePass2();
    testing::internal::GetCapturedStdout();
    return ok;
}

// Creates the boxes that start at the given byte offsets, each the parent of
// the next, the way the parse of a file would, and parses the last one alone.
// For boxes whose usual parent has no class of its own that reads children.
class BoxChain {
public:
    BoxChain(const ByteWriter& w, const std::vector<uint64_t>& starts)
        : m_Bytes(w.Vector()), m_Reader(m_Bytes.data(), m_Bytes.size())
    {
        FileProperties::GlobalFileProperties().Reset();
        Box* parent = nullptr;
        for (uint64_t start : starts) {
            m_Reader.SetBitPosition(start * 8);
            m_Boxes.emplace_back(Box::Create(&m_Reader, parent));
            parent = m_Boxes.back().get();
        }
        m_Parsed = parent && parent->Parse();
    }
    bool Parsed() const { return m_Parsed; }
    Box* Last() const { return m_Boxes.empty() ? nullptr : m_Boxes.back().get(); }

private:
    std::vector<uint8_t> m_Bytes;
    BitReader m_Reader;
    std::vector<std::unique_ptr<Box>> m_Boxes;  // parents do not own them here
    bool m_Parsed = false;
};

}  // namespace test
