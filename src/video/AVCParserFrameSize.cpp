// The picture size of an SPS against its track: the cropped picture against
// the track header size sub-sampled by the sample aspect ratio and against
// the visual sample entry size, then, in SD and HD files, the track size,
// frame rate and aspect ratio against the picture formats of the profile.

#include <cstdint>
#include <cstdio>

#include "boxes/TrackHeaderBox.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "core/Fraction.h"
#include "core/Utilities.h"
#include "sampledesc/VisualSampleEntryBox.h"
#include "video/AVCDecoderConfigurationRecord.h"
#include "video/AVCParser.h"
#include "video/VideoFormat.h"
#include "video/VideoTrackBoxes.h"

namespace {

const uint32_t AVCE = fourCC('A', 'V', 'C', 'E');

// A 16.16 fixed-point size as the exact value it stands for.
Fraction FixedPoint16(uint32_t value)
{
    return Fraction(uint64_t(value), uint64_t(65536));
}

// The smallest even integer at or above x (x >= 0), held to 64 bits.
uint64_t EvenAtOrAbove(const Fraction& x)
{
    // ceil(x / 2) = -floor(-x / 2).
    const Fraction::Int even = -2 * (Fraction() - x / Fraction(2)).Floor();
    return even > Fraction::Int(UINT64_MAX) ? UINT64_MAX : uint64_t(even);
}

// Whether a cropped size fits its track size sub-sampled to the picture:
// `expected`, the nearest even size at or above the sub-sampled size. The
// track sizes of the 16:9 standard-definition formats are shown sizes
// rounded to whole pixels (854 for 480 x 16/9 = 853 1/3), and the profiles'
// own pictures for them fall short of that rounded size's sub-sampling by up
// to one sample (704 of 704.55 at 40:33, 426 of 427 at 3:2): an even size at
// most one sample short fits too.
bool FitsSubsampled(uint64_t size, const Fraction& subsampled, uint64_t expected)
{
    return size == expected || (expected >= 2 && size == expected - 2 && Fraction(size) + Fraction(1) >= subsampled);
}

}  // namespace

bool AVCParser::CheckFrameSize(avc_seq_parameter_set_data& sps)
{
    VideoTrackBoxes boxes;
    if (!FindVideoTrackBoxes(m_ConfigRecord ? m_ConfigRecord->m_OwnerBox : nullptr, "AVCParser::CheckFrameSize", boxes))
        return false;
    const TrackHeaderBox* tkhd = boxes.m_TrackHeader;
    const VisualSampleEntryBox* entry = boxes.m_SampleEntry;
    FileProperties& registry = FileProperties::GlobalFileProperties();
    // At the byte before the reader's: the last byte of an SPS just parsed.
    const uint64_t at = m_FileOffsetBase + m_BitReader->BytePosition() - 1;

    // Crop units (H.264 7.4.2.1.1).
    const uint64_t frameFactor = 2 - (sps.frame_mbs_only_flag ? 1 : 0);
    uint64_t cropUnitX = 0;
    uint64_t cropUnitY = 0;
    if (sps.separate_colour_plane_flag || sps.chroma_format_idc == 0) {
        cropUnitX = 1;
        cropUnitY = frameFactor;
    } else if (sps.chroma_format_idc == 1) {
        cropUnitX = 2;
        cropUnitY = 2 * frameFactor;
    } else if (sps.chroma_format_idc == 2) {
        cropUnitX = 2;
        cropUnitY = frameFactor;
    } else if (sps.chroma_format_idc == 3) {
        cropUnitX = 1;
        cropUnitY = frameFactor;
    }
    // In 64 bits, where the coded size and the crop of any ue(v) values fit
    // without wrapping: a crop larger than the picture is reported as such.
    const uint64_t codedWidth = 16 * (sps.pic_width_in_mbs_minus1 + 1);
    const uint64_t codedHeight = 16 * (sps.pic_height_in_map_units_minus1 + 1) * frameFactor;
    const uint64_t cropX = cropUnitX * (sps.frame_crop_left_offset + sps.frame_crop_right_offset);
    const uint64_t cropY = cropUnitY * (sps.frame_crop_top_offset + sps.frame_crop_bottom_offset);
    const bool cropFits = cropX < codedWidth && cropY < codedHeight;
    if (!cropFits)
        Report(AVCE, 25, SEVERITY_ERROR, at,
               "Cropping (%llu horizontal, %llu vertical samples) leaves nothing of the coded picture (%llux%llu)",
               static_cast<unsigned long long>(cropX), static_cast<unsigned long long>(cropY),
               static_cast<unsigned long long>(codedWidth), static_cast<unsigned long long>(codedHeight));
    const uint64_t croppedWidth = cropFits ? codedWidth - cropX : 0;
    const uint64_t croppedHeight = cropFits ? codedHeight - cropY : 0;
    const uint64_t trackWidth = tkhd->m_Width >> 16;
    const uint64_t trackHeight = tkhd->m_Height >> 16;

    const avc_vui_parameters& vui = sps.vui_parameters;
    double h = 1.0;
    double v = 1.0;
    if (vui.aspect_ratio_info_present_flag && cropFits) {
        uint64_t sarWidth = 1;
        uint64_t sarHeight = 1;
        if (vui.aspect_ratio_idc >= 1 && vui.aspect_ratio_idc <= 16) {
            sarWidth = aspectTable[vui.aspect_ratio_idc - 1][0];
            sarHeight = aspectTable[vui.aspect_ratio_idc - 1][1];
        } else if (vui.aspect_ratio_idc == 255) {
            sarWidth = vui.sar_width;
            sarHeight = vui.sar_height;
        }
        if (trackHeight == 0) {
            Report(AVCE, 25, SEVERITY_ERROR, at, "Track Height is zero, unable to test");
        } else if (sarWidth == 0) {
            Report(AVCE, 25, SEVERITY_ERROR, at, "Vertical aspect is zero, unable to test");
        } else {
            // Exact values of the 16.16 track sizes and of the ratios: a
            // rounded ratio moves a sub-sampled size off the whole number it
            // is (1024 x 45/64 is 720, not 1024 x 0.703).
            Fraction vertical(1);
            // Within 15 lines the track height is the picture's own.
            const int64_t heightDifference = int64_t(croppedHeight) - int64_t(trackHeight);
            if (heightDifference < -15 || heightDifference > 15)
                vertical = Fraction(croppedHeight) / FixedPoint16(tkhd->m_Height);
            const Fraction horizontal = Fraction(sarHeight, sarWidth) * vertical;
            const Fraction subsampledWidth = FixedPoint16(tkhd->m_Width) * horizontal;
            const Fraction subsampledHeight = FixedPoint16(tkhd->m_Height) * vertical;
            const uint64_t expectedWidth = EvenAtOrAbove(subsampledWidth);
            const uint64_t expectedHeight = EvenAtOrAbove(subsampledHeight);
            h = horizontal.ToDouble();
            v = vertical.ToDouble();
            if (!FitsSubsampled(croppedWidth, subsampledWidth, expectedWidth))
                Report(AVCE, 25, SEVERITY_ERROR, at,
                       "Cropped horizontal picture size (%llu) does not match subsampled track width (%llu)",
                       static_cast<unsigned long long>(croppedWidth), static_cast<unsigned long long>(expectedWidth));
            if (!FitsSubsampled(croppedHeight, subsampledHeight, expectedHeight))
                Report(AVCE, 25, SEVERITY_ERROR, at,
                       "Cropped vertical picture size (%llu) does not match subsampled track height (%llu)",
                       static_cast<unsigned long long>(croppedHeight),
                       static_cast<unsigned long long>(expectedHeight));
            if (croppedWidth > entry->m_Width)
                Report(AVCE, 36, SEVERITY_ERROR, at,
                       "Cropped horizontal picture size (%llu) exceeds maximum width (%u)",
                       static_cast<unsigned long long>(croppedWidth), unsigned(entry->m_Width));
            if (croppedHeight > entry->m_Height)
                Report(AVCE, 36, SEVERITY_ERROR, at, "Cropped vertical picture size (%llu) exceed maximum height (%u)",
                       static_cast<unsigned long long>(croppedHeight), unsigned(entry->m_Height));
        }
    }

    const VideoFormat* table = nullptr;
    uint32_t id = 0;
    if (registry.isProfileType(MediaProfiles::HD_MEDIA_PROFILE)) {
        table = HD_Profile;
        id = 27;
    } else if (registry.isProfileType(MediaProfiles::SD_MEDIA_PROFILE)) {
        table = SD_Profile;
        id = 26;
    } else {
        return true;
    }
    if (!vui.timing_info_present_flag || vui.num_units_in_tick == 0 || vui.time_scale == 0) {
        Report(AVCE, id, SEVERITY_ERROR, at, "num_units_in_tick is missing or zero, cannot check Media Profile");
        return true;
    }
    // Frames per second: two clock ticks a frame, reduced (time_scale / 2 of
    // 0 reduces to 0/1).
    const uint64_t num = vui.time_scale / 2;
    const uint64_t den = vui.num_units_in_tick;
    const uint64_t divisor = CalculateGCD(num, den);
    const uint64_t rateNum = num / divisor;
    const uint64_t rateDen = den / divisor;

    for (const VideoFormat* row = table; row->m_Height != 0; ++row) {
        const bool size = (row->m_Height == trackHeight && row->m_Width >= trackWidth) ||
                          (row->m_Width == trackWidth && row->m_Height >= trackHeight);
        if (size && row->m_FrameRateNum == rateNum && row->m_FrameRateDen == rateDen &&
            row->m_AspectRatioIdc == vui.aspect_ratio_idc &&
            (vui.aspect_ratio_idc != 255 || (row->m_SarWidth == vui.sar_width && row->m_SarHeight == vui.sar_height)))
            return true;
    }
    Report(AVCE, id, SEVERITY_ERROR, at,
           "Unrecognized Video Format (%llux%llu, %llu/%llu fps, SubSample %.3fh %.3fv, aspect_ratio_idc: %u)",
           static_cast<unsigned long long>(trackWidth), static_cast<unsigned long long>(trackHeight),
           static_cast<unsigned long long>(rateNum), static_cast<unsigned long long>(rateDen), h, v,
           unsigned(vui.aspect_ratio_idc));
    return true;
}
