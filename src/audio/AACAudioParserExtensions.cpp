// The payloads of a fill element (extension_payload()): fill bits, data
// elements with ancillary data, dynamic range information, SAC data and SBR
// data, and inside SBR data the parametric stereo data (ps_data()). Each is
// read to its end and reports the bytes or bits it took.

#include "audio/AACAudioParser.h"

#include "audio/AACParserContext.h"

namespace {

// extension_type values.
constexpr unsigned EXT_FILL = 0;
constexpr unsigned EXT_FILL_DATA = 1;
constexpr unsigned EXT_DATA_ELEMENT = 2;
constexpr unsigned EXT_DYNAMIC_RANGE = 11;
constexpr unsigned EXT_SAC_DATA = 12;
constexpr unsigned EXT_SBR_DATA = 13;
constexpr unsigned EXT_SBR_DATA_CRC = 14;

constexpr unsigned ANC_DATA = 0;

// Parametric stereo: envelopes per frame by frame_class and num_env_idx, and
// by iid_mode (icc_mode for nr_iid_par_tab) the parameters per envelope and
// whether IID values use the fine quantisation. Modes 6 and 7 are reserved:
// they have no row, and a stream that uses one sends no parameters of that
// kind that could be read.
constexpr uint8_t num_env_tab[2][4] = {{0, 1, 2, 4}, {1, 2, 3, 4}};
constexpr unsigned PS_MODES = 6;
constexpr uint8_t nr_iid_par_tab[PS_MODES] = {10, 20, 34, 10, 20, 34};
constexpr uint8_t nr_ipdopd_par_tab[PS_MODES] = {5, 11, 17, 5, 11, 17};
constexpr uint8_t iid_quant_tab[PS_MODES] = {0, 0, 0, 1, 1, 1};

constexpr unsigned PS_EXT_ID_V0 = 0;

}  // namespace

int AACAudioParser::ExtensionPayload(int cnt)
{
    const unsigned type = unsigned(m_Reader.Read(4));
    switch (type) {
    case EXT_FILL_DATA:
        m_Reader.Skip(4);  // fill_nibble
        m_Reader.SkipBytes(uint64_t(cnt - 1));
        return cnt;
    case EXT_DATA_ELEMENT: {
        const unsigned version = unsigned(m_Reader.Read(4));
        if (version != ANC_DATA) {
            m_Reader.Skip(8 * uint64_t(cnt) - 8);
            return cnt;
        }
        m_HasAncillaryData = true;
        uint64_t length = 0;
        int lengthBytes = 0;
        unsigned part = 0;
        do {
            part = unsigned(m_Reader.Read(8));
            length += part;
            ++lengthBytes;
        } while (part == 255);
        m_Reader.SkipBytes(length);
        // Saturated: a length past the fill element ends its loop either way.
        return length > uint64_t(cnt) ? cnt + lengthBytes + 1 : int(length) + lengthBytes + 1;
    }
    case EXT_DYNAMIC_RANGE:
        m_HasDynamicRangeInfo = true;
        return DynamicRangeInfo();
    case EXT_SAC_DATA:
        return SacExtensionData(cnt);
    case EXT_SBR_DATA:
    case EXT_SBR_DATA_CRC:
        ++m_SbrElementCount;
        return SbrExtensionData(cnt, type == EXT_SBR_DATA_CRC);
    case EXT_FILL:
    default:
        m_Reader.Skip(8 * uint64_t(cnt) - 4);
        return cnt;
    }
}

int AACAudioParser::DynamicRangeInfo()
{
    int n = 1;
    unsigned bands = 1;
    if (m_Reader.ReadFlag()) {  // pce_tag_present
        m_Reader.Skip(4 + 4);   // pce_instance_tag, drc_tag_reserved_bits
        ++n;
    }
    if (m_Reader.ReadFlag())  // excluded_chns_present
        n += ExcludedChannels();
    if (m_Reader.ReadFlag()) {  // drc_bands_present
        bands += unsigned(m_Reader.Read(4));  // drc_band_incr
        m_Reader.Skip(4);                     // drc_interpolation_scheme
        m_Reader.SkipBytes(bands);            // drc_band_top
        n += int(bands) + 1;
    }
    if (m_Reader.ReadFlag()) {  // prog_ref_level_present
        m_Reader.Skip(7 + 1);
        ++n;
    }
    m_Reader.SkipBytes(bands);  // dyn_rng_sgn, dyn_rng_ctl
    return n + int(bands);
}

int AACAudioParser::ExcludedChannels()
{
    // Past the sample's end the continuation bit reads 0 and ends the list.
    int n = 0;
    do {
        m_Reader.Skip(7);  // exclude_mask
        ++n;
    } while (m_Reader.ReadFlag());  // additional_excluded_chns
    return n;
}

int AACAudioParser::SacExtensionData(int cnt)
{
    m_Reader.Skip(2 + 1 + 1);  // ancType, ancStart, ancStop
    m_Reader.SkipBytes(uint64_t(cnt - 1));
    return cnt;
}

uint64_t AACAudioParser::PsData()
{
    const uint64_t start = BitsRead();
    // The headers of earlier samples, for the payloads of this one that send
    // none.
    if (!m_PsHeadersTaken) {
        m_PsHeadersTaken = true;
        if (const AACParserContext* context = TrackContext())
            m_PsHeaders = context->m_PsHeaders;
    }
    m_PsHeaderFlag = uint8_t(m_Reader.Read(1));
    if (m_PsHeaderFlag) {
        AACPsHeaderType header{};
        header.enable_iid = uint8_t(m_Reader.Read(1));
        if (header.enable_iid)
            header.iid_mode = uint8_t(m_Reader.Read(3));
        header.enable_icc = uint8_t(m_Reader.Read(1));
        if (header.enable_icc)
            header.icc_mode = uint8_t(m_Reader.Read(3));
        header.enable_ext = uint8_t(m_Reader.Read(1));
        m_PsHeader = header;
        m_PsHeaderRead = true;
        m_PsHeaders.Set(m_SbrElementCount - 1, header);
    } else if (!m_PsHeaders.Get(m_SbrElementCount - 1, m_PsHeader)) {
        AddFinding(18, m_Reader.FilePosition(), "Parsing of elementary stream for track %u aborted.", m_TrackId);
        m_Abort = true;
        return 0;
    }
    if (m_PsHeader.enable_iid && m_PsHeader.iid_mode < PS_MODES) {
        m_NrIidPar = nr_iid_par_tab[m_PsHeader.iid_mode];
        m_NrIpdOpdPar = nr_ipdopd_par_tab[m_PsHeader.iid_mode];
        m_IidFine = iid_quant_tab[m_PsHeader.iid_mode];
    } else if (m_PsHeader.enable_iid) {
        m_NrIidPar = m_NrIpdOpdPar = 0;
    }
    if (m_PsHeader.enable_icc)
        m_NrIccPar = m_PsHeader.icc_mode < PS_MODES ? nr_iid_par_tab[m_PsHeader.icc_mode] : 0;

    const unsigned frameClass = unsigned(m_Reader.Read(1));
    m_PsNumEnv = num_env_tab[frameClass][m_Reader.Read(2)];
    if (frameClass)
        m_Reader.Skip(5 * uint64_t(m_PsNumEnv));  // border_position
    if (m_PsHeader.enable_iid) {
        for (unsigned e = 0; e < m_PsNumEnv; ++e) {
            const bool dt = m_Reader.ReadFlag();  // iid_dt
            const AACHuffmanTables::Codebook book =
                m_IidFine ? (dt ? AACHuffmanTables::PS_IID_FINE_DT : AACHuffmanTables::PS_IID_FINE_DF)
                          : (dt ? AACHuffmanTables::PS_IID_DEFAULT_DT : AACHuffmanTables::PS_IID_DEFAULT_DF);
            PsParameters(m_NrIidPar, book);
        }
    }
    if (m_PsHeader.enable_icc) {
        for (unsigned e = 0; e < m_PsNumEnv; ++e) {
            const bool dt = m_Reader.ReadFlag();  // icc_dt
            PsParameters(m_NrIccPar, dt ? AACHuffmanTables::PS_ICC_DT : AACHuffmanTables::PS_ICC_DF);
        }
    }
    if (m_PsHeader.enable_ext) {
        // Signed: an extension that reads past its budget ends the loop
        // instead of wrapping the count.
        int64_t bitsLeft = ExtensionBits();  // ps_extension_size, ps_esc_count
        while (bitsLeft > 7 && !Abandoned()) {
            const unsigned id = unsigned(m_Reader.Read(2));  // ps_extension_id
            bitsLeft -= 2;
            bitsLeft -= int64_t(PsExtension(id));
        }
        if (bitsLeft > 0 && !Abandoned())
            m_Reader.Skip(uint64_t(bitsLeft));  // fill bits
    }
    return BitsRead() - start;
}

uint64_t AACAudioParser::PsExtension(unsigned id)
{
    // Only the IPD/OPD extension is defined; the bits of any other are read
    // by the caller two at a time as further extension ids.
    if (id != PS_EXT_ID_V0)
        return 0;
    const uint64_t start = BitsRead();
    if (m_Reader.ReadFlag() && m_PsNumEnv > 0) {  // enable_ipdopd
        for (unsigned e = 0; e < m_PsNumEnv; ++e) {
            const bool ipdDt = m_Reader.ReadFlag();
            PsParameters(m_NrIpdOpdPar, ipdDt ? AACHuffmanTables::PS_IPD_DT : AACHuffmanTables::PS_IPD_DF);
            const bool opdDt = m_Reader.ReadFlag();
            PsParameters(m_NrIpdOpdPar, opdDt ? AACHuffmanTables::PS_OPD_DT : AACHuffmanTables::PS_OPD_DF);
        }
    }
    m_Reader.Skip(1);  // reserved_ps
    return BitsRead() - start;
}

int64_t AACAudioParser::ExtensionBits()
{
    uint64_t size = m_Reader.Read(4);
    if (size == 15)
        size += m_Reader.Read(8);
    return int64_t(8 * size);
}

void AACAudioParser::PsParameters(unsigned count, AACHuffmanTables::Codebook book)
{
    for (unsigned i = 0; i < count; ++i)
        ReadSscHuffDec(book);
}

void AACAudioParser::ReadSscHuffDec(AACHuffmanTables::Codebook book)
{
    uint32_t bits = 0;
    if (!m_Tables->Decode(book, m_Reader, bits))
        AddFinding(9, OffsetBefore(2), "ssc_huff_dec codebook error, read %u bits, codebook value = 0x%x",
                   m_Tables->MaxLength(book), bits);
}
