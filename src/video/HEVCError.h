#pragma once

#include <cstdarg>
#include <string>

class BitReader;

// The detail text of every finding that the HEVC stream code raises, in the
// layout of `AVCError` under the heading "HEVC validation error:".
class HEVCError {
public:
    HEVCError(const BitReader* reader, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The same from the arguments of a caller's own variadic function.
    static HEVCError FromArgs(const BitReader* reader, const char* format, va_list args)
        __attribute__((format(printf, 2, 0)));

    const std::string& Text() const { return m_Text; }

    std::string m_Text;

private:
    HEVCError() = default;
};
