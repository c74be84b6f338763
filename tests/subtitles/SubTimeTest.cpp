/*
 * Checks how time expressions become a frame count and a tick count, and how such times are
 * printed, converted, compared and added. The frame rate and the tick rate are shared state that
 * the conversions read, not arguments, so a test that depends on them sets them first. Parsing
 * returns a code for the kind of time or the reason for refusal, and leaves the outcome in the
 * object's fields. A time can be invalid, and that state carries through arithmetic and makes
 * comparisons false.
 */
#include "subtitles/SubTime.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TimedTextValues.h"

namespace {

using test::Frames;

// The frame rate is the fraction num / den, which keeps rates such as 30000/1001 exact; tick is
// the number of ticks in a second.
struct Rates {
    uint32_t num;
    uint32_t den;
    uint32_t tick;
};

const Rates PAL = {25, 1, 1000};
const Rates NTSC = {30000, 1001, 1000};
const Rates FILM = {24000, 1001, 1000};

// The rates stay in force until the next call, also for SubTime objects made earlier.
void SetRates(const Rates& rates)
{
    test::SetTimeRates(rates.num, rates.den, rates.tick);
}

TEST(SubTimeTest, ParseGivesFormFramesAndTicks)
{
    struct Case {
        Rates rates;
        const char* text;
        int result;
        int32_t form;
        uint64_t frames;
        uint64_t ticks;
    };
    // Partial frames and partial ticks round up. At 30000/1001, one second is 29.97 frames, so 1 s
    // and 29 frames make 58.97, stored as 59. The ticks are worked out from the time, not from the
    // rounded frames: 1000 + 29 * 1001 / 30 = 1967.63, stored as 1968.
    const Case cases[] = {
        {PAL, "00:00:01:24", SubTime::CLOCK_TIME, SubTime::FORM_CLOCK_FRAMES, 49, 1960},
        {NTSC, "00:00:01:29", SubTime::CLOCK_TIME, SubTime::FORM_CLOCK_FRAMES, 59, 1968},
        {NTSC, "00:00:01:29.5", SubTime::CLOCK_TIME, SubTime::FORM_CLOCK_FRAMES, 60, 1985},
        {FILM, "00:00:01.5", SubTime::CLOCK_TIME, SubTime::FORM_CLOCK, 36, 1500},
        {PAL, "01:02:03", SubTime::CLOCK_TIME, SubTime::FORM_CLOCK, 93075, 3723000},
        // A third field that is no frame count leaves a clock time of three fields.
        {PAL, "00:00:01:x", SubTime::CLOCK_TIME, SubTime::FORM_CLOCK, 25, 1000},
        {NTSC, "10s", SubTime::OFFSET_TIME, SubTime::FORM_SECONDS, 300, 10000},
        {NTSC, "10 s", SubTime::OFFSET_TIME, SubTime::FORM_SECONDS, 300, 10000},
        {NTSC, " 0.5s", SubTime::OFFSET_TIME, SubTime::FORM_SECONDS, 15, 500},
        {NTSC, "100ms", SubTime::OFFSET_TIME, SubTime::FORM_MILLISECONDS, 3, 100},
        {NTSC, "2m", SubTime::OFFSET_TIME, SubTime::FORM_MINUTES, 3597, 120000},
        {NTSC, "1h", SubTime::OFFSET_TIME, SubTime::FORM_HOURS, 107893, 3600000},
        {NTSC, "12f", SubTime::OFFSET_TIME, SubTime::FORM_FRAMES, 12, 401},
        {NTSC, "900t", SubTime::OFFSET_TIME, SubTime::FORM_TICKS, 27, 900},
        // The five-place ceiling: noise below 0.00001 adds no frame.
        {PAL, "23.000009f", SubTime::OFFSET_TIME, SubTime::FORM_FRAMES, 23, 921},
        {PAL, "23.00001f", SubTime::OFFSET_TIME, SubTime::FORM_FRAMES, 24, 921},
        {PAL, "3s", SubTime::OFFSET_TIME, SubTime::FORM_SECONDS, 75, 3000},
    };
    // The rates must be set before Parse, which does the conversion at once.
    for (const Case& c : cases) {
        SetRates(c.rates);
        SubTime time;
        EXPECT_EQ(time.Parse(c.text), c.result) << c.text;
        EXPECT_TRUE(time.m_Valid) << c.text;
        EXPECT_EQ(time.m_Form, c.form) << c.text;
        EXPECT_EQ(time.m_Frames, c.frames) << c.text;
        EXPECT_EQ(time.m_Ticks, c.ticks) << c.text;
    }
}

TEST(SubTimeTest, ParseRefusesWhatIsNoTime)
{
    struct Case {
        Rates rates;
        const char* text;
        int result;
    };
    // A frame field must be below the frames of a second, so 24 is the last at rate 25, and 29 the
    // last whole one at 30000/1001. Metrics are case-sensitive and must match in full, and a
    // number needs a digit before its point. 4294967295 hours still fit the 32-bit field, but at
    // 4294967295 ticks a second they come to about 6.6e22 ticks, more than 64 bits hold.
    const Case cases[] = {
        {PAL, "00:00:01:25", SubTime::FRAME_OUT_OF_RANGE},
        {NTSC, "00:00:01:30", SubTime::FRAME_OUT_OF_RANGE},
        {PAL, "00:00:01:-1", SubTime::FRAME_OUT_OF_RANGE},
        {PAL, "00:00:01:nan", SubTime::FRAME_OUT_OF_RANGE},
        {PAL, "00:00:01:1e999", SubTime::FRAME_OUT_OF_RANGE},
        {PAL, "10sec", SubTime::UNKNOWN_METRIC},
        {PAL, "10S", SubTime::UNKNOWN_METRIC},
        {PAL, "10ssssssssssssssssssssssssssssss", SubTime::UNKNOWN_METRIC},
        {PAL, "10", SubTime::MALFORMED},
        {PAL, "5:30", SubTime::MALFORMED},
        {PAL, ".5s", SubTime::MALFORMED},
        {PAL, "", SubTime::MALFORMED},
        {PAL, "s", SubTime::MALFORMED},
        // A negative offset would wrap into a huge count.
        {PAL, "-1s", SubTime::MALFORMED},
        {PAL, "-00:00:01", SubTime::MALFORMED},
        // Clock fields past 32 bits, and counts no document can mean.
        {PAL, "5000000000:00:00:00", SubTime::MALFORMED},
        {PAL, "00:99999999999999999999999999999:00", SubTime::MALFORMED},
        {PAL, "4294967295:59:59:24", SubTime::CLOCK_TIME},
        {PAL, "123456789012345678901234567890s", SubTime::MALFORMED},
        {PAL, "123456789012345678901234567890t", SubTime::MALFORMED},
        {PAL, "1e400s", SubTime::MALFORMED},
        {PAL, "5e18f", SubTime::MALFORMED},
        {{25, 1, 4294967295u}, "4294967295:00:00", SubTime::MALFORMED},
    };
    for (const Case& c : cases) {
        SetRates(c.rates);
        SubTime time;
        EXPECT_EQ(time.Parse(c.text), c.result) << c.text;
        // The one row that parses is the clock time at the upper limit; after a refusal the object
        // must not count as valid.
        EXPECT_EQ(time.m_Valid, c.result == SubTime::CLOCK_TIME) << c.text;
    }
}

TEST(SubTimeTest, ZeroRatesGiveMalformedAndAnInvalidValue)
{
    // One rate is zero in each row: the numerator, the denominator, then the tick rate. Each would
    // end up as a divisor or wipe out a count, so no form of time may be accepted, not even 900t
    // or 12f, which already are counts.
    const Rates cases[] = {{0, 1, 1000}, {25, 0, 1000}, {25, 1, 0}};
    for (const Rates& rates : cases) {
        SetRates(rates);
        for (const char* text : {"00:00:01:00", "00:00:01", "1s", "12f", "900t"}) {
            SubTime time;
            // The object is given a value first, so the check covers a time that was in use before
            // the failed parse and not just a new one, which starts out invalid.
            time.Zero();
            EXPECT_EQ(time.Parse(text), SubTime::MALFORMED) << text;
            EXPECT_FALSE(time.m_Valid) << text;
        }
    }
}

TEST(SubTimeTest, ToStringWritesHoursMinutesSecondsFrames)
{
    struct Case {
        Rates rates;
        uint64_t frames;
        const char* text;
    };
    // Whole seconds are split off first, and the rest is counted in frames. At 30000/1001, 31
    // frames last 1.034 s; the first frame of second 1 is number 30, which leaves 1. The hours are
    // padded to two digits but may grow longer.
    const Case cases[] = {
        {PAL, 30, "00:00:01:05"},
        {NTSC, 31, "00:00:01:01"},
        {NTSC, 29, "00:00:00:29"},
        {PAL, 90000, "01:00:00:00"},
        {PAL, 25 * 3600 * 100, "100:00:00:00"},
        {{0, 1, 1000}, 30, "Invalid"},
        {{25, 0, 1000}, 30, "Invalid"},
        // Below one frame per second the seconds of a 64-bit count need more
        // than 64 bits.
        {{1, 4294967295u, 1000}, UINT64_MAX, "22007822915504887087649842:03:45:00"},
    };
    for (const Case& c : cases) {
        SetRates(c.rates);
        EXPECT_EQ(SubTime::ToString(Frames(c.frames)), c.text) << c.frames;
    }
}

TEST(SubTimeTest, ConversionsOfTheFrameCount)
{
    // With these rates one frame is 90000 * 1001 / 30000 = 3003 ticks, a whole number, so no
    // rounding blurs the results.
    SetRates({30000, 1001, 90000});
    // ToTicks hands back the stored ticks, here 7, though 30 frames would come to 90090; the
    // frame-rounded conversion starts from the frame count instead.
    EXPECT_EQ(Frames(30, 7).ToTicks(), 7u);
    EXPECT_EQ(SubTime().ToTicks(), 0u);
    // 90000 * 30 * 1001 / 30000 = 90090.
    EXPECT_EQ(Frames(30).ToTicksFrameRounded(), 90090u);
    EXPECT_EQ(Frames(1).ToTicksFrameRounded(), 3003u);
    EXPECT_EQ(SubTime().ToTicksFrameRounded(), 0u);
    EXPECT_DOUBLE_EQ(SubTime::ToSeconds(Frames(30)), 1.001);
    EXPECT_DOUBLE_EQ(SubTime::ToSeconds(SubTime()), 0.0);

    // Products past 64 bits saturate instead of wrapping.
    SetRates({1, 4294967295u, 4294967295u});
    EXPECT_EQ(Frames(UINT64_MAX).ToTicksFrameRounded(), UINT64_MAX);
    // A zero frame rate gives 0 instead of a division by zero.
    SetRates({0, 1, 1000});
    EXPECT_EQ(Frames(30).ToTicksFrameRounded(), 0u);
    EXPECT_DOUBLE_EQ(SubTime::ToSeconds(Frames(30)), 0.0);
}

TEST(SubTimeTest, ClockTimeWithFramesConversions)
{
    SetRates({30000, 1001, 1000});
    // The same figures as in the NTSC row 00:00:01:29 of the parse table, reached without any
    // text.
    EXPECT_EQ(SubTime::HMSFtoFrames(0, 0, 1, 29), 59u);
    EXPECT_EQ(SubTime::HMSFtoTicks(0, 0, 1, 29), 1968u);
    EXPECT_EQ(SubTime::HMSFtoFrames(1, 0, 0, 0), 107893u);
    // A count far beyond 64 bits must still compare above the limit and not turn into some small
    // number.
    EXPECT_GT(SubTime::HMSFtoFrames(0, 0, 0, 1e300), SubTime::MAX_PARSED_COUNT);
}

TEST(SubTimeTest, ComparisonsAndArithmeticUseFramesAndSpreadInvalidity)
{
    // The ticks run against the frames on purpose: ten has 400 and twenty has 1, so a comparison
    // by ticks would give the opposite answers.
    const SubTime ten = Frames(10, 400);
    const SubTime twenty = Frames(20, 1);
    const SubTime invalid;
    struct Case {
        const char* name;
        bool value;
        bool expected;
    };
    // An invalid time makes each of these comparisons false, equality with itself included. So no
    // operator may be written as the negation of another: both invalid < 10 and invalid >= 10 are
    // false.
    const Case cases[] = {
        {"10 < 20", ten < twenty, true},
        {"20 < 10", twenty < ten, false},
        {"10 <= 10", ten <= Frames(10, 0), true},
        {"ticks take no part", ten == Frames(10, 0), true},
        {"20 > 10", twenty > ten, true},
        {"10 >= 20", ten >= twenty, false},
        {"invalid < 10", invalid < ten, false},
        {"10 < invalid", ten < invalid, false},
        {"invalid == invalid", invalid == invalid, false},
        {"invalid >= 10", invalid >= ten, false},
        {"10 <= invalid", ten <= invalid, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, c.expected) << c.name;

    const SubTime sum = ten + twenty;
    EXPECT_TRUE(sum.m_Valid);
    EXPECT_EQ(sum.m_Frames, 30u);
    EXPECT_EQ(sum.m_Ticks, 401u);
    // A sum has no written form of its own, unlike the left side of +=, which keeps its form.
    EXPECT_EQ(sum.m_Form, SubTime::FORM_NONE);
    const SubTime difference = twenty - ten;
    EXPECT_EQ(difference.m_Frames, 10u);
    // Ticks are subtracted without a sign, so 1 - 400 wraps around modulo 2^64; the frames, 20 -
    // 10, do not.
    EXPECT_EQ(difference.m_Ticks, uint64_t(1) - 400);
    EXPECT_FALSE((ten + invalid).m_Valid);
    EXPECT_FALSE((invalid - ten).m_Valid);

    SubTime accumulated = Frames(1, 1);
    accumulated.m_Form = SubTime::FORM_SECONDS;
    accumulated += ten;
    EXPECT_EQ(accumulated.m_Frames, 11u);
    EXPECT_EQ(accumulated.m_Form, SubTime::FORM_SECONDS);
    EXPECT_TRUE(accumulated.m_Valid);
    // Adding an invalid time spoils the total for good, as there is no value to add.
    accumulated += invalid;
    EXPECT_FALSE(accumulated.m_Valid);
}

TEST(SubTimeTest, ZeroAndIndefinite)
{
    SubTime time;
    EXPECT_FALSE(time.m_Valid);
    EXPECT_EQ(time.m_Form, SubTime::FORM_NONE);
    // An indefinite time is valid and holds the largest 32-bit number in its 64-bit fields, so it
    // compares as later than any smaller frame count.
    time.Indefinite();
    EXPECT_TRUE(time.m_Valid);
    EXPECT_EQ(time.m_Frames, 4294967295u);
    EXPECT_EQ(time.m_Ticks, 4294967295u);
    time.Zero();
    EXPECT_EQ(time.m_Frames, 0u);
    EXPECT_EQ(time.m_Ticks, 0u);
}

}  // namespace
