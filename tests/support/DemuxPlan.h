#pragma once

// Container files planned track by track and fragment by fragment for the
// demultiplexing: clear and encrypted tracks, samples stored as given or
// enciphered here with Crypto++'s own counter mode, with their 'senc'. The
// demultiplexing tests and the seed corpus of the demultiplexing fuzzer are
// built from the same plans.

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/DecryptionKey.h"
#include "sampledesc/ProtectionFixture.h"
#include "sampledesc/SampleEncryptionFixture.h"
#include "sampledesc/SampleGroupFixture.h"
#include "support/AudioEntryWriter.h"
#include "support/AvcWriter.h"
#include "support/ByteWriter.h"
#include "support/FragmentWriter.h"
#include "support/TrackWriter.h"

namespace test {

using KeyMap = std::map<std::string, DecryptionKey>;

namespace demux {

using Bytes = std::vector<uint8_t>;
using Subsamples = std::vector<std::pair<uint16_t, uint32_t>>;

inline const std::array<uint8_t, 16> KEY_A = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                                       0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};
inline const std::array<uint8_t, 16> KEY_B = {0x60, 0x3D, 0xEB, 0x10, 0x15, 0xCA, 0x71, 0xBE,
                                       0x2B, 0x73, 0xAE, 0xF0, 0x85, 0x7D, 0x77, 0x81};
// The tracks' default KID is Kid(0); a rotated one is Kid(0x40).
inline const uint8_t KID_A = 0x00;
inline const uint8_t KID_B = 0x40;

inline DecryptionKey KeyOf(const std::array<uint8_t, 16>& bytes)
{
    DecryptionKey key;
    std::memcpy(key.m_Bytes, bytes.data(), 16);
    return key;
}


// Sample bytes that differ from sample to sample and track to track.
inline Bytes Pattern(uint32_t seed, size_t size)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed * 37 + i * 11 + (i >> 3));
    return bytes;
}

inline Bytes Join(const std::vector<Bytes>& samples)
{
    Bytes all;
    for (const Bytes& s : samples)
        all.insert(all.end(), s.begin(), s.end());
    return all;
}

// AES-128 counter mode as Crypto++ does it: the IV, zero-filled to 16
// bytes, is the first counter block. With subsamples only the encrypted
// ranges are enciphered, as one key stream running across them.
inline Bytes Encrypt(const std::array<uint8_t, 16>& key, const Bytes& iv, const Bytes& clear,
                     const Subsamples& subsamples)
{
    uint8_t counter[16] = {};
    std::memcpy(counter, iv.data(), iv.size());
    CryptoPP::CTR_Mode<CryptoPP::AES>::Encryption cipher(key.data(), key.size(), counter);
    Bytes out = clear;
    if (subsamples.empty()) {
        cipher.ProcessData(out.data(), clear.data(), clear.size());
        return out;
    }
    size_t at = 0;
    for (const auto& s : subsamples) {
        at += s.first;
        cipher.ProcessData(out.data() + at, clear.data() + at, s.second);
        at += s.second;
    }
    return out;
}

struct TrackPlan {
    test::TrackFields track;
    std::string entry = "avc1";  // avc1, encv, mp4a, enca or stpp
    test::TencFields tenc;
    // Writes the sample entry in place of the one `entry` names (a coded
    // stream's own configuration); `entry` still names the track file.
    std::function<void(test::ByteWriter&)> writeEntry;
};

inline TrackPlan Video(uint32_t trackId, const std::string& entry = "avc1")
{
    TrackPlan t;
    t.track = test::VideoTrack(trackId);
    t.entry = entry;
    return t;
}

inline TrackPlan Sound(uint32_t trackId, const std::string& entry = "mp4a")
{
    TrackPlan t;
    t.track = test::SoundTrack(trackId);
    t.entry = entry;
    return t;
}

inline TrackPlan Subtitle(uint32_t trackId)
{
    TrackPlan t;
    t.track = test::SubtitleTrack(trackId);
    t.entry = "stpp";
    return t;
}

inline void WriteEntry(test::ByteWriter& w, const TrackPlan& t)
{
    if (t.writeEntry) {
        t.writeEntry(w);
    } else if (t.entry == "encv" || t.entry == "enca") {
        const test::TencFields tenc = t.tenc;
        const char* format = t.entry == "enca" ? "mp4a" : "avc1";
        test::WriteProtectedEntry(
            w, test::ProtectedTrack{t.track, [tenc, format](test::ByteWriter& e) { test::WriteSinf(e, format, tenc); }});
    } else if (t.entry == "mp4a") {
        test::WriteAudioEntry(w, "mp4a", test::AudioEntryFields(), [&] { test::WriteEsds(w); });
    } else if (t.entry == "stpp") {
        w.Box("stpp", [&] { w.Zeros(6).U16(1).StrZ("http://www.w3.org/ns/ttml").StrZ("").StrZ(""); });
    } else {
        test::VisualEntry e;
        e.type = t.entry;
        test::WriteVisualEntry(w, e);
    }
}

enum class Sizes { RUN, TFHD, TREX };

struct FragmentPlan {
    FragmentPlan() = default;
    FragmentPlan(uint32_t id, std::vector<Bytes> stored, Sizes from = Sizes::RUN)
        : trackId(id), samples(std::move(stored)), sizes(from)
    {
    }

    uint32_t trackId = 1;
    std::vector<Bytes> samples;  // as stored in the file
    Sizes sizes = Sizes::RUN;
    uint32_t duration = 1001;  // of each sample, in ticks of the track's timescale
    // More children of the 'traf' after the run.
    std::function<void(test::ByteWriter&)> more;
};

struct FilePlan {
    std::vector<TrackPlan> tracks;
    // 'trex' default sample sizes by track ID (every track gets a 'trex').
    std::map<uint32_t, uint32_t> trexSizes;
    std::vector<FragmentPlan> fragments;
    // Boxes written into the sample table after 'stco'.
    std::function<void(test::ByteWriter&)> moreInSampleTable;
};

inline void WriteFragmentOf(test::ByteWriter& w, uint32_t sequenceNumber, const FragmentPlan& f)
{
    test::FragmentFields fields;
    fields.sequenceNumber = sequenceNumber;
    fields.trackId = f.trackId;
    fields.run.flags = f.sizes == Sizes::RUN ? 0x000301 : 0x000101;
    for (const Bytes& s : f.samples) {
        test::RunSample sample;
        sample.size = uint32_t(s.size());
        sample.duration = f.duration;
        fields.run.samples.push_back(sample);
    }
    if (f.sizes == Sizes::TFHD) {
        fields.tfhdFlags |= 0x000010;
        fields.defaultSize = f.samples.empty() ? 0 : uint32_t(f.samples[0].size());
    }
    fields.more = f.more;
    fields.writeMdat = false;
    test::WriteFragment(w, fields);
    w.Box("mdat", [&] { w.Bytes(Join(f.samples)); });
}

inline Bytes BuildFile(const FilePlan& plan)
{
    test::ByteWriter w;
    std::vector<test::TrackFields> fields;
    std::vector<test::TrexFields> trex;
    for (const TrackPlan& t : plan.tracks) {
        test::TrackFields f = t.track;
        f.minf = [&w, &t, &plan] {
            w.Box("minf", [&] {
                test::WriteMediaTypeHeader(w, t.track.handler);
                test::WriteDataInformation(w);
                w.Box("stbl", [&] {
                    w.FullBox("stsd", 0, 0, [&] {
                        w.U32(1);
                        WriteEntry(w, t);
                    });
                    for (const char* type : {"stts", "stsc", "stco"})
                        w.FullBox(type, 0, 0, [&] { w.U32(0); });
                    w.FullBox("stsz", 0, 0, [&] { w.U32(0).U32(0); });
                    if (plan.moreInSampleTable)
                        plan.moreInSampleTable(w);
                });
            });
        };
        fields.push_back(f);
        const auto size = plan.trexSizes.find(t.track.tkhd.trackId);
        trex.push_back(test::Trex(t.track.tkhd.trackId, 1001, size != plan.trexSizes.end() ? size->second : 0));
    }
    test::WriteMovie(w, fields, [&] { test::WriteMovieExtends(w, trex); });
    uint32_t sequence = 1;
    for (const FragmentPlan& f : plan.fragments)
        WriteFragmentOf(w, sequence++, f);
    return w.Vector();
}

// A 'subs' of version 1 for a FragmentPlan's `more`: one entry per sample,
// each with its subsample sizes (a subtitle document and its images).
inline std::function<void(test::ByteWriter&)> Subs(const std::vector<std::vector<uint32_t>>& samples)
{
    return [samples](test::ByteWriter& w) {
        w.FullBox("subs", 1, 0, [&] {
            w.U32(uint32_t(samples.size()));
            for (const std::vector<uint32_t>& sizes : samples) {
                w.U32(1).U16(uint16_t(sizes.size()));
                for (uint32_t size : sizes)
                    w.U32(size).U8(0).U8(0).U32(0);
            }
        });
    };
}

inline std::vector<Bytes> Samples(uint32_t seed, const std::vector<size_t>& sizes)
{
    std::vector<Bytes> samples;
    for (size_t i = 0; i < sizes.size(); ++i)
        samples.push_back(Pattern(seed + uint32_t(i), sizes[i]));
    return samples;
}

inline KeyMap KeysFor(std::initializer_list<std::pair<uint8_t, std::array<uint8_t, 16>>> entries)
{
    KeyMap keys;
    for (const auto& e : entries)
        keys[test::KeyText(e.first)] = KeyOf(e.second);
    return keys;
}

struct EncryptedCase {
    const char* name;
    bool video;
    uint8_t ivSize;
    bool subsamples;
};

// Samples enciphered with key A under the tracks' KID, with their 'senc'.
inline FragmentPlan EncryptedFragment(const EncryptedCase& c, uint32_t trackId, const std::vector<Bytes>& clear,
                               uint64_t ivBase, const std::array<uint8_t, 16>& key = KEY_A)
{
    FragmentPlan f;
    f.trackId = trackId;
    std::vector<test::SencSample> records;
    for (size_t i = 0; i < clear.size(); ++i) {
        test::SencSample record;
        record.iv = c.ivSize == 8 ? test::Iv8(ivBase + i) : test::Iv16(ivBase + i, 0xFFFFFFFFFFFFFFFFull - 1);
        if (c.subsamples) {
            // A clear lead, an encrypted part, then a second pair: the key
            // stream must run on across them.
            const uint32_t size = uint32_t(clear[i].size());
            const uint32_t firstEncrypted = (size - 8) / 2;
            record.subsamples = {{5, firstEncrypted}, {3, size - 8 - firstEncrypted}};
        }
        f.samples.push_back(Encrypt(key, record.iv, clear[i], record.subsamples));
        records.push_back(record);
    }
    const uint32_t flags = c.subsamples ? 0x2 : 0;
    f.more = [records, flags](test::ByteWriter& w) { test::WriteSenc(w, flags, records); };
    return f;
}

inline TrackPlan EncryptedTrack(bool video, uint32_t trackId, uint8_t ivSize = 8)
{
    TrackPlan t = video ? Video(trackId, "encv") : Sound(trackId, "enca");
    t.tenc.ivSize = ivSize;
    t.tenc.kid = test::Kid(KID_A);
    return t;
}

// An AC-3 sound track of 256-byte frames (64 kbit/s): an 'ac-3' entry, or an
// 'enca' that protects one under the tracks' KID.
inline TrackPlan Ac3Sound(uint32_t trackId, bool encrypted = false)
{
    TrackPlan t = Sound(trackId, encrypted ? "enca" : "ac-3");
    const test::TencFields tenc = t.tenc;
    t.writeEntry = [encrypted, tenc](test::ByteWriter& w) {
        test::Dac3Fields dac3;
        dac3.bitRateCode = 4;
        test::WriteAudioEntry(w, encrypted ? "enca" : "ac-3", test::AudioEntryFields(), [&] {
            test::WriteDac3(w, dac3);
            if (encrypted)
                test::WriteSinf(w, "ac-3", tenc);
        });
    };
    return t;
}

// A 1920x1080 AVC video track whose 'avcC' holds the writer's clean HD
// parameter sets (AvcPicture makes its pictures).
inline TrackPlan AvcVideo(uint32_t trackId)
{
    TrackPlan t = Video(trackId);
    t.track.tkhd.width = 1920u << 16;
    t.track.tkhd.height = 1080u << 16;
    t.writeEntry = [](test::ByteWriter& w) {
        test::VisualEntry e;
        e.type = "avc1";
        e.width = 1920;
        e.height = 1080;
        e.children = {};
        e.moreChildren = [](test::ByteWriter& p) {
            p.Box("avcC", [&] { p.Bytes(test::AvcCPayload(test::AvcCFields())); });
        };
        test::WriteVisualEntry(w, e);
    };
    return t;
}

// A picture of one slice, an IDR one or a P one, after an access unit
// delimiter unless it is left out.
inline Bytes AvcPicture(bool idr, uint64_t frameNum, bool delimiter = true)
{
    test::SliceFields slice;
    if (!idr) {
        slice.nalUnitType = 1;
        slice.sliceType = 5;
    }
    slice.frameNum = frameNum;
    slice.picOrderCntLsb = 2 * frameNum;
    std::vector<test::NalBytes> units;
    if (delimiter)
        units.push_back(test::AudNalUnit());
    units.push_back(test::SliceNalUnit(slice, test::SpsFields()));
    return test::Sample(units);
}

// The plan's file cut short in the media data of its last fragment: sample
// `sample` of that fragment keeps its first half, nothing after it remains.
inline Bytes CutInLastFragment(const FilePlan& plan, size_t sample)
{
    const std::vector<Bytes>& last = plan.fragments.back().samples;
    size_t lost = last[sample].size() - last[sample].size() / 2;
    for (size_t i = sample + 1; i < last.size(); ++i)
        lost += last[i].size();
    Bytes bytes = BuildFile(plan);
    bytes.resize(bytes.size() - lost);
    return bytes;
}

}  // namespace demux
}  // namespace test
