// Writes the seed corpus of the MLP frame parser fuzzer: access units with
// and without major syncs, substream counts that change, input timings that
// wrap or repeat, and units shorter than their headers.

#include <vector>

#include "AudioFuzzInput.h"
#include "SeedCorpus.h"
#include "support/AudioFrameWriter.h"

namespace {

test::Frame Unit(unsigned timing, bool majorSync, unsigned substreams = 1)
{
    test::MlpAccessUnit au;
    au.inputTiming = timing;
    if (!majorSync)
        au.majorSync.reset();
    else
        au.majorSync->substreams = substreams;
    au.substreams.assign(substreams, test::MlpSubstream());
    if (!au.substreams.empty())
        au.substreams.back().extraWord = true;
    return test::WriteMlpAccessUnit(au);
}

}  // namespace

int main(int argc, char** argv)
{
    // format_info 0 (48 kHz), peak_data_rate 0x1234, 'mlpa' rate 48000.
    const std::vector<uint8_t> dmlp = {0, 0, 0, 0, 0x12, 0x34, 0, 0, 0xBB, 0x80};
    test::MlpAccessUnit fbb;
    fbb.majorSync->formatSync = 0xF8726FBB;
    const test::Frame first = Unit(0, true);
    const std::vector<fuzz::Seed> seeds = {
        {"units", fuzz::WriteAudioInput(dmlp, 0, {first, Unit(40, false), Unit(80, false), Unit(120, true)})},
        {"substreams-change", fuzz::WriteAudioInput(dmlp, 0, {Unit(0, true, 2), Unit(40, true, 3), Unit(80, false, 3)})},
        {"timing-wraps", fuzz::WriteAudioInput(dmlp, 0, {Unit(65530, true), Unit(10, false), Unit(10, false)})},
        {"fbb", fuzz::WriteAudioInput(dmlp, 4, {test::WriteMlpAccessUnit(fbb)})},
        {"no-major-first", fuzz::WriteAudioInput(dmlp, 0, {Unit(0, false, 0), first})},
        {"short", fuzz::WriteAudioInput(dmlp, 0, {test::Frame(first.begin(), first.begin() + 20)})},
        {"empty", fuzz::WriteAudioInput(dmlp, 0, {{}})},
        {"cut-by-file", fuzz::WriteAudioInput(dmlp, 2, {first, test::Frame(first.begin(), first.begin() + 3)})},
    };
    return fuzz::WriteSeedCorpus(argc, argv, seeds);
}
