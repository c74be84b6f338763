#pragma once

#include <cstdint>

// The frequency band tables of SBR that an SBR header selects: the start and
// stop bands k0 and k2 of the QMF bank, the master table between them, and
// from it the high and low resolution band counts and the number of noise
// floor bands. They tell how many envelope and noise values an SBR frame
// holds.
class AACSbrFrequencyTables {
public:
    static constexpr int MAX_MASTER_BANDS = 63;

    // The header's values; `rate44100` selects the start and stop tables of
    // SBR at 44.1 kHz (over a 22.05 kHz core), else those of 48 kHz.
    struct Header {
        uint8_t bs_start_freq;
        uint8_t bs_stop_freq;
        uint8_t bs_freq_scale;
        uint8_t bs_alter_scale;
        uint8_t bs_xover_band;
        uint8_t bs_noise_bands;
    };
    void Derive(const Header& header, bool rate44100);

    int m_K0 = 0;
    int m_K2 = 0;
    int32_t m_FMaster[MAX_MASTER_BANDS + 1] = {};
    int32_t m_NMaster = 0;
    int32_t m_NHigh = 0;
    int32_t m_NLow = 0;
    int32_t m_NQ = 0;
    int32_t m_Kx = 0;
    int32_t m_FTableHigh[MAX_MASTER_BANDS + 1] = {};

private:
    void SetMasterFrequencyBandTable(const Header& header);
    void ComputeFMaster0(const Header& header);
    void ComputeFMasterNon0(const Header& header);
    void SetDerivedFrequencyBandTables(const Header& header);
};
