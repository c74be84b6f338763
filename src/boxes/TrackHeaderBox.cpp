/*
 * Reads a track header's fields in box order, reports values other than the required ones, and
 * raises the largest track ID and duration kept in the global registry. Rules that depend on the
 * kind of track wait for ParsePass2, because the handler sits in the sibling [mdia], which may
 * come after this box. That pass picks the layer, volume and size rules by handler type. It uses
 * m_FieldsRead and m_WidthByteOffset, which Parse sets, so Parse has to run first.
 */
#include "boxes/TrackHeaderBox.h"

#include <string>

#include "boxes/HandlerReferenceBox.h"
#include "boxes/TrackBox.h"
#include "boxes/TrackMediaInformationBox.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"

namespace {

const uint32_t TKHD = fourCC('t', 'k', 'h', 'd');
const uint32_t VIDE = fourCC('v', 'i', 'd', 'e');
const uint32_t SOUN = fourCC('s', 'o', 'u', 'n');
const uint32_t SUBT = fourCC('s', 'u', 'b', 't');

// A track is never transformed: the unity matrix.
constexpr uint32_t UNITY_MATRIX[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};

// A 16.16 value as its integer part, a dot and its fraction bits in decimal.
std::string FixedPointText(uint32_t value)
{
    // The fraction is printed as its raw count of 65536ths: 0x02800000 gives "640.0", but one and
    // a half, 0x00018000, gives "1.32768".
    return std::to_string(value >> 16) + "." + std::to_string(value & 0xFFFF);
}

struct FrameSize {
    uint32_t m_Width;
    uint32_t m_Height;
};

// Shifted to 16.16 so that they compare directly with the header's raw fields; a width of 640 plus
// any fraction is therefore not equal to 640.
const FrameSize SD_FRAMES[] = {{640u << 16, 480u << 16}, {854u << 16, 480u << 16}};
const FrameSize HD_FRAMES[] = {{1280u << 16, 720u << 16}, {1920u << 16, 1080u << 16}};

// A picture fits a frame when it fills the frame in one direction and does not
// exceed it in the other.
bool FitsFrame(uint32_t width, uint32_t height, const FrameSize& frame)
{
    // With the 640x480 frame, 640x360 fits by its width. 720x480 does not, being too wide, but it
    // fits 854x480 by its height. 720x400 fits neither, as it fills no side.
    return (width == frame.m_Width && height <= frame.m_Height) || (height == frame.m_Height && width <= frame.m_Width);
}

}  // namespace

bool TrackHeaderBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('t', 'r', 'a', 'k'), "[tkhd] box expects [trak] as parent, found [%s]");
    CheckVersion("[tkhd] box version is %d, expected 0 or 1");

    const bool longFields = m_Version == 1;
    // The bytes of the fields read below: 80 with 32-bit times and duration. Version 1 widens
    // those three fields by 4 bytes each, which makes 92. A box too short returns true with
    // m_FieldsRead still false.
    if (!FixedFieldsFit(longFields ? 92 : 80))
        return true;

    // The reader stands just past the version and flags, so the three flag bytes begin 3 bytes
    // back.
    const uint64_t flagsOffset = m_BitReader->BytePosition() - 3;
    if (m_Flags[0] != 0 || m_Flags[1] != 0 || m_Flags[2] != 7)
        AddError(Error(TKHD, 1, SEVERITY_ERROR, flagsOffset, "flags found: %02X %02X %02X", m_Flags[0], m_Flags[1],
                       m_Flags[2]));

    m_CreationTime = longFields ? m_BitReader->ReadLongLong() : m_BitReader->ReadLong();
    SetProp(Property("create_time", ISODateToString(m_CreationTime)));
    m_ModificationTime = longFields ? m_BitReader->ReadLongLong() : m_BitReader->ReadLong();
    SetProp(Property("modification_time", ISODateToString(m_ModificationTime)));

    const uint64_t trackIdOffset = m_BitReader->BytePosition();
    m_TrackId = m_BitReader->ReadLong();
    SetProp(Property("track_id", m_TrackId, "%llu"));
    const uint32_t fileKind = FileProperties::GlobalFileProperties().m_FileKind;
    // The ID range depends on the kind of file: 1 to 99, 100 to 9999, or 10000 and up. ID 100 is
    // thus reported for the first kind and accepted for the second. The chain gives at most one
    // finding per header.
    if ((fileKind & FILE_KIND_UVV) && (m_TrackId < 1 || m_TrackId > 99))
        AddError(Error(TKHD, 15, SEVERITY_WARNING, trackIdOffset, "TrackID found to be %u", m_TrackId));
    else if ((fileKind & FILE_KIND_UVA) && (m_TrackId < 100 || m_TrackId > 9999))
        AddError(Error(TKHD, 16, SEVERITY_WARNING, trackIdOffset, "TrackID found to be %u", m_TrackId));
    else if ((fileKind & FILE_KIND_UVT) && m_TrackId <= 9999)
        AddError(Error(TKHD, 17, SEVERITY_WARNING, trackIdOffset, "TrackID found to be %u", m_TrackId));

    const uint64_t reservedOffset = m_BitReader->BytePosition();
    m_Reserved1 = m_BitReader->ReadLong();
    if (m_Reserved1 != 0)
        AddError(Error(TKHD, 2, SEVERITY_ERROR, reservedOffset, "reserved field is set to: 0x%08x", m_Reserved1));
    SetProp(Property("Reserved", m_Reserved1, "%llu"));

    const uint64_t durationOffset = m_BitReader->BytePosition();
    m_Duration = longFields ? m_BitReader->ReadLongLong() : m_BitReader->ReadLong();
    SetProp(Property("duration", m_Duration, "%llu"));
    if (m_Duration != 0)
        AddError(Error(TKHD, 14, SEVERITY_ERROR, durationOffset, "Duration is %llu",
                       static_cast<unsigned long long>(m_Duration)));

    const uint64_t reserved2Offset = m_BitReader->BytePosition();
    m_Reserved2[0] = m_BitReader->ReadLong();
    m_Reserved2[1] = m_BitReader->ReadLong();
    if (m_Reserved2[0] != 0 || m_Reserved2[1] != 0)
        AddError(Error(TKHD, 2, SEVERITY_ERROR, reserved2Offset, "reserved[0]: 0x%08x reserved[1]: 0x%08x",
                       m_Reserved2[0], m_Reserved2[1]));

    // Layer, alternate group and volume are kept signed but listed as unsigned 16-bit values, so a
    // layer of -1 shows as 65535.
    m_Layer = int16_t(m_BitReader->ReadShort());
    SetProp(Property("layer", uint16_t(m_Layer), "%llu"));
    m_AlternateGroup = int16_t(m_BitReader->ReadShort());
    SetProp(Property("alternate_group", uint16_t(m_AlternateGroup), "%llu"));
    m_Volume = int16_t(m_BitReader->ReadShort());
    SetProp(Property("volume", uint16_t(m_Volume), "%llu"));
    const uint64_t reserved3Offset = m_BitReader->BytePosition();
    m_Reserved3 = m_BitReader->ReadShort();
    if (m_Reserved3 != 0)
        AddError(Error(TKHD, 2, SEVERITY_ERROR, reserved3Offset, "reserved field: 0x%04X", m_Reserved3));

    const uint64_t matrixOffset = m_BitReader->BytePosition();
    // All nine entries are read even after a mismatch, which keeps the reader aligned for the
    // width and height. Each finding points at the start of the matrix and names the entry by its
    // index.
    for (int i = 0; i < 9; ++i) {
        m_Matrix[i] = m_BitReader->ReadLong();
        if (m_Matrix[i] != UNITY_MATRIX[i])
            AddError(Error(TKHD, 4, SEVERITY_ERROR, matrixOffset, "index: %d expected: 0x%08x found: 0x%08x", i,
                           UNITY_MATRIX[i], m_Matrix[i]));
    }

    // Kept for ParsePass2, whose size findings point here long after the reader has moved on.
    m_WidthByteOffset = m_BitReader->BytePosition();
    m_Width = m_BitReader->ReadLong();
    SetProp(Property("width", FixedPointText(m_Width)));
    m_Height = m_BitReader->ReadLong();
    SetProp(Property("height", FixedPointText(m_Height)));

    // Set only once the last field is read, so that ParsePass2 never compares the defaults of a
    // header that was too short.
    m_FieldsRead = true;
    FileProperties& registry = FileProperties::GlobalFileProperties();
    // The maxima only ever grow, so the order in which the tracks are parsed does not matter. A
    // header that was too short returned earlier and does not count.
    if (m_Duration > registry.m_MaxTrackDuration)
        registry.m_MaxTrackDuration = m_Duration;
    if (m_TrackId > registry.m_MaxTrackId)
        registry.m_MaxTrackId = m_TrackId;
    return true;
}

// Finds the handler through the sibling [mdia] and applies the rules for its type. A missing
// [mdia] and a missing [hdlr] are separate findings, and either one ends the header's own checks.
// The base class's second pass runs in every case.
bool TrackHeaderBox::ParsePass2()
{
    TrackMediaInformationBox* mdia =
        dynamic_cast<TrackMediaInformationBox*>(FirstSiblingOfType(fourCC('m', 'd', 'i', 'a')));
    HandlerReferenceBox* hdlr =
        mdia ? dynamic_cast<HandlerReferenceBox*>(mdia->FirstChildOfType(fourCC('h', 'd', 'l', 'r'))) : nullptr;
    if (!m_FieldsRead) {
        // Too short to hold its fields (already reported): nothing to compare.
    } else if (!mdia) {
        AddError(Error(TKHD, 9, SEVERITY_ERROR, ByteOffset(), nullptr));
    } else if (!hdlr) {
        AddError(Error(TKHD, 10, SEVERITY_ERROR, ByteOffset(), nullptr));
    } else {
        const uint32_t handler = hdlr->m_HandlerType;
        const std::string handlerText = BoxTypeToString(handler);
        if (handler == VIDE)
            ValidateVideoWidthHeight();
        else if (handler == SUBT)
            ValidateSubtitleWidthHeight();

        // Subtitles are drawn in front of the video: layer -1.
        const uint16_t expectedLayer = handler == SUBT ? 0xFFFF : 0;
        // Compared as unsigned 16-bit values, the form in which the finding prints them: a
        // subtitle track with layer 0 reads "expected 65535 ... found 0".
        if (uint16_t(m_Layer) != expectedLayer)
            AddError(Error(TKHD, 3, SEVERITY_ERROR, ByteOffset(), "expected %u when track is of type '%s', found %u",
                           unsigned(expectedLayer), handlerText.c_str(), unsigned(uint16_t(m_Layer))));
        if (handler != SUBT && m_AlternateGroup != 0)
            AddError(Error(TKHD, 6, SEVERITY_ERROR, ByteOffset(), "expected 0 when track is of type '%s', found %u",
                           handlerText.c_str(), unsigned(uint16_t(m_AlternateGroup))));
        if (handler == SOUN) {
            // Volume is 8.8 fixed point, so 0x0100 is full volume, 1.0; the finding prints it as
            // 256.
            if (uint16_t(m_Volume) != 0x0100)
                AddError(Error(TKHD, 5, SEVERITY_ERROR, ByteOffset(),
                               "expected %u when track is of type '%s', found %u", 0x0100u, handlerText.c_str(),
                               unsigned(uint16_t(m_Volume))));
            // A sound track has no picture, so both dimensions must be zero, fractions included.
            if (m_Width != 0 || m_Height != 0)
                AddError(Error(TKHD, 7, SEVERITY_ERROR, m_WidthByteOffset, "found width: %u.%u height: %u.%u",
                               m_Width >> 16, m_Width & 0xFFFF, m_Height >> 16, m_Height & 0xFFFF));
        }
    }
    return FullBox::ParsePass2();
}

// Returns true when the picture fits either frame of the file's media profile. With a profile that
// is neither SD nor HD there is nothing to compare with, and the result is false without a
// finding. SD is tested first and wins if both match.
bool TrackHeaderBox::ValidateVideoWidthHeight()
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    const FrameSize* frames = nullptr;
    if (registry.isProfileType(MediaProfiles::SD_MEDIA_PROFILE))
        frames = SD_FRAMES;
    else if (registry.isProfileType(MediaProfiles::HD_MEDIA_PROFILE))
        frames = HD_FRAMES;
    else
        return false;
    if (FitsFrame(m_Width, m_Height, frames[0]) || FitsFrame(m_Width, m_Height, frames[1]))
        return true;
    AddError(Error(TKHD, 11, SEVERITY_ERROR, m_WidthByteOffset, "width: %u.%u height: %u.%u for media profile '%s'",
                   m_Width >> 16, m_Width & 0xFFFF, m_Height >> 16, m_Height & 0xFFFF,
                   registry.ProfileToString().c_str()));
    return false;
}

// Subtitles must have exactly the dimensions of the video track in the registry. Without a video
// track or its header the result is false and nothing is reported.
bool TrackHeaderBox::ValidateSubtitleWidthHeight()
{
    const TrackBox* video = FileProperties::GlobalFileProperties().m_VideoTrackBox;
    const TrackHeaderBox* videoHeader = video ? dynamic_cast<TrackHeaderBox*>(video->FirstChildOfType(TKHD)) : nullptr;
    if (!videoHeader)
        return false;
    bool same = true;
    // Raw 16.16 values are compared and printed, so a width of 1920 appears in the finding as
    // 125829120. Width and height are tested separately, and a header wrong in both gets two
    // findings.
    if (m_Width != videoHeader->m_Width) {
        AddError(Error(TKHD, 12, SEVERITY_ERROR, ByteOffset(), "width: %u. video track width: %u", m_Width,
                       videoHeader->m_Width));
        same = false;
    }
    if (m_Height != videoHeader->m_Height) {
        AddError(Error(TKHD, 13, SEVERITY_ERROR, ByteOffset(), "height: %u. video track height: %u", m_Height,
                       videoHeader->m_Height));
        same = false;
    }
    return same;
}
