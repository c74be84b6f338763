#pragma once

#include <cstdint>
#include <string>

// One instant of a timed-text document, held twice: in video frames (what
// every comparison uses) and in ticks of the document's tick rate (the units
// of the track's media timescale). Conversions use the process-wide rates
// below, which the subtitle document handler sets for each document before any
// of its times is read. A value is a plain copyable value; an invalid one
// compares false with everything and spreads through arithmetic.
class SubTime {
public:
    // Results of Parse. 2 and 4 are never returned; the handler's table of
    // findings keeps rows for them.
    enum ParseResult : int {
        CLOCK_TIME = 0,
        OFFSET_TIME = 1,
        UNKNOWN_METRIC = 3,
        FRAME_OUT_OF_RANGE = 5,
        MALFORMED = 6,
    };

    // Which expression form produced the value.
    enum Form : int32_t {
        FORM_NONE = 0,
        FORM_CLOCK_FRAMES = 1,
        FORM_CLOCK = 2,
        FORM_HOURS = 3,
        FORM_MINUTES = 4,
        FORM_SECONDS = 5,
        FORM_MILLISECONDS = 6,
        FORM_FRAMES = 7,
        FORM_TICKS = 8,
    };

    // The frame and tick count of Indefinite: 2^32 - 1, an end later than any
    // document, not the largest count a value can hold.
    static constexpr uint64_t INDEFINITE_COUNT = 4294967295u;
    // The largest frame or tick count a parsed expression may give. Larger
    // counts are no time a document can mean; refusing them keeps every sum
    // of two parsed values from wrapping and every conversion from a double
    // defined.
    static constexpr uint64_t MAX_PARSED_COUNT = uint64_t(1) << 62;

    SubTime() = default;

    SubTime& Zero();
    SubTime& Indefinite();

    // Reads a time expression into this value; returns a ParseResult.
    int Parse(const std::string& text);

    uint64_t ToTicks() const;
    // The frame count in ticks, rounded down; saturates instead of wrapping.
    uint64_t ToTicksFrameRounded() const;
    static double ToSeconds(const SubTime& time);
    // "HH:MM:SS:FF" from the frame count; "Invalid" without a frame rate.
    static std::string ToString(const SubTime& time);

    SubTime operator+(const SubTime& other) const;
    SubTime operator-(const SubTime& other) const;
    SubTime& operator+=(const SubTime& other);

    bool operator<(const SubTime& other) const;
    bool operator<=(const SubTime& other) const;
    bool operator>(const SubTime& other) const;
    bool operator>=(const SubTime& other) const;
    bool operator==(const SubTime& other) const;

    // A clock time with frames, in ticks and in frames. Counts too large for
    // a parsed value come back as MAX_PARSED_COUNT + 1.
    static uint64_t HMSFtoTicks(double hours, double minutes, double seconds, double frames);
    static uint64_t HMSFtoFrames(double hours, double minutes, double seconds, double frames);

    bool m_Valid = false;
    uint64_t m_Frames = 0;
    uint64_t m_Ticks = 0;
    int32_t m_Form = FORM_NONE;

    static uint32_t s_TickRate;
    static uint32_t s_FrameRateNum;
    static uint32_t s_FrameRateDen;

private:
    // Sets frames and ticks from a duration in seconds; false when either
    // count is out of range.
    bool SetFromSeconds(double seconds);
    void Set(uint64_t frames, uint64_t ticks, int32_t form);
};
