// Writes the seed corpus of the DTS frame parser fuzzer: core frames, core
// frames with extension substreams and their asset descriptors (mixing
// metadata included), extension substreams alone, and frames whose sizes
// point past their sample.

#include <vector>

#include "AudioFuzzInput.h"
#include "SeedCorpus.h"
#include "support/AudioFrameWriter.h"

int main(int argc, char** argv)
{
    // 48 kHz, bit rates of 768000, 512 samples, core only, layout 9, 1024
    // bytes, channel layout 0x000F; a sample entry of 48 kHz.
    const std::vector<uint8_t> ddts = {0, 0, 0xBB, 0x80, 0, 0x0B, 0xB8, 0, 0, 0x0B, 0xB8, 0,
                                       1 << 2, 9, 0x04, 0x00, 0, 0, 0x0F, 0xBB, 0x80, 0, 0, 0};
    const test::Frame core = test::WriteDtsCore(test::DtsCore());
    test::DtsExtSubstream mixing;
    mixing.mixMetadata = true;
    mixing.mixOutConfigs = 3;
    mixing.assets[0].mixMetadata = true;
    mixing.assets[0].embeddedStereo = true;
    mixing.assets[0].drc = true;
    mixing.assets.push_back(test::DtsAsset());
    test::DtsExtSubstream lbr;
    lbr.assets[0].extensionMask = 0x100;
    lbr.longSizes = true;
    test::DtsExtSubstream dynamic;
    dynamic.staticFields = false;
    test::DtsCore x96;
    x96.extAudio = 1;
    x96.extAudioId = 2;
    x96.crcPresent = true;
    test::DtsCore big;
    big.size = 4000;
    const test::Frame bigCore = test::WriteDtsCore(big);
    test::DtsExtSubstream longExt;
    longExt.size = 2000;
    const test::Frame longSubstream = test::WriteDtsExtSubstream(longExt);
    const std::vector<fuzz::Seed> seeds = {
        {"core", fuzz::WriteAudioInput(ddts, 1, {core, core, core})},
        {"core-ext", fuzz::WriteAudioInput(ddts, 1, {test::Concat({core, test::WriteDtsExtSubstream({})})})},
        {"mixing", fuzz::WriteAudioInput(ddts, 0, {test::Concat({core, test::WriteDtsExtSubstream(mixing)})})},
        {"lbr", fuzz::WriteAudioInput(ddts, 0, {test::WriteDtsExtSubstream(lbr)})},
        {"dynamic", fuzz::WriteAudioInput(ddts, 0, {test::WriteDtsExtSubstream(dynamic)})},
        {"x96", fuzz::WriteAudioInput(ddts, 1, {test::WriteDtsCore(x96)})},
        {"two-cores", fuzz::WriteAudioInput(ddts, 0, {test::Concat({core, core})})},
        {"size-past", fuzz::WriteAudioInput(ddts, 0, {test::Frame(core.begin(), core.begin() + 600)})},
        {"cut-by-file", fuzz::WriteAudioInput(ddts, 3, {core, test::Frame(core.begin(), core.begin() + 9)})},
        {"core-past", fuzz::WriteAudioInput(ddts, 0, {test::Frame(bigCore.begin(), bigCore.begin() + 300)})},
        {"ext-past", fuzz::WriteAudioInput(ddts, 0,
                                           {test::Concat({core, test::Frame(longSubstream.begin(),
                                                                            longSubstream.begin() + 100)})})},
    };
    return fuzz::WriteSeedCorpus(argc, argv, seeds);
}
