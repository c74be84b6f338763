#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

// Texts of the XML library as UTF-8, whatever the process locale: lengths
// measured in bytes and texts written into findings must not depend on the
// code page of the machine that runs the check.

// Appends the code point `codePoint` as UTF-16: one unit, or a surrogate
// pair from U+10000 on.
void AppendUtf16(std::u16string& out, uint32_t codePoint);
// Appends `length` UTF-16 code units; a surrogate that is not part of a pair
// becomes U+FFFD.
void AppendUtf8(std::string& out, const XMLCh* text, size_t length);
// The whole NUL-terminated text; empty for null.
std::string Utf8(const XMLCh* text);
// The whole NUL-terminated text with its XML white space collapsed: leading
// and trailing white space removed, every inner run made one blank. For
// attribute values, which the parser hands over as written.
std::string CollapsedUtf8(const XMLCh* text);
