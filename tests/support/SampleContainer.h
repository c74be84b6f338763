#pragma once

// A small container file with the layout of a CFF deliverable: a file type
// box with the CFF brands, a movie box with one AVC video track (or a sound
// or subtitle track) and the fragment defaults, two movie fragments with
// their media data, and the fragment random access box at the end. The
// README's sample and many tests start from it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/ByteWriter.h"

namespace test {

struct SampleLayout {
    uint32_t trackId = 1;
    uint32_t timescale = 24000;
    uint32_t sampleDuration = 1001;
    uint32_t samplesPerFragment = 3;
    uint32_t fragments = 2;
    uint16_t width = 640;
    uint16_t height = 360;
    // The payload of the 'avcC' box; empty: a Baseline SPS and PPS of its own.
    std::vector<uint8_t> avcC;
    // The payload of an 'hvcC' box; when set, the entry is an 'hev1' one that
    // holds it in place of the 'avcC'.
    std::vector<uint8_t> hvcC;
    // Written, when set, after the movie header (the required metadata) and
    // before the random access box (the optional metadata).
    std::function<void(ByteWriter&)> movieMetadata;
    std::function<void(ByteWriter&)> fileMetadata;
    // Written, when set, last in the movie box and last in each track fragment.
    std::function<void(ByteWriter&)> movieEnd;
    std::function<void(ByteWriter&)> trackFragmentEnd;
    // Written, when set, in an edit box after the track header.
    std::function<void(ByteWriter&)> trackEdits;
    // The movie box and the movie fragments with 64-bit sizes.
    bool largeSizes = false;
    // The one track's kind: video (the AVC entry above), sound (an AAC LC
    // 'mp4a' entry, stereo at 48 kHz) or subtitles (an 'stpp' entry).
    enum class Track { VIDEO, SOUND, SUBTITLE };
    Track track = Track::VIDEO;
    // The file type box's compatible brands.
    std::vector<std::string> brands = {"ccff", "uvvu", "iso6", "cfd1"};
    // How many copies of the sample entry the sample description holds.
    uint32_t sampleEntries = 1;
    // A video or sound entry protected by common encryption ('encv' or
    // 'enca' with a 'sinf' whose 'tenc' gives 8-byte IVs).
    bool encrypted = false;
};

// The layout of an AAC sound track: a frame of 1024 ticks at 48 kHz.
inline SampleLayout SoundLayout(uint32_t trackId = 1)
{
    SampleLayout layout;
    layout.track = SampleLayout::Track::SOUND;
    layout.trackId = trackId;
    layout.timescale = 48000;
    layout.sampleDuration = 1024;
    return layout;
}

inline void WriteMatrix(ByteWriter& w)
{
    for (uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
        w.U32(v);
}

inline void WriteAvcConfiguration(ByteWriter& w)
{
    // Baseline profile, level 3.0, 4-byte NAL unit lengths, one SPS and one PPS.
    const std::vector<uint8_t> sps = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80, 0xBF, 0xE5, 0xC0, 0x44, 0x00,
                                      0x00, 0x03, 0x00, 0x04, 0x00, 0x00, 0x03, 0x00, 0xC8, 0x3C, 0x58, 0xBA, 0x80};
    const std::vector<uint8_t> pps = {0x68, 0xCE, 0x3C, 0x80};
    w.Box("avcC", [&] {
        w.U8(1).U8(0x42).U8(0xC0).U8(0x1E).U8(0xFF).U8(0xE1);
        w.U16(sps.size()).Bytes(sps);
        w.U8(1).U16(pps.size()).Bytes(pps);
    });
}

// One sample: a 4-byte length and a slice NAL unit of `bytes` bytes.
inline std::vector<uint8_t> SampleData(uint32_t index, uint32_t bytes)
{
    std::vector<uint8_t> data;
    ByteWriter w;
    w.U32(bytes);
    w.U8(index == 0 ? 0x65 : 0x41);  // an IDR slice first, then non-IDR slices
    for (uint32_t i = 1; i < bytes; ++i)
        w.U8((index * 31 + i * 7) & 0xFF);
    return w.Vector();
}

// The 'sinf' of an entry of `format` protected by 'cenc' with 8-byte IVs
// and the key ID 00 01 .. 0F.
inline void WriteProtectionScheme(ByteWriter& w, const char* format)
{
    w.Box("sinf", [&] {
        w.Box("frma", [&] { w.FourCC(format); });
        w.FullBox("schm", 0, 0, [&] { w.FourCC("cenc").U32(0x00010000); });
        w.Box("schi", [&] {
            w.FullBox("tenc", 0, 0, [&] {
                w.U24(1).U8(8);
                for (uint8_t i = 0; i < 16; ++i)
                    w.U8(i);
            });
        });
    });
}

// The track's sample entry, as the layout's kind of track has it.
inline void WriteSampleEntry(ByteWriter& w, const SampleLayout& layout)
{
    switch (layout.track) {
    case SampleLayout::Track::VIDEO:
        w.Box(layout.encrypted ? "encv" : layout.hvcC.empty() ? "avc1" : "hev1", [&] {
            w.Zeros(6).U16(1);
            w.U16(0).U16(0).Zeros(12);
            w.U16(layout.width).U16(layout.height);
            w.U32(0x00480000).U32(0x00480000).U32(0).U16(1);
            w.Zeros(32).U16(0x0018).U16(0xFFFF);
            if (!layout.hvcC.empty())
                w.Box("hvcC", [&] { w.Bytes(layout.hvcC); });
            else if (layout.avcC.empty())
                WriteAvcConfiguration(w);
            else
                w.Box("avcC", [&] { w.Bytes(layout.avcC); });
            if (layout.encrypted)
                WriteProtectionScheme(w, "avc1");
        });
        break;
    case SampleLayout::Track::SOUND:
        w.Box(layout.encrypted ? "enca" : "mp4a", [&] {
            w.Zeros(6).U16(1).Zeros(8);
            w.U16(2).U16(16).U16(0).U16(0).U32(48000u << 16);
            // AAC LC, 48 kHz, stereo.
            w.FullBox("esds", 0, 0, [&] {
                w.U8(0x03).U8(25).U16(0).U8(0);
                w.U8(0x04).U8(17).U8(0x40).U8(0x15).U24(0).U32(128000).U32(128000);
                w.U8(0x05).U8(2).Bits(2, 5).Bits(3, 4).Bits(2, 4).Bits(0, 3);
                w.U8(0x06).U8(1).U8(2);
            });
            if (layout.encrypted)
                WriteProtectionScheme(w, "mp4a");
        });
        break;
    case SampleLayout::Track::SUBTITLE:
        w.Box("stpp", [&] { w.Zeros(6).U16(1).StrZ("http://www.w3.org/ns/ttml").StrZ("").StrZ(""); });
        break;
    }
}

// The file type box and the movie box of the layout: what a fragmented file
// starts with, and a segmented presentation's initialization segment holds.
inline void WriteSampleMovie(ByteWriter& w, const SampleLayout& layout)
{
    using Track = SampleLayout::Track;
    w.Box("ftyp", [&] {
        w.FourCC("ccff").U32(210);
        for (const std::string& brand : layout.brands)
            w.FourCC(brand.c_str());
    });

    w.BeginBox("moov", layout.largeSizes);
    {
        w.FullBox("mvhd", 0, 0, [&] {
            w.U32(3500000000u).U32(3500000000u).U32(1000).U32(0);
            w.U32(0x00010000).U16(0x0100).U16(0).U32(0).U32(0);
            WriteMatrix(w);
            w.Zeros(24).U32(layout.trackId + 1);
        });
        if (layout.movieMetadata)
            layout.movieMetadata(w);
        const bool sound = layout.track == Track::SOUND;
        w.Box("trak", [&] {
            w.FullBox("tkhd", 0, 7, [&] {
                w.U32(3500000000u).U32(3500000000u).U32(layout.trackId).U32(0).U32(0);
                w.U32(0).U32(0).U16(0).U16(0).U16(sound ? 0x0100 : 0).U16(0);
                WriteMatrix(w);
                w.U32(sound ? 0 : uint32_t(layout.width) << 16).U32(sound ? 0 : uint32_t(layout.height) << 16);
            });
            if (layout.trackEdits)
                w.Box("edts", [&] { layout.trackEdits(w); });
            w.Box("mdia", [&] {
                w.FullBox("mdhd", 0, 0, [&] {
                    w.U32(3500000000u).U32(3500000000u).U32(layout.timescale).U32(0);
                    w.U16(0x55C4).U16(0);  // language "und"
                });
                w.FullBox("hdlr", 0, 0, [&] {
                    w.U32(0);
                    if (layout.track == Track::VIDEO)
                        w.FourCC("vide").Zeros(12).StrZ("Video");
                    else if (sound)
                        w.FourCC("soun").Zeros(12).StrZ("Sound");
                    else
                        w.FourCC("subt").Zeros(12).StrZ("Normal");
                });
                w.Box("minf", [&] {
                    if (layout.track == Track::VIDEO)
                        w.FullBox("vmhd", 0, 1, [&] { w.U16(0).U16(0).U16(0).U16(0); });
                    else if (sound)
                        w.FullBox("smhd", 0, 0, [&] { w.U16(0).U16(0); });
                    else
                        w.FullBox("sthd", 0, 0);
                    w.Box("dinf", [&] { w.FullBox("dref", 0, 0, [&] { w.U32(1).FullBox("url ", 0, 1); }); });
                    w.Box("stbl", [&] {
                        w.FullBox("stsd", 0, 0, [&] {
                            w.U32(layout.sampleEntries);
                            for (uint32_t i = 0; i < layout.sampleEntries; ++i)
                                WriteSampleEntry(w, layout);
                        });
                        w.FullBox("stts", 0, 0, [&] { w.U32(0); });
                        w.FullBox("stsc", 0, 0, [&] { w.U32(0); });
                        w.FullBox("stsz", 0, 0, [&] { w.U32(0).U32(0); });
                        w.FullBox("stco", 0, 0, [&] { w.U32(0); });
                    });
                });
            });
        });
        w.Box("mvex", [&] {
            w.FullBox("trex", 0, 0, [&] { w.U32(layout.trackId).U32(1).U32(layout.sampleDuration).U32(0).U32(0); });
        });
        w.Box("free", [&] { w.Zeros(16); });
        if (layout.movieEnd)
            layout.movieEnd(w);
    }
    w.EndBox();
}

inline std::vector<uint8_t> BuildSampleContainer(const SampleLayout& layout = SampleLayout())
{
    ByteWriter w;
    WriteSampleMovie(w, layout);

    struct FragmentPosition {
        uint64_t time;
        uint64_t moofOffset;
    };
    std::vector<FragmentPosition> positions;
    uint64_t decodeTime = 0;
    uint32_t sampleIndex = 0;
    for (uint32_t f = 0; f < layout.fragments; ++f) {
        std::vector<std::vector<uint8_t>> samples;
        for (uint32_t s = 0; s < layout.samplesPerFragment; ++s)
            samples.push_back(SampleData(sampleIndex++ % layout.samplesPerFragment, 40 + 8 * s));
        const uint64_t moofOffset = w.Size();
        positions.push_back({decodeTime, moofOffset});
        size_t dataOffsetField = 0;
        w.BeginBox("moof", layout.largeSizes);
        {
            w.FullBox("mfhd", 0, 0, [&] { w.U32(f + 1); });
            w.Box("traf", [&] {
                w.FullBox("tfhd", 0, 0x020000, [&] { w.U32(layout.trackId); });
                w.FullBox("tfdt", 1, 0, [&] { w.U64(decodeTime); });
                // data offset, sample duration, size and flags present
                w.FullBox("trun", 1, 0x000701, [&] {
                    w.U32(uint32_t(samples.size()));
                    dataOffsetField = w.Size();
                    w.U32(0);
                    for (size_t s = 0; s < samples.size(); ++s) {
                        w.U32(layout.sampleDuration).U32(uint32_t(samples[s].size()));
                        w.U32(s == 0 ? 0x02000000u : 0x01010000u);
                    }
                });
                if (layout.trackFragmentEnd)
                    layout.trackFragmentEnd(w);
            });
        }
        w.EndBox();
        const uint64_t moofSize = w.Size() - moofOffset;
        w.Patch(dataOffsetField, moofSize + 8, 4);  // the first sample follows the mdat header
        w.Box("mdat", [&] {
            for (const auto& sample : samples)
                w.Bytes(sample);
        });
        decodeTime += uint64_t(layout.sampleDuration) * samples.size();
    }

    if (layout.fileMetadata)
        layout.fileMetadata(w);
    const size_t mfraStart = w.Size();
    w.Box("mfra", [&] {
        w.FullBox("tfra", 1, 0, [&] {
            w.U32(layout.trackId).U32(0).U32(uint32_t(positions.size()));
            for (const auto& p : positions)
                w.U64(p.time).U64(p.moofOffset).U8(1).U8(1).U8(1);
        });
        w.FullBox("mfro", 0, 0, [&] { w.U32(0); });
    });
    const uint64_t mfraSize = w.Size() - mfraStart;
    w.Patch(w.Size() - 4, mfraSize, 4);
    return w.Vector();
}

}  // namespace test
