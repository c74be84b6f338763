/*
 * Pins down the contents of the video format tables: how many rows each holds, which formats sit
 * at chosen indexes, and how the HDR10 table is put together from HD and QD rows. Rows finds a
 * table's length from its closing zero row, and Same compares rows across tables.
 */
#include "video/VideoFormat.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

// Counts the rows before the first one of height 0. The table must have such a row, or the loop
// runs past its end.
size_t Rows(const VideoFormat* table)
{
    size_t rows = 0;
    while (table[rows].m_Height != 0)
        ++rows;
    return rows;
}

// Leaves out the SAR and map-unit fields, so rows that differ only there count as the same.
bool Same(const VideoFormat& a, const VideoFormat& b)
{
    return a.m_Width == b.m_Width && a.m_Height == b.m_Height && a.m_FrameRateNum == b.m_FrameRateNum &&
           a.m_FrameRateDen == b.m_FrameRateDen && a.m_HorizontalSubsampling == b.m_HorizontalSubsampling &&
           a.m_VerticalSubsampling == b.m_VerticalSubsampling && a.m_AspectRatioIdc == b.m_AspectRatioIdc;
}

TEST(VideoFormat, TablesHoldTheirRowsAndEndWithAZeroRow)
{
    EXPECT_EQ(Rows(SD_Profile), 58u);
    // One more than the 58 counted rows, for the zero row.
    EXPECT_EQ(std::size(SD_Profile), 59u);
    EXPECT_EQ(Rows(HD_Profile), 44u);
    EXPECT_EQ(Rows(QD_Profile), 36u);
    EXPECT_EQ(Rows(HDR10_Profile.data()), 80u);
    EXPECT_EQ(HDR10_Profile[80].m_Height, 0u);
}

TEST(VideoFormat, RowsInTableOrder)
{
    // 640x480 at 24 fps with 704 coded columns and aspect 3 first; the PAL
    // 854x480 rows with SAR 9:8 last of SD.
    EXPECT_EQ(SD_Profile[0].m_AspectRatioIdc, 3u);
    EXPECT_DOUBLE_EQ(SD_Profile[0].m_HorizontalSubsampling, 704.0 / 640);
    EXPECT_EQ(SD_Profile[20].m_AspectRatioIdc, 255u);
    EXPECT_EQ(SD_Profile[20].m_SarWidth, 30u);
    EXPECT_EQ(SD_Profile[56].m_Width, 854u);
    EXPECT_EQ(SD_Profile[56].m_SarWidth, 9u);
    EXPECT_EQ(SD_Profile[57].m_FrameRateNum, 50u);
    // HD: 1280x720 at six rates, 1920x1080 at four, then the PAL rates.
    EXPECT_EQ(HD_Profile[17].m_FrameRateNum, 60000u);
    EXPECT_EQ(HD_Profile[18].m_Width, 1920u);
    EXPECT_EQ(HD_Profile[34].m_FrameRateNum, 25u);
    EXPECT_EQ(HD_Profile[43].m_PicHeightInMapUnitsMinus1, 50u);
}

TEST(VideoFormat, Hdr10RowsComeFromTheHdAndQuadHdRows)
{
    for (size_t i = 0; i < 38; ++i)
        EXPECT_TRUE(Same(HDR10_Profile[i], HD_Profile[i])) << i;
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(Same(HDR10_Profile[38 + i], QD_Profile[i])) << i;
    // Rows 42 to 65 are six groups of four: three copies of QD row 0, then one sampled row. Group
    // 1 fills 46 to 49, and 49 matches QD row 11.
    const size_t sampled[] = {7, 11, 15, 19, 23, 27};
    for (size_t group = 0; group < 6; ++group) {
        for (size_t copy = 0; copy < 3; ++copy)
            EXPECT_TRUE(Same(HDR10_Profile[42 + 4 * group + copy], QD_Profile[0]));
        EXPECT_TRUE(Same(HDR10_Profile[42 + 4 * group + 3], QD_Profile[sampled[group]]));
    }
    for (size_t i = 0; i < 6; ++i)
        EXPECT_TRUE(Same(HDR10_Profile[66 + i], HD_Profile[38 + i])) << i;
    for (size_t i = 0; i < 8; ++i)
        EXPECT_TRUE(Same(HDR10_Profile[72 + i], QD_Profile[28 + i])) << i;
}

}  // namespace
