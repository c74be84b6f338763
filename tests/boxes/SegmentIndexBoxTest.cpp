/*
 * Builds small fragmented files around a 'sidx' box and checks what the box records while parsing
 * and what it reports when compared with the first track and its fragments. Plain structs describe
 * the index and the file; BuildFile turns them into bytes, and IndexedFile parses these, records
 * the fragment fields and runs pass 2, in that order. Expected offsets are taken from the writer
 * just before the index is written, since the boxes ahead of it vary in size. Other tests call
 * IsSyncSample directly, count record reads, or place the box inside 'moov'.
 */
#include "boxes/SegmentIndexBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "support/BoxFindings.h"
#include "support/CountingRecordStore.h"
#include "support/RandomAccessFixture.h"
#include "support/TrackWriter.h"

namespace {

using Texts = std::vector<std::string>;

// The defaults describe a reference that raises no finding, so a case sets just the fields it is
// about.
struct Reference {
    unsigned type = 0;  // 0 media, 1 index
    uint32_t size = 1000;
    uint32_t duration = 180180;
    unsigned startsWithSap = 1;
    unsigned sapType = 1;
    uint32_t sapDelta = 0;
};

// The defaults agree with the files built here: track 1 and a timescale of 90000, which BuildFile
// also gives to the tracks. Changing one field therefore leads to findings about that field or
// what is looked up by it.
struct Index {
    unsigned version = 0;
    uint32_t referenceId = 1;
    uint32_t timescale = 90000;
    uint64_t earliestPresentationTime = 0;
    uint64_t firstOffset = 0;
    std::vector<Reference> references = {Reference(), Reference(), Reference()};
    // Lets the written count differ from the number of references that follow, for tables that do
    // not fit their box.
    int declaredCount = -1;  // reference_count when not negative
};

// After 12 bytes of header come reference_ID at byte 12 and the timescale at 16. In version 0 the
// two times and offsets end at 28, the reserved field follows, and reference_count is at byte 30;
// the wider fields of other versions move it to 38.
void WriteIndex(test::ByteWriter& w, const Index& x)
{
    w.FullBox("sidx", x.version, 0, [&] {
        w.U32(x.referenceId).U32(x.timescale);
        // Version 0 keeps the low 32 bits of both values, which a later test relies on:
        // 0x200000005 is written as 5. Any other version, 2 included, gets the 64-bit layout.
        if (x.version == 0)
            w.U32(x.earliestPresentationTime).U32(x.firstOffset);
        else
            w.U64(x.earliestPresentationTime).U64(x.firstOffset);
        w.U16(0).U16(x.declaredCount < 0 ? x.references.size() : unsigned(x.declaredCount));
        for (const Reference& r : x.references) {
            // The bit fields add up to whole 32-bit words, 1 + 31 and 1 + 3 + 28, so a reference
            // takes 12 bytes.
            w.Bits(r.type, 1).Bits(r.size, 31).U32(r.duration);
            w.Bits(r.startsWithSap, 1).Bits(r.sapType, 3).Bits(r.sapDelta, 28);
        }
    });
}

// The defaults give a streaming file with a video track, the setting in which the STRE checks on
// references apply. Turning off streaming or using a sound track alone silences them.
struct FileFields {
    bool streaming = true;                     // "cfd4" among the compatible brands
    std::vector<test::TrackFields> tracks = {test::VideoTrack(1)};
    bool firstSampleIsSync = false;
    bool firstSampleFlags = true;              // the run carries first_sample_flags
    bool fragments = true;
};

// ftyp, moov, the index, then two fragments of track 1.
std::vector<uint8_t> BuildFile(const FileFields& f, const Index& x, uint64_t* indexOffset = nullptr)
{
    test::ByteWriter w;
    w.Box("ftyp", [&] {
        w.FourCC("ccff").U32(0);
        for (const char* brand : {"ccff", "iso6"})
            w.FourCC(brand);
        if (f.streaming)
            w.FourCC("cfd4");
    });
    // Works on a copy so that the timescale can be set to match the default index; without this
    // every case would also report sidx.2.
    std::vector<test::TrackFields> tracks = f.tracks;
    for (test::TrackFields& t : tracks)
        t.mdhd.timescale = 90000;
    test::WriteMovie(w, tracks);
    // Must be read before the index is written, as Size() is then the offset at which the 'sidx'
    // starts. It differs between cases, for example by the 4 bytes of the extra brand.
    if (indexOffset)
        *indexOffset = w.Size();
    WriteIndex(w, x);
    if (f.fragments) {
        // The initializer gives the sequence number and the track ID. The first fragment carries
        // the flags under test; the second is there so that a lookup has a later fragment it could
        // wrongly choose.
        test::IndexedFragment first{1, 1};
        first.hasFirstSampleFlags = f.firstSampleFlags;
        first.firstSampleFlags = f.firstSampleIsSync ? 0x02000000 : test::NON_SYNC_SAMPLE_FLAGS;
        test::WriteIndexedFragment(w, first);
        test::WriteIndexedFragment(w, {2, 1});
    }
    return w.Vector();
}

// Parses the whole file, with the fields of the fragment boxes recorded
// before pass 2 reads them.
struct IndexedFile {
    // The box is looked up after pass 2, so a test finds the findings of both passes on it.
    explicit IndexedFile(const std::vector<uint8_t>& bytes) : file(bytes, FILE_KIND_UVU, false)
    {
        test::RecordFragmentFields(file.Reader());
        test::RunPass2(file);
        sidx = dynamic_cast<SegmentIndexBox*>(file.Path("sidx"));
    }
    test::ParsedFile file;
    // Points at a box belonging to `file`, so it must not be used after this object is gone. It is
    // null when there is no top-level 'sidx' of the expected class, and the tests assert on that
    // first.
    SegmentIndexBox* sidx = nullptr;
};

struct Case {
    const char* name;
    FileFields file;
    Index index;
    Texts findings;  // details; all at the reference_ID field
};

// Replaces the three default references; an empty list is allowed and gives a reference_count of
// 0.
Index WithReferences(std::vector<Reference> refs)
{
    Index x;
    x.references = std::move(refs);
    return x;
}

// Size, duration and delta keep their defaults, as the SAP cases depend on the two SAP fields and
// the reference type.
Reference Sap(unsigned startsWithSap, unsigned sapType, unsigned type = 0)
{
    Reference r;
    r.startsWithSap = startsWithSap;
    r.sapType = sapType;
    r.type = type;
    return r;
}

FileFields Sync()
{
    FileFields f;
    f.firstSampleIsSync = true;
    return f;
}

// STRE.3 is reported for a reference that does not start with a SAP or has a type other than 1 or
// 2. STRE.41 comes on top when the first sample is known to be a sync sample and the reference is
// a media one, so Sap(1, 3) after a sync sample gives both and Sap(1, 3, 1) gives the first alone.
// References are numbered from 1 in the text.
TEST(SegmentIndexBox, ChecksAgainstTheFirstTrackAndItsFragments)
{
    FileFields notStreaming;
    notStreaming.streaming = false;
    FileFields soundOnly;
    soundOnly.tracks = {test::SoundTrack(1)};
    // Starts from the sync setting, so what keeps STRE.41 away is the absence of the flags and not
    // their value.
    FileFields noFlags = Sync();
    noFlags.firstSampleFlags = false;
    FileFields noFragments;
    noFragments.fragments = false;
    FileFields noTracks;
    noTracks.tracks = {};
    Index otherTimescale;
    otherTimescale.timescale = 1000;
    // The fragments belong to track 1. Fragments are looked up by reference_ID, so asking for
    // track 2 yields a failed 'moof' search besides the mismatch.
    Index otherTrack;
    otherTrack.referenceId = 2;

    // clang-format off
    const Case cases[] = {
        {"SAP type 1, first sample not a sync sample", FileFields(), Index(), {}},
        // An IDR start of a stream whose presentation order is its decoding
        // order is a SAP of type 1: a correct index.
        {"SAP type 1, first sample a sync sample", Sync(), Index(), {}},
        {"SAP type 2, first sample not a sync sample", FileFields(), WithReferences({Sap(1, 2), Sap(1, 2)}), {}},
        {"SAP type 2, first sample a sync sample", Sync(), WithReferences({Sap(1, 2), Sap(1, 2)}), {}},
        {"a reference that does not start with a SAP", FileFields(), WithReferences({Sap(1, 1), Sap(0, 1)}),
         {"STRE.3:[sidx].starts_with_SAP=0, [sidx].SAP_type=1 for reference #2"}},
        {"a reference that does not start with a SAP, sync sample first", Sync(),
         WithReferences({Sap(1, 1), Sap(0, 1)}),
         {"STRE.3:[sidx].starts_with_SAP=0, [sidx].SAP_type=1 for reference #2",
          "STRE.41:SAP type = 1, starts_with_SAP = 0"}},
        {"SAP type 3 after a sync sample", Sync(), WithReferences({Sap(1, 3)}),
         {"STRE.3:[sidx].starts_with_SAP=1, [sidx].SAP_type=3 for reference #1",
          "STRE.41:SAP type = 3, starts_with_SAP = 1"}},
        {"SAP type 0 (unknown)", FileFields(), WithReferences({Sap(1, 0)}),
         {"STRE.3:[sidx].starts_with_SAP=1, [sidx].SAP_type=0 for reference #1"}},
        {"an index reference is held to SAP types but not to the sync rule", Sync(), WithReferences({Sap(1, 3, 1)}),
         {"STRE.3:[sidx].starts_with_SAP=1, [sidx].SAP_type=3 for reference #1"}},
        {"not a streaming file", notStreaming, WithReferences({Sap(0, 1), Sap(1, 5)}), {}},
        {"no video track", soundOnly, WithReferences({Sap(0, 1), Sap(1, 5)}), {}},
        {"a run without first_sample_flags starts with no known sync sample", noFlags,
         WithReferences({Sap(1, 3)}),
         {"STRE.3:[sidx].starts_with_SAP=1, [sidx].SAP_type=3 for reference #1"}},
        {"no fragments of the indexed track", noFragments, Index(), {"sidx.1:; unable to find [moof] box"}},
        {"a different timescale", FileFields(), otherTimescale,
         {"sidx.2:[sidx].timescale=1000, [mdhd].timescale=90000"}},
        {"a different reference_ID", FileFields(), otherTrack,
         {"sidx.3:[sidx].referenceId=2, [tkhd].trackId=1", "sidx.1:; unable to find [moof] box"}},
        {"no track at all", noTracks, Index(), {"sidx.1:; unable to find [trak] box"}},
        {"no references", FileFields(), WithReferences({}), {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t at = 0;
        IndexedFile f(BuildFile(c.file, c.index, &at));
        ASSERT_NE(f.sidx, nullptr);
        // reference_ID follows the 12 bytes of box header, version and flags.
        EXPECT_EQ(test::OwnFindings(f.sidx), test::AtAll(at + 12, c.findings));
        // Findings against the track leave the parsed references in place.
        EXPECT_EQ(f.sidx->m_References.size(), c.index.references.size());
    }
}

// A track whose 'tkhd', 'mdia' or 'mdhd' is missing: the comparisons cannot
// be made and the missing box is named.
TEST(SegmentIndexBox, FirstTrackWithoutItsHeaders)
{
    const auto header = [](test::ByteWriter& w) { test::WriteTrackHeader(w, test::VideoTrack(1).tkhd); };
    const auto mediaHeader = [](test::ByteWriter& w) {
        test::MediaHeaderFields m;
        m.timescale = 1000;  // would differ from the index's
        test::WriteMediaHeader(w, m);
    };
    // One box is named per case. With both sides absent it is the media one: an empty 'trak'
    // reports [mdia], and one with an empty 'mdia' reports [mdhd], with no word on [tkhd].
    const struct {
        const char* name;
        std::function<void(test::ByteWriter&)> children;  // of the 'trak'
        const char* detail;
    } cases[] = {
        {"no track header",
         [&](test::ByteWriter& w) { w.Box("mdia", [&] { mediaHeader(w); }); },
         "; unable to find [tkhd] box"},
        {"no media box", [&](test::ByteWriter& w) { header(w); }, "; unable to find [mdia] box"},
        {"no media header", [&](test::ByteWriter& w) {
             header(w);
             w.Box("mdia");
         },
         "; unable to find [mdhd] box"},
        {"neither track header nor media header", [&](test::ByteWriter& w) { w.Box("mdia"); },
         "; unable to find [mdhd] box"},
        {"neither track header nor media box", [&](test::ByteWriter&) {}, "; unable to find [mdia] box"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        w.Box("moov", [&] {
            test::WriteMovieHeader(w, 2);
            w.Box("trak", [&] { c.children(w); });
        });
        const uint64_t at = w.Size();
        Index x;
        // With no references and no streaming brand, the expected finding stands alone and no
        // fragments have to be written.
        x.references = {};
        WriteIndex(w, x);
        IndexedFile f(w.Vector());
        ASSERT_NE(f.sidx, nullptr);
        // Comparing the whole list also shows that no sidx.2 was reported, although the media
        // header's 1000 differs from the index's 90000.
        EXPECT_EQ(test::OwnFindings(f.sidx), Texts{test::At(at + 12, std::string("sidx.1:") + c.detail)});
    }
}

// Uses values at the edges of their fields so that a lost or shifted bit shows up in the property
// texts and in the members.
TEST(SegmentIndexBox, ValidIndexRecordsItsFieldsAndReferences)
{
    Index x;
    x.version = 1;
    // One more than 32 bits can hold. Read as a 32-bit field it would come out as 0, and
    // firstOffset as 5.
    x.earliestPresentationTime = 0x100000000ull;
    x.firstOffset = 0x200000005ull;
    Reference second = Sap(1, 2, 1);
    // The largest values of 31, 32 and 28 bits. They sit next to the type and SAP bits in the same
    // words, so a wrong mask or shift would change a neighbouring field.
    second.size = 0x7FFFFFFF;
    second.duration = 0xFFFFFFFF;
    second.sapDelta = 0x0FFFFFFF;
    x.references = {Reference(), second};
    uint64_t at = 0;
    IndexedFile f(BuildFile(FileFields(), x, &at));
    ASSERT_NE(f.sidx, nullptr);
    EXPECT_EQ(test::OwnFindings(f.sidx), Texts{});
    // Two references of 12 bytes each end the box: nothing left over.
    EXPECT_EQ(f.sidx->Size(), 12u + 28u + 24u);
    const Texts all = f.file.Findings();
    EXPECT_EQ(std::count(all.begin(), all.end(), "BOX .4"), 0);
    // The first five texts are recorded ahead of reference_ID and are skipped here; the comparison
    // covers everything from that field on.
    const Texts properties = test::PropertyTexts(*f.sidx);
    EXPECT_EQ(Texts(properties.begin() + 5, properties.end()),
              (Texts{"reference_ID=1", "timescale=90000", "earliestPresentationTime=4294967296",
                     "firstOffset=8589934597", "Reserved=0", "referenceCount=2",
                     "References=[ReferenceInfo[0]=[reference_type=0,referenced_size=1000,subsegment_duration=180180,"
                     "starts_with_SAP=1,SAP_type=1,SAPDelta=0],"
                     "ReferenceInfo[1]=[reference_type=1,referenced_size=2147483647,subsegment_duration=4294967295,"
                     "starts_with_SAP=1,SAP_type=2,SAPDelta=268435455]]"}));
    EXPECT_EQ(f.sidx->m_ReferenceId, 1u);
    EXPECT_EQ(f.sidx->m_Timescale, 90000u);
    ASSERT_EQ(f.sidx->m_References.size(), 2u);
    EXPECT_EQ(f.sidx->m_References[1].m_ReferenceType, 1u);
    EXPECT_EQ(f.sidx->m_References[1].m_ReferencedSize, 0x7FFFFFFFu);
    EXPECT_EQ(f.sidx->m_References[1].m_SubsegmentDuration, 0xFFFFFFFFu);
    EXPECT_TRUE(f.sidx->m_References[1].m_StartsWithSap);
    EXPECT_EQ(f.sidx->m_References[1].m_SapType, 2u);
    EXPECT_EQ(f.sidx->m_References[1].m_SapDeltaTime, 0x0FFFFFFFu);

    // Version 0 reads 32-bit times and offsets.
    x.version = 0;
    // The same index with 32-bit fields: the high halves are dropped on writing, which gives 0 and
    // 5, and the header shrinks from 28 to 20 bytes.
    IndexedFile v0(BuildFile(FileFields(), x));
    ASSERT_NE(v0.sidx, nullptr);
    EXPECT_EQ(v0.sidx->Find("earliestPresentationTime").StringValue(), "0");
    EXPECT_EQ(v0.sidx->Find("firstOffset").StringValue(), "5");
    EXPECT_EQ(v0.sidx->Size(), 12u + 20u + 24u);
    EXPECT_EQ(test::OwnFindings(v0.sidx), Texts{});
}

// The references written fill 36 bytes, three times 12, while the declared counts ask for more: 4
// need 48 bytes and 65535 need 786420. Both findings point at reference_count, byte 30 of a
// version 0 box, and the fields before it stay recorded.
TEST(SegmentIndexBox, CountsAndSizesThatDoNotFit)
{
    const struct {
        const char* name;
        Index index;
        Texts findings;  // "src.id@offset-in-box:detail"
        bool headerRead;
    } cases[] = {
        {"one reference more than the box holds", [] { Index x; x.declaredCount = 4; return x; }(),
         {"BOX .4@30:[sidx] box, reference_count 4 needs 48 bytes, only 36 left in the box"}, true},
        {"reference_count of all ones", [] { Index x; x.declaredCount = 0xFFFF; return x; }(),
         {"BOX .4@30:[sidx] box, reference_count 65535 needs 786420 bytes, only 36 left in the box"}, true},
        {"version 2 reads 64-bit fields", [] { Index x; x.version = 2; return x; }(),
         {"BOX .5@0:[sidx] box version is 2, expected 0 or 1"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t at = 0;
        IndexedFile f(BuildFile(FileFields(), c.index, &at));
        ASSERT_NE(f.sidx, nullptr);
        Texts expected;
        // Turns the offset in the box into one in the file: with the index at 700, "BOX .4@30:..."
        // becomes "BOX .4@730:...". The first colon is the one after the number, so colons in the
        // detail do no harm.
        for (const std::string& e : c.findings) {
            const size_t sign = e.find('@');
            const size_t colon = e.find(':');
            expected.push_back(e.substr(0, sign + 1) +
                               std::to_string(at + std::stoull(e.substr(sign + 1, colon - sign - 1))) + e.substr(colon));
        }
        EXPECT_EQ(test::OwnFindings(f.sidx), expected);
        EXPECT_EQ(f.sidx->Find("reference_ID").Type() == Property::INTEGER, c.headerRead);
    }

    // A box too short for its header: reported, and nothing compared in pass 2.
    test::ByteWriter w;
    test::WriteMovie(w, {test::VideoTrack(1)});
    const uint64_t at = w.Size();
    // Eight bytes are written where a version 0 header needs 20, hence 12 too few. The ID 7 and
    // timescale 1000 differ from the track's, so a comparison in pass 2 would have added findings.
    w.FullBox("sidx", 0, 0, [&] { w.U32(7).U32(1000); });
    IndexedFile f(w.Vector());
    ASSERT_NE(f.sidx, nullptr);
    EXPECT_EQ(test::OwnFindings(f.sidx), Texts{test::At(at, "BOX .4:[sidx] box, found 12 too few bytes")});
    EXPECT_EQ(f.sidx->Find("reference_ID").Type(), uint32_t(Property::BAD));
}

// Covers a first fragment that has to be passed over and one that is chosen but has no run to take
// flags from.
TEST(SegmentIndexBox, IsSyncSampleLooksAtTheFirstNumberedFragment)
{
    // The first fragment's sequence number is the "none" value: the second
    // fragment decides.
    test::ByteWriter w;
    test::WriteMovie(w, {test::VideoTrack(1)});
    WriteIndex(w, Index());
    // Its flags stay at the default, which marks a sync sample. The expected false can thus come
    // only from the second fragment.
    test::WriteIndexedFragment(w, {0xFFFFFFFF, 1});
    test::IndexedFragment second{2, 1};
    second.firstSampleFlags = test::NON_SYNC_SAMPLE_FLAGS;
    test::WriteIndexedFragment(w, second);
    IndexedFile f(w.Vector());
    ASSERT_NE(f.sidx, nullptr);
    EXPECT_FALSE(f.sidx->IsSyncSample());

    // A fragment without a run: reported on each call.
    test::ByteWriter noRun;
    test::WriteMovie(noRun, {test::VideoTrack(1)});
    const uint64_t at = noRun.Size();
    Index x;
    // Pass 2 compares the timescales, so an unequal one would add a sidx.2 to the findings counted
    // below.
    x.timescale = 24000;  // the track's
    WriteIndex(noRun, x);
    test::IndexedFragment fragment{1, 1};
    fragment.hasRun = false;
    test::WriteIndexedFragment(noRun, fragment);
    IndexedFile g(noRun.Vector());
    ASSERT_NE(g.sidx, nullptr);
    EXPECT_FALSE(g.sidx->IsSyncSample());
    EXPECT_FALSE(g.sidx->IsSyncSample());
    // Two findings for the two explicit calls. Pass 2 adds none, since without the streaming brand
    // it does not ask for the sync sample.
    EXPECT_EQ(test::OwnFindings(g.sidx), Texts(2, test::At(at + 12, "sidx.1:; unable to find [trun] box")));
}

// Many indexes of one track in a streaming file: each looks at the track's
// first fragment, and the fragments' records are read about once in all, not
// once per index.
TEST(SegmentIndexBox, ManyIndexesReadTheFragmentsOnce)
{
    // Going through the fragments anew for every index would cost up to 20 * 30 = 600 reads; the
    // limit checked at the end is 2 * (20 + 30) = 100.
    const size_t indexes = 20, fragments = 30;
    test::ByteWriter w;
    w.Box("ftyp", [&] {
        w.FourCC("ccff").U32(0);
        for (const char* brand : {"ccff", "iso6", "cfd4"})
            w.FourCC(brand);
    });
    test::TrackFields track = test::VideoTrack(1);
    track.mdhd.timescale = 90000;
    test::WriteMovie(w, {track});
    for (size_t i = 0; i < indexes; ++i)
        WriteIndex(w, Index());
    for (uint32_t n = 1; n <= fragments; ++n)
        test::WriteIndexedFragment(w, {n, 1});
    // Built by hand instead of through IndexedFile, because the counting store has to take over
    // between parsing and pass 2.
    test::ParsedFile file(w.Vector(), FILE_KIND_UVU, false);
    test::CountingRecordStore store;
    store.TakeFromRegistry();
    ASSERT_TRUE(test::RunPass2(file));
    // Without this count the loop would also pass if no 'sidx' had been found.
    size_t checked = 0;
    for (Box* box : file.Boxes()) {
        auto* sidx = dynamic_cast<SegmentIndexBox*>(box);
        if (!sidx)
            continue;
        ++checked;
        // The first fragment starts with a sync sample, and the references with SAPs of type 1.
        EXPECT_EQ(test::OwnFindings(sidx), Texts{});
    }
    EXPECT_EQ(checked, indexes);
    // The limit grows with the sum of indexes and fragments, not their product, and leaves some
    // slack for reads that are not tied to the lookup.
    EXPECT_LE(store.Reads(), 2 * (indexes + fragments));
}

// The box is at byte 8, right after the header of 'moov'. Only the first finding is compared, so
// others may follow; the check for an empty list must come before it is indexed.
TEST(SegmentIndexBox, BelongsAtTheTopLevel)
{
    test::ByteWriter w;
    w.Box("moov", [&] { WriteIndex(w, Index()); });
    test::ParsedFile file(w);
    Box* sidx = file.Path("moov.sidx");
    ASSERT_NE(sidx, nullptr);
    ASSERT_FALSE(test::OwnFindings(sidx).empty());
    EXPECT_EQ(test::OwnFindings(sidx)[0], test::At(8, "FILE.10:[sidx] box expects (file) as parent, found [moov]"));
}

}  // namespace

// The third and fourth cases both have a sync sample in the second fragment, but differ in result:
// a cut header passes the decision on to that fragment, while a cut run leaves the first one in
// charge with no flags to go by.
TEST(SegmentIndexBox, IsSyncSampleIgnoresFieldsTheBoxesDidNotHold)
{
    // A fragment whose header or run ends before the field: a sequence number
    // or first sample flags that were never read say nothing, even though
    // the members that would hold them read as 0.
    struct Case {
        const char* name;
        bool firstHeaderCut;     // the first fragment's 'mfhd' ends after version and flags
        bool firstRunCut;        // the first fragment's 'trun' ends before first_sample_flags
        bool secondIsSync;
        bool expected;
    } const cases[] = {
        {"both whole: the first fragment decides", false, false, false, true},
        {"first header cut: the second fragment decides", true, false, false, false},
        {"first header cut, second fragment synced", true, false, true, true},
        {"first run cut: no flags, no sync sample", false, true, true, false},
    };
    // The boxes are written out here, since the test needs to end a box in the middle of its
    // fields.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        test::WriteMovie(w, {test::VideoTrack(1)});
        WriteIndex(w, Index());
        for (uint32_t n = 1; n <= 2; ++n) {
            const bool first = n == 1;
            w.Box("moof", [&] {
                w.FullBox("mfhd", 0, 0, [&] {
                    // Leaving the number out makes the 'mfhd' end after its 12 header bytes, so no
                    // sequence number is recorded for the first fragment.
                    if (!(first && c.firstHeaderCut))
                        w.U32(n);
                });
                w.Box("traf", [&] {
                    w.FullBox("tfhd", 0, 0x020000, [&] { w.U32(1); });
                    w.FullBox("tfdt", 1, 0, [&] { w.U64(0); });
                    // sample count and first sample flags
                    w.FullBox("trun", 1, 0x000004, [&] {
                        // The sample count is written even in the cut run, so the run ends exactly
                        // where first_sample_flags should begin, although its flags field
                        // announces them.
                        w.U32(1);
                        if (!(first && c.firstRunCut))
                            w.U32(first || c.secondIsSync ? 0x02000000 : test::NON_SYNC_SAMPLE_FLAGS);
                    });
                });
            });
            w.Box("mdat", [&] { w.Zeros(4); });
        }
        test::ParsedFile file(w);
        SegmentIndexBox* sidx = dynamic_cast<SegmentIndexBox*>(file.Path("sidx"));
        ASSERT_NE(sidx, nullptr);
        // Asked straight after parsing, without pass 2: the answer has to come from the fragment
        // boxes as parsed.
        EXPECT_EQ(sidx->IsSyncSample(), c.expected);
    }
}
