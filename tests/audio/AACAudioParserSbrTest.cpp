// SBR and parametric stereo payloads written from the syntax: frames of every
// grid class read to the end of their payload, headers carried from sample to
// sample, payloads held against their byte counts.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/AacRun.h"
#include "support/AacWriter.h"

namespace {

namespace aac = test::aac;
using Bytes = std::vector<uint8_t>;
using Texts = std::vector<std::string>;

// The core of an HE-AAC channel at 24 kHz: a few bands of spectral data.
aac::ChannelStream Core(unsigned firstSymbol = 0)
{
    aac::ChannelStream c;
    c.swbIndex = 6;
    c.maxSfb = 6;
    c.groups = {{{2, 3}, {7, 3}}};
    c.firstSymbol = firstSymbol;
    return c;
}

// A mono (SCE) or stereo (CPE) access unit followed by one SBR payload.
Bytes Unit(bool pair, const Bytes& sbr, int countAdjust = 0)
{
    test::ByteWriter w;
    if (pair)
        aac::Cpe(w, Core(), Core(40));
    else
        aac::Sce(w, Core());
    aac::Fil(w, sbr, countAdjust);
    aac::End(w);
    return w.Vector();
}

Bytes MonoUnit(const aac::SbrFields& f, const aac::SbrHeader& inForce = aac::SbrHeader(),
               const aac::PsFields& psInForce = aac::PsFields())
{
    return Unit(false, aac::SbrPayload(f, inForce, psInForce));
}

TEST(AACAudioParserSbr, FramesOfEveryGridAreReadToTheEndOfTheirPayload)
{
    auto grid = [](unsigned frameClass, unsigned a, unsigned b, unsigned freqRes) {
        aac::SbrGrid g;
        g.frameClass = frameClass;
        g.freqRes = freqRes;
        if (frameClass == 0)
            g.tmp = a;
        if (frameClass == 1 || frameClass == 3)
            g.numRel1 = b, g.varBord1 = 2;
        if (frameClass == 2 || frameClass == 3)
            g.numRel0 = a, g.varBord0 = 1;
        g.pointer = 1;
        return g;
    };
    aac::SbrHeader linear;  // bs_freq_scale 0: linear master bands
    linear.extra1 = true;
    linear.freqScale = 0;
    linear.alterScale = 0;
    linear.noiseBands = 3;
    linear.startFreq = 0;
    aac::SbrHeader wide;  // one region, 12 bands per octave, a crossover band
    wide.extra1 = true;
    wide.freqScale = 1;
    wide.alterScale = 0;
    wide.startFreq = 13;
    wide.stopFreq = 14;
    wide.xoverBand = 2;
    wide.extra2 = true;

    const struct {
        const char* name;
        aac::SbrGrid grid;
        aac::SbrHeader header;
    } cases[] = {
        {"FIXFIX, one envelope", grid(0, 0, 0, 1), aac::SbrHeader()},
        {"FIXFIX, eight envelopes", grid(0, 3, 0, 0), aac::SbrHeader()},
        {"FIXVAR, four envelopes", grid(1, 0, 3, 1), aac::SbrHeader()},
        {"VARFIX, three envelopes", grid(2, 2, 0, 0), aac::SbrHeader()},
        {"VARVAR, seven envelopes", grid(3, 3, 3, 1), aac::SbrHeader()},
        {"linear bands", grid(0, 1, 0, 1), linear},
        {"one region with a crossover band", grid(3, 1, 1, 0), wide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool pair : {false, true}) {
            for (bool coupling : {false, true}) {
                if (coupling && !pair)
                    continue;
                SCOPED_TRACE(std::string(pair ? "pair" : "single") + (coupling ? ", coupled" : ""));
                for (unsigned df = 0; df < 2; ++df) {
                    aac::SbrFields f;
                    f.header = c.header;
                    f.pair = pair;
                    f.coupling = coupling;
                    f.channels[0].grid = c.grid;
                    f.channels[0].dfEnv = df;
                    f.channels[0].dfNoise = 1 - df;
                    f.channels[0].addHarmonic = df == 1;
                    f.channels[1].grid = grid(1, 0, 2, 1);
                    f.channels[1].dfEnv = 1 - df;
                    test::AacTrack track = test::HeAacTrack(pair ? 2 : 1);
                    const test::AacRun run(track, {Unit(pair, aac::SbrPayload(f, c.header))});
                    EXPECT_EQ(run.AllSampleFindings(), Texts()) << "df " << df;
                }
            }
        }
    }
}

TEST(AACAudioParserSbr, HeaderIsCarriedToTheSamplesThatSendNone)
{
    aac::SbrHeader header;
    header.startFreq = 9;
    header.stopFreq = 3;
    aac::SbrFields first;
    first.header = header;
    first.channels[0].grid.tmp = 1;
    aac::SbrFields later = first;
    later.header.reset();

    const test::AacRun run(test::HeAacTrack(),
                           {MonoUnit(first, header), MonoUnit(later, header), MonoUnit(later, header)});
    EXPECT_EQ(run.AllSampleFindings(), Texts());

    // Without any header before it, the first payload has none to use.
    const test::AacRun none(test::HeAacTrack(), {MonoUnit(later, header), MonoUnit(first, header)});
    const Texts found = none.SampleFindings(0);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].substr(0, found[0].find('@')), "AACE.18");
    EXPECT_EQ(found[0].substr(found[0].find(':') + 1), "Parsing of elementary stream for track 2 aborted.");
    EXPECT_EQ(none.SampleFindings(1), Texts());
}

TEST(AACAudioParserSbr, EachPayloadOfASampleKeepsItsOwnHeader)
{
    // 5.0: SCE, CPE, CPE, each followed by its SBR payload, with headers of
    // their own in the first sample; the second sample sends none and must
    // use the n-th header for its n-th payload (each gives other band counts).
    aac::SbrHeader headers[3];
    headers[0].startFreq = 2;
    headers[1].startFreq = 8;
    headers[1].stopFreq = 12;
    headers[2].startFreq = 12;
    headers[2].stopFreq = 14;
    auto unit = [&](bool withHeaders, int skipHeader) {
        test::ByteWriter w;
        for (int i = 0; i < 3; ++i) {
            aac::SbrFields f;
            f.pair = i > 0;
            if (withHeaders && i != skipHeader)
                f.header = headers[i];
            else
                f.header.reset();
            f.channels[0].grid.tmp = 2;
            f.channels[1].grid.tmp = 1;
            if (i == 0)
                aac::Sce(w, Core());
            else
                aac::Cpe(w, Core(i), Core(i + 20));
            Bytes payloads = aac::SbrPayload(f, headers[i]);
            if (i == 2) {
                const Bytes drc = aac::DynamicRangePayload();
                payloads.insert(payloads.end(), drc.begin(), drc.end());
            }
            aac::Fil(w, payloads);
        }
        aac::End(w);
        return w.Vector();
    };
    test::AacTrack track = test::HeAacTrack(5);
    // Headers in all payloads, then in none; then in all but the second,
    // whose payload goes on with the second header of the sample before.
    const test::AacRun run(track, {unit(true, -1), unit(false, -1), unit(true, 1), unit(false, -1)});
    EXPECT_EQ(run.AllSampleFindings(), Texts());
}

TEST(AACAudioParserSbr, AmplitudeResolutionGoesOnWithTheHeader)
{
    // A header of 1.5 dB steps, then frames of two envelopes without a
    // header: they are coded at 1.5 dB too, with their 7-bit start values
    // and the 1.5 dB tables.
    aac::SbrHeader fine;
    fine.ampRes = 0;
    aac::SbrFields first;
    first.header = fine;
    first.channels[0].grid.tmp = 1;
    aac::SbrFields later = first;
    later.header.reset();
    const test::AacRun run(test::HeAacTrack(), {MonoUnit(first, fine), MonoUnit(later, fine)});
    EXPECT_EQ(run.AllSampleFindings(), Texts());
}

TEST(AACAudioParserSbr, PayloadIsHeldAgainstItsCount)
{
    aac::SbrFields f;
    f.channels[0].grid.tmp = 1;
    uint64_t bits = 0;
    const Bytes payload = aac::SbrPayload(f, aac::SbrHeader(), aac::PsFields(), false, &bits);
    const int fill = int(8 * payload.size() - 4 - bits);
    ASSERT_LT(fill, 8);

    // Whole zero bytes after the data are read as fill payloads.
    aac::SbrFields slack = f;
    slack.slackBytes = 3;
    const test::AacRun ok(test::HeAacTrack(),
                          {Unit(false, payload), Unit(false, aac::SbrPayload(slack, aac::SbrHeader()))});
    EXPECT_EQ(ok.AllSampleFindings(), Texts());

    // A count one byte short: the data runs past it by 8 - fill bits.
    const test::AacRun shortByOne(test::HeAacTrack(), {Unit(false, payload, -1)});
    const Texts found = shortByOne.SampleFindings(0);
    ASSERT_FALSE(found.empty());
    const std::string expected = "AACE.19:bits expected: " + std::to_string(8 * (payload.size() - 1) - 4) +
                                 ", actual bits read" + std::to_string(bits) +
                                 "; Parsing of elementary stream for track 2 aborted.";
    EXPECT_EQ(found[0].substr(0, found[0].find('@')) + found[0].substr(found[0].find(':')), expected);
}

TEST(AACAudioParserSbr, PayloadOverrunByWholeBytesIsAnError)
{
    // Data that fills its payload to the last bit, under a count one byte
    // short: it reads exactly 8 bits too many, which the remainder of a
    // division by 8 does not show.
    for (unsigned start = 0; start < 16; ++start) {
        for (unsigned tmp = 0; tmp < 4; ++tmp) {
            for (unsigned harmonic = 0; harmonic < 2; ++harmonic) {
                aac::SbrHeader header;
                header.startFreq = start;
                aac::SbrFields f;
                f.header = header;
                f.channels[0].grid.tmp = tmp;
                f.channels[0].addHarmonic = harmonic;
                uint64_t bits = 0;
                const Bytes payload = aac::SbrPayload(f, header, aac::PsFields(), false, &bits);
                if ((bits + 4) % 8 != 0)
                    continue;
                const test::AacRun run(test::HeAacTrack(), {Unit(false, payload, -1)});
                ASSERT_FALSE(run.SampleFindings(0).empty());
                EXPECT_EQ(test::FindingCodes(run.SampleFindings(0))[0], "AACE.19");
                return;
            }
        }
    }
    FAIL() << "no frame fills its payload exactly";
}

TEST(AACAudioParserSbr, CrcAndHeaderExtrasAndTheRateOf44100)
{
    aac::SbrHeader extras;
    extras.extra1 = true;
    extras.extra2 = true;
    extras.freqScale = 3;
    extras.alterScale = 0;
    extras.noiseBands = 1;
    aac::SbrFields f;
    f.crc = true;
    f.header = extras;
    f.channels[0].grid.tmp = 2;
    const test::AacRun crc(test::HeAacTrack(), {MonoUnit(f, extras)});
    EXPECT_EQ(crc.AllSampleFindings(), Texts());

    // SBR at 44.1 kHz over a 22.05 kHz core: its own start and stop bands.
    test::AacTrack track = test::HeAacTrack();
    track.frequencyIndex = 7;
    track.sampleRate = 44100;
    aac::SbrFields g;
    g.channels[0].grid.tmp = 1;
    const Bytes unit = Unit(false, aac::SbrPayload(g, aac::SbrHeader(), aac::PsFields(), true));
    const test::AacRun rate(track, {unit});
    EXPECT_EQ(rate.AllSampleFindings(), Texts());
}

TEST(AACAudioParserSbr, ParametricStereoReadToItsEnd)
{
    auto ps = [](unsigned iidMode, unsigned iccMode, unsigned frameClass, unsigned numEnvIdx) {
        aac::PsFields p;
        p.iidMode = iidMode;
        p.iccMode = iccMode;
        p.frameClass = frameClass;
        p.numEnvIdx = numEnvIdx;
        return p;
    };
    aac::PsFields longCodes = ps(0, 0, 0, 1);  // default resolution, time direction: 20-bit codes
    longCodes.iidDt = 1;
    longCodes.iidValue = -10;
    aac::PsFields fineCodes = ps(4, 2, 0, 2);
    fineCodes.iidValue = 25;
    aac::PsFields withExtension = ps(1, 5, 1, 1);
    withExtension.enableExt = 1;
    withExtension.ipdOpd = true;
    aac::PsFields noIid = ps(0, 3, 0, 3);
    noIid.enableIid = 0;
    aac::PsFields reserved = ps(6, 7, 0, 1);  // reserved modes: no parameters

    const struct {
        const char* name;
        aac::PsFields ps;
    } cases[] = {
        {"one envelope", ps(0, 0, 0, 1)},
        {"no envelope", ps(2, 1, 0, 0)},
        {"four borders", ps(3, 4, 1, 3)},
        {"20-bit IID codes", longCodes},
        {"fine IID", fineCodes},
        {"IPD and OPD", withExtension},
        {"ICC alone", noIid},
        {"reserved modes", reserved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        aac::SbrFields f;
        f.channels[0].grid.tmp = 1;
        f.ps = c.ps;
        aac::SbrFields later = f;
        later.header.reset();
        later.ps->header = false;
        const test::AacRun run(test::HeAacTrack(), {MonoUnit(f, aac::SbrHeader(), c.ps),
                                                    MonoUnit(later, aac::SbrHeader(), c.ps)});
        EXPECT_EQ(run.AllSampleFindings(), Texts());
    }
}

TEST(AACAudioParserSbr, ParametricStereoWithoutAHeaderToUse)
{
    aac::SbrFields f;
    f.ps = aac::PsFields();
    f.ps->header = false;
    const test::AacRun run(test::HeAacTrack(), {MonoUnit(f)});
    EXPECT_EQ(test::FindingCodes(run.SampleFindings(0)).at(0), "AACE.18");
}

TEST(AACAudioParserSbr, ParametricStereoExtensionPastItsBudgetEndsItsLoop)
{
    // ps_extension_size 1 while the IPD/OPD data takes more: the count of
    // bits left goes below 0 and ends the extension loop, with the data read
    // as it stands; nothing wraps to read on far past the payload.
    aac::PsFields p;
    p.enableExt = 1;
    p.ipdOpd = true;
    p.iidMode = 2;
    p.extensionSize = 1;
    aac::SbrFields f;
    f.ps = p;
    const Bytes unit = MonoUnit(f, aac::SbrHeader(), p);
    const test::AacRun run(test::HeAacTrack(), {unit, unit});
    EXPECT_EQ(run.AllSampleFindings(), Texts());
}

}  // namespace
