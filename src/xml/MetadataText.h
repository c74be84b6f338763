#pragma once

// Readings of metadata element texts shared by the metadata content rules.

#include <charconv>
#include <cstdint>
#include <string>

#include "core/Utilities.h"

namespace metadata_text {

constexpr uint32_t XML_SOURCE = fourCC('X', 'M', 'L', ' ');

// A whole text of decimal digits (with a leading '-' for a signed type) that
// fits the type; nothing else reads.
template <class Integer>
bool ReadDecimal(const std::string& text, Integer& value)
{
    const char* end = text.data() + text.size();
    Integer parsed = 0;
    const std::from_chars_result result = std::from_chars(text.data(), end, parsed);
    if (text.empty() || result.ec != std::errc() || result.ptr != end)
        return false;
    value = parsed;
    return true;
}

inline bool EqualsIgnoringCase(const std::string& a, const char* b)
{
    return ToLowerAscii(a) == ToLowerAscii(std::string(b));
}

}  // namespace metadata_text
