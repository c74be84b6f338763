// Writes inputs that cost a verifier far more than their size: a hostile or
// broken muxer can write each of them in under 64 MB. Every count is a
// parameter, so that the same shapes can be made small for a quick look and
// large for a measurement.
//
//   nivora_costly_inputs <kind> <output> [count...]
//
// The report kinds are container reports as the system signs them, shaped so
// that checking their signature (-a) is costly; one whose markup passes the
// bounds on a report's markup is left unsigned, as signing refuses it (the
// check refuses it too, before it reads that far).
//
// The fragmented files start with a file type box and a movie box of one
// track (AAC sound unless said otherwise), followed by fragments of 108
// bytes each: a 'moof' with an 'mfhd' and one 'traf' (a 'tfhd' with
// default-base-is-moof, a version 1 'tfdt' and a 'trun' of one sample with
// first_sample_flags), then an 'mdat' of the sample's 4 bytes. They are
// numbered from 1, each starting where the one before ended.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "analysis/ReportMarkupBounds.h"
#include "analysis/XMLSignature.h"
#include "app/XmlLibraries.h"
#include "subtitles/ImageFileWriter.h"
#include "support/AvcWriter.h"
#include "support/ByteWriter.h"
#include "support/ChainedNames.h"
#include "support/FragmentWriter.h"
#include "support/HevcWriter.h"
#include "support/MetadataWriter.h"
#include "support/MpdDocument.h"
#include "support/PackageFixture.h"
#include "support/SampleContainer.h"
#include "support/SegmentedPresentation.h"
#include "support/TempDir.h"
#include "support/TimedTextSchemas.h"
#include "support/TimedTextSubtitleCorpus.h"
#include "support/TrackWriter.h"
#include "support/ZipWriter.h"

namespace {

using test::ByteWriter;
using test::SampleLayout;

const uint32_t TRACK_ID = 1;
const uint32_t SUBTITLE_TRACK_ID = 10000;
const char* const SUBTITLE_DOCUMENT = "<tt xmlns=\"http://www.w3.org/ns/ttml\"/>";

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An output file, written a batch of boxes at a time.
class Output {
public:
    explicit Output(const std::string& path) : m_Path(path), m_File(std::fopen(path.c_str(), "wb"))
    {
        if (!m_File)
            throw Failure("cannot create " + path + ": " + std::strerror(errno));
    }
    ~Output()
    {
        if (m_File)
            std::fclose(m_File);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Writes what `w` holds and empties it.
    void Put(ByteWriter& w)
    {
        if (w.Size() && std::fwrite(w.Data(), 1, w.Size(), m_File) != w.Size())
            throw Failure("cannot write " + m_Path + ": " + std::strerror(errno));
        w = ByteWriter();
    }
    void Close()
    {
        const int closed = std::fclose(m_File);
        m_File = nullptr;
        if (closed != 0)
            throw Failure("cannot write " + m_Path + ": " + std::strerror(errno));
    }

private:
    std::string m_Path;
    FILE* m_File;
};

SampleLayout VideoLayout()
{
    SampleLayout layout;
    layout.trackId = TRACK_ID;
    return layout;
}

// Fragments 1 to `count` of the layout's track, of one sample each, written
// a batch at a time.
void WriteFragments(Output& out, const SampleLayout& layout, uint32_t count, const std::vector<uint8_t>& sample)
{
    const uint32_t batch = 10000;
    for (uint32_t first = 1; first - 1 < count; first += batch) {
        ByteWriter w;
        test::WriteOneSampleFragments(w, layout.trackId, layout.sampleDuration, first,
                                      std::min(batch, count - (first - 1)), sample);
        out.Put(w);
    }
}

const std::vector<uint8_t> FOUR_BYTES(4, 0);
// What one fragment of such a sample takes: its 'moof' and its 'mdat'.
const uint64_t FRAGMENT_BYTES = 108;

// A file of the layout's movie and `fragments` fragments, then what `after`
// writes.
void WriteFragmentedFile(const std::string& path, const SampleLayout& layout, uint32_t fragments,
                         const std::vector<uint8_t>& sample = FOUR_BYTES,
                         const std::function<void(ByteWriter&)>& before = {},
                         const std::function<void(ByteWriter&)>& after = {})
{
    Output out(path);
    ByteWriter w;
    test::WriteSampleMovie(w, layout);
    if (before)
        before(w);
    out.Put(w);
    WriteFragments(out, layout, fragments, sample);
    if (after)
        after(w);
    out.Put(w);
    out.Close();
}

// A video track and one fragment of one sample, whose track fragment ends
// with what `table` writes.
void WriteAuxiliaryTable(const std::string& path, const std::function<void(ByteWriter&)>& table)
{
    SampleLayout layout = VideoLayout();
    layout.fragments = 1;
    layout.samplesPerFragment = 1;
    layout.trackFragmentEnd = table;
    const std::vector<uint8_t> bytes = test::BuildSampleContainer(layout);
    Output out(path);
    ByteWriter w;
    w.Bytes(bytes);
    out.Put(w);
    out.Close();
}

// An encrypted video track and one fragment of `samples` samples of 16
// bytes, each with an 8-byte IV and one subsample of 16 clear bytes.
void WriteEncryptedFragment(const std::string& path, uint32_t samples)
{
    const uint32_t sampleBytes = 16;
    SampleLayout layout = VideoLayout();
    layout.encrypted = true;
    Output out(path);
    ByteWriter w;
    test::WriteSampleMovie(w, layout);
    test::FragmentFields f;
    f.trackId = layout.trackId;
    f.tfhdFlags = 0x020000 | 0x000010;  // default-base-is-moof, a default sample size
    f.defaultSize = sampleBytes;
    f.run = test::RunOf(samples, 0, 0, 0x000001);
    f.more = [&](ByteWriter& traf) {
        traf.FullBox("senc", 0, 2, [&] {
            traf.U32(samples);
            for (uint32_t i = 0; i < samples; ++i)
                traf.U64(i).U16(1).U16(uint16_t(sampleBytes)).U32(0);
        });
        traf.FullBox("saiz", 0, 1, [&] {
            traf.FourCC("cenc").U32(0).U8(0).U32(samples);
            for (uint32_t i = 0; i < samples; ++i)
                traf.U8(8 + 2 + 6);
        });
    };
    test::WriteFragment(w, f);
    out.Put(w);
    out.Close();
}

// The random access box of `tfra` empty 'tfra' boxes, all of the one track,
// with its offset box.
void WriteEmptyRandomAccess(ByteWriter& w, uint32_t tfra)
{
    const size_t start = w.Size();
    w.Box("mfra", [&] {
        for (uint32_t i = 0; i < tfra; ++i)
            w.FullBox("tfra", 1, 0, [&] { w.U32(TRACK_ID).U32(0).U32(0); });
        w.FullBox("mfro", 0, 0, [&] { w.U32(0); });
    });
    w.Patch(w.Size() - 4, w.Size() - start, 4);
}

// `count` segment index boxes of the track, each with one reference that
// starts with a sync sample.
void WriteSegmentIndexes(ByteWriter& w, uint32_t count, uint32_t timescale, uint32_t duration)
{
    for (uint32_t i = 0; i < count; ++i) {
        w.FullBox("sidx", 0, 0, [&] {
            w.U32(TRACK_ID).U32(timescale).U32(uint64_t(i) * duration).U32(0).U16(0).U16(1);
            w.U32(108).U32(duration).U32(0x90000000);  // starts_with_SAP, SAP_type 1
        });
    }
}

// One movie fragment crowded with `count` track fragments of one sample
// each, or with one track fragment of `count` runs.
void WriteCrowdedFragment(const std::string& path, uint32_t count, bool runs)
{
    Output out(path);
    ByteWriter w;
    test::WriteSampleMovie(w, test::SoundLayout(TRACK_ID));
    out.Put(w);
    test::WriteCrowdedFragment(w, test::OneSampleFragment(TRACK_ID, 1, 0, uint32_t(FOUR_BYTES.size())), count, runs);
    out.Put(w);
    out.Close();
}

// The sound movie, then `count` times what `write` writes of its i-th, each
// written out before the next.
void WriteAfterTheMovie(const std::string& path, uint32_t count, const std::function<void(ByteWriter&, uint32_t)>& write)
{
    Output out(path);
    ByteWriter w;
    test::WriteSampleMovie(w, test::SoundLayout(TRACK_ID));
    out.Put(w);
    for (uint32_t i = 0; i < count; ++i) {
        write(w, i);
        out.Put(w);
    }
    out.Close();
}

// The movie, then `moov` more movie boxes of `free` empty free space boxes each.
void WriteCrowdedMovies(const std::string& path, uint32_t moov, uint32_t free)
{
    WriteAfterTheMovie(path, moov, [&](ByteWriter& w, uint32_t) {
        w.Box("moov", [&] {
            for (uint32_t j = 0; j < free; ++j)
                w.Box("free");
        });
    });
}

// `moof` movie fragments, each of one track fragment of `trun` runs that
// give only their one sample's count, its header and decode time after them.
void WriteFragmentsOfManyRuns(const std::string& path, uint32_t moof, uint32_t trun)
{
    WriteAfterTheMovie(path, moof, [&](ByteWriter& w, uint32_t i) {
        const test::FragmentFields f = test::OneSampleFragment(TRACK_ID, i + 1, uint64_t(i) * trun * 1024, 0);
        w.Box("moof", [&] {
            w.FullBox("mfhd", 0, 0, [&] { w.U32(f.sequenceNumber); });
            w.Box("traf", [&] {
                for (uint32_t j = 0; j < trun; ++j)
                    w.FullBox("trun", 1, 0, [&] { w.U32(1); });
                test::WriteFragmentHeader(w, f);
                w.FullBox("tfdt", 1, 0, [&] { w.U64(f.decodeTime); });
            });
        });
        w.Box("mdat", [&] { w.Zeros(trun); });
    });
}

// A track box that holds nothing but its header, of a track other than the
// movie's.
void WriteHeaderOnlyTrack(ByteWriter& w, uint32_t trackId)
{
    w.Box("trak", [&] {
        w.FullBox("tkhd", 0, 7, [&] {
            w.U32(0).U32(0).U32(trackId).U32(0).U32(0);
            w.U32(0).U32(0).U16(0).U16(0).U16(0x0100).U16(0);
            test::WriteMatrix(w);
            w.U32(0).U32(0);
        });
    });
}

// `moov` movie boxes of `trak` track boxes of their headers only, each of a
// track of its own, then the layout's movie and `fragments` fragments.
void WriteMoviesOfTracks(const std::string& path, uint32_t moov, uint32_t trak, uint32_t fragments)
{
    Output out(path);
    uint32_t trackId = TRACK_ID;
    for (uint32_t i = 0; i < moov; ++i) {
        ByteWriter w;
        w.Box("moov", [&] {
            for (uint32_t j = 0; j < trak; ++j)
                WriteHeaderOnlyTrack(w, ++trackId);
        });
        out.Put(w);
    }
    ByteWriter w;
    test::WriteSampleMovie(w, test::SoundLayout(TRACK_ID));
    out.Put(w);
    WriteFragments(out, test::SoundLayout(TRACK_ID), fragments, FOUR_BYTES);
    out.Close();
}

// The file type box, then `trak` empty track boxes held in top-level track
// boxes of up to 16,000 each, then the layout's movie box and `fragments`
// fragments: every track the registry lists comes before the movie's.
void WriteTracksBeforeTheMovie(const std::string& path, uint32_t trak, uint32_t fragments)
{
    Output out(path);
    ByteWriter movie;
    test::WriteSampleMovie(movie, test::SoundLayout(TRACK_ID));
    const std::vector<uint8_t> bytes = movie.Vector();
    // The file type box is the first box: its 32-bit size leads it.
    const size_t ftypSize = (size_t(bytes[0]) << 24) | (size_t(bytes[1]) << 16) | (size_t(bytes[2]) << 8) | bytes[3];
    ByteWriter w;
    w.Bytes(bytes.data(), ftypSize);
    out.Put(w);
    for (uint32_t left = trak; left > 0;) {
        const uint32_t inner = std::min(left, 16000u);
        w.Box("trak", [&] {
            for (uint32_t j = 0; j < inner; ++j)
                w.Box("trak");
        });
        out.Put(w);
        left -= inner;
    }
    w.Bytes(bytes.data() + ftypSize, bytes.size() - ftypSize);
    out.Put(w);
    WriteFragments(out, test::SoundLayout(TRACK_ID), fragments, FOUR_BYTES);
    out.Close();
}

// Fragment `sequence` of `samples` 1-byte samples whose 'trun' gives only
// their count, starting at `decodeTime`; `more` writes the boxes that end
// its track fragment.
void WriteCountedSampleFragment(ByteWriter& w, uint32_t sequence, uint64_t decodeTime, uint32_t samples,
                                const std::function<void(ByteWriter&)>& more = nullptr,
                                const std::function<std::vector<uint8_t>(uint32_t)>& sample = nullptr)
{
    test::FragmentFields f;
    f.sequenceNumber = sequence;
    f.trackId = TRACK_ID;
    f.tfhdFlags = 0x020010;  // default-base-is-moof, default sample size
    f.defaultSize = sample ? uint32_t(sample(0).size()) : 1;
    f.decodeTime = decodeTime;
    f.run.flags = 0x000001;  // data offset only
    f.run.sampleCount = samples;
    f.writeMdat = false;
    f.more = more;
    test::WriteFragment(w, f);
    w.Box("mdat", [&] {
        if (!sample)
            w.Zeros(samples);
        for (uint32_t i = 0; sample && i < samples; ++i)
            w.Bytes(sample(i));
    });
}

// `fragments` fragments of `samples` samples of one byte each, which the
// run gives by their number only: the size is the track fragment header's
// default, the duration the track's.
void WriteCountedSamples(const std::string& path, uint32_t fragments, uint32_t samples)
{
    WriteAfterTheMovie(path, fragments, [&](ByteWriter& w, uint32_t i) {
        WriteCountedSampleFragment(w, i + 1, uint64_t(i) * samples * 1024, samples);
    });
}

// A video track of `units` access units, the first in a fragment of its
// own, the others in fragments of 10,000, each fragment's of one size,
// which the track fragment header gives: their runs give only their count.
void WriteAccessUnits(const std::string& path, const SampleLayout& layout, uint32_t units,
                      const std::function<std::vector<uint8_t>(uint32_t)>& unit)
{
    const uint32_t perFragment = 10000;
    Output out(path);
    ByteWriter w;
    test::WriteSampleMovie(w, layout);
    out.Put(w);
    uint32_t sequence = 1;
    for (uint32_t first = 0; first < units; ++sequence) {
        const uint32_t count = first == 0 ? 1 : std::min(perFragment, units - first);
        WriteCountedSampleFragment(w, sequence, uint64_t(first) * layout.sampleDuration, count, nullptr,
                                   [&](uint32_t i) { return unit(first + i); });
        out.Put(w);
        first += count;
    }
    out.Close();
}

// The HRD parameters whose model costs the most for the size of an access
// unit: 32 delivery schedules, their bit rates growing and their buffer sizes
// the same, as the level asks, and delays of one bit each, so that a
// buffering period of all 32 takes a few bytes. Each rate takes an access
// unit in within the one 90 kHz tick of its delay.
const uint64_t SCHEDULES = 32;

std::vector<uint64_t> GrowingRates()
{
    std::vector<uint64_t> rates;
    for (uint64_t i = 0; i < SCHEDULES; ++i)
        rates.push_back(625000 - 1 + 1000 * i);  // 40 Mb/s and more, in units of 64 b/s
    return rates;
}

// What a variant of the HEVC shape changes: nothing; a PPS of 20 tile
// columns and 17 rows, each column too narrow for the Main profile (20
// findings for each schedule of each access unit, 640 in all); a clock tick
// of 0.7 ns, far shorter than a picture of the level takes (two findings
// for each schedule); or one schedule whose initial delay of 2,000,000,000
// ticks of 90 kHz (6.2 hours) and clock tick of 0.23 ns keep every access
// unit in the CPB; or sub-picture HRD parameters whose picture timing lists
// `decodingUnits` decoding units, two bits each (a NAL unit count and an
// increment of one bit).
enum class HevcShape { PLAIN, NARROW_TILES, SHORT_TICK, BACKLOG, DECODING_UNITS };

// An 'hev1' track of `units` IDR pictures of 1920x1080 at level 5.1, each
// after its delimiter and a buffering period and picture timing for NAL and
// VCL HRD parameters of 32 schedules (46 bytes each, without decoding units).
void WriteHevcSchedules(const std::string& path, uint32_t units, HevcShape shape = HevcShape::PLAIN,
                        uint32_t decodingUnits = 1)
{
    namespace hevc = test::hevc;
    hevc::SpsFields sps;
    sps.ptl.levelIdc = 153;
    hevc::HrdFields& hrd = sps.vui.hrd;
    hrd.vcl = true;
    hrd.cpbCntMinus1 = SCHEDULES - 1;
    hrd.bitRateValueMinus1 = GrowingRates();
    hrd.cpbSizeValueMinus1 = {1000000 / 16 - 1};
    hrd.initialCpbRemovalDelayLengthMinus1 = 0;
    hrd.auCpbRemovalDelayLengthMinus1 = 0;
    hrd.dpbOutputDelayLengthMinus1 = 0;
    hevc::BufferingPeriodFields bp;
    bp.delays = {{1, 0}};
    hevc::PpsFields pps;
    if (shape == HevcShape::NARROW_TILES) {
        pps.tiles = true;
        pps.numTileColumnsMinus1 = 19;
        pps.numTileRowsMinus1 = 16;
    } else if (shape == HevcShape::SHORT_TICK) {
        sps.vui.timeScale = 4294967291u;
        sps.vui.numUnitsInTick = 3;
    } else if (shape == HevcShape::BACKLOG) {
        hrd.cpbCntMinus1 = 0;
        hrd.initialCpbRemovalDelayLengthMinus1 = 31;
        bp.delays = {{2000000000, 0}};
        sps.vui.timeScale = 4294967295u;
        sps.vui.numUnitsInTick = 1;
    }
    // Two clock ticks after the access unit before, each a buffering period.
    hevc::PicTimingFields pt;
    pt.auCpbRemovalDelayMinus1 = 1;
    if (shape == HevcShape::DECODING_UNITS) {
        hrd.subPic = true;
        hrd.subPicCpbParamsInPicTiming = true;
        hrd.duCpbRemovalDelayIncrementLengthMinus1 = 0;
        hrd.dpbOutputDelayDuLengthMinus1 = 0;
        pt.numDecodingUnitsMinus1 = decodingUnits - 1;
        pt.incrementsMinus1 = {1};
    }
    hevc::SliceFields slice;
    slice.data = {0x80};
    const test::SeiMessages messages = {{0, hevc::BufferingPeriodPayload(bp, hrd)},
                                        {1, hevc::PicTimingPayload(pt, sps.vui)}};
    const std::vector<uint8_t> unit =
        test::Sample({hevc::AudNalUnit(), hevc::SeiNalUnit(messages), hevc::SliceNalUnit(slice, sps, pps)});
    hevc::HvcCFields record = hevc::HvcCOf(sps, pps);
    record.levelIdc = sps.ptl.levelIdc;
    SampleLayout layout = VideoLayout();
    layout.width = 1920;
    layout.height = 1080;
    layout.hvcC = hevc::HvcCPayload(record);
    WriteAccessUnits(path, layout, units, [&](uint32_t) { return unit; });
}

// An 'hev1' track of `units` IDR pictures of some 45 bytes, each after its
// delimiter and a picture timing message, the first also after a buffering
// period for `schedules` schedules (of three at most) whose initial delays
// of 500, 1,500 and 4,200 million ticks of 90 kHz (1.5 to 13 hours) keep
// hundreds of thousands of access units in their CPBs, with a clock tick of
// 1/100 s: the removal delay, one tick more for each access unit, jumps to
// 1, 2 and 5 million ticks at access units 320,000, 430,000 and 610,000,
// and the arrival of each of those passes the removal times of all the
// access units that one CPB or more holds, which leave it at once.
void WriteHevcEmptiedCpbs(const std::string& path, uint32_t units, uint32_t schedules)
{
    namespace hevc = test::hevc;
    if (schedules < 1 || schedules > 3)
        throw Failure("the schedules are 1 to 3");
    hevc::SpsFields sps;
    sps.ptl.levelIdc = 153;
    sps.vui.numUnitsInTick = 1;
    sps.vui.timeScale = 100;
    hevc::HrdFields& hrd = sps.vui.hrd;
    hrd.cpbCntMinus1 = schedules - 1;
    hrd.bitRateValueMinus1 = GrowingRates();
    hrd.cpbSizeValueMinus1 = {1000000 / 16 - 1};
    hrd.initialCpbRemovalDelayLengthMinus1 = 31;
    hrd.auCpbRemovalDelayLengthMinus1 = 31;
    hevc::BufferingPeriodFields bp;
    bp.delays = {{500000000, 0}, {1500000000, 0}, {4200000000u, 0}};
    hevc::SliceFields slice;
    slice.data.assign(12, 0x5A);
    const test::NalBytes picture = hevc::SliceNalUnit(slice, sps);
    hevc::HvcCFields record = hevc::HvcCOf(sps);
    record.levelIdc = sps.ptl.levelIdc;
    SampleLayout layout = VideoLayout();
    layout.width = 1920;
    layout.height = 1080;
    layout.hvcC = hevc::HvcCPayload(record);
    const struct {
        uint32_t from;
        uint64_t delay;
    } jumps[] = {{0, 0}, {320000, 1000000}, {430000, 2000000}, {610000, 5000000}};
    WriteAccessUnits(path, layout, units, [&](uint32_t i) {
        size_t j = 0;
        while (j + 1 < std::size(jumps) && jumps[j + 1].from <= i)
            ++j;
        const uint64_t delay = jumps[j].delay + (i - jumps[j].from);
        hevc::PicTimingFields pt;
        pt.auCpbRemovalDelayMinus1 = delay == 0 ? 0 : delay - 1;
        test::SeiMessages messages;
        if (i == 0)
            messages.push_back({0, hevc::BufferingPeriodPayload(bp, hrd)});
        messages.push_back({1, hevc::PicTimingPayload(pt, sps.vui)});
        return test::Sample({hevc::AudNalUnit(), hevc::SeiNalUnit(messages), picture});
    });
}

// An 'avc1' track of `units` pictures of 1920x1080 at level 5.1, each after
// its delimiter and a buffering period for NAL and VCL HRD parameters of 32
// schedules (46 bytes each): an IDR one, then P ones, since the model counts
// an IDR access unit with the record's parameter sets (hundreds of bytes
// here), as if sent with it.
void WriteAvcSchedules(const std::string& path, uint32_t units)
{
    test::SpsFields sps;
    sps.levelIdc = 51;
    test::HrdFields hrd;
    hrd.cpbCntMinus1 = SCHEDULES - 1;
    hrd.bitRateValueMinus1 = GrowingRates();
    hrd.cpbSizeValueMinus1 = {1000000 / 16 - 1};
    hrd.initialCpbRemovalDelayLengthMinus1 = 0;
    sps.vui.nalHrd = hrd;
    sps.vui.vclHrdPresent = true;
    sps.vui.vclHrd = hrd;
    const test::Delays delays(SCHEDULES, {1, 0});
    const test::NalBytes bufferingPeriod = test::SeiNalUnit({{0, test::BufferingPeriodPayload(0, delays, delays, 1)}});
    test::AvcCFields record;
    record.level = sps.levelIdc;
    record.sps = {test::SpsNalUnit(sps)};
    SampleLayout layout = VideoLayout();
    layout.width = 1920;
    layout.height = 1080;
    layout.avcC = test::AvcCPayload(record);
    WriteAccessUnits(path, layout, units, [&](uint32_t i) {
        test::SliceFields slice;
        if (i > 0) {
            slice.nalUnitType = 1;
            slice.sliceType = 5;
        }
        // frame_num and the picture order count in their fields of 4 and 6 bits.
        slice.frameNum = i % 16;
        slice.picOrderCntLsb = (2 * i) % 64;
        return test::Sample({test::AudNalUnit(), bufferingPeriod, test::SliceNalUnit(slice, sps)});
    });
}

// Two kinds of findings, each far past the number of one kind listed, whose
// text together passes the bound on the report text of the findings listed:
// as much listing as a file of its size can ask for. `free` empty free
// space boxes in movie boxes of 16,000 each after the movie (one finding
// each), then `samples` 1-byte AAC samples in fragments of 120,000 whose
// 'trun' gives only their count (one finding each under -x).
void WriteListedFindings(const std::string& path, uint32_t free, uint32_t samples)
{
    const uint32_t perMovie = 16000;
    const uint32_t perFragment = 120000;
    const uint32_t movies = free / perMovie + (free % perMovie != 0);
    const uint32_t fragments = samples / perFragment + (samples % perFragment != 0);
    WriteAfterTheMovie(path, movies + fragments, [&](ByteWriter& w, uint32_t i) {
        if (i < movies) {
            w.Box("moov", [&] {
                for (uint64_t j = std::min<uint64_t>(perMovie, free - uint64_t(i) * perMovie); j > 0; --j)
                    w.Box("free");
            });
            return;
        }
        const uint32_t fragment = i - movies;
        const uint64_t first = uint64_t(fragment) * perFragment;
        WriteCountedSampleFragment(w, fragment + 1, first * 1024,
                                   uint32_t(std::min<uint64_t>(perFragment, samples - first)));
    });
}

void MakeDirectory(const std::string& path)
{
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
        throw Failure("cannot create " + path + ": " + std::strerror(errno));
}

// A subtitle track file of `fragments` one-document fragments and the video
// details file that its analysis needs.
void WriteSubtitleTrack(const std::string& dir, uint32_t fragments)
{
    MakeDirectory(dir);
    SampleLayout layout = VideoLayout();
    layout.track = SampleLayout::Track::SUBTITLE;
    layout.trackId = SUBTITLE_TRACK_ID;
    const std::string document = SUBTITLE_DOCUMENT;
    WriteFragmentedFile(dir + "/track.uvt", layout, fragments, std::vector<uint8_t>(document.begin(), document.end()));
    test::WriteTextFile(dir + "/details.xml",
              "<MetadataSubtitleAnalyzer><TrackMetadata><Track><Format>Text</Format><TickRate>24000</TickRate>"
              "<VideoTimescale>24000</VideoTimescale><VideoNumUnitsInTick>1001</VideoNumUnitsInTick>"
              "</Track></TrackMetadata></MetadataSubtitleAnalyzer>\n");
}

// The schemas that let -u and -w verify every subtitle document, in
// dir/schemas: the lax timed-text schemas and the system's own.
void WriteSubtitleSchemas(const std::string& dir)
{
    MakeDirectory(dir + "/schemas");
    test::WriteTimedTextSchemas(dir + "/schemas");
    for (const char* name : {"subtitle-analyzer-schema.xsd", "video-details-schema.xsd"})
        test::WriteTextFile(dir + "/schemas/" + name, test::TempDir::Read(std::string(NIVORA_SOURCE_DIR "/schemas/") + name));
}

// A subtitle track file as WriteSubtitleTrack writes it, with the schemas.
void WriteVerifiedSubtitleTrack(const std::string& dir, uint32_t fragments)
{
    WriteSubtitleTrack(dir, fragments);
    WriteSubtitleSchemas(dir);
}

// A presentation of `segments` segment files of `fragments` fragments each,
// `folders` folders below the MPD, with the schemas that let the MPD mode
// read it.
void WritePresentation(const std::string& dir, uint32_t segments, uint32_t fragments, uint32_t folders)
{
    test::WriteSegmentedPresentation(dir, segments, fragments, std::vector<uint8_t>(4, 0), folders);
    MakeDirectory(dir + "/schemas");
    test::WriteMpdSchemas(dir + "/schemas");
}

// The MPD of a presentation written by WritePresentation, replaced by one
// of the given Period attributes and AdaptationSet body.
void WriteManifest(const std::string& dir, uint64_t ticks, uint32_t timescale, const std::string& adaptationSet)
{
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", double(ticks) / timescale);
    const std::string duration = std::string("PT") + seconds + "S";
    test::WriteTextFile(dir + "/manifest.mpd",
                        test::MpdDocument("type=\"static\" mediaPresentationDuration=\"" + duration +
                                              "\" minBufferTime=\"PT2S\" profiles=\"urn:mpeg:dash:profile:isoff-live:2011\"",
                                          "<Period id=\"p\" duration=\"" + duration + "\">" + adaptationSet + "</Period>"));
}

// A Period `segments` segments long whose template names the one segment
// file of the presentation for every one of them: no $Number$ tells them apart.
void WriteRepeatedSegment(const std::string& dir, uint32_t segments)
{
    WritePresentation(dir, 1, 1, 0);
    const SampleLayout layout = test::SoundLayout();
    WriteManifest(dir, uint64_t(segments) * layout.sampleDuration, layout.timescale,
                  "<AdaptationSet id=\"0\" contentType=\"audio\"><Representation id=\"a\" bandwidth=\"16000\" "
                  "codecs=\"mp4a.40.2\"><SegmentTemplate timescale=\"" + std::to_string(layout.timescale) +
                      "\" duration=\"" + std::to_string(layout.sampleDuration) +
                      "\" initialization=\"init.mp4\" media=\"segment-1.m4s\"/></Representation></AdaptationSet>");
}

// An AdaptationSet whose template's timeline of `entries` segments is
// inherited by `representations` Representations, of which only the first
// segment of the first is there.
void WriteSharedTimeline(const std::string& dir, uint32_t entries, uint32_t representations)
{
    WritePresentation(dir, 1, 1, 0);
    const SampleLayout layout = test::SoundLayout();
    std::string set = "<AdaptationSet id=\"0\" contentType=\"audio\"><SegmentTemplate timescale=\"" +
                      std::to_string(layout.timescale) +
                      "\" startNumber=\"1\" initialization=\"init.mp4\" media=\"segment-$Number$.m4s\"><SegmentTimeline>";
    set.reserve(set.size() + entries * 16 + representations * 80);
    for (uint32_t i = 0; i < entries; ++i)
        set += "<S d=\"" + std::to_string(layout.sampleDuration) + "\"/>";
    set += "</SegmentTimeline></SegmentTemplate>";
    for (uint32_t i = 0; i < representations; ++i)
        set += "<Representation id=\"r" + std::to_string(i) + "\" bandwidth=\"16000\" codecs=\"mp4a.40.2\"/>";
    set += "</AdaptationSet>";
    WriteManifest(dir, uint64_t(entries) * layout.sampleDuration, layout.timescale, set);
}

// A stored package of `folders` presentations, each a folder of its XML
// documents and `tracks` audio files that its movie metadata names, each of
// them `media` (the sample container where it is empty).
void WritePackage(const std::string& path, uint32_t folders, uint32_t tracks, std::string media = std::string())
{
    if (media.empty()) {
        const std::vector<uint8_t> sample = test::BuildSampleContainer();
        media.assign(sample.begin(), sample.end());
    }
    test::ZipWriter zip;
    std::vector<test::PackageLayout> layouts(folders);
    std::string references;
    for (uint32_t f = 0; f < folders; ++f) {
        char pid[64];
        std::snprintf(pid, sizeof pid, "urn:dece:pid:eidr-s:1234-5678-9ABC-DEF0-%04u-X", f);
        test::PackageLayout& layout = layouts[f];
        layout.pid = pid;
        layout.tracks.assign(tracks, test::PackageTrack{"Audio", "uva", ""});
        references += "  <PresentationRef VersionRequired=\"1.0\" ContentId=\"" + layout.pid + "\" LocalSource=\"/" +
                      layout.Folder() + "/Presentation.xml\">\n    <Title>Test</Title>\n    <DescriptiveMetadata>/" +
                      layout.Folder() + "/MovieMetadata.xml</DescriptiveMetadata>\n  </PresentationRef>\n";
    }
    zip.Add("TableOfContents.xml",
            test::PackageDocument("TableOfContents", "Source=\"" + layouts[0].cmpid + "\"", references));
    for (const test::PackageLayout& layout : layouts) {
        const auto documents = layout.Documents();
        // The first is the table of contents of that presentation alone.
        for (size_t i = 1; i < documents.size(); ++i)
            zip.Add(documents[i].first, documents[i].second);
        for (uint32_t t = 0; t < tracks; ++t)
            zip.Add(layout.MediaName(t), media);
    }
    const std::vector<uint8_t> archive = zip.Build();
    Output out(path);
    ByteWriter w;
    w.Bytes(archive);
    out.Put(w);
    out.Close();
}

// DIR/package.uvz, a stored package of one presentation whose movie
// metadata names `members` sound files, each described by a Track of its own
// (type, language, channels, codec and the reference to the file's track,
// about 500 bytes), and DIR/schemas, the schemas of the package tests.
// Before the movie metadata's tracks stand `invalid` channel counts that are
// no numbers: a schema diagnostic each, so that the document does not
// validate.
void WritePresentationPackage(const std::string& dir, uint32_t members, uint32_t invalid)
{
    MakeDirectory(dir);
    MakeDirectory(dir + "/schemas");
    test::WritePackageSchemas(dir + "/schemas");
    test::PackageLayout layout;
    layout.metadataHead = "<ContentMetadata><DECEMediaProfile>cfhd</DECEMediaProfile>"
                          "<ContentID>urn:dece:cid:eidr-s:1234-5678-9ABC-DEF0-1234-X</ContentID></ContentMetadata>";
    for (uint32_t i = 0; i < invalid; ++i)
        layout.metadataHead += "\n  <Channels>two</Channels>";
    for (uint32_t t = 0; t < members; ++t)
        layout.tracks.emplace_back("Audio", "uva", "",
                                   "<Type>primary</Type><Language>en</Language><Channels>2</Channels>"
                                   "<Encoding><CodecType>IANA:mp4a</CodecType></Encoding><TrackReference>" +
                                       std::to_string(uint64_t(t) + 1) + "</TrackReference>");
    test::ZipWriter zip;
    // The folder and its three documents are members too.
    zip.zip64End = uint64_t(members) + 5 >= 0xFFFF;
    for (const auto& [name, text] : layout.Documents())
        zip.Add(name, text);
    // Each file holds the track its Track names.
    for (uint32_t t = 0; t < members; ++t) {
        const std::vector<uint8_t> media = test::BuildSampleContainer(test::SoundLayout(t + 1));
        zip.Add(layout.MediaName(t), std::string(media.begin(), media.end()));
    }
    const std::vector<uint8_t> archive = zip.Build();
    Output out(dir + "/package.uvz");
    ByteWriter w;
    w.Bytes(archive);
    out.Put(w);
    out.Close();
}

// A standalone subtitle document of the given profile, layout and body, its
// description and the schemas that let -w read them (where `schemas`).
void WriteStandaloneDocument(const std::string& dir, bool text, const std::string& layout, const std::string& body,
                             bool schemas = true)
{
    if (schemas) {
        MakeDirectory(dir);
        WriteSubtitleSchemas(dir);
    }
    test::WriteTextFile(dir + "/doc.ttml",
                        test::CffDocument(text,
                                          "ttp:frameRate=\"24\" ttp:frameRateMultiplier=\"1000 1001\" "
                                          "ttp:tickRate=\"1000\" tts:extent=\"1920px 1080px\"",
                                          "<layout>" + layout + "</layout>\n", body));
    test::WriteTextFile(dir + "/desc.xml",
                        test::SubtitleDescription(
                            "", std::string("<Track><FileName>doc.ttml</FileName><Format>") + (text ? "Text" : "Image") +
                                    "</Format><TickRate>1000</TickRate><VideoTimescale>24000</VideoTimescale>"
                                    "<VideoNumUnitsInTick>1001</VideoNumUnitsInTick><VideoWidth>1920</VideoWidth>"
                                    "<VideoHeight>1080</VideoHeight><DocumentDuration>10000</DocumentDuration>" +
                                    (text ? "" : "<Image><RootName>image.png</RootName><NumDigits>6</NumDigits></Image>") +
                                    "</Track>\n"));
}

// `paragraphs` images shown at once in one region, and their files: every two
// of them a finding.
void WriteImagesInOneRegion(const std::string& dir, uint32_t paragraphs)
{
    std::string body = "<body region=\"r\">";
    for (uint32_t i = 1; i <= paragraphs; ++i)
        body += "<div begin=\"1s\" end=\"3s\" smpte:backgroundImage=\"urn:dece:container:subtitleimageindex:" +
                std::to_string(i) + ".png\"/>";
    WriteStandaloneDocument(dir, false, "<region xml:id=\"r\" tts:origin=\"0px 0px\" tts:extent=\"1920px 1080px\"/>",
                            body + "</body>");
    const std::vector<uint8_t> image = test::PngFile(1920, 1080);
    for (uint32_t i = 1; i <= paragraphs; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/image%06u.png", i);
        test::WriteTextFile(dir + name, std::string(image.begin(), image.end()));
    }
}

// `regions` regions in one place, each showing its background: every two of
// them overlap.
void WriteOverlappingRegions(const std::string& dir, uint32_t regions)
{
    std::string layout;
    for (uint32_t i = 0; i < regions; ++i)
        layout += "<region xml:id=\"r" + std::to_string(i) + "\" tts:origin=\"0px 0px\" tts:extent=\"8px 8px\"/>";
    WriteStandaloneDocument(dir, true, layout,
                            "<body region=\"r0\"><div><p begin=\"1s\" end=\"3s\">x</p></div></body>");
}

// A container whose required metadata document lists `tracks` audio tracks
// (about 130 bytes each), with lax schemas under the names the verifier
// loads, which take any content below the document's root.
void WriteLongMetadata(const std::string& dir, uint32_t tracks)
{
    MakeDirectory(dir);
    const std::string ns = "urn:nivora:costly:mddece";
    std::string movie = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MetadataMovie xmlns=\"" + ns +
                        "\">\n<RequiredImages/>\n<TrackMetadata>\n";
    for (uint32_t i = 0; i < tracks; ++i)
        movie += "<Track><Audio><Type>primary</Type><Language>en</Language><Channels>2</Channels></Audio>"
                 "<TrackReference>" + std::to_string(100 + uint64_t(i)) + "</TrackReference></Track>\n";
    movie += "</TrackMetadata>\n</MetadataMovie>\n";
    Output out(dir + "/file.uvu");
    ByteWriter w;
    w.Bytes(test::ContainerWithMetadata(movie, ""));
    out.Put(w);
    out.Close();

    MakeDirectory(dir + "/schemas");
    const auto schema = [&](const std::string& name, const std::string& targetNamespace, const std::string& roots) {
        test::WriteTextFile(dir + "/schemas/" + name,
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xs:schema "
                            "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"" + targetNamespace +
                                "\" xmlns=\"" + targetNamespace +
                                "\" elementFormDefault=\"qualified\">\n  <xs:complexType name=\"Open\" "
                                "mixed=\"true\"><xs:sequence><xs:any namespace=\"##any\" processContents=\"lax\" "
                                "minOccurs=\"0\" maxOccurs=\"unbounded\"/></xs:sequence><xs:anyAttribute "
                                "processContents=\"lax\"/></xs:complexType>\n" + roots + "</xs:schema>\n");
    };
    schema("md-v2.3.xsd", "urn:nivora:costly:md", "");
    schema("Mddece-2.1-draft-20150209.xsd", ns, "  <xs:element name=\"MetadataMovie\" type=\"Open\"/>\n");
}

// A report whose root has the attributes `rootAttributes` and holds what
// `content` writes, signed as the analysis signs it where its markup keeps
// within the bounds on a report's.
void WriteSignedReport(const std::string& path, const std::function<void(std::string&)>& rootAttributes,
                       const std::function<void(std::string&)>& content)
{
    bool inBounds = false;
    {
        Output out(path);
        std::string text = "<?xml version=\"1.0\"?>\n<ZOVAzovezuvReport sourceFile=\"movie.uvu\"";
        rootAttributes(text);
        text += ">\n";
        content(text);
        text += "</ZOVAzovezuvReport>\n";
        ReportMarkupBounds bounds(ReportMarkupBounds::Units::BYTES);
        inBounds = bounds.Pass(reinterpret_cast<const unsigned char*>(text.data()), text.size()) == text.size();
        ByteWriter w;
        w.Str(text);
        out.Put(w);
        out.Close();
    }
    if (!inBounds)
        return;
    const XmlLibraries libraries;
    if (!libraries.Started())
        throw Failure("the XML libraries do not start: " + libraries.Failure());
    if (!XMLSignature::Sign(path.c_str()))
        throw Failure("cannot sign " + path);
}

// One element of the root, of `count` attributes without namespace.
void WritePlainAttributes(std::string& text, uint32_t count)
{
    text += "<e";
    for (uint32_t i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"\"";
    text += "/>\n";
}

// One element of the root, of one attribute whose value is `bytes` long.
void WriteLongValue(std::string& text, uint64_t bytes)
{
    text += "<e a=\"";
    text.append(bytes, 'x');
    text += "\"/>\n";
}

// `moof` movie fragments of the sound track, each of one sample, whose
// track fragment ends with `sbgp` 'seig' sample-to-group boxes of no
// entries and holds no group description box: every one of them looks for
// one among its siblings.
void WriteFragmentsOfSampleGroups(const std::string& path, uint32_t moof, uint32_t sbgp)
{
    WriteAfterTheMovie(path, moof, [&](ByteWriter& w, uint32_t i) {
        test::FragmentFields f =
            test::OneSampleFragment(TRACK_ID, i + 1, uint64_t(i) * 1024, uint32_t(FOUR_BYTES.size()));
        f.more = [&](ByteWriter& traf) {
            for (uint32_t j = 0; j < sbgp; ++j)
                traf.FullBox("sbgp", 0, 0, [&] { traf.FourCC("seig").U32(0); });
        };
        test::WriteFragment(w, f);
    });
}

// An encrypted sound track and one fragment of `samples` one-byte samples,
// which its run gives by their number only, whose track fragment holds
// `free` empty free space boxes and then a 'senc' of an 8-byte IV per
// sample: each sample's record asks for the fragment's sample groups.
void WriteEncryptionAfterFreeSpace(const std::string& path, uint32_t samples, uint32_t free)
{
    SampleLayout layout = test::SoundLayout(TRACK_ID);
    layout.encrypted = true;
    Output out(path);
    ByteWriter w;
    test::WriteSampleMovie(w, layout);
    out.Put(w);
    WriteCountedSampleFragment(w, 1, 0, samples, [&](ByteWriter& traf) {
        for (uint32_t j = 0; j < free; ++j)
            traf.Box("free");
        traf.FullBox("senc", 0, 0, [&] {
            traf.U32(samples);
            for (uint32_t i = 0; i < samples; ++i)
                traf.U64(i);
        });
    });
    out.Put(w);
    out.Close();
}

// A stored package of a table of contents, `documents` XML documents of
// names `length` bytes long and `folders` presentation folders of 58-byte
// names, none of which a document name holds. The document names are made
// of the first character of the folder names, so that a search for a
// folder name finds a start at each of their bytes.
void WritePackageOfLongNames(const std::string& path, uint32_t documents, uint32_t length, uint32_t folders)
{
    test::ZipWriter zip;
    zip.Add("TableOfContents.xml", test::PackageDocument("TableOfContents", "", ""));
    for (uint32_t d = 0; d < documents; ++d) {
        const std::string number = std::to_string(d);
        const size_t fixed = number.size() + 4;
        zip.Add(std::string(length > fixed ? length - fixed : 1, 'u') + number + ".xml", "<x/>");
    }
    const std::string prefix = "urn%3Adece%3Afolder%3A";
    for (uint32_t f = 0; f < folders; ++f) {
        const std::string number = std::to_string(f);
        zip.Add(prefix + std::string(57 - prefix.size() - number.size(), '0') + number + "/");
    }
    const std::vector<uint8_t> archive = zip.Build();
    Output out(path);
    ByteWriter w;
    w.Bytes(archive);
    out.Put(w);
    out.Close();
}

// `moov` movie boxes of `mvhd` copies each of a version 0 movie header (108
// bytes): each movie box stays in memory with all it holds.
void WriteMoviesOfHeaders(const std::string& path, uint32_t moov, uint32_t mvhd)
{
    Output out(path);
    for (uint32_t i = 0; i < moov; ++i) {
        ByteWriter w;
        w.Box("moov", [&] {
            for (uint32_t j = 0; j < mvhd; ++j)
                test::WriteMovieHeader(w, 2);
        });
        out.Put(w);
    }
    out.Close();
}

// A video track and `boxes` fragments of one sample whose track fragment
// ends with a trick-play box of `entries` one-byte entries, written a
// fragment at a time.
void WriteTrickPlayTables(const std::string& path, uint32_t entries, uint32_t boxes)
{
    SampleLayout layout = VideoLayout();
    Output out(path);
    ByteWriter w;
    test::WriteSampleMovie(w, layout);
    out.Put(w);
    for (uint32_t i = 0; i < boxes; ++i) {
        test::FragmentFields f = test::OneSampleFragment(TRACK_ID, i + 1, uint64_t(i) * layout.sampleDuration, 4);
        f.more = [&](ByteWriter& traf) {
            traf.FullBox("trik", 0, 0, [&] {
                // I pictures of dependency level 1, in batches of a megabyte.
                const std::vector<uint8_t> batch(1 << 20, 0x41);
                for (uint32_t left = entries; left > 0;) {
                    const uint32_t n = std::min<uint32_t>(left, uint32_t(batch.size()));
                    traf.Bytes(batch.data(), n);
                    left -= n;
                }
            });
        };
        test::WriteFragment(w, f);
        w.Box("mdat", [&] { w.Bytes(FOUR_BYTES); });
        out.Put(w);
    }
    out.Close();
}

// `periods` Periods of `sets` AdaptationSets of `representations`
// Representations each, every Representation one segment long and naming
// the one segment file of the presentation.
void WriteSharedSegmentPlaces(const std::string& dir, uint32_t periods, uint32_t sets, uint32_t representations)
{
    WritePresentation(dir, 1, 1, 0);
    const SampleLayout layout = test::SoundLayout();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", double(layout.sampleDuration) / layout.timescale);
    const std::string segment = std::string("PT") + seconds + "S";
    std::snprintf(seconds, sizeof seconds, "%.6f", double(layout.sampleDuration) * periods / layout.timescale);
    const std::string oneFile = "<SegmentTemplate timescale=\"" + std::to_string(layout.timescale) + "\" duration=\"" +
                                std::to_string(layout.sampleDuration) +
                                "\" initialization=\"init.mp4\" media=\"segment-1.m4s\"/>";
    std::string body;
    body.reserve(size_t(periods) * sets * (60 + size_t(representations) * (oneFile.size() + 90)));
    uint64_t set = 0;
    uint64_t representation = 0;
    for (uint32_t p = 0; p < periods; ++p) {
        body += "<Period id=\"p" + std::to_string(p) + "\" duration=\"" + segment + "\">";
        for (uint32_t s = 0; s < sets; ++s) {
            body += "<AdaptationSet id=\"" + std::to_string(set++) + "\" contentType=\"audio\">";
            for (uint32_t r = 0; r < representations; ++r)
                body += "<Representation id=\"r" + std::to_string(representation++) +
                        "\" bandwidth=\"16000\" codecs=\"mp4a.40.2\">" + oneFile + "</Representation>";
            body += "</AdaptationSet>";
        }
        body += "</Period>";
    }
    test::WriteTextFile(dir + "/manifest.mpd",
                        test::MpdDocument("type=\"static\" mediaPresentationDuration=\"PT" + std::string(seconds) +
                                              "S\" minBufferTime=\"PT2S\" "
                                              "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\"",
                                          body));
}

// The layout's sound track and `trak` more tracks of a sample description of
// one empty entry each, then `fragments` one-sample fragments of that track,
// each of whose 'moof' holds a second track fragment, of a track no 'trak'
// has, after the first.
void WriteFragmentsWithLaterTrackFragments(const std::string& path, uint32_t trak, uint32_t fragments)
{
    SampleLayout layout = test::SoundLayout(TRACK_ID);
    layout.movieEnd = [&](ByteWriter& w) {
        for (uint32_t i = 0; i < trak; ++i) {
            w.Box("trak", [&] {
                w.FullBox("tkhd", 0, 7, [&] {
                    w.U32(0).U32(0).U32(TRACK_ID + 1 + i).U32(0).U32(0);
                    w.U32(0).U32(0).U16(0).U16(0).U16(0x0100).U16(0);
                    test::WriteMatrix(w);
                    w.U32(0).U32(0);
                });
                w.Box("mdia", [&] {
                    w.Box("minf", [&] {
                        w.Box("stbl", [&] { w.FullBox("stsd", 0, 0, [&] { w.U32(1).Box("mp4a"); }); });
                    });
                });
            });
        }
    };
    const uint32_t strangerTrack = TRACK_ID + trak + 1;
    Output out(path);
    ByteWriter w;
    test::WriteSampleMovie(w, layout);
    out.Put(w);
    for (uint32_t i = 0; i < fragments; ++i) {
        const test::FragmentFields f =
            test::OneSampleFragment(TRACK_ID, i + 1, uint64_t(i) * layout.sampleDuration, 4);
        const uint64_t moofStart = w.Size();
        size_t dataOffsetField = 0;
        w.Box("moof", [&] {
            w.FullBox("mfhd", 0, 0, [&] { w.U32(f.sequenceNumber); });
            w.Box("traf", [&] {
                test::WriteFragmentHeader(w, f);
                w.FullBox("tfdt", 1, 0, [&] { w.U64(f.decodeTime); });
                test::WriteRun(w, f.run, &dataOffsetField);
            });
            w.Box("traf", [&] { w.FullBox("tfhd", 0, 0x020000, [&] { w.U32(strangerTrack); }); });
        });
        w.Patch(dataOffsetField, w.Size() - moofStart + 8, 4);
        w.Box("mdat", [&] { w.Bytes(FOUR_BYTES); });
        if (w.Size() >= (1u << 20))
            out.Put(w);
    }
    out.Put(w);
    out.Close();
}

// A stored package of a table of contents and `members` one-byte members,
// with the ZIP64 end records that more than 65,535 members take.
void WritePackageOfSmallMembers(const std::string& path, uint32_t members)
{
    test::ZipWriter zip;
    zip.zip64End = members >= 0xFFFF;
    zip.Add("TableOfContents.xml", test::PackageDocument("TableOfContents", "", ""));
    char name[32];
    for (uint32_t m = 0; m < members; ++m) {
        std::snprintf(name, sizeof name, "m%08u.bin", m);
        zip.Add(name, "x");
    }
    const std::vector<uint8_t> archive = zip.Build();
    Output out(path);
    ByteWriter w;
    w.Bytes(archive);
    out.Put(w);
    out.Close();
}

// A stored package of a table of contents and `folders` presentation
// folders, each holding `documents` one-byte XML documents.
void WritePackageOfFolderDocuments(const std::string& path, uint32_t folders, uint32_t documents)
{
    test::ZipWriter zip;
    zip.zip64End = uint64_t(folders) * (documents + 1) >= 0xFFFF;
    zip.Add("TableOfContents.xml", test::PackageDocument("TableOfContents", "", ""));
    char name[64];
    for (uint32_t f = 0; f < folders; ++f) {
        // Short names, for the most members in a package: a folder's
        // documents follow it, so the first three that hold its name are
        // its own even where it begins another folder's name.
        std::snprintf(name, sizeof name, "urn%%3Adece%u/", f);
        const std::string folder = name;
        zip.Add(folder);
        for (uint32_t d = 0; d < documents; ++d)
            zip.Add(folder + std::to_string(d) + ".xml", "x");
    }
    const std::vector<uint8_t> archive = zip.Build();
    Output out(path);
    ByteWriter w;
    w.Bytes(archive);
    out.Put(w);
    out.Close();
}

// `documents` standalone text documents of the given layout, doc1.ttml to
// docN.ttml, the body of doc<i>.ttml `body(i)`, and a description naming
// each of them.
void WriteStandaloneDocuments(const std::string& dir, uint32_t documents, const std::string& layout,
                              const std::function<std::string(uint32_t)>& body)
{
    std::string tracks;
    for (uint32_t i = 1; i <= documents; ++i) {
        WriteStandaloneDocument(dir, true, layout, body(i), i == 1);
        const std::string name = "doc" + std::to_string(i) + ".ttml";
        std::rename((dir + "/doc.ttml").c_str(), (dir + "/" + name).c_str());
        tracks += "<Track><FileName>" + name + "</FileName><Format>Text</Format><TickRate>1000</TickRate>"
                  "<VideoTimescale>24000</VideoTimescale><VideoNumUnitsInTick>1001</VideoNumUnitsInTick>"
                  "<VideoWidth>1920</VideoWidth><VideoHeight>1080</VideoHeight>"
                  "<DocumentDuration>10000</DocumentDuration></Track>\n";
    }
    test::WriteTextFile(dir + "/desc.xml", test::SubtitleDescription("", tracks));
}

// `documents` copies of one standalone text document of the given layout
// and body.
void WriteStandaloneDocuments(const std::string& dir, uint32_t documents, const std::string& layout,
                              const std::string& body)
{
    WriteStandaloneDocuments(dir, documents, layout, [&](uint32_t) { return body; });
}

// `documents` documents of one paragraph of `spans` one-character spans
// each (35,000 take just under the bound on a document's size).
void WriteDocumentsOfSpans(const std::string& dir, uint32_t documents, uint32_t spans)
{
    std::string paragraph = "<body region=\"r\"><div><p begin=\"1s\" end=\"3s\">";
    for (uint32_t i = 0; i < spans; ++i)
        paragraph += "<span>x</span>";
    WriteStandaloneDocuments(dir, documents,
                             "<region xml:id=\"r\" tts:origin=\"0px 0px\" tts:extent=\"1920px 1080px\"/>",
                             paragraph + "</p></div></body>");
}

// `documents` documents of `regions` regions of one size at one place each
// (7,000 take just under the bound on a document's size): every two
// regions of a document overlap.
void WriteDocumentsOfRegions(const std::string& dir, uint32_t documents, uint32_t regions)
{
    std::string layout;
    for (uint32_t i = 0; i < regions; ++i)
        layout += "<region xml:id=\"r" + std::to_string(i) + "\" tts:origin=\"0px 0px\" tts:extent=\"8px 8px\"/>";
    WriteStandaloneDocuments(dir, documents, layout,
                             "<body region=\"r0\"><div><p begin=\"1s\" end=\"3s\">x</p></div></body>");
}

// Namespace declarations, each followed by an attribute in its namespace, as
// the attributes of one start tag: the parser looks up the namespace of each
// attribute among all the declarations before it.
std::string DeclaredAttributes(uint32_t declarations)
{
    std::string text;
    text.reserve(size_t(declarations) * 40);
    for (uint32_t i = 0; i < declarations; ++i) {
        const std::string k = std::to_string(i);
        text += " xmlns:n" + k + "=\"u:" + k + "\" n" + k + ":a=\"\"";
    }
    return text;
}

// A container of the metadata kind (its lax schemas in DIR/schemas) whose
// required metadata root has the attributes `rootAttributes` and holds
// `content`.
void WriteMetadataOfShape(const std::string& dir, const std::string& rootAttributes, const std::string& content)
{
    WriteLongMetadata(dir, 1);
    const std::string movie = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MetadataMovie "
                              "xmlns=\"urn:nivora:costly:mddece\"" + rootAttributes + ">\n" + content +
                              "\n</MetadataMovie>\n";
    Output out(dir + "/file.uvu");
    ByteWriter w;
    w.Bytes(test::ContainerWithMetadata(movie, ""));
    out.Put(w);
    out.Close();
}

// `count` empty elements of distinct names, <e0/> to <e(count-1)/> (1 MB for
// 111,000): the parser keeps the name of each element that no schema
// declares in a pool of its own for the rest of the document.
std::string DistinctNames(uint32_t count)
{
    std::string text;
    text.reserve(size_t(count) * 12);
    for (uint32_t i = 0; i < count; ++i)
        text += "<e" + std::to_string(i) + "/>";
    return text;
}

// `children` empty elements of one name (64 MB for 16,000,000): the
// validator keeps each child of an element it validates until the element's
// end, for its content model.
std::string ManyChildren(uint32_t children)
{
    std::string text;
    text.reserve(size_t(children) * 4);
    for (uint32_t i = 0; i < children; ++i)
        text += "<a/>";
    return text;
}

// `count` empty elements of one name, each in a namespace of its own that
// it declares as its default, <a xmlns="u:0"/> to <a xmlns="u:(count-1)"/>,
// in groups of 1,000 (21 MB for 1,000,000): two names only, but the parser
// pools each element that no schema declares by its name and namespace, for
// the rest of the document, in a table that chains together all those of one
// name, and walks that chain for each element.
std::string DistinctNamespaces(uint32_t count)
{
    std::string text;
    text.reserve(size_t(count) * 24);
    for (uint32_t i = 0; i < count; ++i) {
        if (i % 1000 == 0)
            text += i ? "</g>\n<g>" : "<g>";
        text += "<a xmlns=\"u:" + std::to_string(i) + "\"/>";
    }
    return count ? text + "</g>" : text;
}

// `groups` elements <g> of a namespace no schema has, each holding `names`
// empty elements of distinct names that the parser's pool of elements no
// schema declares puts in one of its 29 chains, which it never widens: the
// names e<k> of the first chain, by the parser's own hash.
std::string ChainedNames(uint32_t groups, uint32_t names)
{
    std::string group;
    for (const std::string& name : test::NamesOfChain(0, names))
        group += "<" + name + "/>";
    std::string text;
    text.reserve(size_t(groups) * (group.size() + 8));
    for (uint32_t i = 0; i < groups; ++i)
        text += "<g xmlns=\"u:0\">" + group + "</g>\n";
    return text;
}

// `groups` elements <g>, the one of index i declaring the namespace
// "u:(i % namespaces)" as its default and holding `names` empty elements of
// distinct names, <e0/> to <e(names-1)/>: the elements pooled are as many
// as the names times the namespaces, though the names and the namespaces
// are each few.
std::string NamesInNamespaces(uint32_t groups, uint32_t namespaces, uint32_t names)
{
    std::string group;
    for (uint32_t k = 0; k < names; ++k)
        group += "<e" + std::to_string(k) + "/>";
    std::string text;
    text.reserve(size_t(groups) * (group.size() + 24));
    for (uint32_t i = 0; i < groups; ++i)
        text += "<g xmlns=\"u:" + std::to_string(i % namespaces) + "\">" + group + "</g>\n";
    return text;
}

// The presentation of one segment file (see WritePresentation) whose MPD
// holds `names` empty elements of distinct names before its Period.
void WritePresentationOfNames(const std::string& dir, uint32_t names)
{
    WritePresentation(dir, 1, 1, 0);
    std::string manifest = test::TempDir::Read(dir + "/manifest.mpd");
    manifest.insert(manifest.find("<Period"), DistinctNames(names) + "\n");
    test::WriteTextFile(dir + "/manifest.mpd", manifest);
}

// The presentation of one segment file whose MPD holds `count` empty
// elements of one name before its Period, each in a namespace of its own
// (see DistinctNamespaces).
void WritePresentationOfNamespaces(const std::string& dir, uint32_t count)
{
    WritePresentation(dir, 1, 1, 0);
    std::string manifest = test::TempDir::Read(dir + "/manifest.mpd");
    manifest.insert(manifest.find("<Period"), DistinctNamespaces(count) + "\n");
    test::WriteTextFile(dir + "/manifest.mpd", manifest);
}

// `documents` standalone text documents, each of one paragraph whose start
// tag holds `declarations` namespace declarations and an attribute in each,
// and their one description.
void WriteDocumentsOfDeclarations(const std::string& dir, uint32_t documents, uint32_t declarations)
{
    WriteStandaloneDocuments(dir, documents, "",
                             "<body><div><p begin=\"1s\" end=\"2s\"" + DeclaredAttributes(declarations) +
                                 ">x</p></div></body>");
}

// A video track and `fragments` fragments of one sample whose track
// fragment ends with a 'sync' sample group description (version 1, default
// length 1) of `entries` entries of the byte `entry` each, or of `entry`
// and `other` in turn, written a fragment at a time: every entry is an item
// of the tree.
void WriteSyncGroupFragments(const std::string& path, uint32_t fragments, uint32_t entries, uint8_t entry,
                             uint8_t other)
{
    SampleLayout layout = VideoLayout();
    Output out(path);
    ByteWriter w;
    test::WriteSampleMovie(w, layout);
    out.Put(w);
    std::vector<uint8_t> table(entries, entry);
    for (uint32_t i = 1; i < entries; i += 2)
        table[i] = other;
    for (uint32_t i = 0; i < fragments; ++i) {
        test::FragmentFields f = test::OneSampleFragment(TRACK_ID, i + 1, uint64_t(i) * layout.sampleDuration, 4);
        f.more = [&](ByteWriter& traf) {
            traf.FullBox("sgpd", 1, 0, [&] {
                traf.FourCC("sync").U32(1).U32(entries);
                traf.Bytes(table.data(), table.size());
            });
        };
        test::WriteFragment(w, f);
        w.Box("mdat", [&] { w.Bytes(FOUR_BYTES); });
        out.Put(w);
    }
    out.Close();
}

// `documents` documents of one short paragraph each: what a document costs
// on its own, before anything in it.
void WriteSmallDocuments(const std::string& dir, uint32_t documents)
{
    WriteStandaloneDocuments(dir, documents,
                             "<region xml:id=\"r\" tts:origin=\"160px 864px\" tts:extent=\"1600px 108px\"/>",
                             "<body region=\"r\"><div><p begin=\"1s\" end=\"3s\">Hello</p></div></body>");
}

// Two regions of the width of a line of text, one above the other.
const char* const TWO_REGIONS = "<region xml:id=\"r1\" tts:origin=\"160px 864px\" tts:extent=\"1600px 108px\"/>"
                                "<region xml:id=\"r2\" tts:origin=\"160px 100px\" tts:extent=\"1600px 108px\"/>";

// The documents that WriteStandaloneDocuments described, each given a
// duration of `ticks` (1,000 a second) in place of 10 s.
void SetDocumentDurations(const std::string& dir, uint64_t ticks)
{
    std::string description = test::TempDir::Read(dir + "/desc.xml");
    const std::string duration = "<DocumentDuration>10000</DocumentDuration>";
    const std::string lasting = "<DocumentDuration>" + std::to_string(ticks) + "</DocumentDuration>";
    for (size_t at = description.find(duration); at != std::string::npos; at = description.find(duration, at))
        description.replace(at, duration.size(), lasting);
    test::WriteTextFile(dir + "/desc.xml", description);
}

// `documents` documents of one paragraph of `letters` letters without a
// space, shown in its region from the first interval to the last, beside
// `paragraphs` one-letter paragraphs one after another in a region of their
// own: the long one is in every interval, and too wide for its region in each.
void WriteDocumentsOfLastingText(const std::string& dir, uint32_t documents, uint32_t letters, uint32_t paragraphs)
{
    std::string body = "<body><div><p region=\"r1\" begin=\"0ms\" end=\"" + std::to_string(uint64_t(paragraphs) * 100 + 100) +
                       "ms\">";
    for (uint32_t i = 0; i < letters; ++i)
        body += char('a' + i % 26);
    body += "</p>";
    for (uint32_t i = 0; i < paragraphs; ++i)
        body += "<p region=\"r2\" begin=\"" + std::to_string(uint64_t(i) * 100 + 50) + "ms\" end=\"" +
                std::to_string(uint64_t(i) * 100 + 100) + "ms\">x</p>";
    WriteStandaloneDocuments(dir, documents,
                             TWO_REGIONS,
                             body + "</div></body>");
    // Each document lasts as long as its paragraphs.
    SetDocumentDurations(dir, uint64_t(paragraphs) * 100 + 1000);
}

// `documents` documents of `lasting` one-letter paragraphs shown from the
// first interval to the last in one region, beside `paragraphs` paragraphs
// of one frame each, one after another, in a region of their own: every
// interval shows all of the lasting ones, and one paragraph begins and one
// ends in each.
void WriteDocumentsOfLastingParagraphs(const std::string& dir, uint32_t documents, uint32_t lasting,
                                       uint32_t paragraphs)
{
    std::string body = "<body><div region=\"r1\" begin=\"0f\" end=\"" + std::to_string(paragraphs) + "f\">";
    for (uint32_t i = 0; i < lasting; ++i)
        body += "<p>x</p>";
    body += "</div><div region=\"r2\">";
    for (uint32_t i = 0; i < paragraphs; ++i)
        body += "<p begin=\"" + std::to_string(i) + "f\" end=\"" + std::to_string(uint64_t(i) + 1) + "f\">y</p>";
    WriteStandaloneDocuments(dir, documents,
                             TWO_REGIONS,
                             body + "</div></body>");
    // Each document lasts as long as its paragraphs, at 24000/1001 frames a
    // second.
    SetDocumentDurations(dir, uint64_t(paragraphs) * 1001 / 24 + 1000);
}

struct Kind {
    const char* m_Name;
    const char* m_Output;
    const char* m_Counts;  // the counts' names, as the usage shows them
    uint32_t m_Defaults[3];  // as many as m_Counts names
    const char* m_What;
    std::function<void(const std::string&, const uint32_t*)> m_Write;
};

const Kind KINDS[] = {
    {"random-access", "file.uvu", "[fragments=2000] [tfra=9000]", {2000, 9000, 0},
     "fragments, then an 'mfra' of empty 'tfra' boxes of their one track",
     [](const std::string& out, const uint32_t* n) {
         WriteFragmentedFile(out, test::SoundLayout(TRACK_ID), n[0], FOUR_BYTES, {},
                             [&](ByteWriter& w) { WriteEmptyRandomAccess(w, n[1]); });
     }},
    {"subtitles", "directory", "[fragments=3000]", {3000, 0, 0},
     "track.uvt, a subtitle track of one-document fragments, and details.xml for -f; run with\n"
     "      -u -f DIR/details.xml -m <source>/schemas (no timed-text schema)",
     [](const std::string& out, const uint32_t* n) { WriteSubtitleTrack(out, n[0]); }},
    {"subtitle-fragments", "directory", "[fragments=450000]", {450000, 0, 0},
     "track.uvt, a subtitle track of that many fragments of one 39-byte document each (64 MB),\n"
     "      details.xml for -f and the schemas; run with -u -f DIR/details.xml -m DIR/schemas: each\n"
     "      document is extracted as a sample and verified",
     [](const std::string& out, const uint32_t* n) { WriteVerifiedSubtitleTrack(out, n[0]); }},
    {"segment-index", "file.uvu", "[sidx=60000] [fragments=100000]", {60000, 100000, 0},
     "a video track with the 'cfd4' brand: 'sidx' boxes after the 'moov', then fragments",
     [](const std::string& out, const uint32_t* n) {
         SampleLayout layout = VideoLayout();
         layout.brands = {"ccff", "uvvu", "iso6", "cfd4"};
         WriteFragmentedFile(out, layout, n[1], FOUR_BYTES, [&](ByteWriter& w) {
             WriteSegmentIndexes(w, n[0], layout.timescale, layout.sampleDuration);
         });
     }},
    {"sample-entries", "file.uvu", "[entries=100000] [fragments=20000]", {100000, 20000, 0},
     "a video track whose 'stsd' holds that many 'avc1' entries, then fragments",
     [](const std::string& out, const uint32_t* n) {
         SampleLayout layout = VideoLayout();
         layout.sampleEntries = n[0];
         WriteFragmentedFile(out, layout, n[1]);
     }},
    {"track-fragments", "file.uvu", "[traf=100000]", {100000, 0, 0},
     "one 'moof' of that many 'traf' boxes, each a 'tfhd' and a 'trun' of one sample",
     [](const std::string& out, const uint32_t* n) { WriteCrowdedFragment(out, n[0], false); }},
    {"track-runs", "file.uvu", "[trun=200000]", {200000, 0, 0}, "one 'moof' of one 'traf' of that many 'trun' boxes",
     [](const std::string& out, const uint32_t* n) { WriteCrowdedFragment(out, n[0], true); }},
    {"indexed-frames", "file.uvu", "[fragments=393751]", {393751, 0},
     "one-frame AAC fragments, then an 'mfra' whose 'tfra' points at each fragment's first sample",
     [](const std::string& out, const uint32_t* n) {
         const SampleLayout layout = test::SoundLayout(TRACK_ID);
         uint64_t movieBytes = 0;
         WriteFragmentedFile(
             out, layout, n[0], FOUR_BYTES, [&](ByteWriter& w) { movieBytes = w.Size(); },
             [&](ByteWriter& w) {
                 w.Box("mfra", [&] {
                     w.FullBox("tfra", 1, 0, [&] {
                         w.U32(TRACK_ID).U32(0).U32(n[0]);
                         for (uint32_t i = 0; i < n[0]; ++i)
                             w.U64(uint64_t(i) * layout.sampleDuration).U64(movieBytes + uint64_t(i) * FRAGMENT_BYTES)
                                 .U8(1).U8(1).U8(1);
                     });
                     w.FullBox("mfro", 0, 0, [&] { w.U32(0); });
                 });
             });
     }},
    {"sample-encryption", "file.uvu", "[samples=1000000]", {1000000, 0},
     "an encrypted video track and one fragment of that many 16-byte samples, each with its IV and one\n"
     "      subsample in a 'senc' and its size in a 'saiz'",
     [](const std::string& out, const uint32_t* n) { WriteEncryptedFragment(out, n[0]); }},
    {"aux-sizes", "file.uvu", "[sizes=4000000]", {4000000, 0},
     "one fragment whose 'traf' ends with a 'saiz' of that many one-byte sample sizes",
     [](const std::string& out, const uint32_t* n) {
         WriteAuxiliaryTable(out, [&](ByteWriter& w) {
             w.FullBox("saiz", 0, 1, [&] {
                 w.FourCC("cenc").U32(0).U8(0).U32(n[0]);
                 w.Zeros(n[0]);
             });
         });
     }},
    {"aux-offsets", "file.uvu", "[offsets=1000000]", {1000000, 0},
     "one fragment whose 'traf' ends with a 'saio' of that many 32-bit offsets",
     [](const std::string& out, const uint32_t* n) {
         WriteAuxiliaryTable(out, [&](ByteWriter& w) {
             w.FullBox("saio", 0, 1, [&] {
                 w.FourCC("cenc").U32(0).U32(n[0]);
                 w.Zeros(uint64_t(n[0]) * 4);
             });
         });
     }},
    {"frames", "file.uvu", "[fragments=1000000]", {1000000, 0}, "one-frame AAC fragments",
     [](const std::string& out, const uint32_t* n) { WriteFragmentedFile(out, test::SoundLayout(TRACK_ID), n[0]); }},
    {"metadata", "directory", "[tracks=100000]", {100000, 0, 0},
     "file.uvu, a container whose required metadata document lists that many tracks (13 MB for\n"
     "      100,000), and lax metadata schemas in DIR/schemas; run with -m DIR/schemas",
     [](const std::string& out, const uint32_t* n) { WriteLongMetadata(out, n[0]); }},
    {"presentation", "directory", "[segments=10000] [fragments=100] [folders=0]", {10000, 100, 0},
     "manifest.mpd of that many AAC segment files of that many fragments each, that many folders\n"
     "      below it, with init.mp4 and the lax MPD schemas in DIR/schemas; run with -q -m DIR/schemas",
     [](const std::string& out, const uint32_t* n) { WritePresentation(out, n[0], n[1], n[2]); }},
    {"repeated-segment", "directory", "[segments=64000]", {64000, 0},
     "manifest.mpd of a Period that many segments long, whose template names one segment file\n"
     "      for all of them; run with -q -m DIR/schemas",
     [](const std::string& out, const uint32_t* n) { WriteRepeatedSegment(out, n[0]); }},
    {"shared-timeline", "directory", "[entries=100000] [representations=1000]", {100000, 1000},
     "manifest.mpd whose AdaptationSet's timeline of that many entries is inherited by that many\n"
     "      Representations; run with -q -m DIR/schemas",
     [](const std::string& out, const uint32_t* n) { WriteSharedTimeline(out, n[0], n[1]); }},
    {"package", "package.uvz", "[folders=100] [tracks=60]", {100, 60, 0},
     "a stored package of that many presentation folders, each of its XML documents and that\n"
     "      many audio files; run with -j -m <schemas>",
     [](const std::string& out, const uint32_t* n) { WritePackage(out, n[0], n[1]); }},
    {"package-movie-boxes", "package.uvz", "[members=10] [moov=50] [free=16000]", {10, 50, 16000},
     "a stored package of one presentation of that many audio files, each the movie and that many\n"
     "      more 'moov' boxes of that many empty 'free' boxes (64 MB); run with -j -m <schemas>",
     [](const std::string& out, const uint32_t* n) {
         ByteWriter w;
         w.Bytes(test::BuildSampleContainer());
         for (uint32_t i = 0; i < n[1]; ++i) {
             w.Box("moov", [&] {
                 for (uint32_t j = 0; j < n[2]; ++j)
                     w.Box("free");
             });
         }
         const std::vector<uint8_t>& bytes = w.Vector();
         WritePackage(out, 1, n[0], std::string(bytes.begin(), bytes.end()));
     }},
    {"subtitle-images", "directory", "[paragraphs=2000]", {2000, 0},
     "doc.ttml, an image document of that many images shown at once in one region, desc.xml and\n"
     "      the schemas; run with -w -s DIR -m DIR/schemas desc.xml",
     [](const std::string& out, const uint32_t* n) { WriteImagesInOneRegion(out, n[0]); }},
    {"subtitle-regions", "directory", "[regions=4000]", {4000, 0},
     "doc.ttml, a text document of that many regions in one place, desc.xml and the schemas; run\n"
     "      with -w -s DIR -m DIR/schemas desc.xml",
     [](const std::string& out, const uint32_t* n) { WriteOverlappingRegions(out, n[0]); }},
    {"report-attributes", "report.xml", "[attributes=80000]", {80000, 0},
     "a report whose root holds that many attributes: namespace declarations, each\n"
     "      followed by an attribute in its namespace (240000: 120,000 namespaced attributes); run with -a",
     [](const std::string& out, const uint32_t* n) {
         WriteSignedReport(out, [&](std::string& text) {
             for (uint32_t i = 0; i < n[0]; ++i) {
                 const std::string k = std::to_string(i / 2);
                 text += i % 2 == 0 ? " xmlns:n" + k + "=\"u:" + k + "\"" : " n" + k + ":a=\"" + k + "\"";
             }
         }, [](std::string&) {});
     }},
    {"report-namespaces", "report.xml", "[declarations=4000] [elements=100000]", {4000, 100000},
     "a report whose root declares that many namespaces, and that many\n"
     "      empty elements in them below it; run with -a",
     [](const std::string& out, const uint32_t* n) {
         WriteSignedReport(out, [&](std::string& text) {
             for (uint32_t i = 0; i < n[0]; ++i)
                 text += " xmlns:n" + std::to_string(i) + "=\"u:" + std::to_string(i) + "\"";
         }, [&](std::string& text) {
             for (uint32_t i = 0; i < n[1]; ++i)
                 text += "<n" + std::to_string(i % n[0]) + ":e/>";
             text += "\n";
         });
     }},
    {"report-elements", "report.xml", "[elements=4000000]", {4000000, 0},
     "a signed report of that many empty elements; run with -a",
     [](const std::string& out, const uint32_t* n) {
         WriteSignedReport(out, [](std::string&) {}, [&](std::string& text) {
             for (uint32_t i = 0; i < n[0]; ++i)
                 text += "<e/>";
             text += "\n";
         });
     }},
    {"report-plain-attributes", "report.xml", "[attributes=1000000]", {1000000, 0},
     "a report of one element of that many attributes without namespace; run with -a",
     [](const std::string& out, const uint32_t* n) {
         WriteSignedReport(out, [](std::string&) {}, [&](std::string& text) { WritePlainAttributes(text, n[0]); });
     }},
    {"report-long-value", "report.xml", "[megabytes=60]", {60, 0},
     "a report of one element of one attribute whose value is that many million bytes\n"
     "      long; run with -a",
     [](const std::string& out, const uint32_t* n) {
         WriteSignedReport(out, [](std::string&) {}, [&](std::string& text) {
             WriteLongValue(text, uint64_t(n[0]) * 1000000);
         });
     }},
    {"movie-boxes", "file.uvu", "[moov=400] [free=16000]", {400, 16000, 0},
     "the movie, then that many more 'moov' boxes of that many empty 'free' boxes each",
     [](const std::string& out, const uint32_t* n) { WriteCrowdedMovies(out, n[0], n[1]); }},
    {"fragment-runs", "file.uvu", "[moof=8] [trun=16000]", {8, 16000, 0},
     "that many 'moof' boxes of one 'traf' of that many 'trun' boxes of one sample, its count only,\n"
     "      then the 'tfhd'",
     [](const std::string& out, const uint32_t* n) { WriteFragmentsOfManyRuns(out, n[0], n[1]); }},
    {"movie-tracks", "file.uvu", "[moov=16] [trak=8000] [fragments=10000]", {16, 8000, 10000},
     "'moov' boxes of 'trak' boxes of a 'tkhd' only (a track ID each), then the movie and fragments",
     [](const std::string& out, const uint32_t* n) { WriteMoviesOfTracks(out, n[0], n[1], n[2]); }},
    {"track-boxes", "file.uvu", "[trak=200000] [fragments=8000]", {200000, 8000, 0},
     "that many empty 'trak' boxes in top-level 'trak' boxes before the movie, then fragments; run\n"
     "      with -x",
     [](const std::string& out, const uint32_t* n) { WriteTracksBeforeTheMovie(out, n[0], n[1]); }},
    {"sample-counts", "file.uvu", "[fragments=100] [samples=120000]", {100, 120000, 0},
     "fragments whose 'trun' gives only the number of its 1-byte samples; run with and without -x",
     [](const std::string& out, const uint32_t* n) { WriteCountedSamples(out, n[0], n[1]); }},
    {"sample-groups", "file.uvu", "[moof=8] [sbgp=16000]", {8, 16000, 0},
     "that many 'moof' boxes of one sample, each 'traf' ending with that many 'seig' 'sbgp' boxes and\n"
     "      no 'sgpd'",
     [](const std::string& out, const uint32_t* n) { WriteFragmentsOfSampleGroups(out, n[0], n[1]); }},
    {"encryption-after-free", "file.uvu", "[samples=200000] [free=16000]", {200000, 16000, 0},
     "an encrypted sound track and one fragment of that many 1-byte samples whose 'traf' holds that\n"
     "      many 'free' boxes before its 'senc' of 8-byte IVs",
     [](const std::string& out, const uint32_t* n) { WriteEncryptionAfterFreeSpace(out, n[0], n[1]); }},
    {"package-names", "package.uvz", "[documents=100] [length=4000] [folders=60000]", {100, 4000, 60000},
     "a stored package of a table of contents, that many XML documents of names that long and that\n"
     "      many presentation folders that none of them names; run with -j",
     [](const std::string& out, const uint32_t* n) { WritePackageOfLongNames(out, n[0], n[1], n[2]); }},
    {"movie-headers", "file.uvu", "[moov=17] [mvhd=16000]", {17, 16000, 0},
     "that many 'moov' boxes of that many copies of a movie header each, and nothing else",
     [](const std::string& out, const uint32_t* n) { WriteMoviesOfHeaders(out, n[0], n[1]); }},
    {"trick-play", "file.uvu", "[entries=16000000] [trik=1]", {16000000, 1, 0},
     "a video track and that many one-sample fragments, each of whose 'traf' ends with a 'trik' of\n"
     "      that many entries",
     [](const std::string& out, const uint32_t* n) { WriteTrickPlayTables(out, n[0], n[1]); }},
    {"listed-findings", "file.uvu", "[free=1600000] [samples=50000000]", {1600000, 50000000, 0},
     "that many empty 'free' boxes in 'moov' boxes of 16,000 after the movie, then that many 1-byte\n"
     "      samples in fragments of 120,000 whose 'trun' gives only their count (63 MB); run with -x:\n"
     "      two kinds of findings past the bound on one kind listed, past the bound on their text",
     [](const std::string& out, const uint32_t* n) { WriteListedFindings(out, n[0], n[1]); }},
    {"shared-segment-places", "directory", "[periods=1] [sets=30000] [representations=1]", {1, 30000, 1},
     "manifest.mpd of that many Periods of that many AdaptationSets of that many Representations,\n"
     "      each naming the one segment file for its one segment; run with -q -m DIR/schemas",
     [](const std::string& out, const uint32_t* n) { WriteSharedSegmentPlaces(out, n[0], n[1], n[2]); }},
    {"later-track-fragments", "file.uvu", "[trak=2000] [fragments=4000]", {2000, 4000, 0},
     "a sound track and that many more tracks of one empty sample entry each, then that many\n"
     "      fragments of the sound track whose 'moof' holds a second 'traf', of a track no 'trak' has; run\n"
     "      with -x",
     [](const std::string& out, const uint32_t* n) { WriteFragmentsWithLaterTrackFragments(out, n[0], n[1]); }},
    {"hrd-schedules", "file.uvu", "[access-units=400000]", {400000, 0, 0},
     "an 'hev1' track of that many 46-byte access units, each an IDR picture after a buffering\n"
     "      period and a picture timing message for NAL and VCL HRD parameters of 32 schedules\n"
     "      (18 MB for 400,000); run with -x: the HRD model and its CPB traces for each schedule",
     [](const std::string& out, const uint32_t* n) { WriteHevcSchedules(out, n[0]); }},
    {"hrd-schedules-tiles", "file.uvu", "[access-units=400000]", {400000, 0, 0},
     "the same, its PPS of 20 tile columns too narrow for the Main profile: 640 findings for each\n"
     "      access unit (47 bytes); run with -x",
     [](const std::string& out, const uint32_t* n) { WriteHevcSchedules(out, n[0], HevcShape::NARROW_TILES); }},
    {"hrd-schedules-tick", "file.uvu", "[access-units=400000]", {400000, 0, 0},
     "the same with a clock tick of 0.7 ns: two level findings for each schedule of each access\n"
     "      unit; run with -x",
     [](const std::string& out, const uint32_t* n) { WriteHevcSchedules(out, n[0], HevcShape::SHORT_TICK); }},
    {"hrd-decoding-units", "file.uvu", "[access-units=248] [decoding-units=1000000]", {248, 1000000, 0},
     "the same with sub-picture HRD parameters, each picture timing message listing that many\n"
     "      decoding units of two bits (62 MB for 248 of 1,000,000); run with -x",
     [](const std::string& out, const uint32_t* n) {
         WriteHevcSchedules(out, n[0], HevcShape::DECODING_UNITS, n[1]);
     }},
    {"hrd-backlog", "file.uvu", "[access-units=1300000]", {1300000, 0, 0},
     "an 'hev1' track of that many 48-byte access units of one schedule whose initial delay of 6.2\n"
     "      hours keeps every one of them in the CPB (62 MB); run with -x",
     [](const std::string& out, const uint32_t* n) { WriteHevcSchedules(out, n[0], HevcShape::BACKLOG); }},
    {"hrd-emptied-cpbs", "file.uvu", "[access-units=620000] [schedules=3]", {620000, 3, 0},
     "an 'hev1' track of that many IDR pictures of 45 bytes for that many schedules (1 to 3) whose\n"
     "      initial delays of hours keep hundreds of thousands in their CPBs, the removal delay jumping\n"
     "      at access units 320,000, 430,000 and 610,000 so that each of them empties a CPB at once (28\n"
     "      MB for 620,000); run with -x",
     [](const std::string& out, const uint32_t* n) { WriteHevcEmptiedCpbs(out, n[0], n[1]); }},
    {"avc-hrd-schedules", "file.uvu", "[access-units=400000]", {400000, 0, 0},
     "the same of an 'avc1' track: an IDR picture, then P pictures, each after a buffering period\n"
     "      for NAL and VCL HRD parameters of 32 schedules (46 bytes); run with -x",
     [](const std::string& out, const uint32_t* n) { WriteAvcSchedules(out, n[0]); }},
    {"package-members", "package.uvz", "[members=650000]", {650000, 0, 0},
     "a stored package of a table of contents and that many one-byte members; run with -j",
     [](const std::string& out, const uint32_t* n) { WritePackageOfSmallMembers(out, n[0]); }},
    {"package-documents", "package.uvz", "[folders=1000] [documents=600]", {1000, 600, 0},
     "a stored package of a table of contents and that many presentation folders of that many\n"
     "      one-byte XML documents each; run with -j",
     [](const std::string& out, const uint32_t* n) { WritePackageOfFolderDocuments(out, n[0], n[1]); }},
    {"package-presentation", "directory", "[members=4000]", {4000, 0, 0},
     "package.uvz, a stored package of one presentation whose movie metadata names that many sound\n"
     "      files, and the schemas; run with -j -m DIR/schemas",
     [](const std::string& out, const uint32_t* n) { WritePresentationPackage(out, n[0], 0); }},
    {"package-presentation-invalid", "directory", "[members=1000] [invalid=10000]", {1000, 10000, 0},
     "the same, its movie metadata holding that many channel counts that are no numbers, a schema\n"
     "      diagnostic each; run with -j -m DIR/schemas",
     [](const std::string& out, const uint32_t* n) { WritePresentationPackage(out, n[0], n[1]); }},
    {"subtitle-spans", "directory", "[documents=32] [spans=35000]", {32, 35000, 0},
     "doc1.ttml ... of one paragraph of that many one-character spans each, desc.xml naming them and\n"
     "      the schemas; run with -w -s DIR -m DIR/schemas desc.xml, the fonts named (-c)",
     [](const std::string& out, const uint32_t* n) { WriteDocumentsOfSpans(out, n[0], n[1]); }},
    {"subtitle-region-documents", "directory", "[documents=128] [regions=7000]", {128, 7000, 0},
     "doc1.ttml ... of that many regions of one size at one place each, desc.xml naming them and the\n"
     "      schemas; run with -w -s DIR -m DIR/schemas desc.xml",
     [](const std::string& out, const uint32_t* n) { WriteDocumentsOfRegions(out, n[0], n[1]); }},
    {"metadata-namespaces", "directory", "[declarations=200000]", {200000, 0, 0},
     "file.uvu, a container whose required metadata root holds that many namespace declarations,\n"
     "      each followed by an empty attribute in its namespace (7 MB for 200,000), and the lax schemas of\n"
     "      the metadata kind; run with -m DIR/schemas",
     [](const std::string& out, const uint32_t* n) { WriteMetadataOfShape(out, DeclaredAttributes(n[0]), ""); }},
    {"metadata-attributes", "directory", "[attributes=1000000]", {1000000, 0, 0},
     "file.uvu, a container whose required metadata holds one element of that many attributes\n"
     "      without namespace, and the lax schemas; run with -m DIR/schemas",
     [](const std::string& out, const uint32_t* n) {
         std::string element;
         WritePlainAttributes(element, n[0]);
         WriteMetadataOfShape(out, "", element);
     }},
    {"metadata-text", "directory", "[megabytes=60]", {60, 0, 0},
     "file.uvu, a container whose required metadata root holds one text that many million bytes\n"
     "      long, and the lax schemas; run with -m DIR/schemas",
     [](const std::string& out, const uint32_t* n) {
         WriteMetadataOfShape(out, "", std::string(size_t(n[0]) * 1000000, 'x'));
     }},
    {"metadata-names", "directory", "[names=111000]", {111000, 0, 0},
     "file.uvu, a container whose required metadata root holds that many empty elements of\n"
     "      distinct names (1 MB for 111,000), and the lax schemas; run with -m DIR/schemas",
     [](const std::string& out, const uint32_t* n) { WriteMetadataOfShape(out, "", DistinctNames(n[0])); }},
    {"metadata-children", "directory", "[children=16000000]", {16000000, 0, 0},
     "file.uvu, a container whose required metadata root holds that many empty elements of one\n"
     "      name (64 MB for 16,000,000), and the lax schemas; run with -m DIR/schemas",
     [](const std::string& out, const uint32_t* n) { WriteMetadataOfShape(out, "", ManyChildren(n[0])); }},
    {"metadata-namespace-uris", "directory", "[namespaces=1000000]", {1000000, 0, 0},
     "file.uvu, a container whose required metadata root holds that many empty elements of one\n"
     "      name in groups of 1,000, each in a namespace of its own (21 MB for 1,000,000), and the lax\n"
     "      schemas; run with -m DIR/schemas",
     [](const std::string& out, const uint32_t* n) { WriteMetadataOfShape(out, "", DistinctNamespaces(n[0])); }},
    {"metadata-namespace-names", "directory", "[groups=9000] [namespaces=64] [names=1000]", {9000, 64, 1000},
     "file.uvu, a container whose required metadata root holds that many elements, each declaring\n"
     "      a namespace of that many as its default, in turn, and holding that many empty elements of\n"
     "      distinct names (62 MB for 9,000 of 1,000), and the lax schemas; run with -m DIR/schemas",
     [](const std::string& out, const uint32_t* n) {
         WriteMetadataOfShape(out, "", NamesInNamespaces(n[0], n[1], n[2]));
     }},
    {"metadata-chained-names", "directory", "[groups=1700] [names=4000]", {1700, 4000, 0},
     "file.uvu, a container whose required metadata root holds that many elements of a namespace of\n"
     "      their own, each holding that many empty elements of distinct names that the parser chains\n"
     "      together in its pool of elements (62 MB for 1,700 of 4,000), and the lax schemas; run with -m\n"
     "      DIR/schemas",
     [](const std::string& out, const uint32_t* n) { WriteMetadataOfShape(out, "", ChainedNames(n[0], n[1])); }},
    {"metadata-chain-tail", "directory", "[names=64] [namespaces=1] [kilobytes=63800]", {64, 1, 63800},
     "file.uvu, a container whose required metadata root holds an empty element of one letter (the\n"
     "      first whose chain holds neither the root nor <g>), empty elements of that many names in all\n"
     "      that the parser chains together with it in its pool of elements, each in that many\n"
     "      namespaces, then the first again to that many kilobytes (by default the worst order of names\n"
     "      that the bounds let through), and the lax schemas; run with -m DIR/schemas",
     [](const std::string& out, const uint32_t* n) {
         WriteMetadataOfShape(out, "", test::ChainTail(test::NameOfAChainApart({"MetadataMovie", "g"}), n[0], n[1],
                                                       uint64_t(n[2]) * 1000));
     }},
    {"presentation-names", "directory", "[names=210000]", {210000, 0, 0},
     "manifest.mpd of one AAC segment file, whose MPD holds that many empty elements of distinct\n"
     "      names before its Period (2 MB for 210,000), with the lax MPD schemas in DIR/schemas; run\n"
     "      with -q -m DIR/schemas",
     [](const std::string& out, const uint32_t* n) { WritePresentationOfNames(out, n[0]); }},
    {"presentation-namespace-uris", "directory", "[namespaces=1000000]", {1000000, 0, 0},
     "manifest.mpd of one AAC segment file, whose MPD holds that many empty elements of one name\n"
     "      before its Period, in groups of 1,000, each in a namespace of its own (21 MB for 1,000,000),\n"
     "      with the lax MPD schemas in DIR/schemas; run with -q -m DIR/schemas",
     [](const std::string& out, const uint32_t* n) { WritePresentationOfNamespaces(out, n[0]); }},
    {"subtitle-names", "directory", "[documents=16] [names=55000]", {16, 55000, 0},
     "desc.xml of that many text documents doc<i>.ttml, each of one paragraph after that many empty\n"
     "      elements of distinct names (55,000: 485 KB, under the bound on a document's size), and the\n"
     "      schemas; run with -w -s DIR -m DIR/schemas desc.xml",
     [](const std::string& out, const uint32_t* n) {
         WriteStandaloneDocuments(out, n[0], "",
                                  "<body><div>" + DistinctNames(n[1]) + "<p begin=\"1s\" end=\"2s\">x</p></div></body>");
     }},
    {"subtitle-chain-tail", "directory", "[documents=125] [names=64] [namespaces=1]", {125, 64, 1},
     "desc.xml of that many text documents doc<i>.ttml, each of one paragraph after an empty element\n"
     "      of one letter (the first whose chain holds none of the document's other elements), empty\n"
     "      elements of that many names in all, each document's own after that first, that the parser\n"
     "      chains together with it in its pool of elements, each in that many namespaces, and the first\n"
     "      again to 511 KB, under the bound on a document's size (by default the worst order of names\n"
     "      that the bounds let through), and the schemas; run with -w -s DIR -m DIR/schemas desc.xml",
     [](const std::string& out, const uint32_t* n) {
         const std::string first =
             test::NameOfAChainApart({"tt", "head", "profile", "layout", "body", "div", "p", "g"});
         WriteStandaloneDocuments(out, n[0], "", [&](uint32_t i) {
             return "<body><div>" + test::ChainTail(first, n[1], n[2], 511000, "e" + std::to_string(i) + "_") +
                    "<p begin=\"1s\" end=\"2s\">x</p></div></body>";
         });
     }},
    {"report-names", "report.xml", "[names=3000000]", {3000000, 0},
     "a report of that many empty elements of distinct names (32 MB for 3,000,000); run with -a",
     [](const std::string& out, const uint32_t* n) {
         WriteSignedReport(out, [](std::string&) {}, [&](std::string& text) { text += DistinctNames(n[0]) + "\n"; });
     }},
    {"subtitle-namespaces", "directory", "[documents=16] [declarations=14259]", {16, 14259, 0},
     "desc.xml of that many text documents doc<i>.ttml, each of one paragraph that holds that many\n"
     "      namespace declarations and an empty attribute in each (14,259: 467 KB, under the bound on a\n"
     "      document's size), and the schemas; run with -w -s DIR -m DIR/schemas desc.xml",
     [](const std::string& out, const uint32_t* n) { WriteDocumentsOfDeclarations(out, n[0], n[1]); }},
    {"sync-groups", "file.uvu", "[fragments=56000] [entries=1000]", {56000, 1000, 0},
     "a video track and that many one-sample fragments, each of whose 'traf' ends with a 'sync'\n"
     "      'sgpd' of that many one-byte entries of a sync NAL unit type (64 MB)",
     [](const std::string& out, const uint32_t* n) { WriteSyncGroupFragments(out, n[0], n[1], 0x13, 0x13); }},
    {"sync-groups-reserved", "file.uvu", "[fragments=56000] [entries=1000]", {56000, 1000, 0},
     "the same, each entry with a reserved bit set: a finding per entry",
     [](const std::string& out, const uint32_t* n) { WriteSyncGroupFragments(out, n[0], n[1], 0x53, 0x53); }},
    {"sync-groups-alternating", "file.uvu", "[fragments=56000] [entries=1000]", {56000, 1000, 0},
     "the same, every other entry with a reserved bit set: no two entries in a row alike",
     [](const std::string& out, const uint32_t* n) { WriteSyncGroupFragments(out, n[0], n[1], 0x13, 0x53); }},
    {"subtitle-documents", "directory", "[documents=52000]", {52000, 0, 0},
     "doc1.ttml ... of one short paragraph each, desc.xml naming them and the schemas; run with -w -s\n"
     "      DIR -m DIR/schemas desc.xml, the fonts named (-c)",
     [](const std::string& out, const uint32_t* n) { WriteSmallDocuments(out, n[0]); }},
    {"subtitle-lasting-text", "directory", "[documents=1] [letters=170000] [paragraphs=6000]", {1, 170000, 6000},
     "doc1.ttml ... of a paragraph of that many letters shown throughout beside that many short ones\n"
     "      one after another, desc.xml naming them and the schemas; run with -w -s DIR -m DIR/schemas\n"
     "      desc.xml, the fonts named (-c)",
     [](const std::string& out, const uint32_t* n) { WriteDocumentsOfLastingText(out, n[0], n[1], n[2]); }},
    {"subtitle-lasting-paragraphs", "directory", "[documents=8] [lasting=3000] [paragraphs=13100]", {8, 3000, 13100},
     "doc1.ttml ... of that many one-letter paragraphs shown throughout beside that many one-frame\n"
     "      paragraphs one after another (475 KB a document), desc.xml naming them and the schemas; run\n"
     "      with -w -s DIR -m DIR/schemas desc.xml, the fonts named (-c)",
     [](const std::string& out, const uint32_t* n) { WriteDocumentsOfLastingParagraphs(out, n[0], n[1], n[2]); }},
};

int Usage(const char* program)
{
    std::fprintf(stderr, "usage: %s <kind> <output> [count...]\nkinds:\n", program);
    for (const Kind& kind : KINDS)
        std::fprintf(stderr, "  %s %s %s\n      %s\n", kind.m_Name, kind.m_Output, kind.m_Counts, kind.m_What);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage(argv[0]);
    for (const Kind& kind : KINDS) {
        if (std::strcmp(argv[1], kind.m_Name) != 0)
            continue;
        uint32_t counts[3] = {kind.m_Defaults[0], kind.m_Defaults[1], kind.m_Defaults[2]};
        const int given = argc - 3;
        const int wanted = int(std::count(kind.m_Counts, kind.m_Counts + std::strlen(kind.m_Counts), '['));
        if (given > wanted)
            return Usage(argv[0]);
        for (int i = 0; i < given; ++i) {
            char* end = nullptr;
            const unsigned long value = std::strtoul(argv[3 + i], &end, 10);
            if (!*argv[3 + i] || *end || value == 0 || value > 0xFFFFFFFFul) {
                std::fprintf(stderr, "%s: a count is a positive number, not '%s'\n", argv[0], argv[3 + i]);
                return 2;
            }
            counts[i] = uint32_t(value);
        }
        try {
            kind.m_Write(argv[2], counts);
        } catch (const std::exception& failure) {
            // The writers of the test support say what failed by an exception.
            std::fprintf(stderr, "%s: %s\n", argv[0], failure.what());
            return 1;
        }
        return 0;
    }
    return Usage(argv[0]);
}
