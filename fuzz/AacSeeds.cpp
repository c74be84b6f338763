// Writes the seed corpus of the AAC fuzzer into a directory: tracks of access
// units written from the syntax (LC in every channel layout, HE-AAC with SBR
// and parametric stereo, headers sent and carried), and the malformed units
// of the parser's tests, each in the fuzzer's input form. Everything is
// generated, so the corpus is never stored.

#include <string>
#include <vector>

#include "SeedCorpus.h"

#include "support/AacWriter.h"

namespace {

namespace aac = test::aac;
using Bytes = std::vector<uint8_t>;
using fuzz::Seed;

// The configuration bytes of the fuzzer's input: `indexChoice` 0 to 3 picks
// sampling frequency index 3, 4, 6 or 7.
struct Track {
    unsigned channelConfiguration = 2;
    bool sbr = false;
    unsigned indexChoice = 0;
    unsigned channelCount = 2;
};

// Samples keep the order given, which matters because the fuzzer keeps the parser contexts from
// one sample to the next until the input ends.
Bytes Input(const Track& t, const std::vector<Bytes>& samples)
{
    // Nothing is masked, so channelConfiguration and channelCount must stay below 16 or they spill
    // into the bits above. Configuration 1 with SBR and indexChoice 2 gives 1 | 0x10 | 0x40 =
    // 0x51. The second byte then leaves bits 4 and 5 clear, which the fuzzer reads as 48 kHz and
    // the HD profile.
    Bytes input = {uint8_t(t.channelConfiguration | (t.sbr ? 0x10 : 0) | (t.indexChoice << 5)),
                   uint8_t(t.channelCount)};
    for (const Bytes& s : samples) {
        // The size is big-endian and keeps 16 bits: 300 bytes become 0x01 0x2C, and a sample of
        // 65536 bytes or more would lose its upper bits.
        input.push_back(uint8_t(s.size() >> 8));
        input.push_back(uint8_t(s.size()));
        input.insert(input.end(), s.begin(), s.end());
    }
    return input;
}

aac::ChannelStream Stream(unsigned firstSymbol, unsigned swbIndex = 3)
{
    aac::ChannelStream c;
    c.maxSfb = 12;
    // Each pair is a codebook and the number of bands it covers; six sections of 2 bands add up to
    // the maxSfb of 12.
    c.groups = {{{1, 2}, {3, 2}, {5, 2}, {8, 2}, {10, 2}, {11, 2}}};
    c.firstSymbol = firstSymbol;
    c.swbIndex = swbIndex;
    return c;
}

aac::ChannelStream ShortStream()
{
    aac::ChannelStream c;
    c.windowSequence = 2;
    c.maxSfb = 10;
    // The seven bits 0100110 say for windows 1 to 7 whether each joins the one before, so the
    // windows fall into groups of 1, 2, 1, 3 and 1. That makes the five lists below, each covering
    // all 10 bands.
    c.grouping = 0x26;
    c.groups = {{{2, 10}}, {{4, 10}}, {{6, 5}, {0, 5}}, {{9, 10}}, {{11, 10}}};
    c.tns = true;
    return c;
}

// The body writes the elements only; the end element is added here, so a body that wrote its own
// would end the unit early.
template <class Body> Bytes Unit(Body body)
{
    test::ByteWriter w;
    body(w);
    aac::End(w);
    return w.Vector();
}

Bytes Stereo(unsigned n)
{
    return Unit([&](test::ByteWriter& w) {
        // Odd n gives short windows and a fill element, even n the twelve-band stream. Pulse data
        // is set just for multiples of 4, so never with short windows, where AAC does not allow
        // it.
        aac::ChannelStream c = n % 2 ? ShortStream() : Stream(n);
        c.pulse = n % 2 == 0 && n % 4 == 0;
        aac::Cpe(w, c, c, n % 3 != 0, n % 3);
        if (n % 2)
            aac::Fil(w, aac::FillPayload(5));
    });
}

Bytes HeAac(const aac::SbrFields& f, const aac::SbrHeader& header, bool pair = false)
{
    return Unit([&](test::ByteWriter& w) {
        if (pair)
            aac::Cpe(w, Stream(3, 6), Stream(4, 6));
        else
            aac::Sce(w, Stream(5, 6));
        // The header is handed over even when f.header is reset, as a payload that omits it is
        // still laid out by the one in force. f.ps is read only when set.
        aac::Fil(w, aac::SbrPayload(f, header, f.ps ? *f.ps : aac::PsFields()));
    });
}

std::vector<Seed> Corpus()
{
    std::vector<Seed> seeds;
    const Track stereo;
    seeds.push_back({"stereo", Input(stereo, {Stereo(0), Stereo(1), Stereo(2), Stereo(3)})});

    Track mono;
    mono.channelConfiguration = mono.channelCount = 1;
    seeds.push_back({"mono-dse-pce", Input(mono, {Unit([](test::ByteWriter& w) {
                                                     aac::Sce(w, Stream(9));
                                                     // The element's count byte stops at 255, so 260
                                                     // bytes need the escape count as well: 255 + 5.
                                                     aac::Dse(w, Bytes(260, 1), true);
                                                     aac::Pce(w);
                                                 })})});

    Track surround;
    surround.channelConfiguration = 6;
    surround.channelCount = 6;
    seeds.push_back({"surround-drc", Input(surround, {Unit([](test::ByteWriter& w) {
                                                         aac::Sce(w, Stream(1));
                                                         aac::Cpe(w, Stream(2), Stream(3));
                                                         aac::Cpe(w, Stream(4), Stream(5));
                                                         aac::Lfe(w, Stream(6));
                                                         aac::Fil(w, aac::DynamicRangePayload(4, true, 2));
                                                     })})});
    Track eight;
    eight.channelConfiguration = 7;
    eight.channelCount = 8;
    seeds.push_back({"seven-one-anc", Input(eight, {Unit([](test::ByteWriter& w) {
                                                       aac::Sce(w, Stream(1));
                                                       // Configuration 7 means eight channels: 1 from the
                                                       // single element, 3 * 2 from the pairs and 1 from
                                                       // the LFE.
                                                       for (unsigned i = 0; i < 3; ++i)
                                                           aac::Cpe(w, Stream(i), Stream(i + 1));
                                                       aac::Lfe(w, Stream(6));
                                                       Bytes payloads = aac::DynamicRangePayload();
                                                       const Bytes anc = aac::DataElementPayload(Bytes(20, 3));
                                                       payloads.insert(payloads.end(), anc.begin(), anc.end());
                                                       aac::Fil(w, payloads);
                                                   })})});

    // HE-AAC: a header, then payloads that carry it over.
    Track he;
    he.channelConfiguration = he.channelCount = 1;
    he.sbr = true;
    he.indexChoice = 2;
    const aac::SbrHeader header;
    aac::SbrFields withHeader;
    withHeader.channels[0].grid.tmp = 1;
    // Copied after the grid is set, so the two differ in the header alone and the later units fit
    // what the first one sent.
    aac::SbrFields without = withHeader;
    without.header.reset();
    seeds.push_back({"he-aac", Input(he, {HeAac(withHeader, header), HeAac(without, header), HeAac(without, header)})});
    seeds.push_back({"he-aac-no-header", Input(he, {HeAac(without, header)})});

    // VARVAR has numRel0 + numRel1 + 1 = 7 envelopes and FIXVAR numRel1 + 1 = 4. The first two
    // grids go over the standard's limits of 4 for FIXFIX and 5 for VARVAR.
    aac::SbrFields grids[4];
    grids[0].channels[0].grid.tmp = 3;  // FIXFIX, 8 envelopes
    grids[1].channels[0].grid.frameClass = 3;
    grids[1].channels[0].grid.numRel0 = grids[1].channels[0].grid.numRel1 = 3;  // VARVAR, 7 envelopes
    grids[2].channels[0].grid.frameClass = 1;
    grids[2].channels[0].grid.numRel1 = 3;
    grids[2].channels[0].dfEnv = 1;
    grids[3].crc = true;
    grids[3].channels[0].addHarmonic = true;
    seeds.push_back({"he-aac-grids",
                     Input(he, {HeAac(grids[0], header), HeAac(grids[1], header), HeAac(grids[2], header),
                                HeAac(grids[3], header)})});

    Track hePair = he;
    hePair.channelConfiguration = hePair.channelCount = 2;
    aac::SbrFields coupled;
    coupled.pair = true;
    coupled.coupling = true;
    coupled.channels[0].grid.tmp = 2;
    // Coupled channels share the first channel's grid, so channel 1 gets one of its own only here:
    // VARFIX with 2 + 1 = 3 envelopes.
    aac::SbrFields apart = coupled;
    apart.coupling = false;
    apart.channels[1].grid.frameClass = 2;
    apart.channels[1].grid.numRel0 = 2;
    seeds.push_back({"he-aac-pair", Input(hePair, {HeAac(coupled, header, true), HeAac(apart, header, true)})});

    Track he44 = he;
    he44.indexChoice = 3;
    seeds.push_back({"he-aac-44100",
                     Input(he44, {Unit([&](test::ByteWriter& w) {
                               aac::Sce(w, Stream(5, 6));
                               aac::Fil(w, aac::SbrPayload(withHeader, header, aac::PsFields(), true));
                           })})});

    // HE-AACv2: parametric stereo, its header carried, its extension.
    aac::SbrFields ps = withHeader;
    ps.ps = aac::PsFields();
    ps.ps->enableExt = 1;
    ps.ps->ipdOpd = true;
    ps.ps->frameClass = 1;
    // With frameClass 1 the index counts from one, so 3 means 4 envelopes, with their borders
    // sent.
    ps.ps->numEnvIdx = 3;
    aac::SbrFields psLater = ps;
    psLater.header.reset();
    psLater.ps->header = false;
    // Copied from ps, not psLater, because the modes travel in the parametric stereo header. Both
    // 6 and 7 are reserved values.
    aac::SbrFields psReserved = ps;
    psReserved.ps->iidMode = 6;
    psReserved.ps->iccMode = 7;
    seeds.push_back({"he-aac-v2", Input(he, {HeAac(ps, header), HeAac(psLater, header), HeAac(psReserved, header)})});

    // Malformed units.
    Bytes adts = Stereo(0);
    adts[0] = 0xFF;
    adts[1] = 0xF1;
    seeds.push_back({"adts", Input(stereo, {adts})});
    seeds.push_back({"adif", Input(stereo, {Bytes{'A', 'D', 'I', 'F', 0, 0}})});
    // The three top bits are the element id: 0x20 opens a channel pair with nothing behind it,
    // 0xE0 is a bare end element.
    seeds.push_back({"empty-and-one-byte", Input(stereo, {Bytes(), Bytes{0x20}, Bytes{0xE0}})});
    aac::ChannelStream tooLong = Stream(0);
    tooLong.groups = {{{1, 2}, {5, 64}}};
    aac::ChannelStream escapes = Stream(0);
    escapes.maxSfb = 4;
    escapes.groups = {{{11, 4}}};
    // Codebook 11 has 17 * 17 = 289 entries, so 288 is the last, (16, 16), where both values take
    // an escape. A valid escape prefix has at most 8 ones.
    escapes.firstSymbol = 288;
    escapes.escapePrefix = 40;
    aac::ChannelStream gain = Stream(0);
    gain.gainControl = 1;
    seeds.push_back({"channel-stream-errors",
                     Input(stereo, {Unit([&](test::ByteWriter& w) { aac::Cpe(w, tooLong, tooLong); }),
                                    Unit([&](test::ByteWriter& w) { aac::Cpe(w, escapes, escapes); }),
                                    Unit([&](test::ByteWriter& w) { aac::Cpe(w, gain, gain); })})});
    seeds.push_back({"payload-past-element", Input(stereo, {Unit([](test::ByteWriter& w) {
                                                               aac::Cpe(w, Stream(1), Stream(2));
                                                               aac::Fil(w, aac::FillPayload(4), 200);
                                                           })})});
    Bytes pastEnd = Input(stereo, {Stereo(0)});
    // Bytes 0 and 1 are the configuration, so byte 2 is the high half of the first size, which
    // becomes at least 0x7F00 = 32512.
    pastEnd[2] = 0x7F;  // a size past the end of the input
    seeds.push_back({"size-past-end", pastEnd});
    return seeds;
}

}  // namespace

int main(int argc, char** argv)
{
    return fuzz::WriteSeedCorpus(argc, argv, Corpus());
}
