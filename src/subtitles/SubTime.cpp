/*
 * Turns time expressions into a frame count and a tick count, and adds, compares and prints such
 * values. Parse reads the text, chooses a clock or offset form and works out both counts from the
 * static rates, which must be set first. Parsed counts are rounded up and limited to
 * MAX_PARSED_COUNT, with the next number as the mark for out of range. Comparisons, ToSeconds and
 * ToString use frames alone, while ToTicks returns the separately computed ticks.
 */
#include "subtitles/SubTime.h"

#include <cmath>

#include "subtitles/TextScanner.h"

// The frame rate is a fraction: 24000 over 1001 is about 23.976 frames per second. Parse refuses
// every text while one of the three is zero.
uint32_t SubTime::s_TickRate = 0;
uint32_t SubTime::s_FrameRateNum = 0;
uint32_t SubTime::s_FrameRateDen = 0;

namespace {

const uint64_t OUT_OF_RANGE_COUNT = SubTime::MAX_PARSED_COUNT + 1;

// The five-place ceiling: the count cut to five decimal places, then raised
// to the next whole number, so that floating-point noise below 0.00001 does
// not add a frame. NaN, infinities and counts past the parsed range come back
// as OUT_OF_RANGE_COUNT instead of an undefined conversion.
uint64_t FivePlaceCeiling(double x)
{
    // The negated test also catches NaN, which fails every comparison; negative values become 0.
    if (!(x >= 0.0))
        return x < 0.0 ? 0 : OUT_OF_RANGE_COUNT;
    // 10.000004 is cut to 10.0 and stays 10, while 10.5 becomes 11.
    const double ceiling = std::ceil(std::floor(x * 100000.0) / 100000.0);
    if (!(ceiling <= double(SubTime::MAX_PARSED_COUNT)))
        return OUT_OF_RANGE_COUNT;
    return uint64_t(ceiling);
}

// A plain ceiling with the same range guard.
uint64_t Ceiling(double x)
{
    if (!(x >= 0.0))
        return x < 0.0 ? 0 : OUT_OF_RANGE_COUNT;
    const double ceiling = std::ceil(x);
    if (!(ceiling <= double(SubTime::MAX_PARSED_COUNT)))
        return OUT_OF_RANGE_COUNT;
    return uint64_t(ceiling);
}

// A field of ToString: at least two decimal digits, more when needed.
std::string TwoDigits(unsigned __int128 value)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(value % 10)));
        value /= 10;
    } while (value != 0);
    if (digits.size() < 2)
        digits.insert(digits.begin(), '0');
    return digits;
}

bool InRange(uint64_t count)
{
    return count <= SubTime::MAX_PARSED_COUNT;
}

}  // namespace

SubTime& SubTime::Zero()
{
    Set(0, 0, FORM_NONE);
    return *this;
}

SubTime& SubTime::Indefinite()
{
    Set(INDEFINITE_COUNT, INDEFINITE_COUNT, FORM_NONE);
    return *this;
}

void SubTime::Set(uint64_t frames, uint64_t ticks, int32_t form)
{
    m_Valid = true;
    m_Frames = frames;
    m_Ticks = ticks;
    m_Form = form;
}

// Only the sum is rounded, not its parts: at 24000/1001, 1 second and 12 frames give 23.976 + 12 =
// 35.976, so 36.
uint64_t SubTime::HMSFtoFrames(double hours, double minutes, double seconds, double frames)
{
    const double n = s_FrameRateNum;
    const double d = s_FrameRateDen;
    const double s = hours * 60 * 60 + minutes * 60 + seconds;
    return FivePlaceCeiling(s * n / d + frames);
}

// Frames turn into seconds through d / n: at 25/1 and 1000 ticks per second, 1 second and 12
// frames give 1000 + 480 = 1480.
uint64_t SubTime::HMSFtoTicks(double hours, double minutes, double seconds, double frames)
{
    const double r = s_TickRate;
    const double n = s_FrameRateNum;
    const double d = s_FrameRateDen;
    const double s = hours * 60 * 60 + minutes * 60 + seconds;
    return FivePlaceCeiling(s * r + r * frames * d / n);
}

// Each count is rounded up on its own, so the ticks need not fall on a frame boundary: 5.5 seconds
// at 25/1 and 1000 ticks per second give 138 frames and 5500 ticks. Both are stored even when the
// result is false, so the caller must put the result in m_Valid.
bool SubTime::SetFromSeconds(double seconds)
{
    const double r = s_TickRate;
    const double n = s_FrameRateNum;
    const double d = s_FrameRateDen;
    m_Frames = FivePlaceCeiling(seconds * n / d);
    m_Ticks = FivePlaceCeiling(seconds * r);
    return InRange(m_Frames) && InRange(m_Ticks);
}

int SubTime::Parse(const std::string& text)
{
    if (s_FrameRateDen == 0 || s_FrameRateNum == 0 || s_TickRate == 0) {
        m_Valid = false;
        return MALFORMED;
    }
    const double r = s_TickRate;
    const double n = s_FrameRateNum;
    const double d = s_FrameRateDen;

    // "%u:%u:%u:%lf": the number of fields read decides the form.
    TextScanner clock(text);
    uint32_t fields[3] = {0, 0, 0};
    double frameField = 0;
    int count = 0;
    for (; count < 3; ++count) {
        // A text such as 12.5s stops here with count 1 and goes on to the offset forms; 00:00:05.5
        // leaves the loop with count 3.
        if (count > 0 && !clock.Literal(':'))
            break;
        const TextScanner::Status status = clock.ReadUnsigned(fields[count]);
        if (status == TextScanner::OUT_OF_RANGE) {
            // A clock field beyond 32 bits is no time this document can mean.
            m_Valid = false;
            return MALFORMED;
        }
        if (status != TextScanner::READ)
            break;
    }
    if (count == 3 && clock.Literal(':') && clock.ReadDouble(frameField))
        count = 4;

    if (count == 4) {
        m_Form = FORM_CLOCK_FRAMES;
        m_Frames = HMSFtoFrames(fields[0], fields[1], fields[2], frameField);
        m_Ticks = HMSFtoTicks(fields[0], fields[1], fields[2], frameField);
        // The rate rounded up, summed in 64 bits because the sum can pass 32: 24000/1001 gives 24,
        // so a frame field must be below 24.
        const uint64_t frameRateCeiling = (uint64_t(s_FrameRateNum) + s_FrameRateDen - 1) / s_FrameRateDen;
        // A negative frame field lies outside [0, F - 1] as much as one past it.
        if (!(frameField >= 0.0 && frameField < double(frameRateCeiling))) {
            m_Valid = false;
            return FRAME_OUT_OF_RANGE;
        }
        m_Valid = InRange(m_Frames) && InRange(m_Ticks);
        return m_Valid ? CLOCK_TIME : MALFORMED;
    }

    if (count == 3) {
        // "%u:%u:%lf": hours, minutes and seconds with an optional fraction.
        TextScanner again(text);
        uint32_t hours = 0;
        uint32_t minutes = 0;
        double seconds = 0;
        // The results go unchecked because the first scan has already read these fields; the
        // second reading lets the seconds keep their fraction.
        again.ReadUnsigned(hours);
        again.Literal(':');
        again.ReadUnsigned(minutes);
        again.Literal(':');
        again.ReadDouble(seconds);
        m_Form = FORM_CLOCK;
        m_Valid = SetFromSeconds(double(hours) * 60 * 60 + double(minutes) * 60 + seconds);
        return m_Valid ? CLOCK_TIME : MALFORMED;
    }

    if (count != 1)
        return MALFORMED;

    // "%lf%19s": an offset time and its metric.
    TextScanner offset(text);
    double value = 0;
    std::string unit;
    if (!offset.ReadDouble(value) || !offset.ReadWord(unit, 19))
        return MALFORMED;
    if (unit == "h" || unit == "m" || unit == "s" || unit == "ms") {
        double seconds = value;
        if (unit == "h") {
            m_Form = FORM_HOURS;
            seconds = value * 60 * 60;
        } else if (unit == "m") {
            m_Form = FORM_MINUTES;
            seconds = value * 60;
        } else if (unit == "s") {
            m_Form = FORM_SECONDS;
        } else {
            m_Form = FORM_MILLISECONDS;
            seconds = value / 1000;
        }
        m_Valid = SetFromSeconds(seconds);
    } else if (unit == "f") {
        m_Form = FORM_FRAMES;
        m_Frames = FivePlaceCeiling(value);
        m_Ticks = FivePlaceCeiling(r * value * d / n);
        m_Valid = InRange(m_Frames) && InRange(m_Ticks);
    } else if (unit == "t") {
        m_Form = FORM_TICKS;
        // r * d as a double cannot overflow; no five-place cut for ticks.
        m_Frames = Ceiling(n * value / (r * d));
        // The text gives ticks directly, so only a fraction is rounded up. At 25/1 and 1000 ticks
        // per second, 41t is 41 ticks and, from 1.025, 2 frames.
        m_Ticks = Ceiling(value);
        m_Valid = InRange(m_Frames) && InRange(m_Ticks);
    } else {
        m_Form = FORM_NONE;
        return UNKNOWN_METRIC;
    }
    return m_Valid ? OFFSET_TIME : MALFORMED;
}

uint64_t SubTime::ToTicks() const
{
    return m_Valid ? m_Ticks : 0;
}

// Starts from the frame count, so it can differ from ToTicks: 5.5s at 25/1 and 1000 ticks per
// second is 138 frames, which gives 5520 here and 5500 there.
uint64_t SubTime::ToTicksFrameRounded() const
{
    if (!m_Valid || s_FrameRateNum == 0)
        return 0;
    // Up to 2^64 * 2^32 * 2^32: the product needs 128 bits.
    const unsigned __int128 ticks =
        (unsigned __int128)s_TickRate * m_Frames * s_FrameRateDen / s_FrameRateNum;
    return ticks > UINT64_MAX ? UINT64_MAX : uint64_t(ticks);
}

double SubTime::ToSeconds(const SubTime& time)
{
    if (!time.m_Valid || s_FrameRateNum == 0)
        return 0.0;
    return double(time.m_Frames) * s_FrameRateDen / s_FrameRateNum;
}

std::string SubTime::ToString(const SubTime& time)
{
    if (s_FrameRateDen == 0 || s_FrameRateNum == 0)
        return "Invalid";
    using U128 = unsigned __int128;
    const U128 d = s_FrameRateDen;
    const U128 n = s_FrameRateNum;
    const U128 frames = time.m_Frames;
    // In units of 1/n second the time is d * frames; the part past a whole second, divided by d,
    // is the frame field. At 25/1, 138 frames leave ff = 13, and the other 125 make 5 seconds:
    // 00:00:05:13.
    const U128 ff = ((d * frames) % n) / d;
    // Below one frame per second the whole seconds of a 64-bit count need
    // more than 64 bits; every field is printed from 128 bits.
    const U128 t = (frames - ff) * d / n;
    return TwoDigits(t / 3600) + ":" + TwoDigits((t / 60) % 60) + ":" + TwoDigits(t % 60) + ":" + TwoDigits(ff);
}

// The sum is a fresh value with FORM_NONE, whereas += keeps the form of its left side.
SubTime SubTime::operator+(const SubTime& other) const
{
    SubTime sum;
    sum.m_Valid = m_Valid && other.m_Valid;
    sum.m_Frames = m_Frames + other.m_Frames;
    sum.m_Ticks = m_Ticks + other.m_Ticks;
    return sum;
}

// The counts are unsigned and wrap below zero, so other must not be later than this value.
SubTime SubTime::operator-(const SubTime& other) const
{
    SubTime difference;
    difference.m_Valid = m_Valid && other.m_Valid;
    difference.m_Frames = m_Frames - other.m_Frames;
    difference.m_Ticks = m_Ticks - other.m_Ticks;
    return difference;
}

SubTime& SubTime::operator+=(const SubTime& other)
{
    m_Valid = m_Valid && other.m_Valid;
    m_Frames += other.m_Frames;
    m_Ticks += other.m_Ticks;
    return *this;
}

// Only frames are compared, here and below: 0.05s and 0.06s at 25/1 are both 2 frames and so
// equal. With an invalid side both < and >= are false, so neither can stand for the negation of
// the other.
bool SubTime::operator<(const SubTime& other) const
{
    return m_Valid && other.m_Valid && m_Frames < other.m_Frames;
}

bool SubTime::operator<=(const SubTime& other) const
{
    return m_Valid && other.m_Valid && m_Frames <= other.m_Frames;
}

bool SubTime::operator>(const SubTime& other) const
{
    return m_Valid && other.m_Valid && m_Frames > other.m_Frames;
}

bool SubTime::operator>=(const SubTime& other) const
{
    return m_Valid && other.m_Valid && m_Frames >= other.m_Frames;
}

bool SubTime::operator==(const SubTime& other) const
{
    return m_Valid && other.m_Valid && m_Frames == other.m_Frames;
}
