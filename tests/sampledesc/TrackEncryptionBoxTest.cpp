/*
 * Builds small movies in memory whose sample entries carry protection boxes, parses them, and
 * checks what a 'tenc' reads, reports and files. Encrypted pairs a track with a writer for its
 * 'sinf'; Parsed writes the tracks, parses the bytes and leads back to the 'tenc' and the track
 * box. Results are looked for in the findings, properties and members of the boxes and in the
 * global FileProperties registry. The tests share that registry, so the expected values presume
 * that nothing of an earlier file is left in it.
 */
#include "sampledesc/TrackEncryptionBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "boxes/TrackBox.h"
#include "core/DecryptionKey.h"
#include "core/FileProperties.h"
#include "sampledesc/ProtectionFixture.h"
#include "support/BoxFindings.h"

namespace {

// Keeps the written bytes and the file parsed from them together. Since w is declared before file,
// it is destroyed after it, so a parsed file that still refers to the writer stays valid to the
// end.
struct Parsed {
    test::ByteWriter w;
    std::unique_ptr<test::ParsedFile> file;

    explicit Parsed(const std::vector<test::ProtectedTrack>& tracks)
    {
        // The movie has to be written before the parse, which is why file is filled in the body:
        // in an initializer list w would still be empty.
        test::WriteProtectedMovie(w, tracks);
        file.reset(new test::ParsedFile(w));
    }
    // Goes from the protected sample entry of the given track down to its 'tenc'. The result is
    // null when there is no such entry or the box found is of another class, so the tests assert
    // it before use.
    TrackEncryptionBox* Tenc(size_t track = 0) const
    {
        Box* entry = test::ProtectedEntryOf(*file, track);
        return entry ? dynamic_cast<TrackEncryptionBox*>(entry->FirstBoxInPath("sinf.schi.tenc")) : nullptr;
    }
    TrackBox* Track(size_t track = 0) const { return dynamic_cast<TrackBox*>(test::TrackAt(*file, track)); }
};

// Pairs a track with a writer that gives it a 'sinf'. Without dataFormat the handler decides:
// "soun" gives mp4a, and every other handler, that of a subtitle track included, gives avc1.
test::ProtectedTrack Encrypted(const test::TrackFields& track, const test::TencFields& tenc,
                               const char* dataFormat = nullptr)
{
    const char* format = dataFormat ? dataFormat : track.handler == "soun" ? "mp4a" : "avc1";
    // tenc is captured by value because the writer runs after this function has returned. format
    // is captured as a bare pointer, so a dataFormat passed in must live until the movie is
    // written; string literals do.
    return {track, [tenc, format](test::ByteWriter& w) { test::WriteSinf(w, format, tenc); }};
}

TEST(TrackEncryptionBox, ValidBoxRecordsItsFieldsAndFilesTheKid)
{
    // Default TencFields describe a valid encrypted box: IsEncrypted 1, IV size 8 and a KID of the
    // bytes 0 to 15.
    Parsed p({Encrypted(test::VideoTrack(1), test::TencFields())});
    TrackEncryptionBox* tenc = p.Tenc();
    ASSERT_NE(tenc, nullptr);
    EXPECT_EQ(test::OwnFindings(tenc), std::vector<std::string>());
    // The size 32 is 8 bytes of box header, 4 of version and flags, 4 for the word with
    // IsEncrypted and the IV size, and 16 of KID.
    EXPECT_EQ(test::PropertyTexts(*tenc),
              (std::vector<std::string>{"offset=" + std::to_string(tenc->ByteOffset()), "size=32", "type=tenc",
                                        "version=0", "flags=00 00 00", "default_IsEncrypted=1", "default_IV_size=8",
                                        "default_KID=00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "}));
    // Each of the 16 KID bytes becomes two hex digits and a space, the last one too: 16 * 3 = 48.
    EXPECT_EQ(tenc->Find("default_KID").StringValue().size(), 48u);
    EXPECT_EQ(tenc->m_DefaultIsEncrypted, 1u);
    EXPECT_EQ(tenc->m_DefaultIvSize, 8u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(tenc->m_DefaultKid[i], i);

    const FileProperties& registry = FileProperties::GlobalFileProperties();
    // The handler of the track decides which KID text is filled, so a video track leaves the audio
    // one empty.
    EXPECT_EQ(registry.m_DefaultIVSize, 8u);
    EXPECT_EQ(registry.m_VideoKID, test::KidText(0));
    EXPECT_EQ(registry.m_AudioKID, "");
}

// The offsets follow the box layout: version and flags end at 12, the next three bytes hold
// IsEncrypted, and the byte at 15 holds the IV size. IsEncrypted is read as one 24-bit number, so
// 0x010000 is reported as 65536 and not mistaken for 0 or 1.
TEST(TrackEncryptionBox, Rules)
{
    // Offsets from the first byte of the 'tenc'.
    const struct {
        const char* name;
        // Applied to default fields, so a case names just what departs from a valid encrypted box.
        std::function<void(test::TencFields&)> change;
        std::vector<std::string> expected;
        // 0xFF is what the registry holds while no IV size has been recorded. A clear box leaves
        // it so even when it is valid, while a wrong version or wrong flags do not keep a size of
        // 8 from being recorded.
        uint8_t registryIvSize;
    } cases[] = {
        {"IV size 16", [](test::TencFields& f) { f.ivSize = 16; }, {}, 16},
        {"clear by default", [](test::TencFields& f) { f.isEncrypted = 0, f.ivSize = 0; }, {}, 0xFF},
        {"flags 00 00 01", [](test::TencFields& f) { f.flags = 1; }, {"tenc.2@12:"}, 8},
        {"flags 80 00 00", [](test::TencFields& f) { f.flags = 0x800000; }, {"tenc.2@12:"}, 8},
        {"version 1", [](test::TencFields& f) { f.version = 1; }, {"BOX .5@0:[tenc] box version is 1, expected 0"}, 8},
        {"IsEncrypted 2, IV size 5: the IV size is not examined",
         [](test::TencFields& f) { f.isEncrypted = 2, f.ivSize = 5; },
         {"tenc.4@15:expected 0 or 1, found 2"},
         0xFF},
        {"IsEncrypted in the upper bits",
         [](test::TencFields& f) { f.isEncrypted = 0x010000; },
         {"tenc.4@15:expected 0 or 1, found 65536"},
         0xFF},
        {"encrypted, IV size 4",
         [](test::TencFields& f) { f.ivSize = 4; },
         {"tenc.3@15:default IV size expected to be 8 or 16 when default IsEncrypted == 1, found 4"},
         0xFF},
        {"encrypted, IV size 0",
         [](test::TencFields& f) { f.ivSize = 0; },
         {"tenc.3@15:default IV size expected to be 8 or 16 when default IsEncrypted == 1, found 0"},
         0xFF},
        {"clear, IV size 8",
         [](test::TencFields& f) { f.isEncrypted = 0; },
         {"tenc.3@15:default IV size expected to be 0 when default IsEncrypted=0, found 8"},
         0xFF},
        {"all at once",
         [](test::TencFields& f) { f.version = 2, f.flags = 2, f.ivSize = 9; },
         {"BOX .5@0:[tenc] box version is 2, expected 0",
          "tenc.2@12:", "tenc.3@15:default IV size expected to be 8 or 16 when default IsEncrypted == 1, found 9"},
         0xFF},
    };
    // A recorded size must not carry over from one case to the next: "clear by default" expects
    // 0xFF right after a case that recorded 16.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TencFields fields;
        c.change(fields);
        Parsed p({Encrypted(test::VideoTrack(1), fields)});
        TrackEncryptionBox* tenc = p.Tenc();
        ASSERT_NE(tenc, nullptr);
        // AtBox moves the offsets of the table to the position of the 'tenc' in the file, so the
        // table needs no absolute offsets.
        EXPECT_EQ(test::OwnFindings(tenc), test::AtBox(tenc, c.expected));
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_DefaultIVSize, c.registryIvSize);
        // Whatever the rules say, the fields are read and the KID is filed.
        EXPECT_EQ(tenc->Find("default_IV_size").IntValue(), fields.ivSize);
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_VideoKID, test::KidText(0));
    }
}

TEST(TrackEncryptionBox, ParentMustBeTheSchemeInformation)
{
    // Directly in 'sinf': still read, and the track counts as encrypted only
    // through "sinf.schi.tenc".
    Parsed p({{test::VideoTrack(1), [](test::ByteWriter& w) {
                   // Written box by box, since WriteSinf puts the 'tenc' inside a 'schi'.
                   w.Box("sinf", [&] {
                       w.Box("frma", [&] { w.FourCC("avc1"); });
                       test::WriteSchm(w);
                       test::WriteTenc(w, test::TencFields());
                   });
               }}});
    // Tenc() follows the path through 'schi' and would miss this box, so it is looked up directly
    // below 'sinf'.
    Box* tenc = test::ProtectedEntryOf(*p.file)->FirstBoxInPath("sinf.tenc");
    ASSERT_NE(tenc, nullptr);
    EXPECT_EQ(test::OwnFindings(tenc),
              test::AtBox(tenc, {"FILE.10@0:[tenc] box expects [schi] as parent, found [sinf]"}));
    EXPECT_EQ(tenc->Find("default_IsEncrypted").IntValue(), 1u);
    EXPECT_FALSE(p.Track()->m_IsEncrypted);
}

TEST(TrackEncryptionBox, TruncatedBoxesReadNothing)
{
    const struct {
        const char* name;
        // A complete payload is 20 bytes, 4 for the word and 16 for the KID, so a case lacks 20 -
        // payload bytes: with 12 bytes present, 8 are too few.
        size_t payload;  // bytes after version and flags
        std::vector<std::string> expected;
    } cases[] = {
        {"no fields", 0, {"BOX .4@0:[tenc] box, found 20 too few bytes"}},
        {"the word only", 4, {"BOX .4@0:[tenc] box, found 16 too few bytes"}},
        {"half a KID", 12, {"BOX .4@0:[tenc] box, found 8 too few bytes"}},
        {"one byte short", 19, {"BOX .4@0:[tenc] box, found 1 too few bytes"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Bytes that would read as encrypted with an IV size of 8.
        std::vector<uint8_t> payload = {0, 0, 1, 8};
        // Filled to the full 20 bytes and then cut, so what remains is the start of a complete
        // box. With 4 bytes left the whole word 0, 0, 1, 8 is present, and the box must still not
        // use it.
        payload.resize(20, 0xAB);
        payload.resize(c.payload);
        // The writer uses payload by reference. This holds because the Parsed constructor runs the
        // writer before it returns.
        Parsed p({{test::VideoTrack(1), [&](test::ByteWriter& w) {
                       w.Box("sinf", [&] {
                           w.Box("frma", [&] { w.FourCC("avc1"); });
                           test::WriteSchm(w);
                           w.Box("schi", [&] { w.FullBox("tenc", 0, 0, [&] { w.Bytes(payload); }); });
                       });
                   }}});
        TrackEncryptionBox* tenc = p.Tenc();
        ASSERT_NE(tenc, nullptr);
        EXPECT_EQ(test::OwnFindings(tenc), test::AtBox(tenc, c.expected));
        // Find answers with a property of type BAD for a name that was not recorded, which tells a
        // field that was never added from one that was added as zero.
        EXPECT_EQ(tenc->Find("default_IsEncrypted").Type(), uint32_t(Property::BAD));
        EXPECT_EQ(tenc->Find("default_KID").Type(), uint32_t(Property::BAD));
        // In three of the cases the payload does contain the 1, so a 0 here shows that the member
        // was left alone.
        EXPECT_EQ(tenc->m_DefaultIsEncrypted, 0u);
        EXPECT_FALSE(p.Track()->m_IsEncrypted);
        // No KID that the file does not hold is filed.
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_VideoKID, "");
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_DefaultIVSize, 0xFF);
    }
}

TEST(TrackEncryptionBox, BoxTooSmallForVersionAndFlagsIsLeftToItsParent)
{
    // An 8-byte 'tenc' followed by bytes that would read as version 1 and flags 1.
    Parsed p({{test::VideoTrack(1), [](test::ByteWriter& w) {
                   w.Box("sinf", [&] {
                       w.Box("frma", [&] { w.FourCC("avc1"); });
                       test::WriteSchm(w);
                       w.Box("schi", [&] {
                           // Without a body the box is 8 bytes long, header only. The word after
                           // it belongs to 'schi'; a reader that ran past the end of the 'tenc'
                           // would take it as version and flags and report both.
                           w.Box("tenc");
                           w.U32(0x01000001);
                       });
                   });
               }}});
    Box* schi = test::ProtectedEntryOf(*p.file)->FirstBoxInPath("sinf.schi");
    ASSERT_NE(schi, nullptr);
    Box* tenc = schi->FirstChildOfType(fourCC('t', 'e', 'n', 'c'));
    ASSERT_NE(tenc, nullptr);
    EXPECT_EQ(test::OwnFindings(tenc), std::vector<std::string>());
    // Version and flags need 4 bytes and the box has none, hence the 4. Only the first finding of
    // 'schi' is compared, so others may follow it; with no finding at all, at() throws and the
    // test fails.
    EXPECT_EQ(test::OwnFindings(schi).at(0), "BOX .4" + test::AtOffset(tenc) + "[tenc] box, found 4 too few bytes");
}

TEST(TrackEncryptionBox, IvSizeMustNotChangeWithinAFile)
{
    const struct {
        const char* name;
        uint8_t first, second;
        std::vector<std::string> firstFindings, secondFindings;
        // The first valid size stays: after 8, a 16 is reported and not recorded. An invalid 4 is
        // not recorded either, so the 16 after it counts as the first size and draws no finding.
        uint8_t registryIvSize;
    } cases[] = {
        {"8 then 16", 8, 16, {}, {"tenc.7@15:previously found iv_size of 8, this iv_size=16"}, 8},
        {"16 then 16", 16, 16, {}, {}, 16},
        {"an invalid first size leaves the size unset",
         4,
         16,
         {"tenc.3@15:default IV size expected to be 8 or 16 when default IsEncrypted == 1, found 4"},
         {},
         16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TencFields first, second;
        first.ivSize = c.first;
        second.ivSize = c.second;
        // One video and one sound track: the IV size is compared across media types, whereas a KID
        // is compared only within its own type.
        Parsed p({Encrypted(test::VideoTrack(1), first), Encrypted(test::SoundTrack(2), second)});
        ASSERT_NE(p.Tenc(0), nullptr);
        ASSERT_NE(p.Tenc(1), nullptr);
        EXPECT_EQ(test::OwnFindings(p.Tenc(0)), test::AtBox(p.Tenc(0), c.firstFindings));
        EXPECT_EQ(test::OwnFindings(p.Tenc(1)), test::AtBox(p.Tenc(1), c.secondFindings));
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_DefaultIVSize, c.registryIvSize);
    }
}

TEST(TrackEncryptionBox, EachMediaTypeHasOneKey)
{
    // Kid(n) gives 16 bytes counting up from n, so the three KIDs differ in every byte and the
    // texts in the findings cannot be confused.
    test::TencFields audio1, audio2, video;
    audio1.kid = test::Kid(0x00);
    audio2.kid = test::Kid(0x10);
    video.kid = test::Kid(0x20);
    Parsed p({Encrypted(test::SoundTrack(1), audio1), Encrypted(test::SoundTrack(2), audio2),
              Encrypted(test::VideoTrack(3), video)});
    for (size_t i = 0; i < 3; ++i)
        ASSERT_NE(p.Tenc(i), nullptr) << i;
    EXPECT_EQ(test::OwnFindings(p.Tenc(0)), std::vector<std::string>());
    // The finding points at 16, the first byte of the KID, after 12 bytes up to the end of the
    // flags and the 4-byte word.
    EXPECT_EQ(test::OwnFindings(p.Tenc(1)),
              test::AtBox(p.Tenc(1), {"tenc.6@16:expected " + test::KidText(0x00) + ", found " + test::KidText(0x10)}));
    // Video keeps a text of its own.
    EXPECT_EQ(test::OwnFindings(p.Tenc(2)), std::vector<std::string>());
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    EXPECT_EQ(registry.m_AudioKID, test::KidText(0x00));
    EXPECT_EQ(registry.m_VideoKID, test::KidText(0x20));
}

TEST(TrackEncryptionBox, KidOfATrackWithoutAudioOrVideoHandler)
{
    // A subtitle track: its media type has no KID; the track box reports the
    // encryption itself.
    Parsed p({Encrypted(test::SubtitleTrack(3), test::TencFields())});
    ASSERT_NE(p.Tenc(), nullptr);
    // The finding stands at the start of the box, unlike a KID mismatch, which points at the KID
    // itself.
    EXPECT_EQ(test::OwnFindings(p.Tenc()), test::AtBox(p.Tenc(), {"tenc.5@0:"}));
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_VideoKID, "");
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_AudioKID, "");

    // A 'tenc' outside any track has no handler to ask.
    test::ByteWriter w;
    test::WriteTenc(w, test::TencFields());
    test::ParsedFile top(w);
    Box* tenc = top.Path("tenc");
    ASSERT_NE(tenc, nullptr);
    // The parent check reports before the KID is handled, so FILE.10 comes first. The 'tenc' is
    // the first box of this file, so its offset 0 is already absolute and AtBox is not needed.
    EXPECT_EQ(test::OwnFindings(tenc),
              (std::vector<std::string>{"FILE.10@0:[tenc] box expects [schi] as parent, found [XXXX]", "tenc.5@0:"}));
}

TEST(TrackEncryptionBox, OneKeyPerMediaType)
{
    // Tracks in file order, each with the KID that begins with its byte; the
    // findings of each 'tenc' in the same order.
    struct Track {
        bool audio;
        uint8_t kid;
        std::vector<std::string> expected;
    };
    // A mismatch is measured against the first KID of the media type, not the latest one: the
    // third audio track below is told to expect a, although the track before it carried b.
    const std::string a = test::KidText(0x00), b = test::KidText(0x10), c = test::KidText(0x20);
    const struct {
        const char* name;
        std::vector<Track> tracks;
        std::string audioKid, videoKid;
    } cases[] = {
        {"two video keys", {{false, 0x00, {}}, {false, 0x10, {"tenc.6@16:expected " + a + ", found " + b}}}, "", a},
        {"one key for both media types", {{false, 0x00, {}}, {true, 0x00, {}}}, a, a},
        {"only the first of each type is filed",
         {{true, 0x00, {}},
          {true, 0x10, {"tenc.6@16:expected " + a + ", found " + b}},
          {true, 0x20, {"tenc.6@16:expected " + a + ", found " + c}},
          {false, 0x20, {}},
          {false, 0x00, {"tenc.6@16:expected " + c + ", found " + a}}},
         a,
         c},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<test::ProtectedTrack> tracks;
        for (size_t i = 0; i < k.tracks.size(); ++i) {
            test::TencFields fields;
            fields.kid = test::Kid(k.tracks[i].kid);
            // IDs start at 1 because 0 is not a valid track ID in the file format.
            const uint32_t id = uint32_t(i + 1);
            tracks.push_back(Encrypted(k.tracks[i].audio ? test::SoundTrack(id) : test::VideoTrack(id), fields));
        }
        Parsed p(tracks);
        for (size_t i = 0; i < k.tracks.size(); ++i) {
            ASSERT_NE(p.Tenc(i), nullptr) << i;
            EXPECT_EQ(test::OwnFindings(p.Tenc(i)), test::AtBox(p.Tenc(i), k.tracks[i].expected)) << i;
        }
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_AudioKID, k.audioKid);
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_VideoKID, k.videoKid);
    }
}

TEST(TrackEncryptionBox, KidOfAMediaBoxWithoutHandler)
{
    // The media type cannot be told: no KID is filed.
    test::ByteWriter w;
    const test::ProtectedTrack track = Encrypted(test::VideoTrack(1), test::TencFields());
    // The outer boxes are written by hand so that 'mdia' holds the media information but no
    // 'hdlr', although the sample entry is still that of a video track.
    w.Box("moov", [&] {
        w.Box("trak", [&] { w.Box("mdia", [&] { test::WriteProtectedMediaInformation(w, track); }); });
    });
    test::ParsedFile file(w);
    Box* tenc = file.Path("moov.trak.mdia.minf.stbl.stsd.encv.sinf.schi.tenc");
    ASSERT_NE(tenc, nullptr);
    EXPECT_EQ(test::OwnFindings(tenc), test::AtBox(tenc, {"tenc.5@0:"}));
    // The KID is read and shown as a property all the same; only filing it needs the media type.
    EXPECT_EQ(tenc->Find("default_KID").StringValue(), test::KidText(0));
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_VideoKID, "");
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_AudioKID, "");
}

TEST(TrackEncryptionBox, ValidateKidFilesTheFirstTextPerMediaType)
{
    // The parse has already filed this KID as the audio one, so the first direct call below
    // repeats a known text and adds no finding.
    Parsed p({Encrypted(test::SoundTrack(1), test::TencFields())});
    TrackEncryptionBox* tenc = p.Tenc();
    ASSERT_NE(tenc, nullptr);
    const std::string other = test::KidText(0x40);
    EXPECT_TRUE(tenc->ValidateKID(test::KidText(0).c_str()));
    // A different text returns true as well: the mismatch shows as a finding on the box, so the
    // return value must not be read as "the KIDs match".
    EXPECT_TRUE(tenc->ValidateKID(other.c_str()));
    EXPECT_EQ(test::OwnFindings(tenc),
              test::AtBox(tenc, {"tenc.6@16:expected " + test::KidText(0) + ", found " + other}));
    // The second text was reported but has not replaced the first.
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_AudioKID, test::KidText(0));
}

// An encrypted video track and an encrypted sound track the way a protected
// CFF file carries them, through the whole parse.
TEST(TrackEncryptionBox, EncryptedTracksEndToEnd)
{
    test::TencFields video, audio;
    video.kid = test::Kid(0xA0);
    audio.kid = test::Kid(0xB0);
    audio.ivSize = 8;
    Parsed p({Encrypted(test::VideoTrack(1), video, "avc1"), Encrypted(test::SoundTrack(2), audio, "mp4a")});
    // The other tests here stop after the parse. This one also runs both passes, in this order,
    // and ends if either fails, since the checks below are about a file that went through
    // completely.
    ASSERT_TRUE(p.file->Pass1());
    ASSERT_TRUE(p.file->Pass2());

    // Nothing of the protection boxes is reported.
    for (size_t t = 0; t < 2; ++t) {
        Box* sinf = test::ProtectedEntryOf(*p.file, t)->FirstChildOfType(fourCC('s', 'i', 'n', 'f'));
        ASSERT_NE(sinf, nullptr);
        EXPECT_EQ(test::OwnFindings(sinf), std::vector<std::string>()) << t;
        // OwnFindings covers a single box and not its children, so each box below 'sinf' is asked
        // separately.
        for (const char* path : {"frma", "schm", "schi", "schi.tenc"})
            EXPECT_EQ(test::OwnFindings(sinf->FirstBoxInPath(path)), std::vector<std::string>()) << t << path;
    }

    for (size_t t = 0; t < 2; ++t) {
        TrackBox* track = p.Track(t);
        ASSERT_NE(track, nullptr);
        EXPECT_TRUE(track->m_IsEncrypted) << t;
        EXPECT_EQ(track->Find("track_is_encrypted").StringValue(), "yes") << t;
        // Comparing the first six characters rules out trak.5 whatever its offset and text; other
        // findings of the track box are let through.
        for (const std::string& f : test::OwnFindings(track))
            EXPECT_NE(f.substr(0, 6), "trak.5") << t;
    }
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    EXPECT_TRUE(registry.m_VideoTrackEncrypted);
    EXPECT_TRUE(registry.m_AudioTrackEncrypted);
    EXPECT_EQ(registry.m_VideoKID, "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF ");
    EXPECT_EQ(registry.m_AudioKID, "B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 BA BB BC BD BE BF ");
    EXPECT_EQ(registry.m_DefaultIVSize, 8u);

    // The key form that finds the user's key.
    KeyIdentifier kid;
    // The registry text has a space after every byte and ToString has none, so the two forms do
    // not compare equal as strings. The identifier is therefore built from the 16 raw bytes.
    std::copy(std::begin(p.Tenc(0)->m_DefaultKid), std::end(p.Tenc(0)->m_DefaultKid), kid.m_Bytes);
    EXPECT_EQ(kid.ToString(), "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
}

TEST(TrackEncryptionBox, ClearByDefaultLeavesTheTrackClear)
{
    test::TencFields clear;
    // Both fields have to be 0: a clear box that keeps the default IV size of 8 would be reported
    // as tenc.3.
    clear.isEncrypted = 0;
    clear.ivSize = 0;
    Parsed p({Encrypted(test::VideoTrack(1), clear)});
    ASSERT_NE(p.Track(), nullptr);
    // A 'tenc' in the right place is not enough to make the track encrypted; its IsEncrypted value
    // has to say so.
    EXPECT_FALSE(p.Track()->m_IsEncrypted);
    EXPECT_EQ(p.Track()->Find("track_is_encrypted").StringValue(), "no");
    EXPECT_FALSE(FileProperties::GlobalFileProperties().m_VideoTrackEncrypted);
    // The KID is filed all the same.
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_VideoKID, test::KidText(0));
}

}  // namespace
