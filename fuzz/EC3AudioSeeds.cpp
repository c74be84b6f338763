// Writes the seed corpus of the E-AC-3 frame parser fuzzer: samples of one
// and of several syncframes, with dependent substreams that come and go,
// mixing metadata, and samples cut inside a syncframe header.

#include <vector>

#include "AudioFuzzInput.h"
#include "SeedCorpus.h"
#include "support/AudioFrameWriter.h"

int main(int argc, char** argv)
{
    // One record of 3/2 with LFE at 48 kHz, bsid 16; chan_loc 0.
    const std::vector<uint8_t> dec3 = {1, 16, 16, 0x80 | (7 << 3), 0, 0, 0, 0};
    test::Ec3Frame independent;
    test::Ec3Frame dependent;
    dependent.strmtyp = 1;
    dependent.acmod = 2;
    dependent.lfeon = 0;
    dependent.chanmape = true;
    dependent.chanmap = 0xA400;
    dependent.size = 512;
    test::Ec3Frame half;
    half.numblkscod = 2;
    half.size = 384;
    test::Ec3Frame mixing;
    mixing.mixdef3 = true;
    mixing.mixdeflen = 12;
    mixing.infomdate = true;
    mixing.addbsil = 5;
    test::Ec3Frame rate32;
    rate32.fscod = 3;
    const test::Frame one = test::WriteEc3Frame(independent);
    const test::Frame both = test::Concat({one, test::WriteEc3Frame(dependent)});
    const test::Frame halves = test::Concat({test::WriteEc3Frame(half), test::WriteEc3Frame(half)});
    const std::vector<fuzz::Seed> seeds = {
        {"independent", fuzz::WriteAudioInput(dec3, 0, {one, one})},
        {"dependent-goes", fuzz::WriteAudioInput(dec3, 0, {both, both, one})},
        {"halves", fuzz::WriteAudioInput(dec3, 0, {halves, halves})},
        {"mixing", fuzz::WriteAudioInput(dec3, 0, {test::WriteEc3Frame(mixing)})},
        {"rate-32", fuzz::WriteAudioInput(dec3, 0, {test::WriteEc3Frame(rate32)})},
        {"no-records", fuzz::WriteAudioInput({0, 0, 0, 0, 0, 0, 0, 0}, 0, {one})},
        {"cut-header", fuzz::WriteAudioInput(dec3, 0, {one, test::Frame(both.begin(), both.begin() + 770)})},
        {"short", fuzz::WriteAudioInput(dec3, 0, {test::Frame(one.begin(), one.begin() + 5), {}})},
        {"cut-by-file", fuzz::WriteAudioInput(dec3, 2, {test::Frame(one.begin(), one.begin() + 100)})},
    };
    return fuzz::WriteSeedCorpus(argc, argv, seeds);
}
