/*
 * Parses the fixed fields of a video sample entry and checks the entry against the rules of its
 * coding. Parse reads the fields and inner boxes. ParsePass2 settles the coding, looking through
 * 'encv' to the protected format, then counts the inner boxes and applies first the coding's own
 * rules and then the common ones. The counts and positions live in members, so CountInnerBoxes has
 * to run before either set of rules. Each coding passes its differences to ValidateCoding as a
 * CodingRules value, and the accepted coding is left in the global registry.
 */
#include "sampledesc/VisualSampleEntryBox.h"

#include <cstring>
#include <string>
#include <vector>

#include "boxes/TrackHeaderBox.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"

namespace {

// This and FILE_SOURCE name the source of a finding; they are not box types looked for in the
// file.
const uint32_t VSEB = fourCC('V', 'S', 'E', 'B');
const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');
const uint32_t STSD = fourCC('s', 't', 's', 'd');

const uint32_t AVC1 = fourCC('a', 'v', 'c', '1');
const uint32_t AVC3 = fourCC('a', 'v', 'c', '3');
const uint32_t HEV1 = fourCC('h', 'e', 'v', '1');
const uint32_t ENCV = fourCC('e', 'n', 'c', 'v');

const uint32_t AVCC = fourCC('a', 'v', 'c', 'C');
const uint32_t HVCC = fourCC('h', 'v', 'c', 'C');
const uint32_t BTRT = fourCC('b', 't', 'r', 't');
const uint32_t CLAP = fourCC('c', 'l', 'a', 'p');
const uint32_t M4DS = fourCC('m', '4', 'd', 's');
const uint32_t PASP = fourCC('p', 'a', 's', 'p');
const uint32_t SINF = fourCC('s', 'i', 'n', 'f');
const uint32_t TRAK = fourCC('t', 'r', 'a', 'k');
const uint32_t TKHD = fourCC('t', 'k', 'h', 'd');

// From pre_defined after data_reference_index to the last pre_defined.
const uint64_t VISUAL_FIELD_BYTES = 70;
const unsigned NAME_BYTES = 31;

}  // namespace

// What differs between the three codings; the rules themselves are shared.
struct VisualSampleEntryBox::CodingRules {
    uint32_t m_Coding;  // also the source of the findings
    const char* m_CountProperty;
    // The number of 'avcC' or 'hvcC' boxes found; exactly one is accepted.
    int32_t m_ConfigurationCount;
    // The finding number for a wrong name length. It is 13 for 'avc1', where 12 is already the
    // warning raised in ParsePass2, and 12 for the other two.
    uint32_t m_NameSizeId;
    const char* m_RecommendedName;
    // Without the NUL: 10 for "AVC Coding", 11 for "HEVC Coding". It is both the length expected
    // and the number of bytes compared.
    size_t m_RecommendedLength;
    const char* m_NameDetail;
    // 'avc1' wants one 'trik' in every fragment; the in-band codings want none.
    bool m_TrikInEveryFragment;
};

VisualSampleEntryBox::VisualSampleEntryBox(BitReader* reader, const char* name, Box* parent)
    : SampleEntryBox(reader, name, parent)
{
    // An entry too short for its fields never fills the name, so it stays an empty string.
    std::memset(m_CompressorName, 0, sizeof m_CompressorName);
    std::memset(m_RecommendedAvcName, 0, sizeof m_RecommendedAvcName);
    std::memset(m_RecommendedHevcName, 0, sizeof m_RecommendedHevcName);
    std::strcpy(m_RecommendedAvcName, "AVC Coding");
    std::strcpy(m_RecommendedHevcName, "HEVC Coding");
}

uint32_t VisualSampleEntryBox::BoxErrorSource() const
{
    return VSEB;
}

bool VisualSampleEntryBox::Parse()
{
    if (!SampleEntryBox::Parse())
        return false;
    if (!IsBoxParentOfType(STSD))
        AddError(Error(FILE_SOURCE, 10, SEVERITY_ERROR, ByteOffset(), "[%s] box expects [stsd] as parent, found [%s]",
                       BoxTypeToString(m_Type).c_str(), BoxTypeToString(ParentType()).c_str()));
    // Starts as the box type; pass 2 replaces it for 'encv' once the protected format can be asked
    // for, while m_Type keeps the type as stored.
    m_Format = m_Type;

    // The reads below add up to these 70 bytes: 16 up to the width, 12 for size and resolution, 4
    // reserved, 2 for the frame count, 32 for the name and 4 for depth and the last field. A
    // change to the reads must keep the sum.
    if (!m_SampleEntryFieldsRead || !FixedFieldsFit(VISUAL_FIELD_BYTES))
        return true;
    m_FieldsRead = true;

    // The position is taken before each checked read, so that a finding points at the field and
    // not behind it.
    uint64_t offset = m_BitReader->BytePosition();
    m_PreDefined1 = m_BitReader->ReadShort();
    SetProp(Property("predefined", m_PreDefined1, "%llu"));
    if (m_PreDefined1 != 0)
        AddError(Error(VSEB, 1, SEVERITY_ERROR, offset, "Expected 0, got %u", unsigned(m_PreDefined1)));

    offset = m_BitReader->BytePosition();
    m_Reserved1 = m_BitReader->ReadShort();
    SetProp(Property("reserved1", m_Reserved1, "%llu"));
    if (m_Reserved1 != 0)
        AddError(Error(VSEB, 2, SEVERITY_ERROR, offset, "Expected 0, got %u", unsigned(m_Reserved1)));

    char name[24];  // room for any int
    for (int i = 0; i < 3; ++i) {
        offset = m_BitReader->BytePosition();
        m_PreDefined2[i] = m_BitReader->ReadLong();
        std::snprintf(name, sizeof name, "predefined_%d", i);
        SetProp(Property(name, m_PreDefined2[i], "%llu"));
        if (m_PreDefined2[i] != 0)
            AddError(Error(VSEB, 1, SEVERITY_ERROR, offset, "Expected 0, got %u", m_PreDefined2[i]));
    }

    m_Width = m_BitReader->ReadShort();
    SetProp(Property("width", m_Width, "%llu"));
    m_Height = m_BitReader->ReadShort();
    SetProp(Property("height", m_Height, "%llu"));
    // Listed as the raw word: 72 dpi in 16.16 fixed point, 0x00480000, shows as 4718592.
    m_HorizResolution = m_BitReader->ReadLong();
    SetProp(Property("horiz_resolution", m_HorizResolution, "%llu"));
    m_VertResolution = m_BitReader->ReadLong();
    SetProp(Property("vert_resolution", m_VertResolution, "%llu"));

    offset = m_BitReader->BytePosition();
    m_Reserved2 = m_BitReader->ReadLong();
    SetProp(Property("reserved2", m_Reserved2, "%llu"));
    if (m_Reserved2 != 0)
        AddError(Error(VSEB, 2, SEVERITY_ERROR, offset, "Expected 0, got %u", m_Reserved2));

    offset = m_BitReader->BytePosition();
    m_FrameCount = m_BitReader->ReadShort();
    SetProp(Property("frame_count", m_FrameCount, "%llu"));
    if (m_FrameCount != 1)
        AddError(Error(VSEB, 3, SEVERITY_ERROR, offset, "Expected 1, got %u", unsigned(m_FrameCount)));

    offset = m_BitReader->BytePosition();
    const uint8_t nameSize = m_BitReader->ReadByte();
    SetProp(Property("name_size", nameSize, "%llu"));
    m_CompressorNameSize = nameSize;
    if (nameSize > NAME_BYTES) {
        AddError(Error(VSEB, 4, SEVERITY_ERROR, offset, "Expected <= 31, got %d", int(nameSize)));
        // The size is used as an index for the terminator, so a length byte of 200 is cut to 31
        // and the NUL goes to index 31, right after the last name byte.
        m_CompressorNameSize = NAME_BYTES;
    }
    // The field always holds 31 name bytes; the length byte says how many count.
    m_CompressorNameOffset = m_BitReader->BytePosition();
    // All 31 bytes are consumed whatever the length says; otherwise the depth would be read from
    // the name's padding.
    for (unsigned i = 0; i < NAME_BYTES; ++i)
        m_CompressorName[i] = char(m_BitReader->ReadByte());
    m_CompressorName[m_CompressorNameSize] = '\0';
    SetProp(Property("compressor_name", std::string(m_CompressorName)));

    offset = m_BitReader->BytePosition();
    m_Depth = m_BitReader->ReadShort();
    SetProp(Property("depth", m_Depth, "%llu"));
    if (m_Depth != 0x18)
        AddError(Error(VSEB, 5, SEVERITY_ERROR, offset, "Expected 0x18, got %02x", unsigned(m_Depth)));

    offset = m_BitReader->BytePosition();
    m_PreDefined3 = int16_t(m_BitReader->ReadShort());
    // The sign is extended to 64 bits before the value is listed as unsigned, so the expected -1,
    // stored as 0xFFFF, shows as 18446744073709551615.
    SetProp(Property("predefined3", uint64_t(int64_t(m_PreDefined3)), "%llu"));
    if (m_PreDefined3 != -1)
        AddError(Error(VSEB, 1, SEVERITY_ERROR, offset, " Expected -1, read %d", int(m_PreDefined3)));

    return ParseInnerBoxes();
}

bool VisualSampleEntryBox::ParsePass2()
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    if (m_Format == ENCV) {
        const uint32_t original = ProtectedFormat();
        // When the protected format is 0, m_Format stays 'encv' and the switch below ends in its
        // default case.
        if (original != 0)
            m_Format = original;
    }

    // Tested after the protected format is known, so an encrypted 'avc3' entry meets the streaming
    // brand's demand as well as a plain one.
    if (m_Format != AVC3 && registry.HasCompatibleBrand(FileProperties::STREAMING_BRAND))
        AddError(Error(VSEB, 8, SEVERITY_ERROR, ByteOffset(), nullptr));

    switch (m_Format) {
    case HEV1:
        CountInnerBoxes();
        ValidateHEV1();
        ValidateCommonBoxes();
        // Set only for the three known codings; with several video entries the last one handled
        // stays in the registry.
        registry.m_VideoSampleEntryType = HEV1;
        break;
    case AVC3:
        CountInnerBoxes();
        ValidateAVC3();
        ValidateCommonBoxes();
        registry.m_VideoSampleEntryType = AVC3;
        break;
    case AVC1:
        AddError(Error(AVC1, 12, SEVERITY_WARNING, ByteOffset(), nullptr));
        CountInnerBoxes();
        ValidateAVC1();
        ValidateCommonBoxes();
        registry.m_VideoSampleEntryType = AVC1;
        break;
    default:
        // An unprotected entry of an unknown coding is reported by its type. An 'encv' entry gets
        // here when its protected format is unknown or 0, and is reported only if it has no 'sinf'
        // child.
        if (m_Type != ENCV)
            AddError(Error(VSEB, 6, SEVERITY_ERROR, ByteOffset(), "found %s", BoxTypeToString(m_Format).c_str()));
        else if (!FirstChildOfType(SINF))
            AddError(Error(VSEB, 7, SEVERITY_ERROR, ByteOffset(), "Found no [sinf] boxes, expected at least 1"));
        break;
    }
    return SampleEntryBox::ParsePass2();
}

uint64_t VisualSampleEntryBox::LaterValuesText(int depth) const
{
    // The coding pass 2 settles on, as the protected one is known already:
    // its 'sinf' is a child.
    uint32_t format = m_Format;
    // Worked out in a local variable because this method is const and may run before pass 2 has
    // changed m_Format.
    if (format == ENCV && ProtectedFormat() != 0)
        format = ProtectedFormat();
    if (format != HEV1 && format != AVC3 && format != AVC1)
        return 0;
    // Its configuration boxes' count, then those of 'btrt', 'm4ds', 'clap',
    // 'pasp' and 'sinf': names of ten characters each.
    uint64_t text = 0;
    // The types must match the counts that pass 2 lists as properties, or the estimate no longer
    // fits the text; 'hev1' lists 'hvcC' and the AVC codings list 'avcC'.
    for (const uint32_t type : {format == HEV1 ? HVCC : AVCC, BTRT, M4DS, CLAP, PASP, SINF}) {
        uint64_t count = 0;
        for (const Parsable* child : m_Children) {
            const Box* box = BoxOf(child);
            count += box && box->Type() == type;
        }
        text += MapListing::ValueText(depth, 10, MapListing::Digits(count));
    }
    return text;
}

void VisualSampleEntryBox::CountInnerBoxes()
{
    // Everything is reset first, so a second call does not add to the first one's counts.
    m_AvcCCount = m_HvcCCount = m_BtrtCount = m_ClapCount = m_M4dsCount = m_PaspCount = m_SinfCount = 0;
    m_OtherCount = 0;
    m_LastBtrtPosition = m_LastClapPosition = m_LastM4dsPosition = m_LastPaspPosition = m_LastOtherPosition = 0;
    int32_t index = 0;
    for (const Parsable* child : m_Children) {
        const Box* box = BoxOf(child);
        // A child that is not a box gets type 0 and so counts among the others. It also takes an
        // index, which keeps positions equal to places in m_Children.
        const uint32_t type = box ? box->Type() : 0;
        switch (type) {
        case AVCC: ++m_AvcCCount; break;
        case HVCC: ++m_HvcCCount; break;
        case BTRT:
            ++m_BtrtCount;
            m_LastBtrtPosition = index;
            break;
        case CLAP:
            ++m_ClapCount;
            m_LastClapPosition = index;
            break;
        case M4DS:
            ++m_M4dsCount;
            m_LastM4dsPosition = index;
            break;
        case PASP:
            ++m_PaspCount;
            m_LastPaspPosition = index;
            break;
        case SINF: ++m_SinfCount; break;
        default:
            ++m_OtherCount;
            m_LastOtherPosition = index;
            // Raised once per unexpected child, under the coding as its source; this is why
            // m_Format has to be settled before counting.
            AddError(Error(m_Format, 8, SEVERITY_WARNING, ByteOffset(), nullptr));
            break;
        }
        ++index;
    }
}

void VisualSampleEntryBox::ValidateAVC1()
{
    ValidateCoding({AVC1, "avcC_count", m_AvcCCount, 13, m_RecommendedAvcName, 10, "did not find AVC Coding", true});
}

void VisualSampleEntryBox::ValidateAVC3()
{
    ValidateCoding({AVC3, "avcC_count", m_AvcCCount, 12, m_RecommendedAvcName, 10, "did not find AVC Coding", false});
}

void VisualSampleEntryBox::ValidateHEV1()
{
    ValidateCoding(
        {HEV1, "hvcC_count", m_HvcCCount, 12, m_RecommendedHevcName, 11, "did not find HEVC Coding", false});
}

void VisualSampleEntryBox::ValidateCoding(const CodingRules& rules)
{
    const uint32_t source = rules.m_Coding;
    SetProp(Property(rules.m_CountProperty, uint64_t(rules.m_ConfigurationCount), "%llu"));
    if (rules.m_ConfigurationCount != 1)
        AddError(Error(source, 1, SEVERITY_ERROR, ByteOffset(), nullptr));

    // An entry too short for its fields has no name to look at.
    if (m_FieldsRead) {
        // The length byte lies just before the name, hence the offset less one. Length and text
        // are judged separately: "AVC Coding v2" has the wrong length of 13 but passes the
        // comparison of its first 10 bytes.
        if (m_CompressorNameSize != rules.m_RecommendedLength)
            AddError(Error(source, rules.m_NameSizeId, SEVERITY_WARNING, m_CompressorNameOffset - 1,
                           "compressor name size read is (%d)", int(m_CompressorNameSize)));
        // The buffer is compared, not the text: a name that only begins with
        // the recommended one passes, a shorter one does not.
        if (std::memcmp(m_CompressorName, rules.m_RecommendedName, rules.m_RecommendedLength) != 0)
            AddError(Error(source, 9, SEVERITY_WARNING, m_CompressorNameOffset, "%s", rules.m_NameDetail));
    }

    // Called for its side effect too: it fills m_TrikCount and m_TrafCount, which the comparison
    // and the message below use.
    const bool trik = HaveTrikBoxes();
    if (rules.m_TrikInEveryFragment) {
        // With 5 fragments, 5 'trik' boxes pass and 4 do not. A track with neither is reported as
        // well, since the first condition already fails at zero.
        if (!trik || m_TrikCount != m_TrafCount)
            AddError(Error(source, 11, SEVERITY_ERROR, 0, "found %d [trik] boxes and %d [traf] boxes", m_TrikCount,
                           m_TrafCount));
    } else if (trik) {
        AddError(Error(source, 11, SEVERITY_ERROR, 0, nullptr));
    }
}

void VisualSampleEntryBox::ValidateCommonBoxes()
{
    const uint32_t source = m_Format;
    SetProp(Property("btrt_count", uint64_t(m_BtrtCount), "%llu"));
    if (m_BtrtCount > 1)
        AddError(Error(source, 2, SEVERITY_ERROR, ByteOffset(), nullptr));
    SetProp(Property("m4ds_count", uint64_t(m_M4dsCount), "%llu"));
    if (m_M4dsCount > 1)
        AddError(Error(source, 3, SEVERITY_ERROR, ByteOffset(), nullptr));
    SetProp(Property("clap_count", uint64_t(m_ClapCount), "%llu"));
    if (m_ClapCount > 1)
        AddError(Error(source, 4, SEVERITY_ERROR, ByteOffset(), nullptr));

    // 'clap' and 'pasp' come after the bit rate, descriptor and unknown boxes.
    int32_t limit = m_LastBtrtPosition;
    if (m_LastM4dsPosition > limit)
        limit = m_LastM4dsPosition;
    if (m_LastOtherPosition > limit)
        limit = m_LastOtherPosition;
    // Positions count from 0 among the children. For 'avcC', 'clap', 'btrt' the limit is 2 and
    // 'clap' stands at 1, which gives finding 5. Types that are absent leave their position at 0,
    // so they never raise the limit.
    if (m_ClapCount > 0 && m_LastClapPosition < limit)
        AddError(Error(source, 5, SEVERITY_ERROR, ByteOffset(), nullptr));

    SetProp(Property("pasp_count", uint64_t(m_PaspCount), "%llu"));
    if (m_PaspCount > 1)
        AddError(Error(source, 6, SEVERITY_ERROR, ByteOffset(), nullptr));
    if (m_PaspCount > 0 && m_LastPaspPosition < limit)
        AddError(Error(source, 7, SEVERITY_ERROR, ByteOffset(), nullptr));

    // Only listed; no number of 'sinf' boxes is a finding here.
    SetProp(Property("sinf_count", uint64_t(m_SinfCount), "%llu"));
}

bool VisualSampleEntryBox::HaveTrikBoxes()
{
    // Cleared first, so that without a track header both counts are 0 rather than those of an
    // earlier call.
    m_TrafCount = 0;
    m_TrikCount = 0;
    // The track header is a direct child of 'trak', and its track ID is the key to the fragment
    // facts.
    const Box* trak = FirstAncestorOfType(TRAK);
    const TrackHeaderBox* tkhd = trak ? dynamic_cast<const TrackHeaderBox*>(trak->FirstChildOfType(TKHD)) : nullptr;
    if (!tkhd)
        return false;
    // The fragments whose first track fragment's header bytes name the track.
    const MovieFragmentIndex::Track& track =
        FileProperties::GlobalFileProperties().MovieFragmentsByTrack().Facts(tkhd->m_TrackId);
    m_TrafCount = int32_t(track.m_HeaderFragments);
    m_TrikCount = int32_t(track.m_TrickPlayBoxes);
    return m_TrikCount > 0;
}
