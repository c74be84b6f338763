// individual_channel_stream(): the window information, the section data, the
// scalefactors, pulse and TNS data and the Huffman-coded spectral data of one
// channel, read to its last bit so that the walk finds the next element. The
// values themselves are not kept.

#include "audio/AACAudioParser.h"

#include <cstring>

namespace {

constexpr uint8_t EIGHT_SHORT_SEQUENCE = 2;

constexpr uint8_t ZERO_HCB = 0;
constexpr uint8_t ESC_HCB = 11;
constexpr uint8_t NOISE_HCB = 13;
constexpr uint8_t INTENSITY_HCB2 = 14;
constexpr uint8_t INTENSITY_HCB = 15;

// ltp_long_used bits stop at this band.
constexpr unsigned MAX_LTP_LONG_SFB = 40;

}  // namespace

void AACAudioParser::IndividualChannelStream(uint8_t commonWindow, uint8_t scaleFlag)
{
    m_Reader.Skip(8);  // global_gain
    if (!commonWindow && !scaleFlag)
        ICSInfo(commonWindow);
    if (!Abandoned())
        SectionData();
    if (!Abandoned())
        ScaleFactorData();
    if (!scaleFlag && !Abandoned()) {
        if (m_Reader.ReadFlag())
            PulseData();
        if (m_Reader.ReadFlag())
            TnsData();
        const unsigned gainControl = unsigned(m_Reader.Read(1));
        if (gainControl) {
            AddFinding(5, OffsetBefore(2), "found %d", int(gainControl));
            m_Abort = true;
            return;
        }
    }
    if (!Abandoned())
        SpectralData();
}

void AACAudioParser::ICSInfo(uint8_t commonWindow)
{
    m_WindowSequence = 0;
    m_MaxSfb = 0;
    m_ScaleFactorGrouping = 0;
    m_Reader.Skip(1);  // ics_reserved_bit
    m_WindowSequence = uint8_t(m_Reader.Read(2));
    m_Reader.Skip(1);  // window_shape
    if (m_WindowSequence == EIGHT_SHORT_SEQUENCE) {
        m_MaxSfb = uint8_t(m_Reader.Read(4));
        m_ScaleFactorGrouping = uint8_t(m_Reader.Read(7));
    } else {
        m_MaxSfb = uint8_t(m_Reader.Read(6));
        const unsigned predictorDataPresent = unsigned(m_Reader.Read(1));
        if (predictorDataPresent) {
            AddFinding(6, OffsetBefore(2), "found %d", int(predictorDataPresent));
            m_Abort = true;
            // The form of the predictor data that the CFF object types
            // could carry, long-term prediction, so that the finding's
            // neighbours read as they would.
            if (m_Reader.ReadFlag())
                LtpData();
            if (commonWindow && m_Reader.ReadFlag())
                LtpData();
        }
    }
    SetWindowInfo();
}

void AACAudioParser::LtpData()
{
    m_Reader.Skip(11 + 3);  // ltp_lag, ltp_coef
    if (m_WindowSequence != EIGHT_SHORT_SEQUENCE)
        m_Reader.Skip(m_MaxSfb < MAX_LTP_LONG_SFB ? m_MaxSfb : MAX_LTP_LONG_SFB);  // ltp_long_used
}

void AACAudioParser::SetWindowInfo()
{
    const unsigned bands = m_MaxSfb + 1u;
    if (m_WindowSequence != EIGHT_SHORT_SEQUENCE) {
        m_NumWindows = 1;
        m_NumWindowGroups = 1;
        m_WindowGroupLength[0] = 1;
        for (unsigned band = 0; band <= m_MaxSfb; ++band)
            m_SectionSfbOffset[0][band] = GetLongWindowSwbOffset(m_SwbTableIndex, band);
    } else {
        // A set grouping bit (bit 6 for window 1, down to bit 0 for window 7)
        // adds the window to the group before it.
        m_NumWindows = 8;
        m_NumWindowGroups = 1;
        m_WindowGroupLength[0] = 1;
        for (int bit = 6; bit >= 0; --bit) {
            if ((m_ScaleFactorGrouping >> bit) & 1) {
                ++m_WindowGroupLength[m_NumWindowGroups - 1];
            } else {
                m_WindowGroupLength[m_NumWindowGroups] = 1;
                ++m_NumWindowGroups;
            }
        }
        for (unsigned g = 0; g < WindowGroups(); ++g) {
            m_SectionSfbOffset[g][0] = 0;
            for (unsigned band = 0; band < m_MaxSfb; ++band) {
                const unsigned width = GetShortWindowSwbOffset(m_SwbTableIndex, band + 1) -
                                       GetShortWindowSwbOffset(m_SwbTableIndex, band);
                m_SectionSfbOffset[g][band + 1] = uint16_t(m_SectionSfbOffset[g][band] + m_WindowGroupLength[g] * width);
            }
        }
    }
    for (unsigned g = 0; g < WindowGroups(); ++g) {
        std::memset(m_SfbCodebook[g], 0, bands);
        std::memset(m_SectionCodebook[g], 0, bands);
        std::memset(m_SectionStart[g], 0, bands);
        std::memset(m_SectionEnd[g], 0, bands);
        m_NumSections[g] = 0;
    }
}

void AACAudioParser::SectionData()
{
    const unsigned sectBits = m_WindowSequence == EIGHT_SHORT_SEQUENCE ? 3 : 5;
    const unsigned escape = (1u << sectBits) - 1;
    for (unsigned g = 0; g < WindowGroups(); ++g) {
        unsigned k = 0;
        unsigned i = 0;
        while (k < m_MaxSfb && !Abandoned()) {
            if (i > m_MaxSfb) {
                AddFinding(14, NO_OFFSET, "sectStart, sectEnd array index out of bounds, index = %d, expected <= %d",
                           int(i), int(m_MaxSfb));
                m_Abort = true;
                break;
            }
            const uint8_t sectCb = uint8_t(m_Reader.Read(4));
            m_SectionCodebook[g][i] = sectCb;
            unsigned sectLen = 0;
            unsigned increment = unsigned(m_Reader.Read(sectBits));
            while (increment == escape) {
                sectLen += escape;
                increment = unsigned(m_Reader.Read(sectBits));
            }
            sectLen = (sectLen + increment) & 0xFF;
            m_SectionStart[g][i] = uint8_t(k);
            m_SectionEnd[g][i] = uint8_t(k + sectLen);
            if (k + sectLen > m_MaxSfb) {
                AddFinding(14, NO_OFFSET, "computed sect_len = %d, sfb_cb array index out of bounds", int(sectLen));
                m_Abort = true;
                break;
            }
            std::memset(&m_SfbCodebook[g][k], sectCb, sectLen);
            k += sectLen;
            ++i;
        }
        m_NumSections[g] = uint8_t(i);
        if (Abandoned())
            return;
    }
}

void AACAudioParser::ScaleFactorData()
{
    // Past the end of the sample every code reads as the shortest: the walk
    // then stops at the end of the channel stream.
    bool firstNoiseBand = true;
    for (unsigned g = 0; g < WindowGroups(); ++g) {
        for (unsigned band = 0; band < m_MaxSfb; ++band) {
            const uint8_t cb = m_SfbCodebook[g][band];
            if (cb == ZERO_HCB)
                continue;
            if (cb == NOISE_HCB && firstNoiseBand) {
                firstNoiseBand = false;
                m_Reader.Skip(9);  // dpcm_noise_nrg, sent as it is
                continue;
            }
            ReadHCodSf();
        }
    }
}

void AACAudioParser::ReadHCodSf()
{
    uint32_t bits = 0;
    if (!m_Tables->Decode(AACHuffmanTables::SCALEFACTOR, m_Reader, bits)) {
        AddFinding(7, OffsetBefore(2), "read 19 bits, with codeword= 0x%x", bits);
        m_Abort = true;
    }
}

void AACAudioParser::PulseData()
{
    const unsigned numberPulse = unsigned(m_Reader.Read(2));
    m_Reader.Skip(6);  // pulse_start_sfb
    m_Reader.Skip((numberPulse + 1) * (5 + 4));  // pulse_offset, pulse_amp
}

void AACAudioParser::TnsData()
{
    const bool shortWindows = m_WindowSequence == EIGHT_SHORT_SEQUENCE;
    for (unsigned w = 0; w < m_NumWindows; ++w) {
        const unsigned nFilt = unsigned(m_Reader.Read(shortWindows ? 1 : 2));
        if (nFilt == 0)
            continue;
        const unsigned coefRes = unsigned(m_Reader.Read(1));
        for (unsigned filt = 0; filt < nFilt; ++filt) {
            m_Reader.Skip(shortWindows ? 4 : 6);  // length
            const unsigned order = unsigned(m_Reader.Read(shortWindows ? 3 : 5));
            if (order == 0)
                continue;
            m_Reader.Skip(1);  // direction
            const unsigned coefCompress = unsigned(m_Reader.Read(1));
            m_Reader.Skip(order * (3 + coefRes - coefCompress));
        }
    }
}

void AACAudioParser::SpectralData()
{
    for (unsigned g = 0; g < WindowGroups(); ++g) {
        for (unsigned i = 0; i < m_NumSections[g]; ++i) {
            // Past the sample's end nothing more is read: the walk ends there.
            if (Abandoned())
                return;
            const uint8_t cb = m_SectionCodebook[g][i];
            if (cb == ZERO_HCB || cb == NOISE_HCB || cb == INTENSITY_HCB2 || cb == INTENSITY_HCB)
                continue;
            const unsigned dimension = cb <= 4 ? 4 : 2;
            const unsigned start = m_SectionSfbOffset[g][m_SectionStart[g][i]];
            const unsigned end = m_SectionSfbOffset[g][m_SectionEnd[g][i]];
            if (cb > ESC_HCB) {
                // Book 12 is reserved: no codeword can be read from it.
                for (unsigned k = start; k < end; k += dimension)
                    AddFinding(8, OffsetBefore(2), "codebook id= %d expected between 1 and 11", int(cb));
                continue;
            }
            const AACHuffmanTables::Book& book =
                m_Tables->GetBook(AACHuffmanTables::Codebook(AACHuffmanTables::SPECTRUM_1 + cb - 1));
            for (unsigned k = start; k < end; k += dimension) {
                uint32_t bits = 0;
                const AACHuffmanTables::Symbol* symbol = book.Decode(m_Reader, bits, true);
                if (!symbol) {
                    AddFinding(9, OffsetBefore(2), "codebook id = %d, read %u bits, codebook value = 0x%x", int(cb),
                               book.MaxLength(), bits & 0xFFFF);
                    continue;
                }
                for (unsigned e = 0; e < symbol->m_Escapes; ++e)
                    EscapeSequence();
            }
        }
    }
}

void AACAudioParser::EscapeSequence()
{
    // escape_prefix: N - 4 one bits, a zero; then an N-bit escape_word. The
    // prefix runs as long as the sample's bits do; past the end it reads
    // zeros and so ends.
    uint64_t ones = 0;
    for (;;) {
        const uint32_t next = m_Reader.Peek32();
        const unsigned run = next == 0xFFFFFFFFu ? 32 : unsigned(__builtin_clz(~next));
        ones += run;
        if (run < 32) {
            m_Reader.Skip(run + 1);
            break;
        }
        m_Reader.Skip(32);
    }
    m_Reader.Skip(ones + 4);
}
