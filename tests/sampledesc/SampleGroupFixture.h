#pragma once

// A protected movie and one fragment of one of its tracks whose track
// fragment carries the sample group boxes a test writes:
//
//   test::GroupedFragment f(test::ENCRYPTED_VIDEO, 10, {test::Sgpd({test::Seig()}), test::Sbgp({{10, 0x10001}})});
//   SampleGroupDescriptionBox* sgpd = f.Sgpd();
//
// Tracks: 1 encrypted video, 2 encrypted sound, 3 clear video, 4 hint, 5
// subtitle; both encrypted tracks have IV size 8 and the KID 00 01 .. 0F.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boxes/Box.h"
#include "core/ConfigOptions.h"
#include "core/DecryptionKey.h"
#include "sampledesc/ProtectionFixture.h"
#include "sampledesc/SampleGroupDescriptionBox.h"
#include "sampledesc/SampleGroupDescriptionEntry.h"
#include "sampledesc/SampleToGroupBox.h"
#include "support/FragmentWriter.h"

namespace test {

constexpr uint32_t ENCRYPTED_VIDEO = 1;
constexpr uint32_t ENCRYPTED_SOUND = 2;
constexpr uint32_t CLEAR_VIDEO = 3;
constexpr uint32_t HINT_TRACK = 4;
constexpr uint32_t SUBTITLE_TRACK = 5;

using BoxWriter = std::function<void(ByteWriter&)>;

struct SeigFields {
    uint32_t isEncrypted = 1;  // 24 bits
    uint8_t ivSize = 8;
    std::array<uint8_t, 16> kid = Kid(0);
};

inline SeigFields Seig(uint32_t isEncrypted = 1, uint8_t ivSize = 8, std::array<uint8_t, 16> kid = Kid(0))
{
    return {isEncrypted, ivSize, kid};
}

// An entry that leaves its samples clear.
inline SeigFields ClearSeig()
{
    SeigFields f;
    f.isEncrypted = 0;
    f.ivSize = 0;
    f.kid = {};
    return f;
}

inline void WriteSeig(ByteWriter& w, const SeigFields& f)
{
    w.U24(f.isEncrypted).U8(f.ivSize).Bytes(f.kid.data(), f.kid.size());
}

// A version 1 'sgpd' of 'seig' entries with the given default_length (20, the
// entry's size, by default; 0 writes each entry's description_length as 20).
inline BoxWriter Sgpd(const std::vector<SeigFields>& entries, uint32_t defaultLength = 20, const char* type = "seig")
{
    return [=](ByteWriter& w) {
        w.FullBox("sgpd", 1, 0, [&] {
            w.FourCC(type).U32(defaultLength).U32(uint32_t(entries.size()));
            for (const SeigFields& e : entries) {
                if (defaultLength == 0)
                    w.U32(20);
                WriteSeig(w, e);
            }
        });
    };
}

// Any 'sgpd' payload after version and flags.
inline BoxWriter RawSgpd(unsigned version, const std::function<void(ByteWriter&)>& payload)
{
    return [=](ByteWriter& w) { w.FullBox("sgpd", version, 0, [&] { payload(w); }); };
}

struct GroupRun {
    uint32_t sampleCount;
    uint32_t groupDescriptionIndex;
};

inline BoxWriter Sbgp(const std::vector<GroupRun>& entries, const char* type = "seig", unsigned version = 0)
{
    return [=](ByteWriter& w) {
        w.FullBox("sbgp", version, 0, [&] {
            w.FourCC(type);
            if (version >= 1)
                w.U32(7);
            w.U32(uint32_t(entries.size()));
            for (const GroupRun& e : entries)
                w.U32(e.sampleCount).U32(e.groupDescriptionIndex);
        });
    };
}

inline void WriteGroupedMovie(ByteWriter& w)
{
    const TencFields tenc;
    TrackFields hint = VideoTrack(HINT_TRACK);
    hint.handler = "hint";
    hint.name = "Hint";
    WriteProtectedMovie(w, {{VideoTrack(ENCRYPTED_VIDEO), [tenc](ByteWriter& e) { WriteSinf(e, "avc1", tenc); }},
                            {SoundTrack(ENCRYPTED_SOUND), [tenc](ByteWriter& e) { WriteSinf(e, "mp4a", tenc); }},
                            {VideoTrack(CLEAR_VIDEO), nullptr},
                            {hint, nullptr},
                            {SubtitleTrack(SUBTITLE_TRACK), nullptr}});
}

// The configured keys for the duration of a test; the settings are the
// process's own.
class ConfiguredKeys {
public:
    explicit ConfiguredKeys(const std::vector<std::string>& keyIds)
        : m_Saved(ConfigOptions::GlobalConfigOptions().m_DecryptionKeys)
    {
        std::map<std::string, DecryptionKey>& keys = ConfigOptions::GlobalConfigOptions().m_DecryptionKeys;
        keys.clear();
        for (const std::string& id : keyIds)
            keys[id] = DecryptionKey();
    }
    ~ConfiguredKeys() { ConfigOptions::GlobalConfigOptions().m_DecryptionKeys = m_Saved; }
    ConfiguredKeys(const ConfiguredKeys&) = delete;
    ConfiguredKeys& operator=(const ConfiguredKeys&) = delete;

private:
    std::map<std::string, DecryptionKey> m_Saved;
};

// The 32-digit key text of Kid(first).
inline std::string KeyText(uint8_t first)
{
    KeyIdentifier id;
    for (int i = 0; i < 16; ++i)
        id.m_Bytes[i] = uint8_t(first + i);
    return id.ToString();
}

class GroupedFragment {
public:
    // A fragment of `sampleCount` samples of track `trackId`; `groupBoxes`
    // follow the run in the track fragment.
    GroupedFragment(uint32_t trackId, uint32_t sampleCount, const std::vector<BoxWriter>& groupBoxes)
    {
        WriteGroupedMovie(m_Writer);
        FragmentFields f;
        f.trackId = trackId;
        f.run = RunOf(sampleCount, 1001);
        f.more = [groupBoxes](ByteWriter& w) {
            for (const BoxWriter& box : groupBoxes)
                box(w);
        };
        WriteFragment(m_Writer, f);
        m_File.reset(new ParsedFile(m_Writer));
    }

    ParsedFile& File() { return *m_File; }
    Box* Traf() const { return m_File->Path("moof.traf"); }
    SampleGroupDescriptionBox* Sgpd(size_t n = 0) const { return Nth<SampleGroupDescriptionBox>("sgpd", n); }
    SampleToGroupBox* Sbgp(size_t n = 0) const { return Nth<SampleToGroupBox>("sbgp", n); }

private:
    template <class T>
    T* Nth(const char* type, size_t n) const
    {
        std::vector<Box*> boxes;
        if (Box* traf = Traf())
            traf->ChildrenOfType(Box::StringToBoxType(type), boxes);
        return n < boxes.size() ? dynamic_cast<T*>(boxes[n]) : nullptr;
    }

    ByteWriter m_Writer;
    std::unique_ptr<ParsedFile> m_File;
};

}  // namespace test
