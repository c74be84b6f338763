/*
 * Checks how a 'senc' box becomes one decryption record per sample, and when those records are
 * withheld. Building them draws on other boxes: the 'tenc' or a 'seig' sample group for the IV
 * size, the run and its defaults for the sample sizes, the track for its handler type. The tests
 * therefore shape whole files through the fixture, parse them and look at the findings, at
 * m_SampleInfo and at a global list of track IDs not to be decrypted. Some problems are merely
 * reported; others also leave m_SampleInfo null and list the track.
 */
#include "sampledesc/SampleEncryptionBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "sampledesc/SampleEncryptionFixture.h"
#include "sampledesc/TrackEncryptionBox.h"
#include "support/BoxFindings.h"

namespace {

using Writer = std::function<void(test::ByteWriter&)>;

// Three samples of 100 bytes, each one subsample of 20 clear and 80
// encrypted bytes behind an 8-byte IV counting from 1.
std::vector<test::SencSample> ThreeSamples()
{
    return {{test::Iv8(1), {{20, 80}}}, {test::Iv8(2), {{20, 80}}}, {test::Iv8(3), {{20, 80}}}};
}

Writer Senc(uint32_t flags, const std::vector<test::SencSample>& samples,
            std::optional<uint32_t> count = std::nullopt, unsigned version = 0)
{
    // Capturing by value gives the writer its own copy of the samples, so it can be stored in a
    // fragment and run after the caller's temporary list is gone.
    return [=](test::ByteWriter& w) { test::WriteSenc(w, flags, samples, count, version); };
}

bool Inconsistent(uint32_t trackId)
{
    // The set is shared by the whole process, so ask right after parsing the file in question and
    // before parsing another.
    return FileProperties::GlobalFileProperties().m_InconsistentEncryptionTrackIds.count(trackId) != 0;
}

// Byte offset of the first sample of the fragment: the media data after the 'moof'.
uint64_t FirstSampleOffset(const Box* senc)
{
    const Box* moof = senc->FirstAncestorOfType(fourCC('m', 'o', 'o', 'f'));
    // The 8 bytes are the header of the media data box that directly follows the 'moof'.
    return moof->ByteOffset() + moof->Size() + 8;
}

TEST(SampleEncryptionBox, VideoFragmentBuildsOneRecordPerSample)
{
    test::EncryptedFile f;
    // The three samples of 100 bytes differ in shape: one entry, two entries, and one entry
    // without encrypted bytes. An index or offset taken from the wrong record therefore shows up
    // below.
    f.fragments[0].more = Senc(2, {{test::Iv8(1), {{20, 80}}}, {test::Iv8(2), {{10, 40}, {5, 45}}},
                                   {test::Iv8(3), {{100, 0}}}});
    auto file = f.Parse();
    SampleEncryptionBox* senc = test::SencOf(*file);
    ASSERT_NE(senc, nullptr);
    EXPECT_EQ(test::OwnFindings(senc), std::vector<std::string>());
    // Size 70 is 16 bytes up to the first IV plus records of 16, 22 and 16 bytes. A record has 8
    // bytes of IV, 2 of subsample_count and 6 per entry, so the second, with two entries, takes
    // 22.
    EXPECT_EQ(test::PropertyTexts(*senc),
              (std::vector<std::string>{"offset=" + std::to_string(senc->ByteOffset()), "size=70", "type=senc",
                                        "version=0", "flags=00 00 02", "sample_count=3", "UseSubSampleEncryption=yes",
                                        "OffsetOfFirstIV=" + std::to_string(senc->ByteOffset() + 16)}));
    EXPECT_FALSE(Inconsistent(1));

    EXPECT_EQ(senc->m_SampleCount, 3u);
    EXPECT_EQ(senc->m_TrackId, 1u);
    ASSERT_NE(senc->m_SampleInfo, nullptr);
    ASSERT_EQ(senc->Records().size(), 3u);
    const SampleEncryptionInfo& second = senc->m_SampleInfo[1];
    EXPECT_EQ(second.m_IvSize, 8u);
    EXPECT_EQ(std::vector<uint8_t>(second.m_Iv, second.m_Iv + 8), test::Iv8(2));
    EXPECT_EQ(second.m_IsEncrypted, 1u);
    EXPECT_EQ(second.m_SampleSize, 100u);
    // Sums over both entries: 10 + 5 clear and 40 + 45 encrypted bytes, together the sample's 100.
    EXPECT_EQ(second.m_ClearBytes, 15u);
    EXPECT_EQ(second.m_EncryptedBytes, 85u);
    ASSERT_EQ(second.m_SubsampleCount, 2u);
    EXPECT_EQ(second.m_Subsamples[1].m_BytesOfClearData, 5u);
    EXPECT_EQ(second.m_Subsamples[1].m_BytesOfEncryptedData, 45u);
    // Each subsample's first byte, the second sample starting 100 bytes in.
    const uint64_t data = FirstSampleOffset(senc);
    EXPECT_EQ(second.m_Subsamples[0].m_FileOffset, data + 100);
    // The second subsample starts behind the first one's 10 + 40 bytes: 100 + 50 = 150.
    EXPECT_EQ(second.m_Subsamples[1].m_FileOffset, data + 150);
    EXPECT_EQ(senc->m_SampleInfo[2].m_Subsamples[0].m_FileOffset, data + 200);
    EXPECT_EQ(senc->m_SampleInfo[2].m_Subsamples[0].m_BytesOfClearData, 100u);
    // The records' subsamples lie one after another in one block.
    EXPECT_EQ(senc->m_SampleInfo[0].m_Subsamples + 1, second.m_Subsamples);
    EXPECT_EQ(second.m_Subsamples + 2, senc->m_SampleInfo[2].m_Subsamples);
}

TEST(SampleEncryptionBox, WholeSamplesWith16ByteIvsCarryIntoTheHighWord)
{
    test::EncryptedFile f;
    // A sound track, because a video track without subsample entries raises senc.19.
    f.track = test::SoundTrack(1);
    f.tenc.ivSize = 16;
    f.fragments[0].run = test::RunOf(2, 1024, 40);
    // 40 bytes are three blocks: the low word wraps and carries.
    f.fragments[0].more = Senc(0, {{test::Iv16(5, 0xFFFFFFFFFFFFFFFEull), {}}, {test::Iv16(6, 1), {}}});
    auto file = f.Parse();
    SampleEncryptionBox* senc = test::SencOf(*file);
    ASSERT_NE(senc, nullptr);
    EXPECT_EQ(test::OwnFindings(senc), std::vector<std::string>());
    ASSERT_NE(senc->m_SampleInfo, nullptr);
    EXPECT_EQ(senc->m_SampleInfo[1].m_IvSize, 16u);
    EXPECT_EQ(senc->m_SampleInfo[1].m_SubsampleCount, 0u);
    // Without subsamples the pointer is null, not a position in the shared block, so test
    // m_SubsampleCount before following it.
    EXPECT_EQ(senc->m_SampleInfo[1].m_Subsamples, nullptr);
    EXPECT_EQ(senc->m_SampleInfo[1].m_Iv[15], 1u);
}

// A payload written by hand: the count, then exactly the bytes given.
Writer RawSenc(uint32_t flags, uint32_t count, const std::function<void(test::ByteWriter&)>& records)
{
    // Nothing ties the count to the bytes behind it, which is what the cases of truncated and
    // overlong boxes need.
    return [=](test::ByteWriter& w) {
        w.FullBox("senc", 0, flags, [&] {
            w.U32(count);
            records(w);
        });
    };
}

TEST(SampleEncryptionBox, Rules)
{
    // Offsets from the first byte of the 'senc'. With the default samples
    // each record takes 16 bytes from offset 16: IV, subsample_count at +8,
    // the entry at +10.
    const struct {
        const char* name;
        std::function<void(test::EncryptedFile&)> change;
        // The whole list is compared, so a case also fails when one problem sets off a second
        // finding.
        std::vector<std::string> expected;
        // In each case here usable and inconsistent are opposites: a flaw in counts, lengths or
        // box size withholds the records and lists the track, while a flaw in flags, version or IV
        // values is just reported. An empty box counts as usable too: m_SampleInfo is expected to
        // be non-null even for sample_count 0, so null means refused and not empty.
        bool usable;        // records offered for decryption
        bool inconsistent;  // track listed as not to be decrypted
    } cases[] = {
        {"flags 1", [](test::EncryptedFile& f) { f.fragments[0].more = Senc(1, ThreeSamples()); },
         {"senc.2@12:", "senc.19@0:USE_SUBSAMPLE_ENCRYPTION_FLAG not set"}, true, false},
        {"version 1", [](test::EncryptedFile& f) { f.fragments[0].more = Senc(2, ThreeSamples(), {}, 1); },
         {"BOX .5@0:[senc] box version is 1, expected 0"}, true, false},
        {"video without subsample map", [](test::EncryptedFile& f) { f.fragments[0].more = Senc(0, ThreeSamples()); },
         {"senc.19@0:USE_SUBSAMPLE_ENCRYPTION_FLAG not set"}, true, false},
        {"audio with subsample map",
         [](test::EncryptedFile& f) {
             f.track = test::SoundTrack(1);
             f.fragments[0].more = Senc(2, ThreeSamples());
         },
         {"senc.20@0:track handler type is 'soun'"}, true, false},
        {"sample_count 0 whatever the run holds",
         [](test::EncryptedFile& f) { f.fragments[0].more = Senc(2, {}); }, {}, true, false},
        {"more records than the run's samples",
         [](test::EncryptedFile& f) {
             auto samples = ThreeSamples();
             // The extra record is well formed and continues the IV sequence, so the count of 4
             // against the run's 3 is the one thing wrong.
             samples.push_back({test::Iv8(4), {{20, 80}}});
             f.fragments[0].more = Senc(2, samples);
         },
         {"senc.14@0:expected 0 or 3, found 4"}, false, true},
        {"fewer records than the run's samples",
         [](test::EncryptedFile& f) {
             auto samples = ThreeSamples();
             samples.pop_back();
             f.fragments[0].more = Senc(2, samples);
         },
         {"senc.14@0:expected 0 or 3, found 2"}, false, true},
        {"subsample_count 0",
         [](test::EncryptedFile& f) {
             auto samples = ThreeSamples();
             // The second record starts at 16 + 16 = 32, which puts its subsample_count at 32 + 8
             // = 40.
             samples[1].subsamples.clear();
             f.fragments[0].more = Senc(2, samples);
         },
         {"senc.13@40:"}, false, true},
        {"subsamples short of the sample",
         [](test::EncryptedFile& f) {
             auto samples = ThreeSamples();
             // 20 + 70 = 90 falls short of the sample's 100 bytes. The finding points at the
             // second record's entry, 32 + 10 = 42.
             samples[1].subsamples = {{20, 70}};
             f.fragments[0].more = Senc(2, samples);
         },
         {"senc.10@42:Total clear + encrypted sample lengths = 90; sample size = 100"}, false, true},
        {"subsamples past the sample",
         [](test::EncryptedFile& f) {
             auto samples = ThreeSamples();
             // The first entry already fills the sample; the second has the largest values its
             // fields can hold. The total is 100 + 65535 + 4294967295 = 4295032930, which does not
             // fit in 32 bits, so the sum must be kept in a wider type. The third record starts at
             // 48, its entries at 58 and 64, and the finding points at the second of them.
             samples[2].subsamples = {{20, 80}, {0xFFFF, 0xFFFFFFFF}};
             f.fragments[0].more = Senc(2, samples);
         },
         {"senc.10@64:Total clear + encrypted sample lengths = 4295032930; sample size = 100"}, false, true},
        {"a subsample of no bytes",
         [](test::EncryptedFile& f) {
             auto samples = ThreeSamples();
             // The empty entry leaves the total at 100, so the lengths still agree and the records
             // remain usable.
             samples[1].subsamples = {{0, 0}, {20, 80}};
             f.fragments[0].more = Senc(2, samples);
         },
         {"senc.9@42:"}, true, false},
        {"IV sequence broken at the third sample",
         [](test::EncryptedFile& f) {
             auto samples = ThreeSamples();
             // An 8-byte IV goes up by one per sample, whatever its size, so 3 is due after 2.
             samples[2].iv = test::Iv8(4);
             f.fragments[0].more = Senc(2, samples);
         },
         {"senc.15@0:Track 1 IV size is 8; sample[2]\nactual iv: 00 00 00 00 00 00 00 04  \n"
          "expected iv: 00 00 00 00 00 00 00 03 "},
         true, false},
        {"first IV of equal bytes in the track's first fragment",
         [](test::EncryptedFile& f) {
             auto samples = ThreeSamples();
             // All three IVs move down by one so that they still form a sequence, and the equal
             // bytes of the first are the sole finding.
             samples[0].iv = test::Iv8(0);
             samples[1].iv = test::Iv8(1);
             samples[2].iv = test::Iv8(2);
             f.fragments[0].more = Senc(2, samples);
         },
         {"senc.23@0:IV for first sample in track 1: 00 00 00 00 00 00 00 00 "}, true, false},
        {"16-byte IVs of samples without size",
         [](test::EncryptedFile& f) {
             f.track = test::SoundTrack(1);
             f.tenc.ivSize = 16;
             // Neither the run nor a default gives a size, so the number of blocks is unknown. The
             // step from 1 to 9 is therefore not reported as a broken sequence; each of the two
             // samples raises senc.22 instead.
             f.fragments[0].run = test::RunOf(2, 1024, 0, 0x000101);
             f.fragments[0].more = Senc(0, {{test::Iv16(1, 1), {}}, {test::Iv16(1, 9), {}}});
         },
         {"senc.22@0:IV size = 16 and sampleSize = 0.  Can't compute block count to determine next IV",
          "senc.22@0:IV size = 16 and sampleSize = 0.  Can't compute block count to determine next IV"},
         true, false},
        {"sample sizes from the fragment header",
         [](test::EncryptedFile& f) {
             f.fragments[0].run = test::RunOf(3, 1001, 0, 0x000101);
             // The run carries no sizes, so the 100 bytes come from the fragment header, which
             // needs this flag to hold a default size. Without a usable size the subsample totals
             // could not match.
             f.fragments[0].tfhdFlags |= 0x000010;
             f.fragments[0].defaultSize = 100;
             f.fragments[0].more = Senc(2, ThreeSamples());
         },
         {}, true, false},
        {"sample sizes from the track's defaults",
         [](test::EncryptedFile& f) {
             f.fragments[0].run = test::RunOf(3, 1001, 0, 0x000101);
             // Neither the run nor the fragment header gives a size here, so the lookup falls
             // through to the track's default of 100.
             f.trexSize = 100;
             f.fragments[0].more = Senc(2, ThreeSamples());
         },
         {}, true, false},
        {"bytes after the last record",
         [](test::EncryptedFile& f) {
             f.fragments[0].more = RawSenc(2, 3, [](test::ByteWriter& w) {
                 for (uint64_t i = 1; i <= 3; ++i)
                     w.Bytes(test::Iv8(i)).U16(1).U16(20).U32(80);
                 // The three records end where they should, so the surplus is reported and the
                 // records are kept.
                 w.Zeros(3);
             });
         },
         {"BOX .4@0:[senc] box, found 3 extra bytes"}, true, false},
        {"box ends inside the last IV",
         [](test::EncryptedFile& f) {
             f.fragments[0].more = RawSenc(2, 3, [](test::ByteWriter& w) {
                 for (uint64_t i = 1; i <= 2; ++i)
                     w.Bytes(test::Iv8(i)).U16(1).U16(20).U32(80);
                 // The third record starts at 16 + 2 * 16 = 48, and 4 bytes are left there for an
                 // IV of 8.
                 w.Zeros(4);
             });
         },
         {"BOX .4@48:[senc] box ends before its InitializationVector field"}, false, true},
        {"box ends inside a subsample table",
         [](test::EncryptedFile& f) {
             f.fragments[0].more = RawSenc(2, 3, [](test::ByteWriter& w) {
                 for (uint64_t i = 1; i <= 2; ++i)
                     w.Bytes(test::Iv8(i)).U16(1).U16(20).U32(80);
                 // The count at 48 + 8 = 56 claims 5 entries of 6 bytes each, 30 in all, but the
                 // box holds one entry of 6.
                 w.Bytes(test::Iv8(3)).U16(5).U16(20).U32(80);
             });
         },
         {"BOX .4@56:[senc] box, subsample_count 5 needs 30 bytes, only 6 left in the box"}, false, true},
        {"box ends before a subsample count",
         [](test::EncryptedFile& f) {
             f.fragments[0].more = RawSenc(2, 3, [](test::ByteWriter& w) {
                 for (uint64_t i = 1; i <= 2; ++i)
                     w.Bytes(test::Iv8(i)).U16(1).U16(20).U32(80);
                 // The box ends right behind the third IV, at 56, where the 2-byte subsample_count
                 // should start.
                 w.Bytes(test::Iv8(3));
             });
         },
         {"BOX .4@56:[senc] box ends before its subsample_count field"}, false, true},
        {"sample_count far beyond the box",
         [](test::EncryptedFile& f) {
             f.fragments[0].run = test::RunOf(0, 1001, 0, 0x000001);
             // The run claims the same count as the 'senc', otherwise the mismatch would be found
             // first and the check against the box size never reached. The smallest record is 8
             // bytes of IV and 2 of subsample_count: 4294967295 * 10 = 42949672950 bytes, against
             // three records of 16, which make 48.
             f.fragments[0].run.sampleCount = 0xFFFFFFFFu;
             f.fragments[0].more = Senc(2, ThreeSamples(), 0xFFFFFFFFu);
         },
         {"BOX .4@12:[senc] box, sample_count 4294967295 needs 42949672950 bytes, only 48 left in the box"},
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::EncryptedFile f;
        c.change(f);
        auto file = f.Parse();
        SampleEncryptionBox* senc = test::SencOf(*file);
        ASSERT_NE(senc, nullptr);
        EXPECT_EQ(test::OwnFindings(senc), test::AtBox(senc, c.expected));
        EXPECT_EQ(senc->m_SampleInfo != nullptr, c.usable);
        // The fixture's track has ID 1, also in the cases that turn it into a sound track.
        EXPECT_EQ(Inconsistent(1), c.inconsistent);
    }
}

TEST(SampleEncryptionBox, RecordsOfNoBytesAreBoundByTheFile)
{
    // A clear track's records hold nothing: a count of four billion must
    // neither allocate nor loop over them.
    test::EncryptedFile f;
    f.tenc.isEncrypted = 0;
    // With no IV and no subsample entries a record takes 0 bytes, so any count fits into the box
    // and the check against its size cannot stop this one. The file size is the limit instead.
    f.tenc.ivSize = 0;
    f.track = test::SoundTrack(1);
    f.fragments[0].run = test::RunOf(0, 1024, 0, 0x000001);
    // The run agrees with the 'senc' on the count, which leaves the file size as the reason for
    // refusal.
    f.fragments[0].run.sampleCount = 0xFFFFFFFFu;
    f.fragments[0].more = Senc(0, {}, 0xFFFFFFFFu);
    // The file is written here and not by f.Parse(), because the expected text needs its size.
    test::ByteWriter w;
    f.Write(w);
    test::ParsedFile file(w);
    SampleEncryptionBox* senc = test::SencOf(file);
    ASSERT_NE(senc, nullptr);
    EXPECT_EQ(test::OwnFindings(senc),
              (std::vector<std::string>{"BOX .4@" + std::to_string(senc->ByteOffset() + 12) +
                                        ":[senc] box, sample_count 4294967295 is more than the " +
                                        std::to_string(w.Size()) + " bytes of the file"}));
    EXPECT_EQ(senc->m_SampleInfo, nullptr);
    EXPECT_TRUE(senc->Records().empty());
    EXPECT_TRUE(Inconsistent(1));
}

TEST(SampleEncryptionBox, InvalidIvSizeOfTheTrackStopsTheRecords)
{
    test::EncryptedFile f;
    f.tenc.ivSize = 4;
    // Three records as an IV size of 4 would lay them out: 4 + 2 + 6 = 12 bytes each. The box is
    // thus long enough, and what stops it is the IV size itself.
    f.fragments[0].more = RawSenc(2, 3, [](test::ByteWriter& w) { w.Zeros(3 * 12); });
    auto file = f.Parse();
    SampleEncryptionBox* senc = test::SencOf(*file);
    ASSERT_NE(senc, nullptr);
    const Box* tenc = test::ProtectedEntryOf(*file)->FirstBoxInPath("sinf.schi.tenc");
    // The finding is raised on the 'senc' but carries the ID and the position of the 'tenc', where
    // the wrong value stands.
    EXPECT_EQ(test::OwnFindings(senc),
              (std::vector<std::string>{"tenc.3@" + std::to_string(tenc->ByteOffset()) +
                                        ":(error in [tenc] box defines error in [senc] box)"}));
    EXPECT_EQ(senc->m_SampleInfo, nullptr);
    EXPECT_TRUE(Inconsistent(1));
}

TEST(SampleEncryptionBox, MissingContext)
{
    const struct {
        const char* name;
        std::function<void(test::EncryptedFile&)> change;
        std::string expected;
    } cases[] = {
        {"no run", [](test::EncryptedFile& f) { f.fragments[0].writeRun = false; }, "senc.12@0:"},
        {"no track of the fragment's ID", [](test::EncryptedFile& f) { f.fragmentTrackId = 9; },
         "senc.5@0:[tfhd] indicates track ID is 9\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::EncryptedFile f;
        c.change(f);
        // Set after c.change, which leaves this member alone, so the same valid 'senc' meets each
        // missing piece of context.
        f.fragments[0].more = Senc(2, ThreeSamples());
        test::ByteWriter w;
        f.Write(w);
        test::ParsedFile file(w);
        SampleEncryptionBox* senc = test::SencOf(file);
        ASSERT_NE(senc, nullptr);
        EXPECT_EQ(test::OwnFindings(senc), test::AtBox(senc, {c.expected}));
        EXPECT_EQ(senc->m_SampleInfo, nullptr);
    }
}

TEST(SampleEncryptionBox, OutsideATrackFragment)
{
    // An empty 'senc' in the sample table, as some muxers write it.
    test::ByteWriter w;
    w.Box("moov", [&] { test::WriteSenc(w, 0, {}); });
    test::ParsedFile file(w);
    Box* senc = file.Path("moov.senc");
    ASSERT_NE(senc, nullptr);
    EXPECT_EQ(test::OwnFindings(senc),
              test::AtBox(senc, {"FILE.10@0:[senc] box expects [traf] as parent, found [moov]", "senc.4@0:"}));
    EXPECT_EQ(dynamic_cast<SampleEncryptionBox*>(senc)->m_SampleInfo, nullptr);
    // Outside a track fragment no track ID can be looked up, and the box is listed under ID 0.
    EXPECT_TRUE(Inconsistent(0));
}

TEST(SampleEncryptionBox, TheFirstIvIsCheckedOnlyInTheTracksFirstFragment)
{
    test::EncryptedFile f;
    // The copy is taken before either fragment has a 'senc', so each can be given its own below.
    f.fragments.push_back(f.fragments[0]);
    f.fragments[1].sequenceNumber = 2;
    auto samples = ThreeSamples();
    f.fragments[0].more = Senc(2, samples);
    // An IV of eight zero bytes raises senc.23 in a track's first fragment but must pass here. It
    // also does not follow the 3 that ended the first fragment, so the IV sequence is not checked
    // from one fragment to the next.
    samples[0].iv = test::Iv8(0);
    samples[1].iv = test::Iv8(1);
    samples[2].iv = test::Iv8(2);
    f.fragments[1].more = Senc(2, samples);
    auto file = f.Parse();
    EXPECT_EQ(test::OwnFindings(test::SencOf(*file, 0)), std::vector<std::string>());
    EXPECT_EQ(test::OwnFindings(test::SencOf(*file, 1)), std::vector<std::string>());
}

TEST(SampleEncryptionBox, VideoSubsamplesAreWholeNalUnits)
{
    // The first sample starts with a NAL unit's 4-byte length field.
    test::EncryptedFile f;
    f.fragments[0].more = Senc(2, ThreeSamples());
    test::ByteWriter w;
    f.Write(w);
    // The media data ends the file: three samples of 100 bytes, so the first starts 300 bytes
    // before the end.
    const uint64_t lengthField = w.Size() - 300;
    // The field counts the bytes behind itself, so 1696 makes a NAL unit of 1696 + 4 = 1700 bytes.
    // That is longer than the 100-byte sample, which does not matter to the direct calls below, as
    // they get their lengths as arguments.
    w.Patch(lengthField, 1696, 4);
    test::ParsedFile file(w);
    SampleEncryptionBox* senc = test::SencOf(file);
    ASSERT_NE(senc, nullptr);
    // Parsing may already have left findings on the box; the cases look at what is added behind
    // them.
    const size_t before = senc->Errors().size();

    const struct {
        const char* name;
        uint16_t clear;
        uint32_t encrypted;
        // Four bytes past the length field the data is zero, which reads as a NAL unit of 0 + 4 =
        // 4 bytes. Two bytes before the end of the file there is no room for the 4-byte field.
        uint64_t at;
        bool result;
        // The first case fits: 100 + 1600 = 1700, and 1600 is 100 blocks of 16. The cases of 95
        // clear and 1601 encrypted bytes do not add up to 1700 either, yet give one finding, so
        // those checks end the call early. A NAL unit of 4 bytes gives two, being both too short
        // to be encrypted and different from 96 + 16 = 112.
        std::vector<std::string> expected;  // ids and details only
    } cases[] = {
        {"100 clear and 1600 encrypted bytes over a NAL unit of 1700", 100, 1600, lengthField, true, {}},
        {"95 clear bytes", 95, 1600, lengthField, false, {"senc.16:found 95 clear bytes"}},
        {"encrypted bytes not whole blocks", 96, 1601, lengthField, false, {"senc.17:found 1601 encrypted bytes"}},
        {"NAL unit longer than the subsample", 104, 1584, lengthField, false,
         {"senc.25:NAL Length: 1700,\nexpected BytesOfClearData: 104,\nexpected BytesOfEncryptedData: 1584,\n"}},
        {"encrypted NAL unit shorter than 96 bytes", 96, 16, lengthField + 4, false,
         {"senc.24:NAL Length: 4,\nexpected BytesOfClearData: 96,\nexpected BytesOfEncryptedData: 16,\n",
          "senc.25:NAL Length: 4,\nexpected BytesOfClearData: 96,\nexpected BytesOfEncryptedData: 16,\n"}},
        {"length field past the end of the file", 100, 1600, w.Size() - 2, false,
         {"senc.25:NAL length field at offset " + std::to_string(w.Size() - 2) + " lies outside the file"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what the previous case added and keeps what parsing found.
        senc->Errors().erase(senc->Errors().begin() + before, senc->Errors().end());
        // Puts the reader back behind the box, so that each case starts from the same position
        // whatever the one before it read.
        file.Reader().SetBitPosition(senc->EndByteOffset() * 8);
        EXPECT_EQ(senc->ValidateVideoSubsample(c.clear, c.encrypted, 4, c.at), c.result);
        std::vector<std::string> found;
        for (size_t i = before; i < senc->Errors().size(); ++i) {
            const Error& e = senc->Errors()[i];
            // The position of the finding is left out, and just source, ID and details are
            // compared.
            found.push_back(e.SourceToStr() + "." + std::to_string(e.Id()) + ":" + e.AdditionalInfo());
        }
        EXPECT_EQ(found, c.expected);
    }
}

}  // namespace

// A sample's 'seig' group decides its IV size.
namespace {

TEST(SampleEncryptionBox, SampleGroupsGiveTheIvSize)
{
    const struct {
        const char* name;
        // 0x10001 is entry 1 counted from 0x10000, which means the group descriptions in the
        // fragment itself. A plain 1 refers to those of the movie, which has none here, so the 8
        // bytes of the 'tenc' apply.
        uint32_t groupIndex;
        uint8_t expectedIvSize;
        uint32_t freeBoxes;  // before the groups, in the track fragment
    } cases[] = {
        {"a fragment-local group of 16-byte IVs", 0x10001, 16, 0},
        {"a movie-level index selects no entry of the fragment", 1, 8, 0},
        {"a group among many boxes", 0x10001, 16, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool grouped = c.expectedIvSize == 16;
        test::EncryptedFile f;
        // Capturing by reference works because f.Parse() runs the writer within the same pass of
        // the loop, while c and grouped still exist.
        f.fragments[0].more = [&](test::ByteWriter& w) {
            for (uint32_t i = 0; i < c.freeBoxes; ++i)
                w.Box("free");
            // One entry assigns all 3 samples to the group.
            w.FullBox("sbgp", 0, 0, [&] { w.FourCC("seig").U32(1).U32(3).U32(c.groupIndex); });
            w.FullBox("sgpd", 1, 0, [&] {
                // The entry length of 20 is 3 bytes for the value 1, 1 byte for the IV size of 16
                // and 16 bytes of key ID.
                w.FourCC("seig").U32(20).U32(1);
                w.U24(1).U8(16).Bytes(test::Kid(0).data(), 16);
            });
            // The IVs have to suit the size that the group selects. With 16 bytes they advance by
            // blocks, and 80 encrypted bytes are 5, hence 1, 6, 11; with 8 bytes they advance by
            // one per sample.
            if (grouped)
                test::WriteSenc(w, 2, {{test::Iv16(0, 1), {{20, 80}}}, {test::Iv16(0, 6), {{20, 80}}},
                                       {test::Iv16(0, 11), {{20, 80}}}});
            else
                test::WriteSenc(w, 2, ThreeSamples());
        };
        auto file = f.Parse();
        SampleEncryptionBox* senc = test::SencOf(*file);
        ASSERT_NE(senc, nullptr);
        EXPECT_EQ(test::OwnFindings(senc), std::vector<std::string>());
        ASSERT_NE(senc->m_SampleInfo, nullptr);
        EXPECT_EQ(senc->m_SampleInfo[2].m_IvSize, c.expectedIvSize);
    }
}

TEST(SampleEncryptionBox, RecordsOfACrowdedTrackFragmentGatherItsSampleGroupsOnce)
{
    // 2,000 samples behind 500 free space boxes: each record asks for the
    // sample groups of the track fragment, and gathering them stepped over
    // every box of the track fragment for each sample.
    const uint32_t samples = 2000;
    const uint32_t freeBoxes = 500;
    test::EncryptedFile f;
    f.track = test::SoundTrack(1);
    f.fragments[0].run = test::RunOf(samples, 1024, 16);
    f.fragments[0].more = [&](test::ByteWriter& w) {
        for (uint32_t i = 0; i < freeBoxes; ++i)
            w.Box("free");
        std::vector<test::SencSample> records;
        for (uint32_t i = 0; i < samples; ++i)
            records.push_back({test::Iv8(i + 1), {}});
        test::WriteSenc(w, 0, records);
    };
    // The counter runs on over all files parsed so far, so only the difference belongs to this
    // one.
    const uint64_t before = Box::ChildrenExamined();
    auto file = f.Parse();
    // The limit is 20 * 2500 = 50000 steps, linear in samples and boxes. Walking past 500 boxes
    // for each of 2000 samples would take 1000000, so the test fails as soon as the groups are
    // gathered anew per record.
    EXPECT_LT(Box::ChildrenExamined() - before, 20u * (samples + freeBoxes));
    SampleEncryptionBox* senc = test::SencOf(*file);
    ASSERT_NE(senc, nullptr);
    EXPECT_EQ(test::OwnFindings(senc), std::vector<std::string>());
    ASSERT_NE(senc->m_SampleInfo, nullptr);
    EXPECT_EQ(senc->m_SampleInfo[samples - 1].m_IvSize, 8u);
    // The last byte of a big-endian IV of 2000 is 2000 mod 256 = 208, which shows that the records
    // were read through to the end.
    EXPECT_EQ(senc->m_SampleInfo[samples - 1].m_Iv[7], uint8_t(samples));
}

}  // namespace
