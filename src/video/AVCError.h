#pragma once

#include <cstdarg>
#include <string>

class BitReader;

// The detail text of every finding that the AVC stream code raises:
//
//   AVC validation error:
//     File: track-1-avc1.dat
//     Message: Slice Data not found.
//
// naming the base name of the file that `reader` maps.
class AVCError {
public:
    AVCError(const BitReader* reader, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The same from the arguments of a caller's own variadic function.
    static AVCError FromArgs(const BitReader* reader, const char* format, va_list args)
        __attribute__((format(printf, 2, 0)));

    const std::string& Text() const { return m_Text; }

    std::string m_Text;

private:
    AVCError() = default;
};
