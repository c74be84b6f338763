/*
 * Decodes the 24 payload bits of a 'dac3' box into m_AC3Info, recording every field as a property
 * and reporting values outside the accepted ones without stopping. Pass 2 then files the enclosing
 * sample entry for demultiplexing, while BitRate works from the code that Parse stored.
 */
#include "sampledesc/AC3SpecificBox.h"

#include <iterator>

#include "core/BitReader.h"
#include "sampledesc/AC3StreamPreprocessing.h"

namespace {

const uint32_t DAC3 = fourCC('d', 'a', 'c', '3');
const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');

// 2 + 5 + 3 + 3 + 1 + 5 + 5 bits.
const uint64_t PAYLOAD_BYTES = 3;

// Nominal bit rates in bit/s, indexed by bit_rate_code.
constexpr uint32_t BIT_RATES[] = {
    32000,  40000,  48000,  56000,  64000,  80000,  96000,  112000, 128000, 160000,
    192000, 224000, 256000, 320000, 384000, 448000, 512000, 576000, 640000,
};

}  // namespace

bool AC3SpecificBox::Parse()
{
    if (!Box::Parse())
        return false;
    if (!IsBoxParentOfType(fourCC('a', 'c', '-', '3')) && !IsBoxParentOfType(fourCC('e', 'n', 'c', 'a')))
        AddError(Error(FILE_SOURCE, 10, SEVERITY_ERROR, ByteOffset(),
                       "[dac3] box expects [ac-3] or [enca] as parent, found [%s]",
                       BoxTypeToString(ParentType()).c_str()));

    // A payload too short for the fields leaves m_AC3Info at its zeros, yet parsing of the file
    // goes on.
    if (!FixedFieldsFit(PAYLOAD_BYTES))
        return true;

    // The reads must keep this order, as fields cross byte boundaries. Bytes 10 3D C0 give fscod
    // 0, bsid 8, bsmod 0, acmod 7, lfeon 1, bit_rate_code 14 and reserved 0.
    m_AC3Info.fscod = m_BitReader->ReadPartialByte(2);
    SetProp(Property("fscod", m_AC3Info.fscod, "%llu"));
    if (m_AC3Info.fscod != 0)
        AddError(Error(DAC3, 3, SEVERITY_ERROR, ByteOffset(), "found %u", unsigned(m_AC3Info.fscod)));

    m_AC3Info.bsid = m_BitReader->ReadPartialByte(5);
    SetProp(Property("bit_stream_id", m_AC3Info.bsid, "%llu"));
    if (m_AC3Info.bsid != 6 && m_AC3Info.bsid != 8)
        AddError(Error(DAC3, 4, SEVERITY_ERROR, ByteOffset(), "found %u", unsigned(m_AC3Info.bsid)));

    m_AC3Info.bsmod = m_BitReader->ReadPartialByte(3);
    SetProp(Property("bsmod", m_AC3Info.bsmod, "%llu"));

    m_AC3Info.acmod = m_BitReader->ReadPartialByte(3);
    SetProp(Property("acmod", m_AC3Info.acmod, "%llu"));
    if (m_AC3Info.acmod == 0)
        AddError(Error(DAC3, 5, SEVERITY_ERROR, ByteOffset(), nullptr));

    m_AC3Info.lfeon = m_BitReader->ReadPartialByte(1);
    SetProp(Property("lfeon", m_AC3Info.lfeon, "%llu"));

    m_AC3Info.bit_rate_code = m_BitReader->ReadPartialByte(5);
    SetProp(Property("bitrate_code", m_AC3Info.bit_rate_code, "%llu"));
    // Five bits can hold up to 31, and a code above 18 is stored all the same, so users of the
    // table must check the range.
    if (m_AC3Info.bit_rate_code > 18)
        AddError(Error(DAC3, 1, SEVERITY_ERROR, ByteOffset(), "found %u", unsigned(m_AC3Info.bit_rate_code)));

    m_AC3Info.reserved = m_BitReader->ReadPartialByte(5);
    SetProp(Property("reserved", m_AC3Info.reserved, "%llu"));
    if (m_AC3Info.reserved != 0)
        AddError(Error(DAC3, 6, SEVERITY_ERROR, ByteOffset(), "found %u", unsigned(m_AC3Info.reserved)));
    return true;
}

bool AC3SpecificBox::ParsePass2()
{
    // The track ID comes from the tkhd beside the enclosing mdia, so that box must have been
    // parsed before this runs.
    RegisterStreamPreprocessEntry(this);
    return Box::ParsePass2();
}

uint32_t AC3SpecificBox::BitRate() const
{
    // Code 14 gives 384000, and codes 19 to 31 give 0.
    return m_AC3Info.bit_rate_code < std::size(BIT_RATES) ? BIT_RATES[m_AC3Info.bit_rate_code] : 0;
}

void AC3SpecificBox::PreprocessStream(OutputFile& file)
{
    // A second call changes nothing, because a converted file no longer starts with 77 0B.
    ConvertStreamToBigEndian(file);
}
