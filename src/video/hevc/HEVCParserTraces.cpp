// The CPB trace files of the HEVC HRD model, in the data directory, for
// each SchedSelIdx i: the CPB occupancy at every arrival and removal
// (cpb_time_series-i.csv), the CPB limits (cpb_rates-i.csv), one line per
// access unit (cpb_decoding_series-i.csv), and two gnuplot scripts that draw
// the first and the last as PNG pictures beside them. The series files are
// kept open for the track, two for each SchedSelIdx, and take their names
// once the stream has been parsed (Finish). A file that cannot be made or
// written ends the run as every other output does, with its one line, and
// is not left cut short: an output lost is a failure of the run.
//
// The lines of an access unit, of all its schedules, are written together
// once it has been simulated, and only while the room of the run's traces
// (HrdRoom) and the run's room on disk (DiskRoom) take them, counted as the
// disk holds the files, in whole blocks: past either the traces of the
// track stop before that access unit, with a finding that says so, and
// every file holds the lines of the same access units, whole. The lines
// wait in memory, counted within the memory that the model keeps
// (HrdRoom::HeldBytes): an access unit whose arrival empties a CPB of
// hundreds of thousands of access units at once writes two lines for each
// of them, and where they would take the model past that memory the traces
// of the track stop before it in the same way.

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "core/CopyRoom.h"
#include "core/DiskRoom.h"
#include "core/Utilities.h"
#include "video/HrdRoom.h"
#include "video/hevc/HEVCParser.h"

namespace {

const uint32_t HRDE = fourCC('H', 'R', 'D', 'E');

const char* const TIME_SERIES = "cpb_time_series";
const char* const DECODING_SERIES = "cpb_decoding_series";
const char* const RATES = "cpb_rates";

const char* const TIME_SERIES_HEADER = "Time(s),CPB Size(b),AU CPB Count,AU,DataPoint\n";
const char* const DECODING_SERIES_HEADER =
    "AU,Type,AuInitialArrivalTime(s),AuFinalArrivalTime(s),AuCpbRemovalTime(s),AU Size(b),CpbFill(b)\n";

// The occupancy over time. The plots before the last one only measure the
// data (into a table that nothing reads); the last one draws the picture.
// %1$u stands for the SchedSelIdx.
const char* const TIME_SERIES_SCRIPT =
    "# Uncomment and update this if unable to plot\n"
    "#set loadpath \"C:\\\\path\\\\to\\\\{xxx.plt and xxx.csv}\"\n"
    "reset\n"
    "set title \"Coded Picture Buffer Occupancy vs. Time\"\n"
    "set ylabel \"Occupancy (Megabits)\"\n"
    "set xlabel \"Time (seconds)\"\n"
    "set table $measure\n"
    "set autoscale\n"
    "set grid\n"
    "set format y \"%%.2s\"\n"
    "set key box opaque\n"
    "set border back\n"
    "set datafile separator \",\"\n"
    "\n"
    "plot \"cpb_rates-%1$u.csv\" using :(MaxCPB = column(1), CpbSize = column(2)) index 0 notitle lt 0\n"
    "\n"
    "MaxCPB(x) = MaxCPB/1e6\n"
    "replot MaxCPB(x/1e6) lt 2 lc rgb \"red\" title \"CPB Max Size\"\n"
    "\n"
    "CpbSize(x) = CpbSize/1e6\n"
    "replot CpbSize(x/1e6) lt 2 lc rgb \"orange\" title \"CPB Size\"\n"
    "\n"
    "MinCPB(x) = 0\n"
    "replot MinCPB(x) lt 2 lc rgb \"green\" title \"CPB Min Size\"\n"
    "\n"
    "replot \"cpb_time_series-%1$u.csv\" using 1:($2/1e6) w lines lt 1 lc rgb \"black\" title \"CPB Fill\"\n"
    "set xrange [0:GPVAL_DATA_X_MAX]\n"
    "set yrange [-2:MaxCPB/1e6+2]\n"
    "unset table\n"
    "set terminal pngcairo dashed size 1024,768\n"
    "set output \"cpb_time_series-%1$u.png\"\n"
    "replot\n";

// The access unit sizes, drawn the same way.
const char* const DECODING_SERIES_SCRIPT =
    "# Uncomment and update this if unable to plot\n"
    "#set loadpath \"C:\\\\path\\\\to\\\\{xxx.plt and xxx.csv}\"\n"
    "\n"
    "reset\n"
    "set title \"Access Unit Size vs. Access Unit Number\"\n"
    "set ylabel \"Size (Kilobits)\"\n"
    "set xlabel \"Number\"\n"
    "set table $measure\n"
    "set autoscale\n"
    "set grid\n"
    "\n"
    "set style line 1 lt 1 lc rgb \"green\"\n"
    "set style line 2 lt 1 lc rgb \"red\"\n"
    "set style line 3 lt 1 lc rgb \"blue\"\n"
    "set style fill transparent solid 0.30 border\n"
    "set datafile separator \",\"\n"
    "\n"
    "plot \"cpb_decoding_series-%1$u.csv\" u 1:($6/1e3):(0.5):(strcol(2) eq \"I\"?1:(strcol(2) eq \"B\"?2:3)) w "
    "boxes lt 1 lc var notitle, NaN ls 2 lw 6 title \"I\", NaN ls 3 lw 6 title \"P\", NaN ls 1 lw 6 title \"B\"\n"
    "\n"
    "set xrange[-0.5:GPVAL_DATA_X_MAX+0.5]\n"
    "set yrange[0:GPVAL_DATA_Y_MAX+10]\n"
    "unset table\n"
    "set terminal pngcairo size 1024,768\n"
    "set output \"cpb_decoding_series-%1$u.png\"\n"
    "replot\n"
    "\n";

// Appends a line of at most 255 characters to `lines`.
__attribute__((format(printf, 2, 3))) void AppendLine(std::string& lines, const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (length > 0)
        lines.append(line, std::min<size_t>(size_t(length), sizeof(line) - 1));
}

// The fields of a series line, as printf's %g and %llu write them: the
// lines of every access unit and schedule are made here, and printf's
// formatting of doubles took half the time of a model that traces 32
// schedules; std::to_chars writes the same characters (%g is its general
// format with precision 6) without it.
class SeriesLine {
public:
    explicit SeriesLine(std::string& lines) : m_Lines(lines) {}
    SeriesLine& G(double value)
    {
        char text[32];
        Put(text, std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6).ptr);
        return *this;
    }
    SeriesLine& U(uint64_t value)
    {
        char text[24];
        Put(text, std::to_chars(text, text + sizeof text, value).ptr);
        return *this;
    }
    SeriesLine& S(const char* text)
    {
        Separate();
        m_Lines.append(text);
        return *this;
    }
    ~SeriesLine() { m_Lines.push_back('\n'); }

private:
    void Separate()
    {
        if (!m_First)
            m_Lines.push_back(',');
        m_First = false;
    }
    void Put(const char* text, const char* end)
    {
        Separate();
        m_Lines.append(text, end);
    }
    std::string& m_Lines;
    bool m_First = true;
};

// A script with the SchedSelIdx for its %1$u.
std::string Script(const char* script, unsigned i)
{
    const int length = std::snprintf(nullptr, 0, script, i);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0)
        std::snprintf(&text[0], text.size() + 1, script, i);
    return text;
}

// A file of the traces made whole at once; one that cannot be made ends
// the run.
void WriteWhole(const std::string& path, const std::string& text)
{
    OutputFile file;
    file.Create(path, "w");
    std::fwrite(text.data(), 1, text.size(), file.File());
    file.Finish();
}

// What `bytes` more of text take on disk in a file that holds `before`
// bytes already (none: a file not made yet).
uint64_t BlocksAdded(uint64_t before, uint64_t bytes, bool made)
{
    return CopyRoom::InBlocks(before + bytes) - (made ? CopyRoom::InBlocks(before) : 0);
}

}  // namespace

std::string HEVCParser::TracePath(const char* baseName, uint8_t i, const char* extension) const
{
    return m_OutputDirectory + "/" + baseName + "-" + std::to_string(unsigned(i)) + "." + extension;
}

bool HEVCParser::Tracing() const
{
    return !m_OutputDirectory.empty() && !m_TracesStopped;
}

void HEVCParser::TraceLine(uint8_t i, const Fraction& time, const Fraction& fullness, uint64_t count, uint64_t index,
                           const char* event)
{
    if (!Tracing())
        return;
    TraceSeries& series = m_TimeSeries[i];
    const uint64_t before = held::Text(series.m_Lines);
    SeriesLine(series.m_Lines).G(time.ToDouble()).G(fullness.ToDouble()).U(count).U(index).S(event);
    HoldTraceLine(series, before);
}

void HEVCParser::TraceAccessUnit(uint8_t i, const HRDState& s)
{
    if (!Tracing())
        return;
    TraceSeries& series = m_DecodingSeries[i];
    const uint64_t before = held::Text(series.m_Lines);
    SeriesLine(series.m_Lines)
        .U(s.m_Index)
        .S(SliceTypeString(m_SliceHeader.slice_type))
        .G(s.m_AuInitialArrivalTime.ToDouble())
        .G(s.m_AuFinalArrivalTime.ToDouble())
        .G(s.m_AuCpbRemovalTime.ToDouble())
        .U(s.m_Size)
        .G(s.m_CpbFullness.ToDouble());
    HoldTraceLine(series, before);
}

void HEVCParser::HoldTraceLine(const TraceSeries& series, uint64_t before)
{
    // A text's memory only grows while lines are added to it.
    m_TraceLinesHeld += held::Text(series.m_Lines) - before;
    if (m_TraceLinesHeld > m_TraceLinesRoom)
        StopTraces(32,
                   "the memory that the HRD model keeps past its " + std::to_string(HrdRoom::Run().HeldBytes()) +
                       " bytes, of which its SchedSelIdx keep " +
                       std::to_string(HrdRoom::Run().HeldBytes() - m_TraceLinesRoom) +
                       " in their CPBs or for their output",
                   m_TraceLinesHeld);
}

void HEVCParser::ReleaseTraceLines(TraceSeries& series)
{
    m_TraceLinesHeld -= held::Text(series.m_Lines);
    std::string().swap(series.m_Lines);
}

void HEVCParser::StopTraces(uint64_t count, const std::string& past, uint64_t bytes)
{
    m_TracesStopped = true;
    Report(HRDE, 13, SEVERITY_INFO, ReaderPosition(),
           "The CPB traces are not written from AU #%llu on: its %llu bytes would take %s; the HRD model and its "
           "tests go on",
           static_cast<unsigned long long>(m_AccessUnitIndex), static_cast<unsigned long long>(bytes), past.c_str());
    for (uint64_t i = 0; i < count; ++i) {
        ReleaseTraceLines(m_TimeSeries[i]);
        ReleaseTraceLines(m_DecodingSeries[i]);
    }
}

void HEVCParser::WriteTraces(uint64_t count, bool first, uint64_t maxCpbSize)
{
    if (!Tracing())
        return;
    // What the access unit adds: its lines, and with the files that it
    // starts their headers; the model's first also makes the scripts and
    // the limits of each SchedSelIdx, files written whole.
    std::vector<std::pair<std::string, std::string>> wholeFiles;
    if (first) {
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t n = uint8_t(i);
            wholeFiles.emplace_back(TracePath(TIME_SERIES, n, "plt"), Script(TIME_SERIES_SCRIPT, n));
            wholeFiles.emplace_back(TracePath(DECODING_SERIES, n, "plt"), Script(DECODING_SERIES_SCRIPT, n));
            std::string rates = "Max CPB Size(b),CPB Size(b),BitRate(b/s)\n";
            AppendLine(rates, "%g,%g,%g\n", double(maxCpbSize), m_HrdStates[i].m_CpbSize.ToDouble(),
                       m_HrdStates[i].m_BitRate.ToDouble());
            wholeFiles.emplace_back(TracePath(RATES, n, "csv"), rates);
        }
    }
    // What they add on disk: each file takes whole blocks, and each file
    // made adds its first block to the room of the traces, so that many
    // small streams (a presentation of segments of a few pictures) keep
    // theirs, up to a share of the run's room on disk (HrdRoom).
    uint64_t bytes = 0;
    for (const auto& file : wholeFiles)
        bytes += CopyRoom::InBlocks(file.second.size());
    uint64_t filesMade = wholeFiles.size();
    for (uint64_t i = 0; i < count; ++i) {
        const bool made = m_TracesStarted[i];
        const TraceSeries& time = m_TimeSeries[i];
        const TraceSeries& decoding = m_DecodingSeries[i];
        const uint64_t timeBytes = (made ? 0 : std::strlen(TIME_SERIES_HEADER)) + time.m_Lines.size();
        const uint64_t decodingBytes = (made ? 0 : std::strlen(DECODING_SERIES_HEADER)) + decoding.m_Lines.size();
        bytes += BlocksAdded(time.m_Bytes, timeBytes, made) + BlocksAdded(decoding.m_Bytes, decodingBytes, made);
        if (!made)
            filesMade += 2;
    }
    // The traces are taken from the run's room on disk as well.
    HrdRoom& hrd = HrdRoom::Run();
    CopyRoom& room = hrd.Traces();
    DiskRoom& run = DiskRoom::Run();
    const uint64_t firstBlocksOfFilesMade = hrd.FileBlocksAdded(filesMade);
    const bool pastTraces = bytes > room.Left() + firstBlocksOfFilesMade;
    if (pastTraces || bytes > run.Left()) {
        StopTraces(count,
                   pastTraces
                       ? "the trace files of this run past " + std::to_string(room.Allowed() + firstBlocksOfFilesMade) +
                             " bytes (a fixed room, " + std::to_string(HrdRoom::TRACE_BYTES_PER_STREAM_BYTE) +
                             " bytes for each byte of the video streams traced and a block of " +
                             std::to_string(CopyRoom::BLOCK) +
                             " for each file, up to half the run's room on disk), of which they take " +
                             std::to_string(room.Taken())
                       : "the CPB traces, the box maps, the findings listed and the subtitle samples of this run past "
                         "the " +
                             std::to_string(run.Room()) +
                             " bytes of disk that they may take together, of which they take " +
                             std::to_string(run.Taken()),
                   bytes);
        return;
    }
    hrd.AddTraceFiles(filesMade);
    room.Take(bytes);
    run.Take(bytes);
    for (const auto& file : wholeFiles)
        WriteWhole(file.first, file.second);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t n = uint8_t(i);
        const struct {
            TraceSeries& m_Series;
            const char* m_BaseName;
            const char* m_Header;
        } series[] = {{m_TimeSeries[i], TIME_SERIES, TIME_SERIES_HEADER},
                      {m_DecodingSeries[i], DECODING_SERIES, DECODING_SERIES_HEADER}};
        // The files of a SchedSelIdx are made once, at the first access unit
        // simulated for it (the model's first, or the first after an SPS
        // added it), and written to the end of the track; one that cannot be
        // made ends the run, as one that cannot be written does.
        for (const auto& entry : series) {
            TraceSeries& s = entry.m_Series;
            if (!m_TracesStarted[i]) {
                s.m_File.Create(TracePath(entry.m_BaseName, n, "csv"), "w");
                std::fputs(entry.m_Header, s.m_File.File());
                s.m_Bytes = std::strlen(entry.m_Header);
            }
            std::fwrite(s.m_Lines.data(), 1, s.m_Lines.size(), s.m_File.File());
            s.m_File.Check();
            s.m_Bytes += s.m_Lines.size();
            // What an access unit that held many lines has left is given
            // back: no more than a bounded buffer stays.
            s.m_Lines.clear();
            if (s.m_Lines.capacity() > TRACE_LINES_KEPT)
                ReleaseTraceLines(s);
        }
        m_TracesStarted[i] = true;
    }
}

void HEVCParser::Finish()
{
    for (TraceSeries& series : m_TimeSeries)
        series.m_File.Finish();
    for (TraceSeries& series : m_DecodingSeries)
        series.m_File.Finish();
}
