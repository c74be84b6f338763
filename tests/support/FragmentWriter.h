#pragma once

// Writes the fragment side of a fragmented file the way a CFF file lays it
// out, each field open to change: the movie extends box with its defaults,
// and movie fragments (fragment header, one track fragment with header,
// decode time and run, then the media data with the run's samples):
//
//   test::ByteWriter w;
//   test::WriteMovie(w, {test::VideoTrack(1)}, [&] { test::WriteMovieExtends(w, {test::Trex(1)}); });
//   test::FragmentFields f;
//   f.run = test::RunOf(24, 1001, 100);   // 24 samples of 1001 ticks and 100 bytes
//   test::WriteFragment(w, f);
//   test::ParsedFile file(w);

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "support/ByteWriter.h"

namespace test {

struct TrexFields {
    uint32_t trackId = 1;
    uint32_t sampleDescriptionIndex = 1;
    uint32_t duration = 0;
    uint32_t size = 0;
    uint32_t flags = 0;
};

inline TrexFields Trex(uint32_t trackId, uint32_t duration = 0, uint32_t size = 0)
{
    TrexFields t;
    t.trackId = trackId;
    t.duration = duration;
    t.size = size;
    return t;
}

inline void WriteTrex(ByteWriter& w, const TrexFields& t, unsigned version = 0)
{
    w.FullBox("trex", version, 0, [&] {
        w.U32(t.trackId).U32(t.sampleDescriptionIndex).U32(t.duration).U32(t.size).U32(t.flags);
    });
}

// An 'mvex' with an 'mehd' (version 0) and one 'trex' per entry.
inline void WriteMovieExtends(ByteWriter& w, const std::vector<TrexFields>& trex, uint32_t fragmentDuration = 0)
{
    w.Box("mvex", [&] {
        w.FullBox("mehd", 0, 0, [&] { w.U32(fragmentDuration); });
        for (const TrexFields& t : trex)
            WriteTrex(w, t);
    });
}

struct RunSample {
    uint32_t duration = 1001;
    uint32_t size = 100;
    uint32_t flags = 0x01010000;
    uint32_t compositionOffset = 0;
};

struct RunFields {
    unsigned version = 1;
    uint32_t flags = 0x000301;  // data offset, sample durations and sizes
    std::vector<RunSample> samples;
    // Written in place of the number of samples when set.
    std::optional<uint32_t> sampleCount;
    // Written in place of the offset of the media data's first byte when set.
    std::optional<int32_t> dataOffset;
    uint32_t firstSampleFlags = 0x02000000;
};

inline RunFields RunOf(uint32_t count, uint32_t duration, uint32_t size = 100, uint32_t flags = 0x000301)
{
    RunFields run;
    run.flags = flags;
    RunSample sample;
    sample.duration = duration;
    sample.size = size;
    run.samples.assign(count, sample);
    return run;
}

// The run's fields after version and flags; `dataOffsetField` receives the
// position of data_offset (0 when absent).
inline void WriteRunFields(ByteWriter& w, const RunFields& run, size_t* dataOffsetField = nullptr)
{
    w.U32(run.sampleCount ? *run.sampleCount : uint32_t(run.samples.size()));
    if (dataOffsetField)
        *dataOffsetField = 0;
    if (run.flags & 0x000001) {
        if (dataOffsetField)
            *dataOffsetField = w.Size();
        w.U32(uint32_t(run.dataOffset ? *run.dataOffset : 0));
    }
    if (run.flags & 0x000004)
        w.U32(run.firstSampleFlags);
    for (const RunSample& s : run.samples) {
        if (run.flags & 0x000100)
            w.U32(s.duration);
        if (run.flags & 0x000200)
            w.U32(s.size);
        if (run.flags & 0x000400)
            w.U32(s.flags);
        if (run.flags & 0x000800)
            w.U32(s.compositionOffset);
    }
}

inline void WriteRun(ByteWriter& w, const RunFields& run, size_t* dataOffsetField = nullptr)
{
    w.FullBox("trun", run.version, run.flags, [&] { WriteRunFields(w, run, dataOffsetField); });
}

struct FragmentFields {
    uint32_t sequenceNumber = 1;
    uint32_t trackId = 1;
    uint32_t tfhdFlags = 0x020000;  // default-base-is-moof
    uint64_t baseDataOffset = 0;
    uint32_t sampleDescriptionIndex = 1;
    uint32_t defaultDuration = 0;
    uint32_t defaultSize = 0;
    uint32_t defaultFlags = 0;
    bool writeTfdt = true;
    unsigned tfdtVersion = 1;
    uint64_t decodeTime = 0;
    bool writeRun = true;
    RunFields run;
    // More children of the 'traf', after the run.
    std::function<void(ByteWriter&)> more;
    // The media data after the fragment: the run's sample bytes.
    bool writeMdat = true;
};

inline void WriteFragmentHeader(ByteWriter& w, const FragmentFields& f)
{
    w.FullBox("tfhd", 0, f.tfhdFlags, [&] {
        w.U32(f.trackId);
        if (f.tfhdFlags & 0x000001)
            w.U64(f.baseDataOffset);
        if (f.tfhdFlags & 0x000002)
            w.U32(f.sampleDescriptionIndex);
        if (f.tfhdFlags & 0x000008)
            w.U32(f.defaultDuration);
        if (f.tfhdFlags & 0x000010)
            w.U32(f.defaultSize);
        if (f.tfhdFlags & 0x000020)
            w.U32(f.defaultFlags);
    });
}

// The number of sample bytes the run describes: its own sizes, else the
// fragment header's default size.
inline uint64_t RunBytes(const FragmentFields& f)
{
    uint64_t bytes = 0;
    for (const RunSample& s : f.run.samples)
        bytes += (f.run.flags & 0x000200) ? s.size : f.defaultSize;
    return bytes;
}

// Writes 'moof' and, when asked, 'mdat'; returns the offset of the 'moof'.
// Unless the run gives its own, data_offset points at the first byte of
// the media data.
inline uint64_t WriteFragment(ByteWriter& w, const FragmentFields& f)
{
    const uint64_t moofStart = w.Size();
    size_t dataOffsetField = 0;
    w.Box("moof", [&] {
        w.FullBox("mfhd", 0, 0, [&] { w.U32(f.sequenceNumber); });
        w.Box("traf", [&] {
            WriteFragmentHeader(w, f);
            if (f.writeTfdt)
                w.FullBox("tfdt", f.tfdtVersion, 0, [&] {
                    if (f.tfdtVersion == 0)
                        w.U32(f.decodeTime);
                    else
                        w.U64(f.decodeTime);
                });
            if (f.writeRun)
                WriteRun(w, f.run, &dataOffsetField);
            if (f.more)
                f.more(w);
        });
    });
    if (dataOffsetField && !f.run.dataOffset)
        w.Patch(dataOffsetField, w.Size() - moofStart + 8, 4);
    if (f.writeMdat)
        w.Box("mdat", [&] { w.Zeros(RunBytes(f)); });
    return moofStart;
}

// The fields of a fragment of one sample of `sampleSize` bytes, with
// first_sample_flags, whose duration the track's defaults give.
inline FragmentFields OneSampleFragment(uint32_t trackId, uint32_t sequenceNumber, uint64_t decodeTime,
                                        uint32_t sampleSize)
{
    FragmentFields f;
    f.sequenceNumber = sequenceNumber;
    f.trackId = trackId;
    f.decodeTime = decodeTime;
    f.run = RunOf(1, 0, sampleSize, 0x000205);  // data offset, first sample flags, sample sizes
    f.writeMdat = false;
    return f;
}

// Fragments `first` to `first + count - 1` of one sample each, the sample's
// bytes `sample` in media data of its own, each `duration` ticks after the
// one before from 0 at fragment 1.
inline void WriteOneSampleFragments(ByteWriter& w, uint32_t trackId, uint32_t duration, uint32_t first, uint32_t count,
                                    const std::vector<uint8_t>& sample)
{
    for (uint32_t sequence = first; sequence - first < count; ++sequence) {
        WriteFragment(w, OneSampleFragment(trackId, sequence, uint64_t(sequence - 1) * duration,
                                           uint32_t(sample.size())));
        w.Box("mdat", [&] { w.Bytes(sample); });
    }
}

// One movie fragment crowded with what is usually there once: `count`
// track fragments of `f`'s track, each its header and its run (or, with
// `runs`, one track fragment of a header, a decode time and `count` runs),
// then the media data of one run's samples, which every run points at.
inline void WriteCrowdedFragment(ByteWriter& w, const FragmentFields& f, uint32_t count, bool runs)
{
    const uint64_t moofStart = w.Size();
    std::vector<size_t> dataOffsets;
    dataOffsets.reserve(count);
    const auto run = [&] {
        size_t field = 0;
        WriteRun(w, f.run, &field);
        if (field)
            dataOffsets.push_back(field);
    };
    w.Box("moof", [&] {
        w.FullBox("mfhd", 0, 0, [&] { w.U32(f.sequenceNumber); });
        if (runs) {
            w.Box("traf", [&] {
                WriteFragmentHeader(w, f);
                w.FullBox("tfdt", 1, 0, [&] { w.U64(f.decodeTime); });
                for (uint32_t i = 0; i < count; ++i)
                    run();
            });
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                w.Box("traf", [&] {
                    WriteFragmentHeader(w, f);
                    run();
                });
            }
        }
    });
    for (size_t field : dataOffsets)
        w.Patch(field, w.Size() - moofStart + 8, 4);
    w.Box("mdat", [&] { w.Zeros(RunBytes(f)); });
}

}  // namespace test
