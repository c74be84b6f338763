// Spectral band replication data (sbr_extension_data()): the SBR header, the
// frequency band tables derived from it, which tell how many envelope and
// noise values each frame holds, and the frame data of a single channel or a
// channel pair, read to the end of the payload and held against its size.

#include "audio/AACAudioParser.h"

#include <algorithm>

#include "audio/AACParserContext.h"
#include "sampledesc/ESDBox.h"

namespace {

// bs_frame_class values.
constexpr unsigned FIXFIX = 0;
// The fourth value of the 2-bit class, 3, has no constant: SbrGrid treats it as neither FIXVAR nor
// VARFIX, so it reads the border fields of both sides.
constexpr unsigned FIXVAR = 1;
constexpr unsigned VARFIX = 2;

constexpr unsigned EXTENSION_ID_PS = 2;

// Bits of bs_pointer for 0 to 8 envelopes: ceil(log2(bs_num_env + 1)).
constexpr uint8_t POINTER_BITS[9] = {0, 1, 2, 2, 3, 3, 3, 3, 4};

}  // namespace

// Reads one SBR payload of `cnt` bytes and returns the bytes used. The 4 bits of the extension
// type were read before `start` is taken, so each return adds them back before dividing by 8.
// Nothing is decoded to audio: the element methods only need to consume exactly the right number
// of bits, which depends on the header, the band tables and the grid read along the way.
int AACAudioParser::SbrExtensionData(int cnt, int crc)
{
    const uint64_t start = BitsRead();
    if (crc)
        m_Reader.Skip(10);  // bs_sbr_crc_bits
    // The headers of earlier samples, for the payloads of this one that send
    // none.
    if (!m_SbrHeadersTaken) {
        // The copy is made once, so that a header which SbrHeader stores for one element of this
        // sample is not overwritten when a later payload arrives.
        m_SbrHeadersTaken = true;
        if (const AACParserContext* context = TrackContext())
            m_SbrHeaders = context->m_SbrHeaders;
    }
    // The flag is kept in a member, but the header itself comes either from the stream or from the
    // list. The list index is the element count less one, so the count must already include this
    // element.
    m_SbrHeaderFlag = uint8_t(m_Reader.Read(1));
    if (m_SbrHeaderFlag) {
        SbrHeader();
    } else if (!m_SbrHeaders.Get(m_SbrElementCount - 1, m_SbrHeader)) {
        // Without a header there are no band tables, and without them the length of the envelope
        // and noise data cannot be known, so reading stops here.
        AddFinding(18, m_Reader.FilePosition(), "Parsing of elementary stream for track %u aborted.", m_TrackId);
        m_Abort = true;
        return int((BitsRead() - start + 4) / 8);
    }
    // The tables are derived again for each payload, before any element data, because SbrInvf,
    // SbrEnvelope, SbrNoise and SbrSinusoidalCoding take their band counts from them.
    SetFrequencyBandTables();
    // Both channels start from the header's resolution in each payload, since SbrGrid may set it
    // to 0 for a single frame. This has to come before the grid is read.
    m_AmpRes[0] = m_AmpRes[1] = m_SbrHeader.bs_amp_res;

    if (Abandoned())
        return int((BitsRead() - start + 4) / 8);
    if (m_ElementKind == 0)
        SbrSingleChannelElement();
    else
        SbrChannelPairElement();
    if (Abandoned())
        return int((BitsRead() - start + 4) / 8);

    // The payload's bits after extension_type; the data may end up to 7 bits
    // short of a byte boundary (fill bits) or whole bytes short, which the
    // fill element reads as further payloads. Reading past the payload is
    // the error, by one bit or by many bytes.
    const int64_t expected = 8 * int64_t(cnt) - 4;
    int64_t n = int64_t(BitsRead() - start);
    if (n > expected) {
        AddFinding(19, m_Reader.FilePosition(),
                   "bits expected: %i, actual bits read%i; Parsing of elementary stream for track %u aborted.",
                   int(expected), int(n), m_TrackId);
        m_Abort = true;
        return int((n + 4) / 8);
    }
    // Only the bits up to the next byte boundary are skipped. With cnt = 10, 76 bits are expected:
    // after 70 bits, 6 are skipped and 10 bytes returned; after 60 bits, 16 % 8 = 0 are skipped
    // and 8 bytes returned, leaving 2 bytes to the fill element.
    const int64_t fill = (expected - n) % 8;
    m_Reader.Skip(uint64_t(fill));
    n += fill;
    return int((n + 4) / 8);
}

// Reads a header into a zeroed local and then stores it twice: as the current header and in the
// list, under the index SbrExtensionData looks up for payloads without one. Returns the bits read,
// 16 without the optional parts and up to 27 with both (5 and 6 more).
uint64_t AACAudioParser::SbrHeader()
{
    const uint64_t start = BitsRead();
    AACSbrHeaderType header = {};
    header.bs_amp_res = uint8_t(m_Reader.Read(1));
    header.bs_start_freq = uint8_t(m_Reader.Read(4));
    header.bs_stop_freq = uint8_t(m_Reader.Read(4));
    header.bs_xover_band = uint8_t(m_Reader.Read(3));
    m_Reader.Skip(2);  // bs_reserved
    const bool extra1 = m_Reader.ReadFlag();
    const bool extra2 = m_Reader.ReadFlag();
    if (extra1) {
        header.bs_freq_scale = uint8_t(m_Reader.Read(2));
        header.bs_alter_scale = uint8_t(m_Reader.Read(1));
        header.bs_noise_bands = uint8_t(m_Reader.Read(2));
    } else {
        // These values apply when the first optional part is absent; they replace whatever an
        // earlier header had set, rather than carrying it on.
        header.bs_freq_scale = 2;
        header.bs_alter_scale = 1;
        header.bs_noise_bands = 2;
    }
    if (extra2)
        m_Reader.Skip(2 + 2 + 1 + 1);  // bs_limiter_bands, bs_limiter_gains, bs_interpol_freq, bs_smoothing_mode
    m_SbrHeader = header;
    m_SbrHeaderRead = true;
    m_SbrHeaders.Set(m_SbrElementCount - 1, header);
    return BitsRead() - start;
}

void AACAudioParser::SetFrequencyBandTables()
{
    // SBR runs at twice the core's rate: 48 kHz over 24 kHz, 44.1 kHz over
    // 22.05 kHz (sampling frequency index 7).
    const AACSbrFrequencyTables::Header header = {m_SbrHeader.bs_start_freq,  m_SbrHeader.bs_stop_freq,
                                                  m_SbrHeader.bs_freq_scale,  m_SbrHeader.bs_alter_scale,
                                                  m_SbrHeader.bs_xover_band, m_SbrHeader.bs_noise_bands};
    // Without an ESD box the 48 kHz tables are used, as for every index other than 7.
    m_SbrBands.Derive(header, m_EsdBox && m_EsdBox->m_SamplingFrequencyIndex == 7);
}

// The order of calls is the order of the bitstream and also one of dependence: the grid gives the
// envelope and noise counts, SbrDtdf the coding direction of each, and only then can SbrEnvelope
// and SbrNoise know how many codewords to read and from which books.
void AACAudioParser::SbrSingleChannelElement()
{
    if (m_Reader.ReadFlag())  // bs_data_extra
        m_Reader.Skip(4);     // bs_reserved
    SbrGrid(0, false);
    SbrDtdf(0);
    SbrInvf(0);
    SbrEnvelope(0, false);
    SbrNoise(0, false);
    m_SbrChannel[0].bs_add_harmonic_flag = uint16_t(m_Reader.Read(1));
    if (m_SbrChannel[0].bs_add_harmonic_flag)
        SbrSinusoidalCoding(0);
    if (m_Reader.ReadFlag())  // bs_extended_data
        SbrExtendedData();
}

void AACAudioParser::SbrChannelPairElement()
{
    if (m_Reader.ReadFlag())  // bs_data_extra
        m_Reader.Skip(4 + 4);
    const bool coupling = m_Reader.ReadFlag();
    // Coupled channels share one grid and one set of inverse filtering modes, so SbrGrid and
    // SbrInvf run for channel 0 alone. The interleaving differs too: coupled data has envelope and
    // noise of channel 0 before those of channel 1, uncoupled data has both envelopes before both
    // noise parts.
    if (coupling) {
        SbrGrid(0, true);
        SbrDtdf(0);
        SbrDtdf(1);
        SbrInvf(0);
        SbrEnvelope(0, true);
        SbrNoise(0, true);
        SbrEnvelope(1, true);
        SbrNoise(1, true);
    } else {
        SbrGrid(0, false);
        SbrGrid(1, false);
        SbrDtdf(0);
        SbrDtdf(1);
        SbrInvf(0);
        SbrInvf(1);
        SbrEnvelope(0, false);
        SbrEnvelope(1, false);
        SbrNoise(0, false);
        SbrNoise(1, false);
    }
    for (unsigned ch = 0; ch < 2; ++ch) {
        m_SbrChannel[ch].bs_add_harmonic_flag = uint16_t(m_Reader.Read(1));
        if (m_SbrChannel[ch].bs_add_harmonic_flag)
            SbrSinusoidalCoding(ch);
    }
    if (m_Reader.ReadFlag())  // bs_extended_data
        SbrExtendedData();
}

// Reads how the frame is divided and leaves the envelope count, noise count and frequency
// resolutions in the channel for the later methods. The border positions only matter for their bit
// lengths.
void AACAudioParser::SbrGrid(unsigned ch, bool coupling)
{
    SbrChannel& c = m_SbrChannel[ch];
    const unsigned frameClass = unsigned(m_Reader.Read(2));
    if (frameClass == FIXFIX) {
        // The 2-bit field is an exponent, giving 1, 2, 4 or 8 envelopes.
        c.bs_num_env = uint16_t(1u << m_Reader.Read(2));
        // A single envelope in a FIXFIX frame uses the 1.5 dB books whatever the header says. With
        // coupling, channel 1 gets no grid call of its own, so its resolution is changed here as
        // well.
        if (c.bs_num_env == 1) {
            m_AmpRes[ch] = 0;
            if (coupling && ch == 0)
                m_AmpRes[1] = 0;
        }
        const uint16_t freqRes = uint16_t(m_Reader.Read(1));
        std::fill(c.bs_freq_res, c.bs_freq_res + c.bs_num_env, freqRes);
    } else {
        c.bs_num_rel_0 = c.bs_num_rel_1 = 0;
        if (frameClass != FIXVAR)
            c.bs_var_bord_0 = uint16_t(m_Reader.Read(2));
        if (frameClass != VARFIX)
            c.bs_var_bord_1 = uint16_t(m_Reader.Read(2));
        if (frameClass != FIXVAR)
            c.bs_num_rel_0 = uint16_t(m_Reader.Read(2));
        if (frameClass != VARFIX)
            c.bs_num_rel_1 = uint16_t(m_Reader.Read(2));
        // Each relative border adds one envelope. With 3 on each side there are 7 envelopes, 12
        // bits of borders and a pointer of POINTER_BITS[7] = 3 bits.
        c.bs_num_env = uint16_t(c.bs_num_rel_0 + c.bs_num_rel_1 + 1);
        m_Reader.Skip(2 * uint64_t(c.bs_num_rel_0 + c.bs_num_rel_1));  // bs_rel_bord_0, bs_rel_bord_1
        c.bs_pointer = uint16_t(m_Reader.Read(POINTER_BITS[c.bs_num_env]));
        // FIXVAR lists the resolutions from the last envelope back.
        for (unsigned env = 0; env < c.bs_num_env; ++env) {
            // With 3 envelopes in a FIXVAR frame, the first bit read goes to envelope 2 and the
            // last to envelope 0.
            const unsigned at = frameClass == FIXVAR ? c.bs_num_env - 1 - env : env;
            c.bs_freq_res[at] = uint16_t(m_Reader.Read(1));
        }
    }
    c.bs_num_noise = c.bs_num_env > 1 ? 2 : 1;
    // SbrDtdf, SbrEnvelope and SbrNoise still run for channel 1 of a coupled pair and read its own
    // counts and resolutions, so they are copied from channel 0.
    if (coupling && ch == 0) {
        SbrChannel& other = m_SbrChannel[1];
        other.bs_num_env = c.bs_num_env;
        other.bs_num_noise = c.bs_num_noise;
        other.bs_pointer = c.bs_pointer;
        std::copy(c.bs_freq_res, c.bs_freq_res + c.bs_num_env, other.bs_freq_res);
    }
}

// A set flag means delta coding over time, a clear one over frequency; SbrEnvelope and SbrNoise
// choose book and start value by it.
void AACAudioParser::SbrDtdf(unsigned ch)
{
    SbrChannel& c = m_SbrChannel[ch];
    for (unsigned env = 0; env < c.bs_num_env; ++env)
        c.bs_df_env[env] = uint16_t(m_Reader.Read(1));
    for (unsigned noise = 0; noise < c.bs_num_noise; ++noise)
        c.bs_df_noise[noise] = uint16_t(m_Reader.Read(1));
}

void AACAudioParser::SbrInvf(unsigned /*ch*/)
{
    m_Reader.Skip(2 * uint64_t(m_SbrBands.m_NQ));  // bs_invf_mode
}

void AACAudioParser::SbrEnvelope(unsigned ch, bool coupling)
{
    using Tables = AACHuffmanTables;
    const SbrChannel& c = m_SbrChannel[ch];
    const bool balance = coupling && ch == 1;
    const bool coarse = m_AmpRes[ch] != 0;  // 3.0 dB steps
    Tables::Codebook timeBook, frequencyBook;
    if (balance) {
        timeBook = coarse ? Tables::SBR_T_ENV_BAL_3_0DB : Tables::SBR_T_ENV_BAL_1_5DB;
        frequencyBook = coarse ? Tables::SBR_F_ENV_BAL_3_0DB : Tables::SBR_F_ENV_BAL_1_5DB;
    } else {
        timeBook = coarse ? Tables::SBR_T_ENV_3_0DB : Tables::SBR_T_ENV_1_5DB;
        frequencyBook = coarse ? Tables::SBR_F_ENV_3_0DB : Tables::SBR_F_ENV_1_5DB;
    }
    // The raw start value is one bit wider at 1.5 dB steps and one bit narrower for balance data:
    // 7 or 6 bits for levels, 6 or 5 for balance.
    const unsigned startBits = (balance ? 5 : 6) + (coarse ? 0 : 1);
    for (unsigned env = 0; env < c.bs_num_env; ++env) {
        const int bands = c.bs_freq_res[env] ? m_SbrBands.m_NHigh : m_SbrBands.m_NLow;
        // Over time, each band has a codeword. Over frequency, the first band is the raw start
        // value, so the codewords begin at band 1.
        if (c.bs_df_env[env]) {
            for (int band = 0; band < bands; ++band)
                SbrHuffDec(timeBook);
        } else {
            m_Reader.Skip(startBits);
            for (int band = 1; band < bands; ++band)
                SbrHuffDec(frequencyBook);
        }
    }
}

void AACAudioParser::SbrNoise(unsigned ch, bool coupling)
{
    using Tables = AACHuffmanTables;
    const SbrChannel& c = m_SbrChannel[ch];
    const bool balance = coupling && ch == 1;
    const Tables::Codebook timeBook = balance ? Tables::SBR_T_NOISE_BAL_3_0DB : Tables::SBR_T_NOISE_3_0DB;
    // Noise has books of its own only for time deltas; frequency deltas use the 3.0 dB envelope
    // books, whatever m_AmpRes holds.
    const Tables::Codebook frequencyBook = balance ? Tables::SBR_F_ENV_BAL_3_0DB : Tables::SBR_F_ENV_3_0DB;
    for (unsigned noise = 0; noise < c.bs_num_noise; ++noise) {
        if (c.bs_df_noise[noise]) {
            for (int band = 0; band < m_SbrBands.m_NQ; ++band)
                SbrHuffDec(timeBook);
        } else {
            m_Reader.Skip(5);
            for (int band = 1; band < m_SbrBands.m_NQ; ++band)
                SbrHuffDec(frequencyBook);
        }
    }
}

void AACAudioParser::SbrSinusoidalCoding(unsigned /*ch*/)
{
    m_Reader.Skip(uint64_t(m_SbrBands.m_NHigh));  // bs_add_harmonic
}

void AACAudioParser::SbrExtendedData()
{
    // The size counts every bit of the extended data. With 16 bits, an id of 2 and stereo data of
    // 9 leave 5, too few for another round, which are skipped as fill.
    int64_t bitsLeft = ExtensionBits();  // bs_extension_size, bs_esc_count
    while (bitsLeft > 7 && !Abandoned()) {
        const unsigned id = unsigned(m_Reader.Read(2));  // bs_extension_id
        bitsLeft -= 2;
        if (id != EXTENSION_ID_PS) {
            // Data under another id has no length of its own, so the whole rest is passed over.
            m_Reader.Skip(uint64_t(bitsLeft));
            bitsLeft = 0;
            break;
        }
        bitsLeft -= int64_t(PsData());
    }
    if (bitsLeft > 0 && !Abandoned())
        m_Reader.Skip(uint64_t(bitsLeft));  // bs_fill_bits
}

// The symbol is dropped, as only the reader's position matters here. On a failed look-up Decode
// has already moved on by the book's longest length, and the finding reports those bits; m_Abort
// is not set here.
void AACAudioParser::SbrHuffDec(AACHuffmanTables::Codebook book)
{
    uint32_t bits = 0;
    if (!m_Tables->Decode(book, m_Reader, bits))
        AddFinding(20, OffsetBefore(2), "read %u bits, codeword value = 0x%x", m_Tables->MaxLength(book), bits);
}
