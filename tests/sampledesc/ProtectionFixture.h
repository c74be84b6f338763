#pragma once

// Protected sample entries for the tests of the protection boxes: an 'encv'
// (video or subtitle track) or 'enca' (sound track) whose 'sinf' the test
// writes, in a movie of one or more tracks:
//
//   test::ByteWriter w;
//   test::WriteProtectedMovie(w, {{test::VideoTrack(1), [](test::ByteWriter& e) {
//       test::WriteSinf(e, "avc1", test::TencFields()); }}});
//   test::ParsedFile file(w);
//   Box* tenc = test::ProtectedEntryOf(file, 0)->FirstBoxInPath("sinf.schi.tenc");

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "sampledesc/SampleEntryFixture.h"
#include "support/AudioEntryWriter.h"
#include "support/ByteWriter.h"
#include "support/ParsedFile.h"
#include "support/TrackWriter.h"

namespace test {

struct TencFields {
    unsigned version = 0;
    uint32_t flags = 0;
    uint32_t isEncrypted = 1;  // 24 bits
    uint8_t ivSize = 8;
    std::array<uint8_t, 16> kid = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    size_t kidBytes = 16;  // fewer cut the box short
};

// Offsets from the first byte of a 'tenc' with an 8-byte header.
constexpr uint64_t TENC_PAYLOAD = 12;
constexpr uint64_t TENC_IV_SIZE = 15;
constexpr uint64_t TENC_KID = 16;

// The 48-character text of a KID whose bytes are first, first + 1, ...
inline std::string KidText(uint8_t first)
{
    std::string text;
    char pair[4];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(pair, sizeof pair, "%02X ", unsigned(uint8_t(first + i)));
        text += pair;
    }
    return text;
}

inline std::array<uint8_t, 16> Kid(uint8_t first)
{
    std::array<uint8_t, 16> kid;
    for (int i = 0; i < 16; ++i)
        kid[i] = uint8_t(first + i);
    return kid;
}

inline void WriteTenc(ByteWriter& w, const TencFields& f)
{
    w.FullBox("tenc", f.version, f.flags, [&] {
        w.U24(f.isEncrypted).U8(f.ivSize);
        w.Bytes(f.kid.data(), f.kidBytes);
    });
}

inline void WriteSchm(ByteWriter& w, const char* scheme = "cenc", uint32_t version = 0x00010000)
{
    w.FullBox("schm", 0, 0, [&] { w.FourCC(scheme).U32(version); });
}

// A complete 'sinf': 'frma', 'schm' and 'schi' with its 'tenc'.
inline void WriteSinf(ByteWriter& w, const char* dataFormat, const TencFields& tenc)
{
    w.Box("sinf", [&] {
        w.Box("frma", [&] { w.FourCC(dataFormat); });
        WriteSchm(w);
        w.Box("schi", [&] { WriteTenc(w, tenc); });
    });
}

struct ProtectedTrack {
    TrackFields track;
    // Writes, with the writer it is given, what follows the protected
    // entry's other children (usually its 'sinf').
    std::function<void(ByteWriter&)> protection;
    // The compressor name of an 'encv'.
    std::string compressorName = "AVC Coding";
};

inline void WriteProtectedEntry(ByteWriter& w, const ProtectedTrack& t)
{
    if (t.track.handler == "soun") {
        WriteAudioEntry(w, "enca", AudioEntryFields(), [&] {
            WriteEsds(w);
            if (t.protection)
                t.protection(w);
        });
        return;
    }
    VisualEntry e;
    e.type = "encv";
    e.name = t.compressorName;
    e.nameSize = uint8_t(t.compressorName.size());
    e.moreChildren = t.protection;
    WriteVisualEntry(w, e);
}

// The media information box of a track whose one sample entry is protected,
// with empty sample tables.
inline void WriteProtectedMediaInformation(ByteWriter& w, const ProtectedTrack& t)
{
    w.Box("minf", [&] {
        WriteMediaTypeHeader(w, t.track.handler);
        WriteDataInformation(w);
        w.Box("stbl", [&] {
            w.FullBox("stsd", 0, 0, [&] {
                w.U32(1);
                WriteProtectedEntry(w, t);
            });
            for (const char* type : {"stts", "stsc", "stco"})
                w.FullBox(type, 0, 0, [&] { w.U32(0); });
            w.FullBox("stsz", 0, 0, [&] { w.U32(0).U32(0); });
        });
    });
}

// A movie of the given tracks, each with one protected sample entry.
inline void WriteProtectedMovie(ByteWriter& w, const std::vector<ProtectedTrack>& tracks)
{
    std::vector<TrackFields> fields;
    for (const ProtectedTrack& t : tracks) {
        TrackFields f = t.track;
        f.minf = [&w, &t] { WriteProtectedMediaInformation(w, t); };
        fields.push_back(f);
    }
    WriteMovie(w, fields);
}

// The protected entry ('encv' or 'enca') of the n-th track.
inline Box* ProtectedEntryOf(const ParsedFile& file, size_t track = 0)
{
    Box* stsd = SampleDescriptionOf(file, track);
    if (!stsd)
        return nullptr;
    Box* entry = stsd->FirstChildOfType(fourCC('e', 'n', 'c', 'v'));
    return entry ? entry : stsd->FirstChildOfType(fourCC('e', 'n', 'c', 'a'));
}

}  // namespace test
