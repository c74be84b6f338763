// Movie fragments of a file made by a common encoder, followed through time:
// the verifier must find the fragments and samples of every track that
// ffprobe finds, start each fragment at the decode time of its first packet,
// and name the fault when one fragment's header, decode time or random access
// entry is edited to disagree with the rest of the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "boxes/MovieFragmentHeaderBox.h"
#include "boxes/TrackFragmentBaseMediaDecodeTimeBox.h"
#include "boxes/TrackFragmentHeaderBox.h"
#include "boxes/TrackFragmentRunBox.h"
#include "core/FileProperties.h"
#include "support/Ffmpeg.h"
#include "support/FileBoxes.h"
#include "support/ParsedFile.h"
#include "support/TempDir.h"

namespace {

using Texts = std::vector<std::string>;

// One movie fragment of one track.
struct Fragment {
    uint64_t moofOffset = 0;
    uint64_t samples = 0;
    uint64_t firstDecodeTime = 0;  // ffprobe: dts of the first packet; verifier: the 'tfdt'
    uint64_t accumulatedStart = 0;  // verifier only: the registry's sum of the earlier fragments
};

using FragmentsByTrack = std::map<uint32_t, std::vector<Fragment>>;

class RealMaterialFragments : public testing::Test {
protected:
    // One encode for the whole suite: every test reads or edits a copy.
    static void SetUpTestSuite()
    {
        if (test::FfmpegPath().empty())
            return;
        s_Dir = new test::TempDir;
        s_Input = s_Dir->File("fragmented.uvu");
        s_Encoded = test::EncodeFragmentedAvcAac(s_Input);
        if (s_Encoded)
            s_Bytes = test::TempDir::Read(s_Input);
    }
    static void TearDownTestSuite()
    {
        delete s_Dir;
        s_Dir = nullptr;
    }
    void SetUp() override
    {
        SKIP_WITHOUT_FFMPEG();
        ASSERT_TRUE(s_Encoded) << "ffmpeg did not write the fragmented file";
    }

    static test::TempDir* s_Dir;
    static std::string s_Input;
    static std::string s_Bytes;
    static bool s_Encoded;
};

test::TempDir* RealMaterialFragments::s_Dir = nullptr;
std::string RealMaterialFragments::s_Input;
std::string RealMaterialFragments::s_Bytes;
bool RealMaterialFragments::s_Encoded = false;

// ffprobe's view: each packet belongs to the fragment whose 'moof' is the
// last one before the packet's data.
FragmentsByTrack ProbeFragments(const std::string& input, const std::vector<uint64_t>& moofOffsets)
{
    std::map<std::string, uint32_t> trackIdOfStream;
    for (const auto& stream : test::ProbeStreams(input))
        trackIdOfStream[stream.at("index")] = uint32_t(std::stoul(stream.at("id"), nullptr, 16));
    FragmentsByTrack tracks;
    for (const auto& packet : test::ProbePackets(input)) {
        const uint64_t pos = std::stoull(packet.at("pos"));
        const auto after = std::upper_bound(moofOffsets.begin(), moofOffsets.end(), pos);
        if (after == moofOffsets.begin())
            continue;  // not in a fragment: no such packet in this file
        const uint64_t moof = *(after - 1);
        std::vector<Fragment>& fragments = tracks[trackIdOfStream.at(packet.at("stream_index"))];
        if (fragments.empty() || fragments.back().moofOffset != moof) {
            fragments.emplace_back();
            fragments.back().moofOffset = moof;
            fragments.back().firstDecodeTime = std::stoull(packet.at("dts"));
        }
        ++fragments.back().samples;
    }
    return tracks;
}

// The verifier's view, from the boxes it built and the registry it filled.
FragmentsByTrack VerifierFragments(const test::ParsedFile& file)
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    FragmentsByTrack tracks;
    for (Box* box : file.Boxes()) {
        if (!box || Box::BoxTypeToString(box->Type()) != "moof")
            continue;
        const auto* mfhd = dynamic_cast<const MovieFragmentHeaderBox*>(box->FirstBoxInPath("mfhd"));
        const auto* tfhd = dynamic_cast<const TrackFragmentHeaderBox*>(box->FirstBoxInPath("traf.tfhd"));
        const auto* tfdt = dynamic_cast<const TrackFragmentBaseMediaDecodeTimeBox*>(box->FirstBoxInPath("traf.tfdt"));
        const auto* trun = dynamic_cast<const TrackFragmentRunBox*>(box->FirstBoxInPath("traf.trun"));
        if (!mfhd || !tfhd || !tfdt || !trun) {
            ADD_FAILURE() << "fragment at " << box->ByteOffset() << " lacks a header, decode time or run";
            continue;
        }
        Fragment fragment;
        fragment.moofOffset = box->ByteOffset();
        fragment.samples = trun->GetSampleCount();
        fragment.firstDecodeTime = tfdt->m_BaseMediaDecodeTime;
        const auto start = registry.m_FragmentStartTimes.find(mfhd->m_SequenceNumber);
        fragment.accumulatedStart = start == registry.m_FragmentStartTimes.end() ? ~uint64_t(0) : start->second;
        tracks[tfhd->m_TrackId].push_back(fragment);
    }
    return tracks;
}

TEST_F(RealMaterialFragments, FragmentsSamplesAndDecodeTimesAgreeWithFfprobe)
{
    std::vector<uint64_t> moofOffsets;
    for (const test::FileBox& moof : test::BoxesAt(test::WalkBoxes(s_Bytes), "moof"))
        moofOffsets.push_back(moof.offset);
    const FragmentsByTrack probed = ProbeFragments(s_Input, moofOffsets);

    test::ParsedFile file(std::vector<uint8_t>(s_Bytes.begin(), s_Bytes.end()), FILE_KIND_UVU);
    ASSERT_TRUE(file.Pass1());
    ASSERT_TRUE(file.Pass2());
    const FragmentsByTrack found = VerifierFragments(file);

    // The material is what the test means to cover: two tracks, each in
    // more than one fragment (four seconds in two-second fragments).
    ASSERT_EQ(probed.size(), 2u);
    for (const auto& track : probed)
        EXPECT_GE(track.second.size(), 2u) << "track " << track.first;

    ASSERT_EQ(found.size(), probed.size());
    for (const auto& track : probed) {
        SCOPED_TRACE("track " + std::to_string(track.first));
        const auto verified = found.find(track.first);
        ASSERT_NE(verified, found.end());
        ASSERT_EQ(verified->second.size(), track.second.size());
        uint64_t probedSamples = 0, foundSamples = 0;
        for (size_t i = 0; i < track.second.size(); ++i) {
            SCOPED_TRACE("fragment " + std::to_string(i));
            const Fragment& p = track.second[i];
            const Fragment& v = verified->second[i];
            EXPECT_EQ(v.moofOffset, p.moofOffset);
            EXPECT_EQ(v.samples, p.samples);
            EXPECT_EQ(v.firstDecodeTime, p.firstDecodeTime);
            EXPECT_EQ(v.accumulatedStart, p.firstDecodeTime);
            probedSamples += p.samples;
            foundSamples += v.samples;
        }
        EXPECT_EQ(foundSamples, probedSamples);
    }

    // Nothing in the encoder's fragments, decode times or index breaks a rule.
    Texts fragmentFindings;
    for (const std::string& code : file.Findings()) {
        const std::string source = code.substr(0, code.find('.'));
        if (source == "mfhd" || source == "tfdt" || source == "tfra" || source == "mfra" || source == "mfro" ||
            source == "moof" || source == "traf")
            fragmentFindings.push_back(code);
    }
    EXPECT_EQ(fragmentFindings, Texts());
}

// A fault planted in a copy of the file: the edit, which returns the findings
// it must add to those of the unedited file ("source.id@offset: detail").
struct Plant {
    const char* name;
    Texts (*edit)(std::string& bytes, const std::vector<test::FileBox>& boxes);
};

void PrintTo(const Plant& plant, std::ostream* out)
{
    *out << plant.name;
}

std::string Finding(const std::string& code, uint64_t offset, const std::string& detail)
{
    return code + "@" + std::to_string(offset) + (detail.empty() ? "" : ": " + detail);
}

uint32_t TrackOfFragment(const std::string& bytes, const std::vector<test::FileBox>& boxes, const test::FileBox& moof)
{
    for (const test::FileBox& box : boxes)
        if (box.path == "moof.traf.tfhd" && box.offset > moof.offset && box.offset < moof.offset + moof.size)
            return test::Be32(bytes, box.offset + 12);
    return 0;
}

// The second fragment of the file gets sequence number 0, below the first one's.
Texts SequenceNumberGoesBackwards(std::string& bytes, const std::vector<test::FileBox>& boxes)
{
    const std::vector<test::FileBox> mfhd = test::BoxesAt(boxes, "moof.mfhd");
    const uint32_t previous = test::Be32(bytes, mfhd[0].offset + 12);
    test::PutBe32(bytes, mfhd[1].offset + 12, 0);
    return {Finding("mfhd.1", mfhd[1].offset + 16,
                    "Current sequence number is [0], previous sequence number is [" + std::to_string(previous) + "]")};
}

// The second fragment of the first track starts 1000 units of its timescale
// later than the durations of its first fragment add up to.
Texts DecodeTimeDisagreesWithDurations(std::string& bytes, const std::vector<test::FileBox>& boxes)
{
    const std::vector<test::FileBox> moofs = test::BoxesAt(boxes, "moof");
    const std::vector<test::FileBox> tfdts = test::BoxesAt(boxes, "moof.traf.tfdt");
    const uint32_t track = TrackOfFragment(bytes, boxes, moofs[0]);
    int seen = 0;
    for (const test::FileBox& tfdt : tfdts) {
        const auto moof = std::find_if(moofs.begin(), moofs.end(), [&](const test::FileBox& m) {
            return tfdt.offset > m.offset && tfdt.offset < m.offset + m.size;
        });
        if (TrackOfFragment(bytes, boxes, *moof) != track || ++seen != 2)
            continue;
        const bool wide = bytes[tfdt.offset + 8] != 0;
        const uint64_t time = wide ? test::Be64(bytes, tfdt.offset + 12) : test::Be32(bytes, tfdt.offset + 12);
        if (wide)
            test::PutBe64(bytes, tfdt.offset + 12, time + 1000);
        else
            test::PutBe32(bytes, tfdt.offset + 12, uint32_t(time + 1000));
        return {Finding("tfdt.1", tfdt.offset,
                        "Track " + std::to_string(track) + ": expected " + std::to_string(time) + ", found " +
                            std::to_string(time + 1000))};
    }
    return {"(no second fragment of track " + std::to_string(track) + ")"};
}

// Byte offset of the moof_offset field of a 'tfra' entry.
uint64_t TfraMoofOffsetField(const std::string& bytes, const test::FileBox& tfra, uint32_t entry)
{
    const bool wide = bytes[tfra.offset + 8] == 1;
    const uint32_t sizes = test::Be32(bytes, tfra.offset + 16);
    const uint64_t entryBytes = (wide ? 16 : 8) + ((sizes >> 4) & 3) + ((sizes >> 2) & 3) + (sizes & 3) + 3;
    return tfra.offset + 24 + entry * entryBytes + (wide ? 8 : 4);
}

void PutTfraMoofOffset(std::string& bytes, const test::FileBox& tfra, uint32_t entry, uint64_t value)
{
    const uint64_t field = TfraMoofOffsetField(bytes, tfra, entry);
    if (bytes[tfra.offset + 8] == 1)
        test::PutBe64(bytes, field, value);
    else
        test::PutBe32(bytes, field, uint32_t(value));
}

// The first track's index sends its second entry to a fragment of the other track.
Texts RandomAccessEntryPointsAtAnotherTracksFragment(std::string& bytes, const std::vector<test::FileBox>& boxes)
{
    const test::FileBox tfra = test::BoxesAt(boxes, "mfra.tfra")[0];
    const uint32_t track = test::Be32(bytes, tfra.offset + 12);
    uint64_t other = 0;
    for (const test::FileBox& moof : test::BoxesAt(boxes, "moof"))
        if (!other && TrackOfFragment(bytes, boxes, moof) != track)
            other = moof.offset;
    PutTfraMoofOffset(bytes, tfra, 1, other);
    char detail[96];
    std::snprintf(detail, sizeof detail, "moof_Offset=%llu (0x%llx) for entry 1; trackID = %u",
                  static_cast<unsigned long long>(other), static_cast<unsigned long long>(other), track);
    return {Finding("tfra.1", tfra.offset, detail)};
}

// The same entry points into the middle of the track's own fragment.
Texts RandomAccessEntryPointsInsideAFragment(std::string& bytes, const std::vector<test::FileBox>& boxes)
{
    const test::FileBox tfra = test::BoxesAt(boxes, "mfra.tfra")[0];
    const uint32_t track = test::Be32(bytes, tfra.offset + 12);
    const uint64_t field = TfraMoofOffsetField(bytes, tfra, 1);
    const bool wide = bytes[tfra.offset + 8] == 1;
    const uint64_t inside = (wide ? test::Be64(bytes, field) : test::Be32(bytes, field)) + 8;  // its 'mfhd'
    PutTfraMoofOffset(bytes, tfra, 1, inside);
    char detail[96];
    std::snprintf(detail, sizeof detail, "moof_Offset=%llu (0x%llx) for entry 1; trackID = %u",
                  static_cast<unsigned long long>(inside), static_cast<unsigned long long>(inside), track);
    return {Finding("tfra.1", tfra.offset, detail)};
}

// The offset box at the end of the file no longer leads back to the index.
Texts RandomAccessOffsetMissesTheIndex(std::string& bytes, const std::vector<test::FileBox>& boxes)
{
    const test::FileBox mfro = test::BoxesAt(boxes, "mfra.mfro")[0];
    test::PutBe32(bytes, mfro.offset + 12, test::Be32(bytes, mfro.offset + 12) - 1);
    return {Finding("mfro.1", mfro.offset + 16, "")};
}

const Plant PLANTS[] = {
    {"SequenceNumberGoesBackwards", &SequenceNumberGoesBackwards},
    {"DecodeTimeDisagreesWithDurations", &DecodeTimeDisagreesWithDurations},
    {"RandomAccessEntryPointsAtAnotherTracksFragment", &RandomAccessEntryPointsAtAnotherTracksFragment},
    {"RandomAccessEntryPointsInsideAFragment", &RandomAccessEntryPointsInsideAFragment},
    {"RandomAccessOffsetMissesTheIndex", &RandomAccessOffsetMissesTheIndex},
};

// Every finding of an analysis of `bytes`, sorted.
Texts Analyze(const std::string& bytes)
{
    test::ParsedFile file(std::vector<uint8_t>(bytes.begin(), bytes.end()), FILE_KIND_UVU);
    EXPECT_TRUE(file.Pass1());
    EXPECT_TRUE(file.Pass2());
    Texts texts;
    for (const Error* e : file.AllErrors())
        texts.push_back(Finding(e->SourceToStr() + "." + std::to_string(e->Id()), e->FileOffset(), e->AdditionalInfo()));
    std::sort(texts.begin(), texts.end());
    return texts;
}

// What `after` has more than `before`, counting repeated findings.
Texts Added(const Texts& before, const Texts& after)
{
    Texts added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    return added;
}

class RealMaterialFragmentsPlant : public RealMaterialFragments, public testing::WithParamInterface<Plant> {
};

TEST_P(RealMaterialFragmentsPlant, FaultGivesItsFinding)
{
    const Plant& plant = GetParam();
    std::string bytes = s_Bytes;
    const Texts expected = plant.edit(bytes, test::WalkBoxes(s_Bytes));
    ASSERT_NE(bytes, s_Bytes);

    const Texts clean = Analyze(s_Bytes);
    const Texts edited = Analyze(bytes);
    ASSERT_FALSE(clean.empty());  // the encoder's file is no CFF file: the analysis reported
    EXPECT_EQ(Added(clean, edited), expected);
    EXPECT_EQ(Added(edited, clean), Texts());
}

INSTANTIATE_TEST_SUITE_P(Plants, RealMaterialFragmentsPlant, testing::ValuesIn(PLANTS),
                         [](const testing::TestParamInfo<Plant>& info) { return info.param.name; });

}  // namespace
