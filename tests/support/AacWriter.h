#pragma once

// Writes raw AAC access units (raw_data_block()) field by field from their
// syntax, with the codewords of the Huffman tables: channel streams with
// sections, scalefactors, pulse, TNS and spectral data, data stream, program
// config and fill elements, and the fill payloads (fill bytes, ancillary
// data, dynamic range, SBR with parametric stereo):
//
//   test::ByteWriter w;
//   test::aac::ChannelStream left, right;
//   left.maxSfb = right.maxSfb = 4;
//   left.groups = right.groups = {{{1, 4}}};            // one section of book 1 over 4 bands
//   test::aac::Cpe(w, left, right);
//   test::aac::Fil(w, test::aac::SbrPayload(sbr));
//   test::aac::End(w);
//
// Every access unit is written into a writer of its own: byte alignment is
// counted from the first byte of the writer.

#include <cstdint>
#include <optional>
#include <vector>

#include "audio/AACAudioParser.h"
#include "audio/AACHuffmanTables.h"
#include "audio/AACSbrFrequencyTables.h"
#include "support/ByteWriter.h"
#include "support/DescriptorWriter.h"

namespace test::aac {

using Tables = AACHuffmanTables;

enum ElementId : unsigned { SCE = 0, CPE = 1, CCE = 2, LFE = 3, DSE = 4, PCE = 5, FIL = 6, END = 7 };

// The codeword of symbol `index` of `book`.
inline void Codeword(ByteWriter& w, Tables::Codebook book, unsigned index)
{
    const Tables::Code& code = Tables::CODEBOOKS[book].m_Codes[index];
    w.Bits(code.m_Codeword, code.m_Length);
}

// The codeword of the symbol whose value is `value` (index - offset).
inline void Value(ByteWriter& w, Tables::Codebook book, int value)
{
    Codeword(w, book, unsigned(value + Tables::CODEBOOKS[book].m_Offset));
}

// Copies whole bytes bit by bit, wherever the writer stands.
inline void BitsOf(ByteWriter& w, const std::vector<uint8_t>& bytes)
{
    for (uint8_t b : bytes)
        w.Bits(b, 8);
}

struct Section {
    unsigned codebook;
    unsigned length;  // in scalefactor bands
    int written = -1;  // written as sect_len in place of `length` when set
};

struct ChannelStream {
    unsigned globalGain = 100;
    unsigned windowSequence = 0;  // 2: eight short windows
    unsigned windowShape = 0;
    unsigned maxSfb = 0;
    unsigned grouping = 0;  // scale_factor_grouping of eight short windows
    unsigned predictor = 0;
    // The sections of each window group, in order; their lengths should add
    // up to maxSfb.
    std::vector<std::vector<Section>> groups = {{}};
    bool pulse = false;
    bool tns = false;
    unsigned gainControl = 0;
    unsigned swbIndex = 3;  // 3: 48 kHz band tables, 6: 24 kHz
    // The spectral symbols: the n-th codeword of a section of book b is
    // symbol (firstSymbol + 7 n) of b, modulo its entries.
    unsigned firstSymbol = 0;
    // One bits before the zero of each escape prefix (book 11).
    unsigned escapePrefix = 0;
};

inline unsigned WindowGroupCount(const ChannelStream& c)
{
    if (c.windowSequence != 2)
        return 1;
    unsigned groups = 1;
    for (int bit = 6; bit >= 0; --bit)
        groups += ((c.grouping >> bit) & 1) ? 0 : 1;
    return groups;
}

// Spectral lines of bands [from, to) of window group g.
inline unsigned SpectralLines(const ChannelStream& c, unsigned g, unsigned from, unsigned to)
{
    if (c.windowSequence != 2)
        return AACAudioParser::GetLongWindowSwbOffset(c.swbIndex, to) -
               AACAudioParser::GetLongWindowSwbOffset(c.swbIndex, from);
    std::vector<unsigned> lengths = {1};
    for (int bit = 6; bit >= 0; --bit) {
        if ((c.grouping >> bit) & 1)
            ++lengths.back();
        else
            lengths.push_back(1);
    }
    return lengths[g] * (AACAudioParser::GetShortWindowSwbOffset(c.swbIndex, to) -
                         AACAudioParser::GetShortWindowSwbOffset(c.swbIndex, from));
}

inline void IcsInfo(ByteWriter& w, const ChannelStream& c)
{
    w.Bits(0, 1).Bits(c.windowSequence, 2).Bits(c.windowShape, 1);
    if (c.windowSequence == 2)
        w.Bits(c.maxSfb, 4).Bits(c.grouping, 7);
    else
        w.Bits(c.maxSfb, 6).Bits(c.predictor, 1);
}

inline void SectionLength(ByteWriter& w, unsigned length, unsigned bits)
{
    const unsigned escape = (1u << bits) - 1;
    while (length >= escape) {
        w.Bits(escape, bits);
        length -= escape;
    }
    w.Bits(length, bits);
}

// The body of individual_channel_stream(); ics_info() only without a common
// window.
inline void ChannelStreamBody(ByteWriter& w, const ChannelStream& c, bool commonWindow)
{
    w.Bits(c.globalGain, 8);
    if (!commonWindow)
        IcsInfo(w, c);
    const unsigned sectBits = c.windowSequence == 2 ? 3 : 5;
    for (const auto& group : c.groups) {
        for (const Section& s : group) {
            w.Bits(s.codebook, 4);
            SectionLength(w, s.written >= 0 ? unsigned(s.written) : s.length, sectBits);
        }
    }
    // Scalefactors: every delta 0, the first noise energy as 9 bits.
    bool firstNoise = true;
    for (const auto& group : c.groups) {
        for (const Section& s : group) {
            for (unsigned band = 0; band < s.length; ++band) {
                if (s.codebook == 0)
                    continue;
                if (s.codebook == 13 && firstNoise) {
                    w.Bits(0x100, 9);
                    firstNoise = false;
                } else {
                    Value(w, Tables::SCALEFACTOR, 0);
                }
            }
        }
    }
    w.Bits(c.pulse, 1);
    if (c.pulse)
        w.Bits(0, 2).Bits(0, 6).Bits(1, 5).Bits(1, 4);  // one pulse
    w.Bits(c.tns, 1);
    if (c.tns) {
        if (c.windowSequence == 2) {
            for (unsigned window = 0; window < 8; ++window)
                w.Bits(0, 1);  // n_filt
        } else {
            w.Bits(1, 2).Bits(1, 1).Bits(20, 6).Bits(1, 5).Bits(0, 1).Bits(0, 1).Bits(3, 4);
        }
    }
    w.Bits(c.gainControl, 1);
    if (c.gainControl)
        return;
    // Spectral data.
    for (unsigned g = 0; g < c.groups.size(); ++g) {
        unsigned band = 0;
        for (const Section& s : c.groups[g]) {
            const unsigned lines = SpectralLines(c, g, band, band + s.length);
            band += s.length;
            if (s.codebook == 0 || s.codebook > 11)
                continue;
            const Tables::Codebook book = Tables::Codebook(Tables::SPECTRUM_1 + s.codebook - 1);
            const unsigned dimension = s.codebook <= 4 ? 4 : 2;
            const unsigned entries = Tables::CODEBOOKS[book].m_Entries;
            for (unsigned n = 0; n < lines / dimension; ++n) {
                const unsigned symbol = (c.firstSymbol + 7 * n) % entries;
                Codeword(w, book, symbol);
                int8_t coefficients[4];
                Tables::SpectralCoefficients(s.codebook, symbol, coefficients);
                if (!Tables::SPECTRUM_SHAPES[s.codebook].m_Signed) {
                    for (unsigned k = 0; k < dimension; ++k)
                        if (coefficients[k] != 0)
                            w.Bits(k & 1, 1);  // sign bits
                }
                for (unsigned k = 0; k < dimension && s.codebook == 11; ++k) {
                    if (coefficients[k] != 16)
                        continue;
                    for (unsigned one = 0; one < c.escapePrefix; ++one)
                        w.Bits(1, 1);
                    w.Bits(0, 1).Bits(5, 4 + c.escapePrefix);  // escape_word
                }
            }
        }
    }
}

inline void Sce(ByteWriter& w, const ChannelStream& c, unsigned tag = 0)
{
    w.Bits(SCE, 3).Bits(tag, 4);
    ChannelStreamBody(w, c, false);
}

inline void Lfe(ByteWriter& w, const ChannelStream& c, unsigned tag = 0)
{
    w.Bits(LFE, 3).Bits(tag, 4);
    ChannelStreamBody(w, c, false);
}

// A channel pair; with a common window the first stream's window holds for
// both, and ms_mask_present 1 writes one ms_used bit per group and band.
inline void Cpe(ByteWriter& w, const ChannelStream& left, const ChannelStream& right, bool commonWindow = false,
                unsigned msMaskPresent = 0, unsigned tag = 0)
{
    w.Bits(CPE, 3).Bits(tag, 4).Bits(commonWindow, 1);
    if (commonWindow) {
        IcsInfo(w, left);
        w.Bits(msMaskPresent, 2);
        if (msMaskPresent == 1)
            for (unsigned i = 0; i < WindowGroupCount(left) * left.maxSfb; ++i)
                w.Bits(i & 1, 1);
    }
    ChannelStreamBody(w, left, commonWindow);
    ChannelStreamBody(w, right, commonWindow);
}

inline void Dse(ByteWriter& w, const std::vector<uint8_t>& data, bool byteAlign = false)
{
    w.Bits(DSE, 3).Bits(0, 4).Bits(byteAlign, 1);
    w.Bits(data.size() >= 255 ? 255 : data.size(), 8);
    if (data.size() >= 255)
        w.Bits(data.size() - 255, 8);
    if (byteAlign)
        w.Align();
    BitsOf(w, data);
}

inline void Pce(ByteWriter& w, const ProgramConfigFields& f = ProgramConfigFields())
{
    w.Bits(PCE, 3);
    ProgramConfig(w, f);
}

// A fill element around whole extension payloads (each written by one of
// the payload writers below); `countAdjust` plants a wrong count.
inline void Fil(ByteWriter& w, const std::vector<uint8_t>& payloads, int countAdjust = 0)
{
    const unsigned cnt = unsigned(int(payloads.size()) + countAdjust);
    w.Bits(FIL, 3);
    if (cnt >= 15)
        w.Bits(15, 4).Bits(cnt - 14, 8);
    else
        w.Bits(cnt, 4);
    BitsOf(w, payloads);
}

inline void End(ByteWriter& w)
{
    w.Bits(END, 3).Align();
}

// EXT_FILL: `bytes` bytes in all.
inline std::vector<uint8_t> FillPayload(unsigned bytes)
{
    ByteWriter p;
    p.Bits(0, 4).Bits(0, 4);
    for (unsigned i = 1; i < bytes; ++i)
        p.Bits(0xA5, 8);
    return p.Vector();
}

// EXT_DATA_ELEMENT; version 0 is ANC_DATA with `data` as its bytes.
inline std::vector<uint8_t> DataElementPayload(const std::vector<uint8_t>& data, unsigned version = 0)
{
    ByteWriter p;
    p.Bits(2, 4).Bits(version, 4);
    if (version == 0) {
        size_t length = data.size();
        while (length >= 255) {
            p.Bits(255, 8);
            length -= 255;
        }
        p.Bits(length, 8);
    }
    BitsOf(p, data);
    return p.Vector();
}

// EXT_DYNAMIC_RANGE with `bands` bands (1: no band list) and, when asked,
// the program reference level and a list of excluded channels in `groups`
// groups of seven.
inline std::vector<uint8_t> DynamicRangePayload(unsigned bands = 1, bool referenceLevel = false,
                                                unsigned excludedGroups = 0)
{
    ByteWriter p;
    p.Bits(11, 4);
    p.Bits(0, 1);  // pce_tag_present
    p.Bits(excludedGroups > 0, 1);
    for (unsigned g = 0; g < excludedGroups; ++g)
        p.Bits(0x55, 7).Bits(g + 1 < excludedGroups, 1);
    p.Bits(bands > 1, 1);
    if (bands > 1) {
        p.Bits(bands - 1, 4).Bits(0, 4);
        for (unsigned b = 0; b < bands; ++b)
            p.Bits(16 * (b + 1) - 1, 8);  // drc_band_top
    }
    p.Bits(referenceLevel, 1);
    if (referenceLevel)
        p.Bits(80, 7).Bits(0, 1);
    for (unsigned b = 0; b < bands; ++b)
        p.Bits(0, 1).Bits(8, 7);  // dyn_rng_sgn, dyn_rng_ctl
    return p.Vector();
}

struct SbrHeader {
    unsigned ampRes = 1;
    unsigned startFreq = 5;
    unsigned stopFreq = 9;
    unsigned xoverBand = 0;
    bool extra1 = false;
    unsigned freqScale = 2;  // written with extra1; else the defaults 2, 1, 2 hold
    unsigned alterScale = 1;
    unsigned noiseBands = 2;
    bool extra2 = false;
};

struct SbrGrid {
    unsigned frameClass = 0;  // FIXFIX
    unsigned tmp = 0;         // FIXFIX: 2^tmp envelopes
    unsigned varBord0 = 0, varBord1 = 0, numRel0 = 0, numRel1 = 0, pointer = 0;
    unsigned freqRes = 1;  // of every envelope
};

inline unsigned EnvelopeCount(const SbrGrid& g)
{
    switch (g.frameClass) {
    case 0:
        return 1u << g.tmp;
    case 1:
        return g.numRel1 + 1;
    case 2:
        return g.numRel0 + 1;
    default:
        return g.numRel0 + g.numRel1 + 1;
    }
}

struct SbrChannel {
    SbrGrid grid;
    unsigned dfEnv = 0;    // of every envelope
    unsigned dfNoise = 0;  // of every noise floor
    bool addHarmonic = false;
};

struct PsFields {
    bool header = true;
    unsigned enableIid = 1, iidMode = 0, enableIcc = 1, iccMode = 0, enableExt = 0;
    unsigned frameClass = 0;
    unsigned numEnvIdx = 1;
    unsigned iidDt = 0, iccDt = 0;
    int iidValue = 0;  // every IID parameter
    bool ipdOpd = false;  // with enableExt: the IPD/OPD extension, enabled
    int extensionSize = -1;  // written as ps_extension_size when set
};

struct SbrFields {
    bool crc = false;
    std::optional<SbrHeader> header = SbrHeader();
    bool pair = false;
    bool coupling = false;
    SbrChannel channels[2];
    std::optional<PsFields> ps;
    // Zero bytes after the data within the payload (read as further
    // payloads).
    unsigned slackBytes = 0;
};

// The band counts of the header in force.
inline AACSbrFrequencyTables BandsOf(const SbrHeader& h, bool rate44100 = false)
{
    AACSbrFrequencyTables bands;
    const unsigned freqScale = h.extra1 ? h.freqScale : 2;
    const unsigned alterScale = h.extra1 ? h.alterScale : 1;
    const unsigned noiseBands = h.extra1 ? h.noiseBands : 2;
    bands.Derive({uint8_t(h.startFreq), uint8_t(h.stopFreq), uint8_t(freqScale), uint8_t(alterScale),
                  uint8_t(h.xoverBand), uint8_t(noiseBands)},
                 rate44100);
    return bands;
}

constexpr unsigned PS_NUM_ENV[2][4] = {{0, 1, 2, 4}, {1, 2, 3, 4}};
constexpr unsigned PS_NR_IID_PAR[6] = {10, 20, 34, 10, 20, 34};
constexpr unsigned PS_NR_IPDOPD_PAR[6] = {5, 11, 17, 5, 11, 17};

inline void PsData(ByteWriter& p, const PsFields& ps, const PsFields& inForce)
{
    p.Bits(ps.header, 1);
    if (ps.header) {
        p.Bits(ps.enableIid, 1);
        if (ps.enableIid)
            p.Bits(ps.iidMode, 3);
        p.Bits(ps.enableIcc, 1);
        if (ps.enableIcc)
            p.Bits(ps.iccMode, 3);
        p.Bits(ps.enableExt, 1);
    }
    p.Bits(ps.frameClass, 1).Bits(ps.numEnvIdx, 2);
    const unsigned envelopes = PS_NUM_ENV[ps.frameClass][ps.numEnvIdx];
    if (ps.frameClass)
        for (unsigned e = 0; e < envelopes; ++e)
            p.Bits(8 * (e + 1) - 1, 5);
    const bool fine = inForce.iidMode >= 3;
    if (inForce.enableIid) {
        for (unsigned e = 0; e < envelopes; ++e) {
            p.Bits(ps.iidDt, 1);
            const Tables::Codebook book = fine ? (ps.iidDt ? Tables::PS_IID_FINE_DT : Tables::PS_IID_FINE_DF)
                                               : (ps.iidDt ? Tables::PS_IID_DEFAULT_DT : Tables::PS_IID_DEFAULT_DF);
            for (unsigned i = 0; i < (inForce.iidMode < 6 ? PS_NR_IID_PAR[inForce.iidMode] : 0); ++i)
                Value(p, book, ps.iidValue);
        }
    }
    if (inForce.enableIcc) {
        for (unsigned e = 0; e < envelopes; ++e) {
            p.Bits(ps.iccDt, 1);
            for (unsigned i = 0; i < (inForce.iccMode < 6 ? PS_NR_IID_PAR[inForce.iccMode] : 0); ++i)
                Value(p, ps.iccDt ? Tables::PS_ICC_DT : Tables::PS_ICC_DF, 0);
        }
    }
    if (inForce.enableExt) {
        ByteWriter ext;
        ext.Bits(0, 2);  // ps_extension_id 0
        ext.Bits(ps.ipdOpd, 1);
        if (ps.ipdOpd) {
            for (unsigned e = 0; e < envelopes; ++e) {
                ext.Bits(0, 1);
                for (unsigned i = 0; i < PS_NR_IPDOPD_PAR[inForce.iidMode % 6]; ++i)
                    Value(ext, Tables::PS_IPD_DF, 0);
                ext.Bits(0, 1);
                for (unsigned i = 0; i < PS_NR_IPDOPD_PAR[inForce.iidMode % 6]; ++i)
                    Value(ext, Tables::PS_OPD_DF, 0);
            }
        }
        ext.Bits(0, 1).Align();  // reserved_ps, fill bits
        p.Bits(ps.extensionSize >= 0 ? unsigned(ps.extensionSize) : ext.Size(), 4);
        BitsOf(p, ext.Vector());
    }
}

inline void SbrGridBits(ByteWriter& p, const SbrGrid& g)
{
    p.Bits(g.frameClass, 2);
    const unsigned envelopes = EnvelopeCount(g);
    if (g.frameClass == 0) {
        p.Bits(g.tmp, 2).Bits(g.freqRes, 1);
        return;
    }
    if (g.frameClass != 1)
        p.Bits(g.varBord0, 2);
    if (g.frameClass != 2)
        p.Bits(g.varBord1, 2);
    if (g.frameClass != 1)
        p.Bits(g.numRel0, 2);
    if (g.frameClass != 2)
        p.Bits(g.numRel1, 2);
    for (unsigned r = 0; r + 1 < envelopes; ++r)
        p.Bits(1, 2);  // relative borders of 4
    unsigned pointerBits = 0;
    while ((1u << pointerBits) < envelopes + 1)
        ++pointerBits;
    p.Bits(g.pointer, pointerBits);
    for (unsigned e = 0; e < envelopes; ++e)
        p.Bits(g.freqRes, 1);
}

// The envelope and noise data of one channel, every delta 0.
inline void SbrChannelData(ByteWriter& p, const SbrChannel& c, const AACSbrFrequencyTables& bands, unsigned ampRes,
                           bool balance)
{
    const unsigned envelopes = EnvelopeCount(c.grid);
    const bool coarse = ampRes != 0;
    const Tables::Codebook t = balance ? (coarse ? Tables::SBR_T_ENV_BAL_3_0DB : Tables::SBR_T_ENV_BAL_1_5DB)
                                       : (coarse ? Tables::SBR_T_ENV_3_0DB : Tables::SBR_T_ENV_1_5DB);
    const Tables::Codebook f = balance ? (coarse ? Tables::SBR_F_ENV_BAL_3_0DB : Tables::SBR_F_ENV_BAL_1_5DB)
                                       : (coarse ? Tables::SBR_F_ENV_3_0DB : Tables::SBR_F_ENV_1_5DB);
    for (unsigned e = 0; e < envelopes; ++e) {
        const int count = c.grid.freqRes ? bands.m_NHigh : bands.m_NLow;
        if (c.dfEnv) {
            for (int b = 0; b < count; ++b)
                Value(p, t, 0);
        } else {
            p.Bits(balance ? 12 : 20, (balance ? 5 : 6) + (coarse ? 0 : 1));
            for (int b = 1; b < count; ++b)
                Value(p, f, 0);
        }
    }
}

inline void SbrNoiseData(ByteWriter& p, const SbrChannel& c, const AACSbrFrequencyTables& bands, bool balance)
{
    const unsigned floors = EnvelopeCount(c.grid) > 1 ? 2 : 1;
    for (unsigned n = 0; n < floors; ++n) {
        if (c.dfNoise) {
            for (int b = 0; b < bands.m_NQ; ++b)
                Value(p, balance ? Tables::SBR_T_NOISE_BAL_3_0DB : Tables::SBR_T_NOISE_3_0DB, 0);
        } else {
            p.Bits(balance ? 12 : 10, 5);
            for (int b = 1; b < bands.m_NQ; ++b)
                Value(p, balance ? Tables::SBR_F_ENV_BAL_3_0DB : Tables::SBR_F_ENV_3_0DB, 0);
        }
    }
}

// EXT_SBR_DATA (or _CRC). `inForce` is the header the payload is coded with:
// its own when it sends one, else the one carried over from earlier
// samples; `psInForce` likewise for the PS header. `dataBits` receives the
// bits of the payload after extension_type, fill bits aside.
inline std::vector<uint8_t> SbrPayload(const SbrFields& f, const SbrHeader& inForce,
                                       const PsFields& psInForce = PsFields(), bool rate44100 = false,
                                       uint64_t* dataBits = nullptr)
{
    ByteWriter p;
    p.Bits(f.crc ? 14 : 13, 4);
    if (f.crc)
        p.Bits(0x155, 10);
    p.Bits(f.header.has_value(), 1);
    if (f.header) {
        const SbrHeader& h = *f.header;
        p.Bits(h.ampRes, 1).Bits(h.startFreq, 4).Bits(h.stopFreq, 4).Bits(h.xoverBand, 3).Bits(0, 2);
        p.Bits(h.extra1, 1).Bits(h.extra2, 1);
        if (h.extra1)
            p.Bits(h.freqScale, 2).Bits(h.alterScale, 1).Bits(h.noiseBands, 2);
        if (h.extra2)
            p.Bits(2, 2).Bits(2, 2).Bits(1, 1).Bits(1, 1);
    }
    const AACSbrFrequencyTables bands = BandsOf(inForce, rate44100);
    // A frame of one FIXFIX envelope is coded at 1.5 dB whatever the header says.
    auto ampRes = [&](const SbrChannel& c) {
        return c.grid.frameClass == 0 && EnvelopeCount(c.grid) == 1 ? 0u : inForce.ampRes;
    };
    if (!f.pair) {
        const SbrChannel& c = f.channels[0];
        p.Bits(0, 1);  // bs_data_extra
        SbrGridBits(p, c.grid);
        for (unsigned e = 0; e < EnvelopeCount(c.grid); ++e)
            p.Bits(c.dfEnv, 1);
        for (unsigned n = 0; n < (EnvelopeCount(c.grid) > 1 ? 2u : 1u); ++n)
            p.Bits(c.dfNoise, 1);
        p.Bits(0, 2 * bands.m_NQ);  // bs_invf_mode
        SbrChannelData(p, c, bands, ampRes(c), false);
        SbrNoiseData(p, c, bands, false);
        p.Bits(c.addHarmonic, 1);
        if (c.addHarmonic)
            p.Bits(0, bands.m_NHigh);
    } else {
        p.Bits(0, 1);  // bs_data_extra
        p.Bits(f.coupling, 1);
        const SbrChannel& a = f.channels[0];
        const SbrChannel& b = f.coupling ? f.channels[0] : f.channels[1];
        SbrGridBits(p, a.grid);
        if (!f.coupling)
            SbrGridBits(p, b.grid);
        for (const SbrChannel* c : {&a, &b}) {
            for (unsigned e = 0; e < EnvelopeCount(c->grid); ++e)
                p.Bits(c->dfEnv, 1);
            for (unsigned n = 0; n < (EnvelopeCount(c->grid) > 1 ? 2u : 1u); ++n)
                p.Bits(c->dfNoise, 1);
        }
        p.Bits(0, 2 * bands.m_NQ);
        if (!f.coupling)
            p.Bits(0, 2 * bands.m_NQ);
        if (f.coupling) {
            SbrChannelData(p, a, bands, ampRes(a), false);
            SbrNoiseData(p, a, bands, false);
            SbrChannelData(p, b, bands, ampRes(a), true);
            SbrNoiseData(p, b, bands, true);
        } else {
            SbrChannelData(p, a, bands, ampRes(a), false);
            SbrChannelData(p, b, bands, ampRes(b), false);
            SbrNoiseData(p, a, bands, false);
            SbrNoiseData(p, b, bands, false);
        }
        for (const SbrChannel* c : {&a, &b}) {
            p.Bits(c->addHarmonic, 1);
            if (c->addHarmonic)
                p.Bits(0, bands.m_NHigh);
        }
    }
    // bs_extended_data: parametric stereo as extension 2.
    p.Bits(f.ps.has_value(), 1);
    if (f.ps) {
        ByteWriter ext;
        ext.Bits(2, 2);
        PsData(ext, *f.ps, f.ps->header ? *f.ps : psInForce);
        ext.Align();
        if (ext.Size() >= 15)
            p.Bits(15, 4).Bits(ext.Size() - 15, 8);
        else
            p.Bits(ext.Size(), 4);
        BitsOf(p, ext.Vector());
    }
    if (dataBits)
        *dataBits = p.BitCount() - 4;
    p.Align();
    for (unsigned i = 0; i < f.slackBytes; ++i)
        p.U8(0);
    return p.Vector();
}

}  // namespace test::aac
