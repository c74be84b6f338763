#pragma once

// Xerces-C and xml-security-c started with the system's provider for the life
// of a test, as they are while a report is signed or checked.

#include <gtest/gtest.h>

#include <xercesc/util/PlatformUtils.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include "analysis/CryptoPPProvider.h"

namespace test {

class SecurityLibraries : public testing::Test {
protected:
    void SetUp() override
    {
        XERCES_CPP_NAMESPACE::XMLPlatformUtils::Initialize();
        XSECPlatformUtils::Initialise(new CryptoPPProvider);
    }
    void TearDown() override
    {
        XSECPlatformUtils::Terminate();
        XERCES_CPP_NAMESPACE::XMLPlatformUtils::Terminate();
    }
};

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
