// Writes the seed corpus of the AC-3 frame parser fuzzer: syncframes that
// agree with their 'dac3', at other rates and sizes, and samples cut short.

#include <vector>

#include "AudioFuzzInput.h"
#include "SeedCorpus.h"
#include "support/AudioFrameWriter.h"

int main(int argc, char** argv)
{
    // The six bytes are fscod 0, bsid 8, bsmod 0, acmod 7, lfeon 1 and bit_rate_code 4, in the
    // order the fuzzer reads them; a seventh would be taken for the flag byte.
    const std::vector<uint8_t> dac3 = {0, 8, 0, 7, 1, 4};
    const test::Frame frame = test::WriteAc3Frame(test::Ac3Frame(), 256);
    // An AC-3 frame carries 1536 samples, so 64 kbit/s gives 256 bytes at 48 kHz and 278.6 at 44.1
    // kHz, hence the 278 below.
    test::Ac3Frame rate44;
    rate44.fscod = 1;
    test::Ac3Frame swapped;
    swapped.syncword = 0x770B;
    test::Ac3Frame lost;
    lost.syncword = 0x0B78;
    test::Ac3Frame pastTable;
    pastTable.frmsizecod = 40;
    pastTable.fscod = 3;
    test::Ac3Frame stereo;
    stereo.acmod = 2;
    // Flag 2 on the last seed makes its final 6-byte sample be declared as 106 bytes, 100 more
    // than its track file holds.
    const std::vector<fuzz::Seed> seeds = {
        {"frames", fuzz::WriteAudioInput(dac3, 0, {frame, frame, frame})},
        {"rate-44", fuzz::WriteAudioInput(dac3, 0, {test::WriteAc3Frame(rate44, 278)})},
        {"swapped-sync", fuzz::WriteAudioInput(dac3, 0, {test::WriteAc3Frame(swapped, 256)})},
        {"lost-sync", fuzz::WriteAudioInput(dac3, 0, {frame, test::WriteAc3Frame(lost, 256), frame})},
        {"past-table", fuzz::WriteAudioInput(dac3, 0, {test::WriteAc3Frame(pastTable, 256)})},
        {"stereo-size", fuzz::WriteAudioInput(dac3, 0, {test::WriteAc3Frame(stereo, 257)})},
        {"short", fuzz::WriteAudioInput(dac3, 0, {test::Frame(frame.begin(), frame.begin() + 5), {}, {0x0B}})},
        {"cut-by-file", fuzz::WriteAudioInput(dac3, 2, {frame, test::Frame(frame.begin(), frame.begin() + 6)})},
    };
    return fuzz::WriteSeedCorpus(argc, argv, seeds);
}
