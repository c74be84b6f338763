#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "audio/AACHuffmanTables.h"
#include "audio/AACSbrFrequencyTables.h"
#include "core/BoundedBitReader.h"
#include "core/Error.h"

class AACParserContext;
class BitReader;
class ESDBox;

// Checks that each sample of an 'mp4a' track is one raw AAC access unit: a
// raw_data_block() without ADTS or ADIF framing whose elements come in the
// order of the track's channel configuration and end with END exactly at the
// end of the sample. Every element is read to its last bit: the channel
// streams down to their Huffman-coded spectral data, the fill element's
// extension payloads with SBR and parametric stereo. What must outlive the
// sample (the buffer model, SBR and PS headers) goes to the track's
// AACParserContext.
//
// One parser is made per sample; it reads the sample's bytes in place through
// a bounded reader, so nothing of a sample can make it read another sample or
// past the track file, and nothing is allocated per sample.
class AACAudioParser {
public:
    // The SBR header values that later samples without a header of their own
    // go on using. bs_amp_res is one of them: a frame without a header is
    // coded at the resolution of the last header sent.
    struct AACSbrHeaderType {
        uint8_t bs_xover_band;
        uint8_t bs_start_freq;
        uint8_t bs_stop_freq;
        uint8_t bs_freq_scale;
        uint8_t bs_alter_scale;
        uint8_t bs_noise_bands;
        uint8_t bs_amp_res;
    };
    struct AACPsHeaderType {
        uint8_t enable_iid;
        uint8_t iid_mode;
        uint8_t enable_icc;
        uint8_t icc_mode;
        uint8_t enable_ext;
    };
    // The headers of one sample, numbered by the SBR payload that carries
    // them. A channel configuration holds at most five elements with SBR, so
    // sixteen payloads are more than any stream sends; a header of a later
    // payload is used for its own payload but not kept.
    template <class Header> struct HeaderList {
        static constexpr uint32_t CAPACITY = 16;
        Header m_Items[CAPACITY];
        uint32_t m_Count = 0;

        // The header of payload `index` (from 0); false when there is none.
        bool Get(uint32_t index, Header& header) const
        {
            if (index >= m_Count)
                return false;
            header = m_Items[index];
            return true;
        }
        void Set(uint32_t index, const Header& header)
        {
            if (index >= CAPACITY)
                return;
            m_Items[index] = header;
            if (m_Count <= index)
                m_Count = index + 1;
        }
    };
    using SbrHeaderList = HeaderList<AACSbrHeaderType>;
    using PsHeaderList = HeaderList<AACPsHeaderType>;

    // A parser over a demultiplexed track file, positioned at the sample.
    explicit AACAudioParser(BitReader* reader);

    // Parses one sample of `sampleSize` bytes from the reader's position and
    // appends its findings to `errors`. False when nothing was checked.
    bool ParseAACAudioData(uint32_t sampleSize, ESDBox* esds, uint32_t trackId, std::list<Error>* errors);

    // Start of band `band` in the scalefactor band tables of sampling
    // frequency index `index` (3: 48 and 44.1 kHz; 6: 24 and 22.05 kHz);
    // 1024 or 128 at and past the table's last band.
    static uint16_t GetLongWindowSwbOffset(uint32_t index, uint32_t band);
    static uint16_t GetShortWindowSwbOffset(uint32_t index, uint32_t band);

private:
    // Framing and element walk.
    bool IsRawDataBlock();
    void SetExpectedElements();
    std::string ComposeExpectedElementString() const;
    std::string ComposeParsedElementString() const;
    void ParseCPE();
    void ParseDSE();
    void ParsePCE();
    void ParseFIL();
    bool UnsupportedSampleRate() const;

    // Channel streams.
    void IndividualChannelStream(uint8_t commonWindow, uint8_t scaleFlag);
    void ICSInfo(uint8_t commonWindow);
    void LtpData();
    void SetWindowInfo();
    void SectionData();
    void ScaleFactorData();
    void ReadHCodSf();
    void PulseData();
    void TnsData();
    void SpectralData();
    void EscapeSequence();
    // The window groups of the current window, never more than the arrays
    // hold (seven grouping bits make at most eight).
    unsigned WindowGroups() const { return m_NumWindowGroups < MAX_GROUPS ? m_NumWindowGroups : MAX_GROUPS; }

    // Fill element payloads.
    int ExtensionPayload(int cnt);
    int DynamicRangeInfo();
    int ExcludedChannels();
    int SacExtensionData(int cnt);

    // SBR.
    int SbrExtensionData(int cnt, int crc);
    uint64_t SbrHeader();
    void SetFrequencyBandTables();
    void SbrSingleChannelElement();
    void SbrChannelPairElement();
    void SbrGrid(unsigned ch, bool coupling);
    void SbrDtdf(unsigned ch);
    void SbrInvf(unsigned ch);
    void SbrEnvelope(unsigned ch, bool coupling);
    void SbrNoise(unsigned ch, bool coupling);
    void SbrSinusoidalCoding(unsigned ch);
    void SbrExtendedData();
    void SbrHuffDec(AACHuffmanTables::Codebook book);

    // Parametric stereo.
    uint64_t PsData();
    uint64_t PsExtension(unsigned id);
    // The bits of an SBR or PS extension: a 4-bit size in bytes, 15 followed
    // by 8 more bits to add.
    int64_t ExtensionBits();
    void PsParameters(unsigned count, AACHuffmanTables::Codebook book);
    void ReadSscHuffDec(AACHuffmanTables::Codebook book);

    // Steps after the walk.
    const AACParserContext* TrackContext() const;
    // The channels of the track's buffer model, LFE channels included, and
    // how many of them are LFE channels.
    void ConfiguredChannels(uint32_t& channels, uint32_t& lfe) const;
    void UpdateContext();
    bool ValidateStreamParams();
    bool ValidateSampleSize();

    // The rest of the sample is not read: set by every fatal error, and once
    // a read ran past the sample's end.
    bool Abandoned() const { return m_Abort || m_Reader.Overrun(); }
    // Where the reads have come to in bits, counting those that the sample
    // did not hold.
    uint64_t BitsRead() const { return m_Reader.BitPosition() + m_Reader.BitsPastEnd(); }
    // The track-file byte offset `back` bytes before the reader's byte
    // (never before the file's start).
    uint64_t OffsetBefore(uint64_t back) const;
    void AddFinding(unsigned id, uint64_t offset, const char* format, ...) __attribute__((format(printf, 4, 5)));

    // Common members of the audio parsers.
    BitReader* m_BitReader;
    std::list<Error>* m_Errors = nullptr;
    uint32_t m_SampleSize = 0;
    uint32_t m_TrackId = 0;

    // The sample and the track's configuration.
    BoundedBitReader m_Reader;
    ESDBox* m_EsdBox = nullptr;
    uint32_t m_ChannelCount = 0;
    uint32_t m_ChannelConfiguration = 0;
    uint32_t m_SampleRate = 0;
    uint32_t m_SwbTableIndex = 3;
    uint64_t m_SampleEnd = 0;

    // The element walk. Only the first eight elements are ever shown.
    static constexpr unsigned SHOWN_ELEMENTS = 8;
    uint8_t m_ParsedElements[SHOWN_ELEMENTS] = {};
    uint32_t m_ParsedElementCount = 0;
    uint8_t m_LastElement = 0xFF;
    const uint8_t* m_ExpectedElements = nullptr;
    uint8_t m_ExpectedElementCount = 0;
    uint8_t m_NextExpected = 0;
    uint8_t m_ElementKind = 0;
    uint32_t m_SbrElementCount = 0;
    bool m_HasDynamicRangeInfo = false;
    bool m_HasAncillaryData = false;
    bool m_Abort = false;

    // The window of the current channel stream.
    static constexpr unsigned MAX_GROUPS = 8;
    static constexpr unsigned MAX_BANDS = 64;  // max_sfb is at most 63
    uint8_t m_WindowSequence = 0;
    uint8_t m_MaxSfb = 0;
    uint8_t m_ScaleFactorGrouping = 0;
    uint8_t m_NumWindowGroups = 0;
    uint8_t m_NumWindows = 1;
    uint8_t m_WindowGroupLength[MAX_GROUPS] = {};
    // Per group; filled by SetWindowInfo and the section data for max_sfb + 1
    // bands or sections, and read no further.
    uint8_t m_SfbCodebook[MAX_GROUPS][MAX_BANDS];
    uint8_t m_SectionCodebook[MAX_GROUPS][MAX_BANDS];
    uint8_t m_SectionStart[MAX_GROUPS][MAX_BANDS];
    uint8_t m_SectionEnd[MAX_GROUPS][MAX_BANDS];
    uint8_t m_NumSections[MAX_GROUPS];
    uint16_t m_SectionSfbOffset[MAX_GROUPS][MAX_BANDS + 1];

    // SBR: the header in force and the tables derived from it.
    uint8_t m_SbrHeaderFlag = 0;
    AACSbrHeaderType m_SbrHeader;
    SbrHeaderList m_SbrHeaders;
    bool m_SbrHeadersTaken = false;  // the context's headers were copied in
    bool m_SbrHeaderRead = false;    // a payload of this sample had a header
    uint8_t m_AmpRes[2] = {1, 1};
    AACSbrFrequencyTables m_SbrBands;

    // SBR frame, per channel. FIXFIX frames carry up to 8 envelopes, the
    // others up to 7 (two relative border counts of 3, plus one); every frame
    // at most 2 noise floors.
    static constexpr unsigned MAX_ENVELOPES = 8;
    struct SbrChannel {
        uint16_t bs_num_env;
        uint16_t bs_freq_res[MAX_ENVELOPES];
        uint16_t bs_var_bord_0;
        uint16_t bs_var_bord_1;
        uint16_t bs_num_rel_0;
        uint16_t bs_num_rel_1;
        uint16_t bs_pointer;
        uint16_t bs_num_noise;
        uint16_t bs_df_env[MAX_ENVELOPES];
        uint16_t bs_df_noise[2];
        uint16_t bs_add_harmonic_flag;
    };
    SbrChannel m_SbrChannel[2] = {};

    // Parametric stereo.
    uint8_t m_PsHeaderFlag = 0;
    AACPsHeaderType m_PsHeader = {};
    PsHeaderList m_PsHeaders;
    bool m_PsHeadersTaken = false;
    bool m_PsHeaderRead = false;
    uint8_t m_PsNumEnv = 0;
    uint16_t m_NrIidPar = 0;
    uint16_t m_NrIpdOpdPar = 0;
    uint16_t m_NrIccPar = 0;
    uint8_t m_IidFine = 0;

    const AACHuffmanTables* m_Tables = nullptr;
};
