/*
 * Tests what a 'trak' box learns from its children and from the rest of the file: child counts,
 * handler, encryption, the audio entry that belongs to it and its first movie fragment. Much of
 * this passes through the global FileProperties, which holds the 'tfra' counts, track boxes, audio
 * formats and encryption flags. Tests that need a track without findings therefore parse with the
 * second pass held back, file a 'tfra' count of 1 under the track ID, and only then run that pass.
 */
#include "boxes/TrackBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "boxes/MovieFragmentBox.h"
#include "core/FileProperties.h"
#include "sampledesc/AudioSampleEntryBox.h"
#include "support/AudioEntryWriter.h"
#include "support/BadContainers.h"
#include "support/FragmentWriter.h"
#include "support/ParsedFile.h"
#include "support/TrackWriter.h"
#include "support/BoxFindings.h"
#include "sampledesc/ProtectionFixture.h"

namespace {

// Findings carry the absolute file offset, so expected texts are completed with it once the track
// is parsed. The result holds both separators, as in "@500:".
std::string At(const Box* box)
{
    return "@" + std::to_string(box->ByteOffset()) + ":";
}

TEST(TrackBox, ValidTrackCountsItsChildrenAndTakesItsHandler)
{
    const struct {
        test::TrackFields track;
        uint32_t handler;
    } cases[] = {
        {test::VideoTrack(1), fourCC('v', 'i', 'd', 'e')},
        {test::SoundTrack(2), fourCC('s', 'o', 'u', 'n')},
        {test::SubtitleTrack(3), fourCC('s', 'u', 'b', 't')},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        test::WriteMovie(w, {c.track});
        test::ParsedFile file(w, FILE_KIND_UVU, false);
        // The second pass looks this count up by track ID and reports trak.2 for 0 or 2, so it has
        // to be in place between the two passes.
        FileProperties::GlobalFileProperties().m_TfraCounts[c.track.tkhd.trackId] = 1;
        EXPECT_TRUE(test::RunPass2(file));
        const TrackBox* trak = dynamic_cast<TrackBox*>(test::TrackAt(file, 0));
        ASSERT_NE(trak, nullptr);
        EXPECT_EQ(test::OwnFindings(trak), std::vector<std::string>()) << c.track.handler;
        EXPECT_EQ(trak->Find("tkhd_count").StringValue(), "1");
        EXPECT_EQ(trak->Find("edts_count").StringValue(), "0");
        EXPECT_EQ(trak->Find("mdia_count").StringValue(), "1");
        EXPECT_EQ(trak->Find("track_is_encrypted").StringValue(), "no");
        EXPECT_EQ(trak->m_TkhdCount, 1u);
        EXPECT_EQ(trak->m_HandlerType, c.handler);
        EXPECT_FALSE(trak->m_IsEncrypted);
        // The movie has no fragments, so there is none to find.
        EXPECT_FALSE(trak->m_HasFirstMovieFragment);
    }
}

struct Case {
    const char* name;
    std::function<void(test::ByteWriter&)> children;  // of the one 'trak'
    uint32_t tfraCount;  // filed for track 1
    std::vector<std::string> expected;  // details, at the track's offset
};

TEST(TrackBox, Rules)
{
    // Returns a writer instead of writing, so a case can call header(1)(w) at the right place. The
    // ID is captured by value, since the parameter is gone by the time the writer runs.
    auto header = [](uint32_t id) {
        return [id](test::ByteWriter& w) { test::WriteTrackHeader(w, test::VideoTrack(id).tkhd); };
    };
    auto media = [](test::ByteWriter& w) {
        w.Box("mdia", [&] {
            test::WriteMediaHeader(w, test::MediaHeaderFields());
            test::WriteHandler(w, "vide", "Video");
            test::WriteMediaInformation(w, "vide");
        });
    };
    const Case cases[] = {
        {"one edit box is fine",
         [&](test::ByteWriter& w) {
             header(1)(w);
             w.Box("edts");
             media(w);
         },
         1,
         {}},
        {"two track headers: the first one counts in pass 2",
         [&](test::ByteWriter& w) {
             header(1)(w);
             // If the last header won, the look-up would use ID 7, for which no count is filed,
             // and a trak.2 finding would join the expected one.
             header(7)(w);
             media(w);
         },
         1,
         {"trak.1:expected exactly 1 [tkhd] box, found 2"}},
        {"two edit boxes",
         [&](test::ByteWriter& w) {
             header(1)(w);
             w.Box("edts");
             w.Box("edts");
             media(w);
         },
         1,
         {"trak.1:expected 0 or 1 [edts] boxes, found 2"}},
        {"no media box",
         [&](test::ByteWriter& w) { header(1)(w); },
         1,
         {"trak.1:expected exactly 1 [mdia] boxes, found 0"}},
        {"two media boxes",
         [&](test::ByteWriter& w) {
             header(1)(w);
             media(w);
             media(w);
         },
         1,
         {"trak.1:expected exactly 1 [mdia] boxes, found 2"}},
        {"no track header: no track ID to look up",
         [&](test::ByteWriter& w) { media(w); },
         1,
         {"trak.1:expected exactly 1 [tkhd] box, found 0"}},
        {"empty track",
         [](test::ByteWriter&) {},
         1,
         {"trak.1:expected exactly 1 [tkhd] box, found 0", "trak.1:expected exactly 1 [mdia] boxes, found 0"}},
        {"no 'tfra' for the track",
         [&](test::ByteWriter& w) {
             // Apart from the missing count this track is complete, so trak.2 stands alone.
             header(1)(w);
             media(w);
         },
         0,
         {"trak.2:track ID 1, found 0 [tfra] boxes"}},
        {"two 'tfra' for the track",
         [&](test::ByteWriter& w) {
             header(1)(w);
             media(w);
         },
         2,
         {"trak.2:track ID 1, found 2 [tfra] boxes"}},
    };
    for (const Case& c : cases) {
        test::ByteWriter w;
        w.Box("moov", [&] {
            test::WriteMovieHeader(w, 2);
            w.Box("trak", [&] { c.children(w); });
        });
        test::ParsedFile file(w, FILE_KIND_UVU, false);
        FileProperties::GlobalFileProperties().m_TfraCounts[1] = c.tfraCount;
        // Findings do not make the pass fail: it returns true for each of these cases, even for
        // the empty track.
        EXPECT_TRUE(test::RunPass2(file)) << c.name;
        const Box* trak = test::TrackAt(file, 0);
        ASSERT_NE(trak, nullptr) << c.name;
        std::vector<std::string> expected;
        for (const std::string& e : c.expected) {
            // At brings its own colon, so the one in the text is skipped: "trak.1:expected" turns
            // into "trak.1@500:expected".
            const size_t colon = e.find(':');
            expected.push_back(e.substr(0, colon) + At(trak) + e.substr(colon + 1));
        }
        EXPECT_EQ(test::OwnFindings(trak), expected) << c.name;
    }
}

TEST(TrackBox, TfraLookUpEntersTheTrackWithZero)
{
    test::ByteWriter w;
    test::WriteMovie(w, {test::VideoTrack(5)});
    // Parsing with the defaults runs the second pass too, and the file has no 'tfra'. The look-up
    // inserts the missing ID with 0, so an ID being in m_TfraCounts does not prove that a 'tfra'
    // was seen.
    test::ParsedFile file(w);
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_TfraCounts.count(5), 1u);
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_TfraCounts.at(5), 0u);
    const Box* trak = test::TrackAt(file, 0);
    EXPECT_EQ(test::OwnFindings(trak),
              (std::vector<std::string>{"trak.2" + At(trak) + "track ID 5, found 0 [tfra] boxes"}));
}

TEST(TrackBox, TrackOutsideTheMovie)
{
    test::ByteWriter w;
    test::WriteTrack(w, test::VideoTrack(1));
    test::ParsedFile file(w, FILE_KIND_UVU, false);
    // Filed so that trak.2 stays away and the parent finding is left alone.
    FileProperties::GlobalFileProperties().m_TfraCounts[1] = 1;
    test::RunPass2(file);
    const Box* trak = file.Path("trak");
    ASSERT_NE(trak, nullptr);
    EXPECT_EQ(test::OwnFindings(trak),
              (std::vector<std::string>{"FILE.10" + At(trak) + "[trak] box expects [moov] as parent, found [XXXX]"}));
    // The track is still read as a track.
    EXPECT_EQ(dynamic_cast<const TrackBox*>(trak)->m_HandlerType, fourCC('v', 'i', 'd', 'e'));
}

TEST(TrackBox, ChildThatFailsToParseStopsTheTrack)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        test::WriteMovieHeader(w, 2);
        // A child header that the file ends inside.
        w.Box("trak", [&] { test::bad::CutLargeSizeHeader(w); });
    });
    // Keeps what the failing parse may print out of the test output; the captured text is dropped.
    testing::internal::CaptureStderr();
    test::ParsedFile file(w);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(file.Pass1());
    // No count was taken of a track whose children could not be read.
    ASSERT_EQ(FileProperties::GlobalFileProperties().m_TrackBoxes.size(), 1u);
    // The track is in the registry although its children failed, so code that walks m_TrackBoxes
    // can meet a track without counts.
    const Box* trak = FileProperties::GlobalFileProperties().m_TrackBoxes[0];
    // BAD is the type of a property that is not there, unlike a count of 0, which would read as a
    // real result.
    EXPECT_EQ(trak->Find("tkhd_count").Type(), uint32_t(Property::BAD));
}

TEST(TrackBox, HandsTheSoundTracksFirstAudioEntryItsTrack)
{
    // The entry types are tried in a fixed order, an encrypted entry first;
    // the order in the file does not count.
    const struct {
        const char* name;
        const char* handler;
        // The cases fix parts of the order of types: 'enca' before 'mp4a', 'mp4a' before 'ac-3',
        // 'mlpa' before 'dtsl'.
        std::vector<const char*> entries;  // in file order
        int chosen;  // index of the entry that gets the track, -1 for none
    } cases[] = {
        {"one entry", "soun", {"ac-3"}, 0},
        {"mp4a before enca", "soun", {"mp4a", "enca"}, 1},
        {"ac-3 before mp4a", "soun", {"ac-3", "mp4a"}, 1},
        {"dtsl before mlpa", "soun", {"dtsl", "mlpa"}, 1},
        {"no audio entry", "soun", {"free"}, -1},
        {"not a sound track", "vide", {"mp4a"}, -1},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        test::TrackFields track =
            test::SoundTrackWithEntries(w, [&] {
                for (const char* type : c.entries) {
                    // A box that is no audio entry is still included in the entry count and keeps
                    // its index among the children.
                    if (std::string(type) == "free")
                        w.Box("free");
                    else
                        test::WriteAudioEntry(w, type, test::AudioEntryFields());
                }
            }, uint32_t(c.entries.size()));
        // Only the handler changes while the audio entries stay, which shows that the handler type
        // decides whether an entry is handed the track.
        track.handler = c.handler;
        test::WriteMovie(w, {track});
        test::ParsedFile file(w);
        const Box* stsd = test::SampleDescriptionOf(file);
        ASSERT_NE(stsd, nullptr) << c.name;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const AudioSampleEntryBox* entry = dynamic_cast<const AudioSampleEntryBox*>(stsd->Children()[i]);
            if (entry) {
                // 100 is the ID of the track; 0 is what an entry that was passed over keeps.
                EXPECT_EQ(entry->m_TrackId, int(i) == c.chosen ? 100u : 0u) << c.name << ", entry " << i;
            }
        }
        // A format is filed under the track ID only when an entry was chosen.
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_AudioFormats.count(100), c.chosen < 0 ? 0u : 1u)
            << c.name;
    }
}

// Fragments of tracks 1 and 2 in file order, each (track, sequence number,
// number of samples of 10 bytes); the first track's first fragment is the one
// with the smallest sequence number.
TEST(TrackBox, FindsTheTracksFirstMovieFragment)
{
    struct Fragment {
        uint32_t trackId;
        uint32_t sequenceNumber;
        uint32_t samples;
    };
    const struct {
        const char* name;
        std::vector<Fragment> fragments;
        // The search acts as if it began at 0xFFFFFFFF and took only smaller numbers: of two
        // fragments numbered 4 the first stays, and one numbered 0xFFFFFFFF is not taken even when
        // it is the only one.
        int first;  // index among the fragments, -1 for none
        // Bytes of the chosen fragment's samples: 4 samples of 10 bytes make 40.
        uint64_t size;
    } cases[] = {
        {"in order", {{1, 1, 3}, {2, 2, 5}, {1, 3, 4}}, 0, 30},
        {"another track's fragment comes first", {{2, 1, 5}, {1, 2, 4}, {1, 3, 3}}, 1, 40},
        {"sequence numbers out of order", {{1, 5, 3}, {1, 2, 4}, {1, 7, 6}}, 1, 40},
        {"the first of equal numbers", {{1, 4, 3}, {1, 4, 4}}, 0, 30},
        {"all ones is never taken", {{1, 0xFFFFFFFFu, 3}, {1, 9, 4}}, 1, 40},
        {"only all ones", {{1, 0xFFFFFFFFu, 3}}, -1, 0},
        {"no fragment of the track", {{2, 1, 5}}, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        test::WriteMovie(w, {test::VideoTrack(1), test::VideoTrack(2)});
        for (const Fragment& fragment : c.fragments) {
            test::FragmentFields f;
            f.trackId = fragment.trackId;
            f.sequenceNumber = fragment.sequenceNumber;
            f.run = test::RunOf(fragment.samples, 1001, 10);
            test::WriteFragment(w, f);
        }
        test::ParsedFile file(w);
        std::vector<Box*> fragments;
        // Only 'moof' boxes are kept, in file order, so that c.first indexes this list and
        // c.fragments alike.
        for (Box* box : file.Boxes()) {
            if (box->IsBoxOfType(fourCC('m', 'o', 'o', 'f')))
                fragments.push_back(box);
        }
        const TrackBox* trak = dynamic_cast<TrackBox*>(test::TrackAt(file, 0));
        ASSERT_NE(trak, nullptr);
        if (c.first < 0) {
            EXPECT_FALSE(trak->m_HasFirstMovieFragment);
            // 0 here means not set, so m_HasFirstMovieFragment has to be asked first.
            EXPECT_EQ(trak->m_FirstSequenceNumber, 0u);
        } else {
            EXPECT_TRUE(trak->m_HasFirstMovieFragment);
            EXPECT_EQ(trak->m_FirstMovieFragmentOffset, fragments[size_t(c.first)]->ByteOffset());
            EXPECT_EQ(trak->m_FirstSequenceNumber, c.fragments[size_t(c.first)].sequenceNumber);
        }
        EXPECT_EQ(trak->m_FirstFragmentSize, c.size);
    }
}

// The fragment with the lowest number decides alone: when it has no run, the track ends up without
// a first fragment. The one numbered 2 is not taken instead, although it holds 2 samples of 10
// bytes.
TEST(TrackBox, AFirstFragmentWithoutRunIsNotTaken)
{
    test::ByteWriter w;
    test::WriteMovie(w, {test::VideoTrack(1)});
    test::FragmentFields f;
    f.writeRun = false;
    f.writeMdat = false;
    test::WriteFragment(w, f);
    f.sequenceNumber = 2;
    f.writeRun = true;
    f.run = test::RunOf(2, 1001, 10);
    test::WriteFragment(w, f);
    test::ParsedFile file(w);
    const TrackBox* trak = dynamic_cast<TrackBox*>(test::TrackAt(file, 0));
    ASSERT_NE(trak, nullptr);
    EXPECT_FALSE(trak->m_HasFirstMovieFragment);
    EXPECT_EQ(trak->m_FirstFragmentSize, 0u);
}

TEST(TrackBox, EncryptionComesFromTheProtectedEntrysTrackEncryptionBox)
{
    using Writer = std::function<void(test::ByteWriter&)>;
    // Makes a writer for a 'sinf' whose 'tenc' carries the given value, with 8-byte initialization
    // vectors when it is not 0 and a size of 0 when it is.
    const auto sinf = [](const char* format, uint32_t isEncrypted) -> Writer {
        return [=](test::ByteWriter& w) {
            test::TencFields tenc;
            tenc.isEncrypted = isEncrypted;
            tenc.ivSize = isEncrypted ? 8 : 0;
            test::WriteSinf(w, format, tenc);
        };
    };
    const struct {
        const char* name;
        test::TrackFields track;
        Writer protection;  // inside the track's 'encv' or 'enca'
        // The 'tenc' counts only in its place inside 'schi': without one, or with one directly in
        // 'sinf', the track is taken as clear and reports nothing itself.
        bool encrypted;
        // The global flags expected for the file. An encrypted subtitle track sets neither and is
        // reported with trak.5 instead.
        bool videoFlag, audioFlag;
        std::vector<std::string> findings;  // of the track box
    } cases[] = {
        {"video", test::VideoTrack(1), sinf("avc1", 1), true, true, false, {}},
        {"sound", test::SoundTrack(1), sinf("mp4a", 1), true, false, true, {}},
        {"subtitle", test::SubtitleTrack(1), sinf("avc1", 1), true, false, false,
         {"trak.5:found [enca] or [encv] box for this track and [tenc] box with encryption=1"}},
        {"clear by default", test::VideoTrack(1), sinf("avc1", 0), false, false, false, {}},
        // Any value other than 0 marks the track, not only 1.
        {"IsEncrypted 2", test::SoundTrack(1), sinf("mp4a", 2), true, false, true, {}},
        {"no track encryption box", test::VideoTrack(1),
         [](test::ByteWriter& w) { w.Box("sinf", [&] { w.Box("frma", [&] { w.FourCC("avc1"); }); }); }, false, false,
         false, {}},
        {"track encryption box outside 'schi'", test::SoundTrack(1),
         [](test::ByteWriter& w) { w.Box("sinf", [&] { test::WriteTenc(w, test::TencFields()); }); }, false, false,
         false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        test::WriteProtectedMovie(w, {{c.track, c.protection}});
        test::ParsedFile file(w, FILE_KIND_UVU, false);
        FileProperties::GlobalFileProperties().m_TfraCounts[1] = 1;
        EXPECT_TRUE(test::RunPass2(file));
        const TrackBox* trak = dynamic_cast<TrackBox*>(test::TrackAt(file, 0));
        ASSERT_NE(trak, nullptr);
        EXPECT_EQ(trak->m_IsEncrypted, c.encrypted);
        EXPECT_EQ(trak->Find("track_is_encrypted").StringValue(), c.encrypted ? "yes" : "no");
        std::vector<std::string> expected;
        for (const std::string& f : c.findings)
            expected.push_back(f.substr(0, f.find(':')) + At(trak) + f.substr(f.find(':') + 1));
        EXPECT_EQ(test::OwnFindings(trak), expected);
        const FileProperties& registry = FileProperties::GlobalFileProperties();
        // These flags are global, so a clear case after an encrypted one holds only if the
        // registry starts fresh for each parsed file.
        EXPECT_EQ(registry.m_VideoTrackEncrypted, c.videoFlag);
        EXPECT_EQ(registry.m_AudioTrackEncrypted, c.audioFlag);
    }
}

TEST(TrackBox, ProtectedAudioEntryDecidesBeforeAProtectedVideoEntry)
{
    // A sample description with both kinds of protected entry, in either
    // order: the 'enca' tells whether the track is encrypted.
    const struct {
        const char* name;
        bool encaFirst;
        uint32_t encaIsEncrypted, encvIsEncrypted;
        // Equal to encaIsEncrypted in each case, whatever the 'encv' says and whichever comes
        // first.
        bool encrypted;
    } cases[] = {
        {"clear enca after encrypted encv", false, 0, 1, false},
        {"encrypted enca after clear encv", false, 1, 0, true},
        {"clear enca before encrypted encv", true, 0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TencFields enca, encv;
        enca.isEncrypted = c.encaIsEncrypted;
        enca.ivSize = c.encaIsEncrypted ? 8 : 0;
        encv.isEncrypted = c.encvIsEncrypted;
        encv.ivSize = c.encvIsEncrypted ? 8 : 0;
        test::ByteWriter w;
        test::TrackFields track = test::SoundTrack(1);
        // Replaces the track's 'minf' so that 'stsd' can hold both entries. The lambda writes to
        // the captured w, so w must also be the writer handed to WriteMovie.
        track.minf = [&] {
            w.Box("minf", [&] {
                test::WriteMediaTypeHeader(w, "soun");
                test::WriteDataInformation(w);
                w.Box("stbl", [&] {
                    w.FullBox("stsd", 0, 0, [&] {
                        // Has to match the two entries written below: one audio, one video, in the
                        // order the case asks for.
                        w.U32(2);
                        const auto audio = [&] {
                            test::WriteAudioEntry(w, "enca", test::AudioEntryFields(), [&] {
                                test::WriteEsds(w);
                                test::WriteSinf(w, "mp4a", enca);
                            });
                        };
                        if (c.encaFirst)
                            audio();
                        test::VisualEntry v;
                        v.type = "encv";
                        v.moreChildren = [&](test::ByteWriter& e) { test::WriteSinf(e, "avc1", encv); };
                        test::WriteVisualEntry(w, v);
                        if (!c.encaFirst)
                            audio();
                    });
                    // Empty tables, as the track has no samples; each is just a count of 0.
                    for (const char* type : {"stts", "stsc", "stco"})
                        w.FullBox(type, 0, 0, [&] { w.U32(0); });
                    w.FullBox("stsz", 0, 0, [&] { w.U32(0).U32(0); });
                });
            });
        };
        test::WriteMovie(w, {track});
        // The second pass is not run in this test, so the encryption state has to come from the
        // first.
        test::ParsedFile file(w, FILE_KIND_UVU, false);
        const TrackBox* trak = dynamic_cast<TrackBox*>(test::TrackAt(file, 0));
        ASSERT_NE(trak, nullptr);
        EXPECT_EQ(trak->m_IsEncrypted, c.encrypted);
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_AudioTrackEncrypted, c.encrypted);
    }
}

}  // namespace
