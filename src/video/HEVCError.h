#pragma once

#include <string>

class BitReader;

// The detail text of every finding that the HEVC stream code raises, in the
// layout of `AVCError` under the heading "HEVC validation error:".
class HEVCError {
public:
    HEVCError(const BitReader* reader, const char* format, ...) __attribute__((format(printf, 3, 4)));

    const std::string& Text() const { return m_Text; }

    std::string m_Text;
};
