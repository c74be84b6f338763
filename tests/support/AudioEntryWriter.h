#pragma once

// Writes audio sample entries and their configuration boxes field by field,
// inside a movie with one sound track, for the tests of the audio entry and
// of the AC-3, E-AC-3, DTS and MLP configuration boxes:
//
//   test::ByteWriter w;
//   test::WriteSoundMovie(w, [&] {
//       test::WriteAudioEntry(w, "ac-3", test::AudioEntryFields(), [&] { test::WriteDac3(w, test::Dac3Fields()); });
//   });
//   test::ParsedFile file(w);
//   Box* dac3 = test::TrackAt(file, 0)->FirstBoxInPath("mdia.minf.stbl.stsd.ac-3.dac3");

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "boxes/Box.h"
#include "support/ByteWriter.h"
#include "support/ParsedFile.h"
#include "support/TrackWriter.h"

namespace test {

struct AudioEntryFields {
    uint8_t reserved[6] = {0, 0, 0, 0, 0, 0};
    uint16_t dataReferenceIndex = 1;
    uint32_t reserved2[2] = {0, 0};
    uint16_t channelCount = 2;
    uint16_t sampleSize = 16;
    uint16_t preDefined = 0;
    uint16_t reserved3 = 0;
    uint32_t sampleRate = 48000u << 16;
};

// Offsets of the fields from the start of an entry with an 8-byte header.
struct AudioEntryOffsets {
    static constexpr uint64_t reserved2 = 16;
    static constexpr uint64_t channelCount = 24;
    static constexpr uint64_t sampleSize = 26;
    static constexpr uint64_t preDefined = 28;
    static constexpr uint64_t reserved3 = 30;
    static constexpr uint64_t children = 36;
};

inline void WriteAudioEntryFields(ByteWriter& w, const AudioEntryFields& f)
{
    for (uint8_t b : f.reserved)
        w.U8(b);
    w.U16(f.dataReferenceIndex);
    w.U32(f.reserved2[0]).U32(f.reserved2[1]);
    w.U16(f.channelCount).U16(f.sampleSize).U16(f.preDefined).U16(f.reserved3);
    w.U32(f.sampleRate);
}

inline void WriteAudioEntry(ByteWriter& w, const char* type, const AudioEntryFields& f,
                            const std::function<void()>& children = {})
{
    w.Box(type, [&] {
        WriteAudioEntryFields(w, f);
        if (children)
            children();
    });
}

struct Dac3Fields {
    unsigned fscod = 0, bsid = 8, bsmod = 0, acmod = 7, lfeon = 1, bitRateCode = 18, reserved = 0;
};

inline void WriteDac3(ByteWriter& w, const Dac3Fields& f)
{
    w.Box("dac3", [&] {
        w.Bits(f.fscod, 2).Bits(f.bsid, 5).Bits(f.bsmod, 3).Bits(f.acmod, 3).Bits(f.lfeon, 1);
        w.Bits(f.bitRateCode, 5).Bits(f.reserved, 5);
    });
}

struct Dec3Substream {
    unsigned fscod = 0, bsid = 16, reserved1 = 0, asvc = 0, bsmod = 0, acmod = 7, lfeon = 1, reserved = 0;
    unsigned numDepSub = 0;
    unsigned chanLoc = 0;    // written when numDepSub > 0
    unsigned reserved2 = 0;  // written when numDepSub is 0
};

// The substreams written are those given; numIndSub is written as given, so
// that a box can announce more substreams than it holds.
inline void WriteDec3Payload(ByteWriter& w, unsigned dataRate, unsigned numIndSub,
                             const std::vector<Dec3Substream>& substreams)
{
    w.Bits(dataRate, 13).Bits(numIndSub, 3);
    for (const Dec3Substream& s : substreams) {
        w.Bits(s.fscod, 2).Bits(s.bsid, 5).Bits(s.reserved1, 1).Bits(s.asvc, 1).Bits(s.bsmod, 3);
        w.Bits(s.acmod, 3).Bits(s.lfeon, 1).Bits(s.reserved, 3).Bits(s.numDepSub, 4);
        if (s.numDepSub > 0)
            w.Bits(s.chanLoc, 9);
        else
            w.Bits(s.reserved2, 1);
    }
}

struct DdtsFields {
    uint32_t samplingFrequency = 48000;
    uint32_t maxBitrate = 1536000;
    uint32_t avgBitrate = 1536000;
    unsigned pcmSampleDepth = 24;
    unsigned frameDuration = 1, streamConstruction = 1, coreLFEPresent = 1, coreLayout = 9, coreSize = 4064;
    unsigned stereoDownmix = 0, representationType = 0, channelLayout = 0x000F, reserved = 0;
};

inline void WriteDdts(ByteWriter& w, const DdtsFields& f)
{
    w.Box("ddts", [&] {
        w.U32(f.samplingFrequency).U32(f.maxBitrate).U32(f.avgBitrate).U8(f.pcmSampleDepth);
        w.Bits(f.frameDuration, 2).Bits(f.streamConstruction, 5).Bits(f.coreLFEPresent, 1);
        w.Bits(f.coreLayout, 6).Bits(f.coreSize, 14).Bits(f.stereoDownmix, 1).Bits(f.representationType, 3);
        w.U16(f.channelLayout).U8(f.reserved);
    });
}

struct DmlpFields {
    uint32_t formatInfo = 0x12345678;
    unsigned peakDataRate = 0x1234;
    unsigned reserved1 = 0;
    uint32_t reserved32 = 0;
};

inline void WriteDmlp(ByteWriter& w, const DmlpFields& f)
{
    w.Box("dmlp", [&] { w.U32(f.formatInfo).Bits(f.peakDataRate, 15).Bits(f.reserved1, 1).U32(f.reserved32); });
}

// A plausible 'esds' of an AAC LC stereo track at 48 kHz: an ES descriptor
// with its decoder configuration, audio specific configuration and SL
// configuration.
inline void WriteEsds(ByteWriter& w)
{
    w.FullBox("esds", 0, 0, [&] {
        w.U8(0x03).U8(25).U16(0).U8(0);
        w.U8(0x04).U8(17).U8(0x40).U8(0x15).U24(0).U32(128000).U32(128000);
        w.U8(0x05).U8(2).Bits(2, 5).Bits(3, 4).Bits(2, 4).Bits(0, 3);
        w.U8(0x06).U8(1).U8(2);
    });
}

// A 'sinf' whose 'frma' names the original coding.
inline void WriteSinf(ByteWriter& w, const char* dataFormat)
{
    w.Box("sinf", [&] { w.Box("frma", [&] { w.FourCC(dataFormat); }); });
}

// A sound track (track_ID `trackId`) whose sample description holds
// `entryCount` entries, written by `entries`.
inline TrackFields SoundTrackWithEntries(ByteWriter& w, const std::function<void()>& entries, uint32_t entryCount = 1,
                                         uint32_t trackId = 100)
{
    TrackFields track = SoundTrack(trackId);
    track.minf = [&w, entries, entryCount] {
        w.Box("minf", [&] {
            WriteMediaTypeHeader(w, "soun");
            WriteDataInformation(w);
            w.Box("stbl", [&] {
                w.FullBox("stsd", 0, 0, [&] {
                    w.U32(entryCount);
                    entries();
                });
                w.FullBox("stts", 0, 0, [&] { w.U32(0); });
                w.FullBox("stsc", 0, 0, [&] { w.U32(0); });
                w.FullBox("stsz", 0, 0, [&] { w.U32(0).U32(0); });
                w.FullBox("stco", 0, 0, [&] { w.U32(0); });
            });
        });
    };
    return track;
}

inline void WriteSoundMovie(ByteWriter& w, const std::function<void()>& entries, uint32_t entryCount = 1,
                            uint32_t trackId = 100)
{
    WriteMovie(w, {SoundTrackWithEntries(w, entries, entryCount, trackId)});
}

// The sample description of the n-th track.
inline Box* SampleDescriptionOf(const ParsedFile& file, size_t track = 0)
{
    Box* trak = TrackAt(file, track);
    return trak ? trak->FirstBoxInPath("mdia.minf.stbl.stsd") : nullptr;
}

// Findings written as "src.id@delta:detail", with `delta` counted from the
// start of `box`, turned into the form of OwnFindings.
inline std::vector<std::string> AtBox(const Box* box, const std::vector<std::string>& findings)
{
    std::vector<std::string> out;
    for (const std::string& f : findings) {
        const size_t at = f.find('@');
        const size_t colon = f.find(':', at);
        const uint64_t delta = std::stoull(f.substr(at + 1, colon - at - 1));
        out.push_back(f.substr(0, at + 1) + std::to_string(box->ByteOffset() + delta) + f.substr(colon));
    }
    return out;
}

// "@offset:" for a finding `delta` bytes into `box`.
inline std::string AtOffset(const Box* box, uint64_t delta = 0)
{
    return "@" + std::to_string(box->ByteOffset() + delta) + ":";
}

}  // namespace test
