/*
 * Reads the AAC configuration bit by bit and checks it as it goes. Each part decides what follows:
 * the object type tells whether SBR fields come after the channel configuration, and the object
 * type read again behind them decides whether a GASpecificInfo is parsed. Results go both into
 * this object's properties and, when the owner is an 'esds' box, into that box. Parse returns true
 * even for a configuration that is cut off or has findings.
 */
#include "sampledesc/AudioSpecificInfo.h"

#include <cstdio>

#include "core/BitReader.h"
#include "core/Console.h"
#include "core/Utilities.h"
#include "sampledesc/BaseDescriptor.h"
#include "sampledesc/ESDBox.h"
#include "sampledesc/GASpecificInfo.h"

namespace {

const uint32_t DSDS_SOURCE = fourCC('d', 's', 'd', 's');

// The object types whose configuration is a GASpecificConfig: 1, 2, 3, 4, 6,
// 7, 17, 19, 20, 21, 22 and 23.
constexpr uint32_t GA_OBJECT_TYPES = 0xFA00DE;

// The test for < 32 comes first because escaped types reach 95, and shifting a 32-bit value by 32
// or more is undefined.
bool HasGASpecificConfig(uint8_t audioObjectType)
{
    return audioObjectType < 32 && ((GA_OBJECT_TYPES >> audioObjectType) & 1);
}

}  // namespace

// Both tables are indexed by the 4-bit channelConfiguration, so 16 entries cover every value.
// Configuration 7 expects 8 channels; where the entry is 0, as for 8 to 10, any channel count
// other than 0 is reported. Parse handles configuration 0 by itself and does not look it up.
const uint8_t AudioSpecificInfo::channelConfigToCountMap[16] = {6, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8, 0};
const uint8_t AudioSpecificInfo::channelConfigValid[16] = {1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0};

AudioSpecificInfo::AudioSpecificInfo(BitReader* reader, BaseDescriptor* parent, Box* ownerBox, uint32_t channelCount)
    : Parsable(reader, "AudioSpecificInfo", parent), m_StartBitPosition(reader->BitPosition()),
      m_ChannelCount(channelCount), m_OwnerBox(ownerBox),
      m_Fields(reader, parent ? parent->HoldingBox() : ownerBox, this)
{
}

uint8_t AudioSpecificInfo::ReadAudioObjectType()
{
    const uint8_t type = uint8_t(m_Fields.Read(5, "audioObjectType"));
    // The largest result is 32 + 63 = 95, which fits the 8 bits; extension bits of 4 give type 36.
    return type == 31 ? uint8_t(32 + m_Fields.Read(6, "audioObjectTypeExt")) : type;
}

bool AudioSpecificInfo::Parse()
{
    // Findings carry the reader's byte position in the file.
    auto at = [&] { return m_BitReader->BytePosition(); };
    // Null when the owner is not an 'esds' box; the checks still run, but nothing is handed on.
    ESDBox* esds = dynamic_cast<ESDBox*>(m_OwnerBox);
    SetProp(Property("offset", m_StartBitPosition / 8, "%llu"));

    // A configuration cut off by the end of the box is checked as far as it
    // goes: values that were never read are not held against it.
    m_AudioObjectType = ReadAudioObjectType();
    SetProp(Property("object_type", m_AudioObjectType, "%llu"));
    if (m_Fields.Truncated())
        return true;
    const bool explicitSbr = m_AudioObjectType == 5 || m_AudioObjectType == 29;
    if (!explicitSbr && m_AudioObjectType != 2)
        AddError(Error(DSDS_SOURCE, 1, SEVERITY_ERROR, at(), nullptr));
    if (esds)
        esds->m_HasSbr = explicitSbr;

    m_SamplingFrequencyIndex = uint8_t(m_Fields.Read(4, "samplingFrequencyIndex"));
    SetProp(Property("sampling_freq_idx", m_SamplingFrequencyIndex, "%llu"));
    // Index 15 is the escape for a frequency written out in 24 bits. The checks below look at the
    // index alone, where 3 stands for 48 kHz and 6 for 24 kHz.
    if (m_SamplingFrequencyIndex == 15) {
        m_SamplingFrequency = uint32_t(m_Fields.Read(24, "samplingFrequency"));
        SetProp(Property("sampling_frequency", m_SamplingFrequency, "%llu"));
    }
    if (m_Fields.Truncated())
        return true;
    if (esds)
        esds->m_SamplingFrequencyIndex = m_SamplingFrequencyIndex;
    // AAC LC runs at 48 kHz; with SBR the core runs at half of it.
    if (m_AudioObjectType == 2 && m_SamplingFrequencyIndex != 3)
        AddError(Error(DSDS_SOURCE, 21, SEVERITY_ERROR, at(), "AudioSpecificConfig samplingFrequencyIndex=%d",
                       int(m_SamplingFrequencyIndex)));
    if (explicitSbr && m_SamplingFrequencyIndex != 6)
        AddError(Error(DSDS_SOURCE, 22, SEVERITY_ERROR, at(), "AudioSpecificConfig samplingFrequencyIndex=%d",
                       int(m_SamplingFrequencyIndex)));

    m_ChannelConfiguration = uint8_t(m_Fields.Read(4, "channelConfiguration"));
    SetProp(Property("channel_config", m_ChannelConfiguration, "%llu"));
    if (m_Fields.Truncated())
        return true;
    if (m_ChannelConfiguration != 0) {
        const uint8_t expected = channelConfigToCountMap[m_ChannelConfiguration];
        if (m_ChannelCount != expected)
            AddError(Error(DSDS_SOURCE, 19, SEVERITY_ERROR, at(),
                           "channelConfiguration=%u, expecting channel count to be %i but audio sample entry box "
                           "channel count=%u",
                           unsigned(m_ChannelConfiguration), int(expected), unsigned(m_ChannelCount)));
        if (!channelConfigValid[m_ChannelConfiguration])
            AddError(Error(DSDS_SOURCE, 23, SEVERITY_ERROR, at(), "AudioSpecificConfig channelConfiguration=%d",
                           int(m_ChannelConfiguration)));
        if (esds)
            esds->m_ChannelConfiguration = m_ChannelConfiguration;
    } else {
        // Configuration 0 names no layout, so the sample entry's count is the only thing to check;
        // the 'esds' box is given 6 whatever that count is.
        if (m_ChannelCount != 6)
            AddError(Error(DSDS_SOURCE, 23, SEVERITY_ERROR, at(),
                           "channelConfiguration=0 only allowed for 5.1-channel streams (channel count = 6); audio "
                           "sample entry box channel count=%u",
                           unsigned(m_ChannelCount)));
        if (esds)
            esds->m_ChannelConfiguration = 6;
    }

    if (explicitSbr) {
        m_ExtensionAudioObjectType = 5;
        SetProp(Property("extension_object_type", m_ExtensionAudioObjectType, "%llu"));
        m_ExtensionSamplingFrequencyIndex = uint8_t(m_Fields.Read(4, "extensionSamplingFrequencyIndex"));
        SetProp(Property("extension_sampling_freq_idx", m_ExtensionSamplingFrequencyIndex, "%llu"));
        if (m_ExtensionSamplingFrequencyIndex == 15) {
            m_ExtensionSamplingFrequency = uint32_t(m_Fields.Read(24, "extensionSamplingFrequency"));
            SetProp(Property("extension_sampling_frequency", m_ExtensionSamplingFrequency, "%llu"));
        }
        // Type 5 or 29 only announced SBR. This second read replaces it with the type of the core
        // stream, which the GASpecificInfo decision below depends on. A cut-off anywhere in the
        // extension fields is caught by the one test after it.
        m_AudioObjectType = ReadAudioObjectType();
        SetProp(Property("object_type", m_AudioObjectType, "%llu"));
        if (m_Fields.Truncated())
            return true;
        if (m_AudioObjectType != 2) {
            AddError(Error(DSDS_SOURCE, 1, SEVERITY_ERROR, at(),
                           "audioObjectType was 5, expecting 2 when re-read within extension fields"));
            // Type 22 is followed by 4 more bits; left unread, they would be taken for the start
            // of the GASpecificInfo.
            if (m_AudioObjectType == 22) {
                m_ExtensionChannelConfiguration = uint8_t(m_Fields.Read(4, "extensionChannelConfiguration"));
                SetProp(Property("extension_channel_configuration", m_ExtensionChannelConfiguration, "%llu"));
            }
        }
    }

    if (HasGASpecificConfig(m_AudioObjectType)) {
        // Continues on the same reader at the current bit. The object lives only in this block, so
        // its findings and properties are copied out before it goes.
        GASpecificInfo ga(m_BitReader, m_ChannelConfiguration, this, m_OwnerBox);
        ga.Parse();
        AbsorbErrors(&ga);
        SetProp(Property("GASpecificInfo", ga.Properties()));
    } else {
        Console::Print("Unknown audioObjectType: %d\n", int(m_AudioObjectType));
    }
    m_Fields.AlignByte();
    return true;
}
