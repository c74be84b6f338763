#pragma once

#include <string>

#include "xml/MarkupBounds.h"

namespace test {

// `text` in `units` (its characters taken as UTF-16 code units, one byte each
// for BYTES): the bytes of a document as a writer in that encoding makes them.
inline std::string Encoded(const std::u16string& text, MarkupBounds::Units units)
{
    std::string bytes;
    for (const char16_t c : text) {
        if (units == MarkupBounds::Units::BYTES) {
            bytes += char(c);
        } else {
            const char low = char(c & 0xFF);
            const char high = char(c >> 8);
            bytes += units == MarkupBounds::Units::UTF16_LE ? std::string{low, high} : std::string{high, low};
        }
    }
    return bytes;
}

}  // namespace test
