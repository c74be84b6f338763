/*
 * Checks the text that AVCError and HEVCError build from a reader and a printf-style message: a
 * heading, the file's base name and, unless it is empty, the message. With a null reader, or one
 * over memory, the file line stays but has no name.
 */
#include "video/AVCError.h"

#include <gtest/gtest.h>

#include "core/BitReader.h"
#include "core/Error.h"
#include "core/Utilities.h"
#include "video/HEVCError.h"
#include "support/TempDir.h"

namespace {

TEST(AVCError, ThreeLinesNamingTheTrackFileByItsBaseName)
{
    test::TempDir dir;
    const std::string path = dir.Write("track-1-avc1.dat", "data");
    BitReader reader(path.c_str());
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_EQ(AVCError(&reader, "Slice Data not found.").Text(),
              "AVC validation error:\n  File: track-1-avc1.dat\n  Message: Slice Data not found.\n");
    EXPECT_EQ(HEVCError(&reader, "%s", "").Text(), "HEVC validation error:\n  File: track-1-avc1.dat\n");
}

TEST(AVCError, PercentSignsShowOnceInTheFinding)
{
    const uint8_t data[1] = {0};
    BitReader reader(data, sizeof data);
    // The %% becomes one sign, and the %d inside the argument is copied as it stands.
    const AVCError text(&reader, "%d%% of %s", 50, "100%d");
    // The text goes into the finding as an argument, never as a format.
    const Error finding(fourCC('A', 'V', 'C', 'E'), 29, SEVERITY_ERROR, 0, "%s", text.Text().c_str());
    EXPECT_EQ(finding.AdditionalInfo(), "AVC validation error:\n  File: \n  Message: 50% of 100%d\n");
}

TEST(AVCError, LongMessagesAreCut)
{
    const std::string longText(5000, 'x');
    // Of the 5000 characters 2047 are kept, not counting the heading and labels.
    const AVCError text(nullptr, "%s", longText.c_str());
    EXPECT_EQ(text.Text().size(), std::string("AVC validation error:\n  File: \n  Message: \n").size() + 2047);
}

}  // namespace
