// Writes inputs that cost a verifier far more than their size: a hostile or
// broken muxer can write each of them in under 64 MB. Every count is a
// parameter, so that the same shapes can be made small for a quick look and
// large for a measurement.
//
//   nivora_costly_inputs <kind> <output> [count...]
//
// The fragmented files start with a file type box and a movie box of one
// track (AAC sound unless said otherwise), followed by fragments of 108
// bytes each: a 'moof' with an 'mfhd' and one 'traf' (a 'tfhd' with
// default-base-is-moof, a version 1 'tfdt' and a 'trun' of one sample with
// first_sample_flags), then an 'mdat' of the sample's 4 bytes. They are
// numbered from 1, each starting where the one before ended.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/ByteWriter.h"
#include "support/FragmentWriter.h"
#include "support/MpdDocument.h"
#include "support/SampleContainer.h"
#include "support/TempDir.h"

namespace {

using test::ByteWriter;
using test::SampleLayout;

const uint32_t TRACK_ID = 1;
const uint32_t SUBTITLE_TRACK_ID = 10000;
const uint32_t AAC_FRAME = 1024;  // ticks of a 48 kHz clock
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

SampleLayout SoundLayout()
{
    SampleLayout layout;
    layout.track = SampleLayout::Track::SOUND;
    layout.trackId = TRACK_ID;
    layout.timescale = 48000;
    layout.sampleDuration = AAC_FRAME;
    return layout;
}

SampleLayout VideoLayout()
{
    SampleLayout layout;
    layout.trackId = TRACK_ID;
    return layout;
}

// The fields of one fragment of one sample of `sampleSize` bytes, whose
// duration the track's defaults give.
test::FragmentFields OneSampleFragment(uint32_t trackId, uint32_t sequenceNumber, uint64_t decodeTime,
                                       uint32_t sampleSize)
{
    test::FragmentFields f;
    f.sequenceNumber = sequenceNumber;
    f.trackId = trackId;
    f.decodeTime = decodeTime;
    f.run.flags = 0x000205;  // data offset, first sample flags, sample sizes
    test::RunSample sample;
    sample.size = sampleSize;
    f.run.samples = {sample};
    f.writeMdat = false;
    return f;
}

// Fragments `first` to `first + count - 1` of one sample each, the sample's
// bytes `sample`, each `duration` ticks after the one before.
void WriteFragments(Output& out, const SampleLayout& layout, uint32_t first, uint32_t count,
                    const std::vector<uint8_t>& sample)
{
    ByteWriter w;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t sequence = first + i;
        test::WriteFragment(w, OneSampleFragment(layout.trackId, sequence,
                                                 uint64_t(sequence - 1) * layout.sampleDuration,
                                                 uint32_t(sample.size())));
        w.Box("mdat", [&] { w.Bytes(sample); });
        if (w.Size() >= (1u << 20))
            out.Put(w);
    }
    out.Put(w);
}

const std::vector<uint8_t> FOUR_BYTES(4, 0);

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
    WriteFragments(out, layout, 1, fragments, sample);
    if (after)
        after(w);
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
    test::WriteSampleMovie(w, SoundLayout());
    out.Put(w);
    test::WriteCrowdedFragment(w, OneSampleFragment(TRACK_ID, 1, 0, uint32_t(FOUR_BYTES.size())), count, runs);
    out.Put(w);
    out.Close();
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

// A presentation of one AAC Representation: an initialization segment,
// `segments` media segments of `fragments` fragments each, and the MPD that
// names them by a segment template with a timeline, with the schemas that
// let the MPD mode read it.
void WritePresentation(const std::string& dir, uint32_t segments, uint32_t fragments)
{
    MakeDirectory(dir);
    MakeDirectory(dir + "/schemas");
    test::WriteMpdSchemas(dir + "/schemas");
    const SampleLayout layout = SoundLayout();
    {
        Output init(dir + "/init.mp4");
        ByteWriter w;
        test::WriteSampleMovie(w, layout);
        init.Put(w);
        init.Close();
    }
    for (uint32_t s = 0; s < segments; ++s) {
        Output segment(dir + "/segment-" + std::to_string(s + 1) + ".m4s");
        WriteFragments(segment, layout, s * fragments + 1, fragments, FOUR_BYTES);
        segment.Close();
    }
    const uint64_t segmentTicks = uint64_t(fragments) * AAC_FRAME;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", double(segmentTicks) * segments / 48000.0);
    test::WriteTextFile(dir + "/manifest.mpd",
              test::MpdDocument(std::string("type=\"static\" mediaPresentationDuration=\"PT") + seconds +
                                    "S\" minBufferTime=\"PT2S\" profiles=\"urn:mpeg:dash:profile:isoff-live:2011\"",
                                std::string("<Period id=\"p\" duration=\"PT") + seconds +
                                    "S\"><AdaptationSet id=\"0\" contentType=\"audio\"><Representation id=\"a\" "
                                    "bandwidth=\"16000\" codecs=\"mp4a.40.2\" audioSamplingRate=\"48000\">"
                                    "<SegmentTemplate timescale=\"48000\" startNumber=\"1\" "
                                    "initialization=\"init.mp4\" media=\"segment-$Number$.m4s\"><SegmentTimeline>"
                                    "<S t=\"0\" d=\"" + std::to_string(segmentTicks) + "\" r=\"" +
                                    std::to_string(segments - 1) +
                                    "\"/></SegmentTimeline></SegmentTemplate></Representation></AdaptationSet>"
                                    "</Period>"));
}

struct Kind {
    const char* m_Name;
    const char* m_Output;
    const char* m_Counts;  // the counts' names, as the usage shows them
    uint32_t m_Defaults[2];
    const char* m_What;
    std::function<void(const std::string&, const uint32_t*)> m_Write;
};

const Kind KINDS[] = {
    {"random-access", "file.uvu", "[fragments=2000] [tfra=9000]", {2000, 9000},
     "fragments, then an 'mfra' of empty 'tfra' boxes of their one track",
     [](const std::string& out, const uint32_t* n) {
         WriteFragmentedFile(out, SoundLayout(), n[0], FOUR_BYTES, {},
                             [&](ByteWriter& w) { WriteEmptyRandomAccess(w, n[1]); });
     }},
    {"subtitles", "directory", "[fragments=3000]", {3000, 0},
     "track.uvt, a subtitle track of one-document fragments, and details.xml for -f; run with\n"
     "      -u -f DIR/details.xml -m <source>/schemas (no timed-text schema)",
     [](const std::string& out, const uint32_t* n) { WriteSubtitleTrack(out, n[0]); }},
    {"segment-index", "file.uvu", "[sidx=60000] [fragments=100000]", {60000, 100000},
     "a video track with the 'cfd4' brand: 'sidx' boxes after the 'moov', then fragments",
     [](const std::string& out, const uint32_t* n) {
         SampleLayout layout = VideoLayout();
         layout.brands = {"ccff", "uvvu", "iso6", "cfd4"};
         WriteFragmentedFile(out, layout, n[1], FOUR_BYTES, [&](ByteWriter& w) {
             WriteSegmentIndexes(w, n[0], layout.timescale, layout.sampleDuration);
         });
     }},
    {"sample-entries", "file.uvu", "[entries=100000] [fragments=20000]", {100000, 20000},
     "a video track whose 'stsd' holds that many 'avc1' entries, then fragments",
     [](const std::string& out, const uint32_t* n) {
         SampleLayout layout = VideoLayout();
         layout.sampleEntries = n[0];
         WriteFragmentedFile(out, layout, n[1]);
     }},
    {"track-fragments", "file.uvu", "[traf=100000]", {100000, 0},
     "one 'moof' of that many 'traf' boxes, each a 'tfhd' and a 'trun' of one sample",
     [](const std::string& out, const uint32_t* n) { WriteCrowdedFragment(out, n[0], false); }},
    {"track-runs", "file.uvu", "[trun=200000]", {200000, 0}, "one 'moof' of one 'traf' of that many 'trun' boxes",
     [](const std::string& out, const uint32_t* n) { WriteCrowdedFragment(out, n[0], true); }},
    {"frames", "file.uvu", "[fragments=1000000]", {1000000, 0}, "one-frame AAC fragments",
     [](const std::string& out, const uint32_t* n) { WriteFragmentedFile(out, SoundLayout(), n[0]); }},
    {"presentation", "directory", "[segments=10000] [fragments=100]", {10000, 100},
     "manifest.mpd of that many AAC segment files of that many fragments each, with\n"
     "      init.mp4 and the lax MPD schemas in DIR/schemas; run with -q -m DIR/schemas",
     [](const std::string& out, const uint32_t* n) { WritePresentation(out, n[0], n[1]); }},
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
        uint32_t counts[2] = {kind.m_Defaults[0], kind.m_Defaults[1]};
        const int given = argc - 3;
        const int wanted = kind.m_Defaults[1] ? 2 : 1;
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
