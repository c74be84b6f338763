#pragma once

// An encrypted track and its movie fragments, each fragment's 'traf' ending
// with the sample encryption boxes a test writes, for the tests of 'senc',
// 'saiz' and 'saio':
//
//   test::EncryptedFile f;
//   f.fragments[0].more = [&](test::ByteWriter& w) {
//       test::WriteSenc(w, 2, {test::SencSample{test::Iv8(1), {{20, 80}}}});
//   };
//   auto file = f.Parse();
//   SampleEncryptionBox* senc = test::SencOf(*file);

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "sampledesc/ProtectionFixture.h"
#include "sampledesc/SampleEncryptionBox.h"
#include "support/FragmentWriter.h"

namespace test {

struct SencSample {
    std::vector<uint8_t> iv;
    // {BytesOfClearData, BytesOfEncryptedData}; written only with flag 0x2.
    std::vector<std::pair<uint16_t, uint32_t>> subsamples;
};

// An 8-byte IV holding the number n, and a 16-byte one.
inline std::vector<uint8_t> Iv8(uint64_t n)
{
    std::vector<uint8_t> iv(8);
    for (int i = 0; i < 8; ++i)
        iv[i] = uint8_t(n >> (8 * (7 - i)));
    return iv;
}

inline std::vector<uint8_t> Iv16(uint64_t high, uint64_t low)
{
    std::vector<uint8_t> iv = Iv8(high);
    const std::vector<uint8_t> second = Iv8(low);
    iv.insert(iv.end(), second.begin(), second.end());
    return iv;
}

// The payload after version and flags: sample_count (the samples' number
// unless `count` says otherwise) and the records.
inline void WriteSencPayload(ByteWriter& w, uint32_t flags, const std::vector<SencSample>& samples,
                             std::optional<uint32_t> count = std::nullopt)
{
    w.U32(count ? *count : uint32_t(samples.size()));
    for (const SencSample& s : samples) {
        w.Bytes(s.iv);
        if (flags & 0x2) {
            w.U16(s.subsamples.size());
            for (const auto& sub : s.subsamples)
                w.U16(sub.first).U32(sub.second);
        }
    }
}

inline void WriteSenc(ByteWriter& w, uint32_t flags, const std::vector<SencSample>& samples,
                      std::optional<uint32_t> count = std::nullopt, unsigned version = 0)
{
    w.FullBox("senc", version, flags, [&] { WriteSencPayload(w, flags, samples, count); });
}

struct EncryptedFile {
    TrackFields track = VideoTrack(1);
    TencFields tenc;
    // A 'trex' default sample size of the track, when set.
    std::optional<uint32_t> trexSize;
    std::vector<FragmentFields> fragments = {FragmentFields()};
    // The track ID the fragments name, when not the track's own.
    std::optional<uint32_t> fragmentTrackId;

    EncryptedFile()
    {
        fragments[0].run = RunOf(3, 1001, 100);
    }

    void Write(ByteWriter& w) const
    {
        const TencFields tencFields = tenc;
        const char* format = track.handler == "soun" ? "mp4a" : "avc1";
        ProtectedTrack t{track, [tencFields, format](ByteWriter& e) { WriteSinf(e, format, tencFields); }};
        TrackFields fields = track;
        fields.minf = [&w, &t] {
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
        };
        WriteMovie(w, {fields}, [&] {
            WriteMovieExtends(w, {Trex(track.tkhd.trackId, 1001, trexSize ? *trexSize : 0)});
        });
        for (const FragmentFields& f : fragments) {
            FragmentFields g = f;
            g.trackId = fragmentTrackId ? *fragmentTrackId : track.tkhd.trackId;
            WriteFragment(w, g);
        }
    }

    std::unique_ptr<ParsedFile> Parse() const
    {
        ByteWriter w;
        Write(w);
        return std::unique_ptr<ParsedFile>(new ParsedFile(w));
    }
};

// The first box of `type` in the n-th fragment's 'traf'.
inline Box* TrafChild(const ParsedFile& file, const char* type, size_t fragment = 0)
{
    size_t n = 0;
    for (Box* box : file.Boxes()) {
        if (!box || box->Type() != fourCC('m', 'o', 'o', 'f'))
            continue;
        if (n++ != fragment)
            continue;
        Box* traf = box->FirstChildOfType(fourCC('t', 'r', 'a', 'f'));
        return traf ? traf->FirstChildOfType(Box::StringToBoxType(type)) : nullptr;
    }
    return nullptr;
}

inline SampleEncryptionBox* SencOf(const ParsedFile& file, size_t fragment = 0)
{
    return dynamic_cast<SampleEncryptionBox*>(TrafChild(file, "senc", fragment));
}

}  // namespace test
