// The CPB trace files of the HEVC HRD model, in the data directory, for
// each SchedSelIdx i: the CPB occupancy at every arrival and removal
// (cpb_time_series-i.csv), the CPB limits (cpb_rates-i.csv), one line per
// access unit (cpb_decoding_series-i.csv), and two gnuplot scripts that draw
// the first and the last as PNG pictures beside them. The series files are
// kept open for the track. A file that cannot be written loses its lines
// and nothing else: the traces are a by-product of the checks. A file cut
// short by a failed write is removed, not kept as if it were whole.

#include <cstdio>

#include "video/hevc/HEVCParser.h"

namespace {

// Keeps a trace file that was written whole; removes one that was not.
void FinishTrace(OutputFile& file)
{
    if (!file.IsOpen())
        return;
    if (file.TryClose())
        file.Commit();
    else
        file.Discard();
}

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

}  // namespace

std::string HEVCParser::TracePath(const char* baseName, uint8_t i, const char* extension) const
{
    return m_OutputDirectory + "/" + baseName + "-" + std::to_string(unsigned(i)) + "." + extension;
}

bool HEVCParser::GeneratePlots(uint64_t count)
{
    if (m_OutputDirectory.empty())
        return true;
    for (uint64_t i = 0; i < count && i < 32; ++i) {
        const struct {
            const char* m_BaseName;
            const char* m_Script;
        } scripts[] = {{TIME_SERIES, TIME_SERIES_SCRIPT}, {DECODING_SERIES, DECODING_SERIES_SCRIPT}};
        for (const auto& script : scripts) {
            OutputFile file(TracePath(script.m_BaseName, uint8_t(i), "plt"), "w");
            if (file.IsOpen()) {
                std::fprintf(file.File(), script.m_Script, unsigned(i));
                FinishTrace(file);
            }
        }
    }
    return true;
}

void HEVCParser::OpenTraceFiles(uint8_t i)
{
    // The files of a SchedSelIdx are made once, at the first access unit
    // simulated for it (the model's first, or the first after an SPS added
    // it), and written to the end of the track: one that cannot be made
    // then is not made later without the lines before.
    if (m_OutputDirectory.empty() || m_TracesStarted[i])
        return;
    m_TracesStarted[i] = true;
    const struct {
        OutputFile& m_File;
        const char* m_BaseName;
        const char* m_Header;
    } series[] = {{m_TimeSeries[i], TIME_SERIES, TIME_SERIES_HEADER},
                  {m_DecodingSeries[i], DECODING_SERIES, DECODING_SERIES_HEADER}};
    for (const auto& s : series) {
        if (s.m_File.Open(TracePath(s.m_BaseName, i, "csv"), "w"))
            std::fputs(s.m_Header, s.m_File.File());
    }
}

void HEVCParser::WriteTraceLine(FILE* file, const Fraction& time, const Fraction& fullness, uint64_t count,
                                uint64_t index, const char* event)
{
    if (file)
        std::fprintf(file, "%g,%g,%llu,%llu,%s\n", time.ToDouble(), fullness.ToDouble(),
                     static_cast<unsigned long long>(count), static_cast<unsigned long long>(index), event);
}

void HEVCParser::WriteRates(uint8_t i, uint64_t maxCpbSize, const HRDState& s)
{
    if (m_OutputDirectory.empty())
        return;
    OutputFile rates(TracePath(RATES, i, "csv"), "w");
    if (rates.IsOpen()) {
        std::fprintf(rates.File(), "Max CPB Size(b),CPB Size(b),BitRate(b/s)\n%g,%g,%g\n", double(maxCpbSize),
                     s.m_CpbSize.ToDouble(), s.m_BitRate.ToDouble());
        FinishTrace(rates);
    }
}

void HEVCParser::CloseTraceFiles()
{
    for (OutputFile& file : m_TimeSeries)
        FinishTrace(file);
    for (OutputFile& file : m_DecodingSeries)
        FinishTrace(file);
}
