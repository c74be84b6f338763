#pragma once

// The tests of the signature's crypto provider. Xerces-C and xml-security-c
// run with the system's provider for the whole test program, as they do for
// the whole verifier (support/XmlLibrariesEnvironment.cpp).

#include <gtest/gtest.h>

namespace test {

class SecurityLibraries : public testing::Test {};

// Upper-case hexadecimal text of bytes.
inline std::string Hex(const unsigned char* bytes, size_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace test
