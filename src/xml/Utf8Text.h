#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <cstddef>
#include <string>

// Texts of the XML library as UTF-8, whatever the process locale: lengths
// measured in bytes and texts written into findings must not depend on the
// code page of the machine that runs the check.

// Appends `length` UTF-16 code units; a surrogate that is not part of a pair
// becomes U+FFFD.
void AppendUtf8(std::string& out, const XMLCh* text, size_t length);
// The whole NUL-terminated text; empty for null.
std::string Utf8(const XMLCh* text);
