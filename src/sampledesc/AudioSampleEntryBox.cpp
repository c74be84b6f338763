/*
 * Parses a sound track's sample entry and checks it against its coding and the media profile. Pass
 * 1 reads the fixed fields, reports wrong constant values, parses the child boxes and then settles
 * the coding in m_Format. SetAudioPropertiesForTrack records that coding, so it has to run after
 * Parse; it also supplies the track ID that pass 2 findings print. Pass 2 counts the children by
 * type, hands the last configuration box to the rules of the coding and then reports a wrong set
 * of boxes. The global FileProperties gives the profile and receives the track's coding.
 */
#include "sampledesc/AudioSampleEntryBox.h"

#include <string>

#include "boxes/TrackHeaderBox.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "sampledesc/AC3SpecificBox.h"
#include "sampledesc/DTSSpecificBox.h"
#include "sampledesc/EC3SpecificBox.h"
#include "sampledesc/MLPSpecificBox.h"

namespace {

const uint32_t ASEB = fourCC('A', 'S', 'E', 'B');
const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');

const uint32_t MP4A = fourCC('m', 'p', '4', 'a');
const uint32_t AC_3 = fourCC('a', 'c', '-', '3');
const uint32_t EC_3 = fourCC('e', 'c', '-', '3');
const uint32_t MLPA = fourCC('m', 'l', 'p', 'a');
const uint32_t DTSC = fourCC('d', 't', 's', 'c');
const uint32_t DTSE = fourCC('d', 't', 's', 'e');
const uint32_t DTSH = fourCC('d', 't', 's', 'h');
const uint32_t DTSL = fourCC('d', 't', 's', 'l');
const uint32_t ENCA = fourCC('e', 'n', 'c', 'a');

const uint32_t ESDS = fourCC('e', 's', 'd', 's');
const uint32_t DAC3 = fourCC('d', 'a', 'c', '3');
const uint32_t DEC3 = fourCC('d', 'e', 'c', '3');
const uint32_t DMLP = fourCC('d', 'm', 'l', 'p');
const uint32_t DDTS = fourCC('d', 'd', 't', 's');
const uint32_t SINF = fourCC('s', 'i', 'n', 'f');

// Two reserved words, channelcount, samplesize, pre_defined, reserved and
// samplerate after the fields every sample entry shares.
const uint64_t AUDIO_FIELD_BYTES = 20;

// 48 kHz as a 16.16 fixed-point samplerate.
const uint32_t RATE_48KHZ = 48000u << 16;

// The elementary stream descriptor box has a class of its own elsewhere; the
// AAC rules here only need to know that the entry holds one, so the box is
// taken by its type. This is the one place that decides it.
const Box* AsEsds(const Box* configBox)
{
    // A null argument gives null, and so does a box of another type, in which case ValidateAAC
    // checks nothing.
    return configBox && configBox->Type() == ESDS ? configBox : nullptr;
}

bool IsDTS(uint32_t coding)
{
    return coding == DTSC || coding == DTSE || coding == DTSH || coding == DTSL;
}

// Stream constructions 14 to 17 are DTS-HD Master Audio streams, which only
// the HD profile allows.
bool IsMasterAudio(uint8_t streamConstruction)
{
    return streamConstruction >= 14 && streamConstruction <= 17;
}

}  // namespace

uint32_t AudioSampleEntryBox::BoxErrorSource() const
{
    return ASEB;
}

uint32_t AudioSampleEntryBox::Coding() const
{
    // For 'enca' the answer lies in the children, so it is not known before ParseInnerBoxes has
    // run.
    return m_Type == ENCA ? ProtectedFormat() : m_Type;
}

bool AudioSampleEntryBox::Parse()
{
    if (!SampleEntryBox::Parse())
        return false;
    if (!IsBoxParentOfType(fourCC('s', 't', 's', 'd')))
        AddError(Error(FILE_SOURCE, 10, SEVERITY_ERROR, ByteOffset(), "[%s] box expects [stsd] as parent, found [%s]",
                       BoxTypeToString(m_Type).c_str(), BoxTypeToString(ParentType()).c_str()));

    // An entry too short for its fields has no room for children either.
    if (m_SampleEntryFieldsRead && FixedFieldsFit(AUDIO_FIELD_BYTES)) {
        // The reads up to the samplerate take 2 x 4 + 4 x 2 + 4 = 20 bytes, the amount the
        // condition above asked for; a field added here has to be added to AUDIO_FIELD_BYTES too.
        for (int i = 0; i < 2; ++i) {
            // Taken before the read, so that the finding points at the first byte of the word and
            // not past it.
            const uint64_t offset = m_BitReader->BytePosition();
            m_Reserved2[i] = m_BitReader->ReadLong();
            SetProp(Property(i == 0 ? "reserved2_0" : "reserved2_1", m_Reserved2[i], "%llu"));
            if (m_Reserved2[i] != 0)
                AddError(Error(ASEB, 1, SEVERITY_ERROR, offset, "Expected 0, got %u", m_Reserved2[i]));
        }

        m_ChannelCount = m_BitReader->ReadShort();
        SetProp(Property("channel_count", m_ChannelCount, "%llu"));

        uint64_t offset = m_BitReader->BytePosition();
        m_SampleSize = m_BitReader->ReadShort();
        SetProp(Property("sample_size", m_SampleSize, "%llu"));
        if (m_SampleSize != 16)
            AddError(Error(ASEB, 3, SEVERITY_ERROR, offset, "Expected 16, got %u", unsigned(m_SampleSize)));

        offset = m_BitReader->BytePosition();
        m_PreDefined = m_BitReader->ReadShort();
        SetProp(Property("predefined", m_PreDefined, "%llu"));
        if (m_PreDefined != 0)
            AddError(Error(ASEB, 4, SEVERITY_ERROR, offset, "Expected 0, got %u", unsigned(m_PreDefined)));

        offset = m_BitReader->BytePosition();
        m_Reserved3 = m_BitReader->ReadShort();
        SetProp(Property("reserved3", m_Reserved3, "%llu"));
        if (m_Reserved3 != 0)
            AddError(Error(ASEB, 1, SEVERITY_ERROR, offset, "Expected 0, got %u", unsigned(m_Reserved3)));

        // Not checked here, as the rate allowed depends on the coding and 'mlpa' even uses another
        // unit. The read has to come before ParseInnerBoxes, because the children start right
        // after this field.
        m_SampleRate = m_BitReader->ReadLong();

        if (!ParseInnerBoxes())
            return false;
    }

    // Set only after the children are parsed, because an 'enca' finds its coding in one of them.
    // An entry too short for its fields gets here too, with a channel count of 0, so it is not
    // counted below.
    m_Format = Coding();
    if (m_Format == MP4A && (m_ChannelCount == 1 || m_ChannelCount == 2))
        ++FileProperties::GlobalFileProperties().m_AacTwoChannelEntryCount;
    return true;
}

void AudioSampleEntryBox::SetAudioPropertiesForTrack()
{
    // The ID is taken from the 'tkhd' directly inside the 'trak', which therefore has to be parsed
    // already. Without either box nothing is recorded and m_TrackId stays 0.
    const Box* trak = FirstAncestorOfType(fourCC('t', 'r', 'a', 'k'));
    const TrackHeaderBox* tkhd =
        trak ? dynamic_cast<const TrackHeaderBox*>(trak->FirstChildOfType(fourCC('t', 'k', 'h', 'd'))) : nullptr;
    if (!tkhd)
        return;
    m_TrackId = tkhd->m_TrackId;
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.m_AudioFormats[m_TrackId] = m_Format;
    // One value serves the whole file, so the last two-channel AAC track to get here is the one
    // kept.
    if (m_Format == MP4A && m_ChannelCount == 2)
        registry.m_AacTwoChannelTrackId = m_TrackId;
}

bool AudioSampleEntryBox::ParsePass2()
{
    const uint32_t coding = Coding();

    int esds = 0, dac3 = 0, dec3 = 0, dmlp = 0, ddts = 0, sinf = 0, other = 0, children = 0;
    const Box* config = nullptr;  // the last configuration box of any coding
    for (const Parsable* child : m_Children) {
        const Box* box = BoxOf(child);
        if (!box)
            continue;
        ++children;
        // Each configuration box overwrites `config`. With an 'esds' followed by a 'dac3' in an
        // 'mp4a' entry, ValidateAAC is given null and only the count check at the end reports the
        // entry, as 1 box plus 1 unexpected.
        switch (box->Type()) {
        case ESDS: ++esds; config = box; break;
        case DAC3: ++dac3; config = box; break;
        case DEC3: ++dec3; config = box; break;
        case DMLP: ++dmlp; config = box; break;
        case DDTS: ++ddts; config = box; break;
        case SINF: ++sinf; break;
        default: ++other; break;
        }
    }

    // One child is allowed for, the configuration box: an 'mp4a' with an 'esds' and one other box
    // has 2 - 1 = 1 unexpected. No children at all gives -1, which the tests for > 0 take as none;
    // the count of 0 then raises the finding.
    int unexpected = children - 1;
    // An 'enca' may hold 'sinf' boxes as well: one 'esds' and one 'sinf' leave 2 - 1 - 1 = 0
    // unexpected. In an entry of any other type a 'sinf' stays unexpected.
    if (m_Type == ENCA) {
        if (sinf == 0)
            AddError(Error(ASEB, 7, SEVERITY_ERROR, ByteOffset(),
                           "Found no [sinf] boxes, expect at least 1 when box type is [enca]"));
        else
            unexpected -= sinf;
    }
    const std::string extra = unexpected > 0 ? "plus " + std::to_string(unexpected) + " unexpected boxes" : "";

    // The results of the Validate calls are not needed, since a missing configuration box shows in
    // `count`.
    int count = 0;
    unsigned id = 10;
    if (coding == MP4A) {
        ValidateAAC(AsEsds(config));
        count = esds;
        id = 10;
    } else if (coding == AC_3) {
        ValidateAC3(dynamic_cast<const AC3SpecificBox*>(config));
        count = dac3;
        id = 11;
    } else if (coding == EC_3) {
        ValidateEC3(dynamic_cast<const EC3SpecificBox*>(config));
        count = dec3;
        id = 12;
    } else if (IsDTS(coding)) {
        ValidateDTS(dynamic_cast<const DTSSpecificBox*>(config), coding);
        count = ddts;
        id = 13;
    } else if (coding == MLPA) {
        ValidateMLP(dynamic_cast<const MLPSpecificBox*>(config));
        count = dmlp;
        id = 14;
    } else {
        // An 'enca' whose original coding is unknown: no configuration box
        // can be the right one.
        count = other;
        id = 10;
    }
    if (count != 1 || unexpected > 0)
        AddError(Error(ASEB, id, SEVERITY_ERROR, ByteOffset(), "Found %d [%s] boxes %s within [%s] box", count,
                       BoxTypeToString(coding).c_str(), extra.c_str(), BoxTypeToString(m_Type).c_str()));

    return SampleEntryBox::ParsePass2();
}

bool AudioSampleEntryBox::ValidateAAC(const Box* esds)
{
    if (!esds)
        return false;
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    if (m_ChannelCount != 1 && m_ChannelCount != 2) {
        // 1 and 2 channels pass under every profile. Beyond these SD takes only 6, while the other
        // branch, used whenever the profile is not SD, takes 5 to 8; so 5 channels are a finding
        // under SD and pass otherwise.
        if (registry.isProfileType(MediaProfiles::SD_MEDIA_PROFILE)) {
            if (m_ChannelCount != 6)
                AddError(Error(ASEB, 2, SEVERITY_ERROR, ByteOffset(),
                               "Track %u: expected 1, 2 or 6 when mp4a audio format and SD profile; found %u",
                               m_TrackId, unsigned(m_ChannelCount)));
        } else if (m_ChannelCount < 5 || m_ChannelCount > 8) {
            AddError(Error(ASEB, 2, SEVERITY_ERROR, ByteOffset(),
                           "Track %u: expected 1, 2, 5, 6, 7 or 8 when mp4a audio format and HD profile; found %u",
                           m_TrackId, unsigned(m_ChannelCount)));
        }
    }
    // The whole 16.16 value is compared, so a rate with a fraction fails too. The finding prints
    // the raw field: 44.1 kHz appears as 44100 x 65536 = 2890137600.
    if (m_SampleRate != RATE_48KHZ)
        AddError(Error(ASEB, 16, SEVERITY_ERROR, ByteOffset(),
                       "Track %u: expected 48kHz when profile is %s and mp4a audio format; found %u", m_TrackId,
                       registry.ProfileToString().c_str(), m_SampleRate));
    return true;
}

bool AudioSampleEntryBox::ValidateAC3(const AC3SpecificBox* dac3)
{
    if (!dac3)
        return false;
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    if (m_ChannelCount > 6)
        AddError(Error(ASEB, 2, SEVERITY_ERROR, ByteOffset(),
                       "Track %u: expected maximum 5.1 channels when ac-3 audio format; found %u", m_TrackId,
                       unsigned(m_ChannelCount)));
    if (m_SampleRate != RATE_48KHZ)
        AddError(Error(ASEB, 16, SEVERITY_ERROR, ByteOffset(),
                       "Track %u: expected 48kHz when profile is %s and ac-3 audio format; found %u", m_TrackId,
                       registry.ProfileToString().c_str(), m_SampleRate));
    return true;
}

bool AudioSampleEntryBox::ValidateEC3(const EC3SpecificBox* dec3)
{
    if (!dec3)
        return false;
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    // The limit follows the profile, 6 channels under SD and 8 under HD; when the registry reports
    // neither, no limit applies.
    if (registry.isProfileType(MediaProfiles::SD_MEDIA_PROFILE) && m_ChannelCount > 6)
        AddError(Error(ASEB, 2, SEVERITY_ERROR, ByteOffset(),
                       "Track %u: expected maximum 5.1 channels when profile is SD_PROFILE and ec-3 audio format; "
                       "found %u",
                       m_TrackId, unsigned(m_ChannelCount)));
    else if (registry.isProfileType(MediaProfiles::HD_MEDIA_PROFILE) && m_ChannelCount > 8)
        AddError(Error(ASEB, 2, SEVERITY_ERROR, ByteOffset(),
                       "Track %u: expected maximum 7.1 when profile is HD_PROFILE and ec-3 audio format; found %u",
                       m_TrackId, unsigned(m_ChannelCount)));
    if (m_SampleRate != RATE_48KHZ)
        AddError(Error(ASEB, 16, SEVERITY_ERROR, ByteOffset(),
                       "Track %u: expected 48kHz when profile is %s and ec-3 audio format; found %u", m_TrackId,
                       registry.ProfileToString().c_str(), m_SampleRate));
    return true;
}

bool AudioSampleEntryBox::ValidateMLP(const MLPSpecificBox* dmlp)
{
    if (!dmlp)
        return false;
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    // Outside HD the coding itself is the finding, so channels and rate are not examined. The
    // result is still true: it says that a configuration box was there, not that the entry passed.
    if (!registry.isProfileType(MediaProfiles::HD_MEDIA_PROFILE)) {
        AddError(Error(ASEB, 15, SEVERITY_ERROR, ByteOffset(),
                       "Track %u: Audio format is MLP (mlpa), media profile is %s", m_TrackId,
                       registry.ProfileToString().c_str()));
        return true;
    }
    if (m_ChannelCount > 8)
        AddError(Error(ASEB, 2, SEVERITY_ERROR, ByteOffset(),
                       "Track %u: expected 2, 6 or 8 when mlp audio format; found %u", m_TrackId,
                       unsigned(m_ChannelCount)));
    // The MLP entry stores its rate in hertz, not in 16.16.
    if (m_SampleRate != 48000 && m_SampleRate != 96000)
        AddError(Error(ASEB, 16, SEVERITY_ERROR, ByteOffset(),
                       "Track %u: expected 48kHz or 96kHz when profile is %s and mlp audio format; found %u",
                       m_TrackId, registry.ProfileToString().c_str(), m_SampleRate));
    return true;
}

bool AudioSampleEntryBox::ValidateDTS(const DTSSpecificBox* ddts, uint32_t coding)
{
    if (!ddts)
        return false;
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    const bool hd = registry.isProfileType(MediaProfiles::HD_MEDIA_PROFILE);
    const std::string profile = registry.ProfileToString();
    const std::string codingText = BoxTypeToString(coding);

    unsigned maximum = 0;
    // The stream construction of the 'ddts' matters only for the codings other than 'dtsc'. A
    // 'dtsc' with 7 channels passes unless the profile is SD, where the limit is 6.
    if (coding == DTSC) {
        maximum = registry.isProfileType(MediaProfiles::SD_MEDIA_PROFILE) ? 6 : 7;
    } else if (IsMasterAudio(ddts->m_StreamConstruction)) {
        // Has to leave before the limit check: `maximum` is still 0 here, so any channel count
        // above 0 would be reported as well.
        if (!hd) {
            AddError(Error(ASEB, 15, SEVERITY_ERROR, ByteOffset(),
                           "Track %u: Audio format is DTS-HD Master Audio (dtsl), media profile is %s", m_TrackId,
                           profile.c_str()));
            return true;
        }
        maximum = 8;
    } else {
        maximum = hd ? 8 : 6;
    }
    if (m_ChannelCount > maximum)
        AddError(Error(ASEB, 2, SEVERITY_ERROR, ByteOffset(),
                       "Track %u: expected maximum of %u when profile is %s and '%s' audio format; found %u", m_TrackId,
                       maximum, profile.c_str(), codingText.c_str(), unsigned(m_ChannelCount)));
    if (m_SampleRate != RATE_48KHZ)
        AddError(Error(ASEB, 16, SEVERITY_ERROR, ByteOffset(),
                       "Track %u: expected 48kHz when profile is %s and '%s' audio format; found %u", m_TrackId,
                       profile.c_str(), codingText.c_str(), m_SampleRate));
    return true;
}

void AudioSampleEntryBox::StreamParsingPreprocess(OutputFile& trackFile)
{
    for (const Parsable* child : m_Children) {
        const Box* box = BoxOf(child);
        if (!box)
            continue;
        // Type and class both have to match, so a child that has the type but was made as another
        // class is passed over. The conversion is given only the track file, nothing from the box.
        if (box->Type() == DAC3 && dynamic_cast<const AC3SpecificBox*>(box))
            AC3SpecificBox::PreprocessStream(trackFile);
        else if (box->Type() == DEC3 && dynamic_cast<const EC3SpecificBox*>(box))
            EC3SpecificBox::PreprocessStream(trackFile);
    }
}
