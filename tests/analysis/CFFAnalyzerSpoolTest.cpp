// The trees of a long file's top-level boxes leave memory for the spool, and
// the properties of the boxes that stay go to a spool of their own, from the
// moment the spool opens until the maps are written. No check may depend on
// when that is: a check reads what another box found from that box's own
// fields, never from what it recorded for the maps. A movie box's edit lists
// were checked against a media timescale read from the 'mdhd' box's recorded
// properties, which were gone once the spool had opened: a film of more than
// 128 fragments lost its 'elst' findings.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/CFFAnalyzer.h"
#include "analysis/SpooledBoxes.h"
#include "core/ConfigOptions.h"
#include "core/DiskRoom.h"
#include "core/FileProperties.h"
#include "core/ListedFindings.h"
#include "core/MapListing.h"
#include "core/SpoolFile.h"
#include "support/ByteWriter.h"
#include "support/DemuxPlan.h"
#include "support/DiskRoomLowered.h"
#include "support/SampleContainer.h"
#include "support/SegmentsEndToEnd.h"
#include "support/SpoolOpening.h"
#include "support/TableBoxes.h"
#include "support/TempDir.h"
#include "support/VerifierOutput.h"

namespace {

// A one-edit list: its segment duration, media time and media rate.
void WriteEdit(test::ByteWriter& w, uint32_t segmentDuration, uint32_t mediaTime, uint16_t rate = 1)
{
    w.FullBox("elst", 0, 0, [&] { w.U32(1).U32(segmentDuration).U32(mediaTime).U16(rate).U16(0); });
}

// What a whole analysis of a file left behind.
struct Outcome {
    int status = 0;
    // Every finding the report lists, in its order, as "code@offset: detail".
    std::vector<std::string> findings;
    // The counts of the summary.
    uint64_t errors = 0;
    uint64_t warnings = 0;
    // The box maps after their first line, which names the input.
    std::string txtMap;
    std::string xmlMap;
    // Top-level boxes of the file, and those whose trees stayed in memory.
    size_t topLevelBoxes = 0;
    size_t keptInMemory = 0;
    // What the spool kept of the trees' states and findings.
    uint64_t spooledStates = 0;
    // What the maps' lines were counted to take as the file was read.
    uint64_t mapsCounted = 0;
    // What the spool files held once the report was written, while the
    // analysis still held them.
    uint64_t spoolHeldAtTheEnd = 0;
    // What the maps and the findings listed took of the run's room on disk,
    // and what the report wrote of the findings.
    uint64_t diskTaken = 0;
    uint64_t findingText = 0;
};

// The same findings, counts and maps from a file, wherever the spool opened.
void ExpectSameOutcome(const Outcome& spooled, const Outcome& inMemory)
{
    EXPECT_EQ(spooled.findings, inMemory.findings);
    EXPECT_EQ(spooled.errors, inMemory.errors);
    EXPECT_EQ(spooled.warnings, inMemory.warnings);
    EXPECT_TRUE(spooled.txtMap == inMemory.txtMap);
    EXPECT_TRUE(spooled.xmlMap == inMemory.xmlMap);
}

std::string AfterFirstLine(const std::string& text)
{
    const size_t end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(end + 1);
}

// A file to analyse: its name, its bytes and, for a presentation's media
// segment, the initialization segment read before it.
struct Input {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> initialization;
};

// The whole analysis of `file` in this process, with the spool opening after
// `spoolAfter` top-level boxes; `demux` is -x, with `keys` given by -k.
Outcome Analyzed(const Input& file, size_t spoolAfter, bool demux, const test::KeyMap& keys)
{
    const test::SpoolOpening opening(spoolAfter);
    test::TempDir dir;
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.Reset();
    DiskRoom::Run().Reset();
    ConfigOptions options;
    const std::string name = file.name;
    const std::string input = dir.Write(name, file.bytes);
    const std::string initialization =
        file.initialization.empty() ? std::string() : dir.Write("init.mp4", file.initialization);
    options.SetFilename(input.c_str());
    options.m_OutputDirectory = dir.Path();
    options.m_Demux = demux;
    options.m_DecryptionKeys = keys;
    Outcome out;
    if (!options.CreateActiveBitReader(false)) {
        ADD_FAILURE() << "cannot map " << input;
        return out;
    }
    {
        CFFAnalyzer analyzer(options, false, initialization);
        testing::internal::CaptureStdout();
        out.status = analyzer.Analyze();
        testing::internal::GetCapturedStdout();
        out.topLevelBoxes = analyzer.TopLevelBoxCount();
        if (const BoxSpool* spool = dynamic_cast<const BoxSpool*>(registry.m_MovieFragmentStore))
            out.spooledStates = spool->m_States.End() + spool->m_Findings.End();
        out.keptInMemory = analyzer.Children().size();
        out.mapsCounted = registry.m_MapListing.LinesUsed();
        out.diskTaken = DiskRoom::Run().Taken();
        out.spoolHeldAtTheEnd = SpoolFile::HeldInAll();
        out.errors = registry.m_ErrorCount;
        out.warnings = registry.m_WarningCount;
    }
    std::string data;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        if (entry.is_directory())
            data = entry.path().string();
    const std::string base = name.substr(0, name.rfind('.'));
    const std::string report = test::TempDir::Read(data + "/VerifierReport_" + base + ".xml");
    for (const test::ReportFinding& f : test::ReportFindings(report))
        out.findings.push_back(f.code + "@" + std::to_string(f.offset) + ": " + f.detail);
    out.findingText = test::ReportFindingElements(report).bytes;
    out.txtMap = AfterFirstLine(test::TempDir::Read(data + "/box_map.txt"));
    out.xmlMap = AfterFirstLine(test::TempDir::Read(data + "/box_map.xml"));
    return out;
}

// A sound track of `fragments` fragments of two AAC frames each (1024 ticks
// at 48 kHz) in a movie of 1000 ticks a second, with one edit whose segment
// duration is 0, where the track's length in the movie timescale is due;
// the fragments are indexed by a random access box at the end.
std::vector<uint8_t> SoundWithAnEdit(uint32_t fragments)
{
    test::SampleLayout layout = test::SoundLayout();
    layout.fragments = fragments;
    layout.samplesPerFragment = 2;
    layout.trackEdits = [](test::ByteWriter& w) { WriteEdit(w, 0, 0); };
    return test::BuildSampleContainer(layout);
}

// A video track whose one edit plays its media at twice the rate, for
// longer than the media lasts.
std::vector<uint8_t> VideoAtTwiceTheRate()
{
    test::SampleLayout layout;
    layout.fragments = 5;
    layout.trackEdits = [](test::ByteWriter& w) { WriteEdit(w, 100000, 0, 2); };
    return test::BuildSampleContainer(layout);
}

// An encrypted video track, an encrypted sound track and a clear sound
// track, each with an edit of its own (the clear one right, the others not),
// their fragments interleaved; the encrypted samples with their 'senc', all
// under the one key of `EncryptionKeys`.
std::vector<uint8_t> SeveralTracksEncrypted()
{
    using namespace test::demux;
    FilePlan plan;
    plan.tracks = {EncryptedTrack(true, 1), EncryptedTrack(false, 2), Sound(3)};
    plan.tracks[0].track.edits = [](test::ByteWriter& w) { WriteEdit(w, 1, 0); };
    plan.tracks[1].track.edits = [](test::ByteWriter& w) { WriteEdit(w, 0, 1024); };
    plan.tracks[2].track.edits = [](test::ByteWriter& w) { WriteEdit(w, 42, 0); };
    const EncryptedCase video{"video", true, 8, true};
    const EncryptedCase sound{"sound", false, 16, false};
    for (uint32_t n = 0; n < 4; ++n) {
        FragmentPlan first = EncryptedFragment(video, 1, Samples(n, {64, 80}), 10 * n);
        FragmentPlan second = EncryptedFragment(sound, 2, Samples(100 + n, {24, 24, 30}), 100 + 10 * n);
        plan.fragments.push_back(first);
        plan.fragments.push_back(second);
        plan.fragments.push_back(FragmentPlan(3, Samples(200 + n, {20, 22})));
    }
    return BuildFile(plan);
}

test::KeyMap EncryptionKeys()
{
    return test::demux::KeysFor({{test::demux::KID_A, test::demux::KEY_A}});
}

// Live segments laid end to end, their movie's one sound track with an
// edit that ends before the media does.
std::vector<uint8_t> SegmentsWithAnEdit()
{
    test::SampleLayout layout = test::SoundLayout();
    layout.trackEdits = [](test::ByteWriter& w) { WriteEdit(w, 20, 1024); };
    return test::ConcatenatedSegments(12, layout);
}

// A presentation's initialization segment, whose one sound track has an
// edit that starts at the second frame, and a media segment of 10
// one-frame fragments.
Input SegmentAfterItsInitialization()
{
    test::SampleLayout layout = test::SoundLayout();
    layout.trackEdits = [](test::ByteWriter& w) { WriteEdit(w, 1000, 1024); };
    test::ByteWriter init;
    test::WriteSampleMovie(init, layout);
    test::ByteWriter segment;
    test::WriteOneSampleFragments(segment, layout.trackId, layout.sampleDuration, 1, 10, std::vector<uint8_t>(6, 0x21));
    return {"segment.uva", segment.Vector(), init.Vector()};
}

}  // namespace

TEST(CFFAnalyzerSpool, AFileGivesTheSameFindingsAndMapsWhereverTheSpoolOpens)
{
    // Each file read with the spool opened at its first top-level box, so
    // that the trees of its fragments and the boxes between them leave
    // memory and the properties of the boxes that stay wait in the spool
    // from the start, and read wholly in memory: the same findings (code,
    // offset and text, in the report's order), the same counts and the same
    // maps, with -x and without; also for a presentation's media segment,
    // read after its initialization segment as the MPD mode reads it.
    struct Case {
        const char* name;
        Input file;
        test::KeyMap keys;
    };
    const Case cases[] = {
        {"a sound track with an edit list and a random access box", {"sound.uva", SoundWithAnEdit(6), {}}, {}},
        {"a video track whose edit plays at twice the rate", {"video.uvv", VideoAtTwiceTheRate(), {}}, {}},
        {"several tracks with edit lists, two of them encrypted", {"tracks.uvu", SeveralTracksEncrypted(), {}},
         EncryptionKeys()},
        {"live segments laid end to end", {"live.uva", SegmentsWithAnEdit(), {}}, {}},
        {"a media segment after its initialization segment", SegmentAfterItsInitialization(), {}},
    };
    for (const Case& c : cases) {
        for (const bool demux : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (demux ? ", -x" : ""));
            const Outcome inMemory = Analyzed(c.file, test::SpoolOpening::NEVER, demux, c.keys);
            const Outcome spooled = Analyzed(c.file, test::SpoolOpening::AT_THE_FIRST_BOX, demux, c.keys);
            // The spool took the trees it may take, and the run in memory none.
            EXPECT_EQ(inMemory.keptInMemory, inMemory.topLevelBoxes);
            EXPECT_LT(spooled.keptInMemory, spooled.topLevelBoxes);
            EXPECT_EQ(spooled.topLevelBoxes, inMemory.topLevelBoxes);

            EXPECT_EQ(inMemory.status, 0);
            EXPECT_EQ(spooled.status, 0);
            bool edits = false;
            for (const std::string& f : inMemory.findings)
                edits = edits || f.rfind("elst.", 0) == 0;
            EXPECT_TRUE(edits) << "no finding of an edit list to compare";
            ExpectSameOutcome(spooled, inMemory);
        }
    }
}

namespace {

// The room for all the lines of the maps of a file, lowered for a test's life.
struct MapLinesLowered {
    explicit MapLinesLowered(uint64_t bound) : m_Was(MapListing::LinesBound()) { MapListing::LinesBound() = bound; }
    ~MapLinesLowered() { MapListing::LinesBound() = m_Was; }
    uint64_t m_Was;
};

// A video track of `fragments` one-sample fragments, each of whose track
// fragments ends with a sync sample group description of `entries` entries
// of the byte `entry`, and every other one of `other` where it is given.
std::vector<uint8_t> SyncGroupsInFragments(uint32_t fragments, uint32_t entries, uint8_t entry = 0x13,
                                           std::optional<uint8_t> other = std::nullopt)
{
    test::SampleLayout layout;
    layout.fragments = fragments;
    layout.samplesPerFragment = 1;
    layout.trackFragmentEnd = [=](test::ByteWriter& w) {
        w.FullBox("sgpd", 1, 0, [&] {
            w.FourCC("sync").U32(1).U32(entries);
            for (uint32_t i = 0; i < entries; ++i)
                w.U8(other && i % 2 ? *other : entry);
        });
    };
    return test::BuildSampleContainer(layout);
}

// The sound movie, then `movies` movie boxes of `frees` empty free space boxes.
std::vector<uint8_t> MoviesOfFreeSpace(uint32_t movies, uint32_t frees)
{
    test::ByteWriter w;
    w.Bytes(test::BuildSampleContainer(test::SoundLayout()));
    for (uint32_t i = 0; i < movies; ++i) {
        w.Box("moov", [&] {
            for (uint32_t j = 0; j < frees; ++j)
                w.Box("free");
        });
    }
    return w.Vector();
}

}  // namespace

namespace {

// The text of maps as an analysis wrote them, after their first line: less
// what frames their boxes (the rest of the text map's header, and the end
// of the root element of the other).
uint64_t MapText(const Outcome& out)
{
    const size_t header = out.txtMap.find("\n\n");
    return out.txtMap.size() - (header == std::string::npos ? 0 : header + 2) + out.xmlMap.size() -
           std::string("</cff>\n").size();
}

}  // namespace

TEST(CFFAnalyzerSpool, TheMapsStopListingAtTheSamePlaceWhereverTheSpoolOpens)
{
    // Where the room for the lines of the maps runs out (at a box, or in
    // the entries of a sample group description), the listing stops at the
    // same place whether the trees there left memory and were read again
    // for the maps or stayed: the same findings, with the one that says
    // where, and the same maps. The room is the 18 bytes of text for each
    // byte of the file, the gigabyte it has at least lowered out of the way.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* cut;  // the finding that says where
    };
    const Case cases[] = {
        {"free space boxes in later movie boxes", MoviesOfFreeSpace(6, 100), "FILE.73"},
        {"sample group descriptions in fragments", SyncGroupsInFragments(30, 310), "FILE.72"},
    };
    const MapLinesLowered lowered(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Input file{"long.uvu", c.bytes, {}};
        const Outcome inMemory = Analyzed(file, test::SpoolOpening::NEVER, false, {});
        const Outcome spooled = Analyzed(file, test::SpoolOpening::AT_THE_FIRST_BOX, false, {});
        EXPECT_EQ(inMemory.keptInMemory, inMemory.topLevelBoxes);
        EXPECT_LT(spooled.keptInMemory, spooled.topLevelBoxes);
        std::vector<std::string> cuts;
        for (const std::string& f : inMemory.findings) {
            if (f.rfind("FILE.7", 0) == 0)
                cuts.push_back(f.substr(0, f.find('@')));
        }
        EXPECT_EQ(cuts, std::vector<std::string>{c.cut});
        ExpectSameOutcome(spooled, inMemory);
        // Where the listing stops, the maps may pass their room by a few
        // hundred bytes.
        EXPECT_LE(MapText(inMemory), MapListing::LINES_PER_INPUT_BYTE * c.bytes.size() * 101 / 100);
    }
}

TEST(CFFAnalyzerSpool, TheRunsRoomOnDiskStopsTheListingsAtTheSamePlaceWhereverTheSpoolOpens)
{
    // The lines of the maps, counted as the file is read, and the findings
    // listed, counted as they are raised, take from one room of the run:
    // where it runs out, the same findings are listed and the maps stop at
    // the same place whether the trees left memory and were read again or
    // stayed, with one finding that says the run's room ran out.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"reserved sync sample group entries", SyncGroupsInFragments(20, 150, 0x53)},
        {"alternately valid and reserved entries", SyncGroupsInFragments(20, 150, 0x13, 0x53)},
        {"free space boxes in later movie boxes", MoviesOfFreeSpace(6, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Input file{"long.uvu", c.bytes, {}};
        const Outcome whole = Analyzed(file, test::SpoolOpening::NEVER, false, {});
        // The findings take what the report writes of them.
        EXPECT_EQ(whole.diskTaken, whole.mapsCounted + whole.findingText);
        const uint64_t room = whole.diskTaken / 2;
        const test::DiskRoomLowered lowered(room);
        const Outcome inMemory = Analyzed(file, test::SpoolOpening::NEVER, false, {});
        const Outcome spooled = Analyzed(file, test::SpoolOpening::AT_THE_FIRST_BOX, false, {});
        EXPECT_LT(spooled.keptInMemory, spooled.topLevelBoxes);
        size_t cuts = 0;
        for (const std::string& f : inMemory.findings)
            cuts += f.find("of this run take up to " + std::to_string(room) + " bytes of disk together") !=
                    std::string::npos;
        EXPECT_GE(cuts, 1u);
        ExpectSameOutcome(spooled, inMemory);
        EXPECT_EQ(spooled.diskTaken, inMemory.diskTaken);
        EXPECT_EQ(inMemory.errors, whole.errors);
        // The maps as written stay inside the room, and what was taken of
        // it passes it only by the lines of the box admitted last and the
        // first finding of each kind, which is listed whatever is left.
        EXPECT_LT(MapText(inMemory), MapText(whole));
        EXPECT_LE(MapText(inMemory), room);
        EXPECT_LE(inMemory.diskTaken, room + 8192);
    }
}

TEST(CFFAnalyzerSpool, ItemsThatFoundTheSameTakeTheSpoolFewBytesForAllOfThem)
{
    // A tree that leaves memory keeps in the spool what each of its items
    // found beside its bytes, and each item's findings for the report. The
    // entries of a sample group description, thousands in one box and each
    // an item, find the same (nothing, or a reserved bit set in each): they
    // take a few bytes together, not some forty each, which made 2.2 GB of
    // spool of 64 MB of one-byte entries. What comes back is the same, with
    // the spool and without.
    const uint32_t fragments = 20;
    for (const uint8_t entry : {uint8_t(0x13), uint8_t(0x53)}) {
        SCOPED_TRACE(entry == 0x13 ? "nothing found" : "a reserved bit set in each entry");
        const Input few{"few.uvv", SyncGroupsInFragments(fragments, 10, entry), {}};
        const Input many{"many.uvv", SyncGroupsInFragments(fragments, 410, entry), {}};
        const Outcome fewSpooled = Analyzed(few, test::SpoolOpening::AT_THE_FIRST_BOX, false, {});
        const Outcome manySpooled = Analyzed(many, test::SpoolOpening::AT_THE_FIRST_BOX, false, {});
        ASSERT_GT(fewSpooled.spooledStates, 0u);
        // 8,000 more entries: a few bytes for each fragment.
        EXPECT_LT(manySpooled.spooledStates, fewSpooled.spooledStates + fragments * 64);
        const Outcome inMemory = Analyzed(many, test::SpoolOpening::NEVER, false, {});
        EXPECT_EQ(inMemory.keptInMemory, inMemory.topLevelBoxes);
        EXPECT_LT(manySpooled.keptInMemory, manySpooled.topLevelBoxes);
        ExpectSameOutcome(manySpooled, inMemory);
    }
}

namespace {

// One-frame fragments of an encrypted sound track as a common packager
// writes them: each track fragment with a sample-to-group box of its one
// 'roll' group, the sizes and offsets of its auxiliary information and its
// sample encryption box of 8-byte IVs.
std::vector<uint8_t> OneFrameEncryptedFragments(uint32_t fragments)
{
    using namespace test::demux;
    FilePlan plan;
    plan.tracks = {EncryptedTrack(false, 1)};
    const EncryptedCase sound{"sound", false, 8, false};
    for (uint32_t n = 0; n < fragments; ++n) {
        FragmentPlan f = EncryptedFragment(sound, 1, Samples(n, {6}), n);
        const auto senc = f.more;
        f.more = [senc](test::ByteWriter& w) {
            w.FullBox("sbgp", 0, 0, [&] { w.FourCC("roll").U32(1).U32(1).U32(1); });
            w.FullBox("saiz", 0, 0, [&] { w.U8(8).U32(1); });
            w.FullBox("saio", 0, 0, [&] { w.U32(1).U32(0); });
            senc(w);
        };
        plan.fragments.push_back(f);
    }
    return BuildFile(plan);
}

// The sample layout, then a box of each kind of table at the top of the
// file; but a track run, which has no track fragment header beside it there
// to name the track its later checks would add.
std::vector<uint8_t> TablesOfEveryKind()
{
    test::ByteWriter w;
    w.Bytes(test::BuildSampleContainer());
    for (const test::TableCase& c : test::TableCases(40)) {
        if (std::string(c.type) != "trun")
            c.write(w);
    }
    return w.Vector();
}

// The bound on the findings of a kind that a report lists, lowered for a
// test's life.
struct ListedFindingsLowered {
    explicit ListedFindingsLowered(uint64_t perKind)
        : m_Was(FileProperties::GlobalFileProperties().m_ListedFindings)
    {
        FileProperties::GlobalFileProperties().m_ListedFindings = ListedFindings(perKind);
    }
    ~ListedFindingsLowered() { FileProperties::GlobalFileProperties().m_ListedFindings = m_Was; }
    ListedFindings m_Was;
};

}  // namespace

TEST(CFFAnalyzerSpool, TheMapsCountTheTextTheyWrite)
{
    // Each line of the maps is counted, as the file is read, at the text it
    // writes: a box's lines with the values its later checks add, and each
    // entry of a table as its box lists it, whether its tree stays in
    // memory or is read again for the maps. Counted at the most each entry
    // could take, a packager's film of one AAC frame per fragment counted
    // 7.6 % over its maps, and ran out of the room of its size at 99 % of
    // the file. Only what a later pass makes is counted at its longest: the
    // IV size (of two digits at most) and subsample count (of five) of each
    // record of subsamples, and more of the records of several tracks, which
    // are counted at least at what they write and at most 2 % over it.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool exact;
    };
    test::SampleLayout encrypted;
    encrypted.encrypted = true;
    const Case cases[] = {
        {"the sample layout", test::BuildSampleContainer(), true},
        {"an encrypted video track", test::BuildSampleContainer(encrypted), true},
        {"tables of every kind", TablesOfEveryKind(), true},
        {"one-frame fragments of an encrypted sound track", OneFrameEncryptedFragments(300), true},
        {"sync sample group descriptions", SyncGroupsInFragments(20, 30), true},
        {"tracks encrypted in subsamples and whole", SeveralTracksEncrypted(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Input file{"file.uvu", c.bytes, {}};
        for (const size_t opening : {test::SpoolOpening::NEVER, test::SpoolOpening::AT_THE_FIRST_BOX}) {
            const Outcome out = Analyzed(file, opening, false, {});
            const uint64_t written = MapText(out) + test::RecordsCountedAtTheirLongest(out.xmlMap);
            if (c.exact)
                EXPECT_EQ(out.mapsCounted, written) << (opening ? "in memory" : "spooled");
            EXPECT_GE(out.mapsCounted, written) << (opening ? "in memory" : "spooled");
            EXPECT_LE(out.mapsCounted, written + written / 50) << (opening ? "in memory" : "spooled");
        }
    }
}

TEST(CFFAnalyzerSpool, ItemsThatAlternateTakeTheSpoolAFewBytesEach)
{
    // Entries of sample group descriptions that alternate a valid and a
    // reserved value find, in turn, nothing and a finding past the bound
    // on those listed: no two items in a row alike, each is kept in the
    // spool on its own. Each takes a few bytes, not the 24 that its three
    // numbers took at eight bytes each: 56,000 fragments of 1,000 such
    // entries held over 2.27 GB of spool.
    const uint32_t fragments = 20, entries = 400;
    const ListedFindingsLowered lowered(1);
    const Input file{"alternating.uvv", SyncGroupsInFragments(fragments, entries, 0x13, 0x53), {}};
    const Outcome spooled = Analyzed(file, test::SpoolOpening::AT_THE_FIRST_BOX, false, {});
    EXPECT_LT(spooled.spooledStates, uint64_t(fragments) * entries * 8);
    const Outcome inMemory = Analyzed(file, test::SpoolOpening::NEVER, false, {});
    ExpectSameOutcome(spooled, inMemory);
}

TEST(CFFAnalyzerSpool, TheSpoolGivesBackTheMapsAsTheyAreWritten)
{
    // The lines of the boxes that left memory wait in the spool for the
    // maps, and what their first readings found for their reading again:
    // both are read once, and given back as they are read. The spool held
    // its copy of the maps beside them to the end of the run: a packager's
    // film of one AAC frame per fragment held 3.2 GB of disk at its peak,
    // 1.54 GB of it in the spool. What it holds once the report is made is
    // the boxes' places and their findings, whose words, the same for each
    // fragment, it keeps once.
    const Input file{"film.uva", OneFrameEncryptedFragments(600), {}};
    const Outcome spooled = Analyzed(file, test::SpoolOpening::AT_THE_FIRST_BOX, false, {});
    ASSERT_GT(MapText(spooled), 1000000u);
    EXPECT_LT(spooled.spoolHeldAtTheEnd, MapText(spooled) / 8);
    const Outcome inMemory = Analyzed(file, test::SpoolOpening::NEVER, false, {});
    ExpectSameOutcome(spooled, inMemory);
}
