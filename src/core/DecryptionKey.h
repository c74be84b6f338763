#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// 16-byte values of the key configuration. Their text form is 32 upper-case
// hexadecimal digits, which is also how configured keys are looked up.
template <typename Tag>
struct Bytes16 {
    uint8_t m_Bytes[16] = {};

    // Replaces `out` with the 32-digit text form.
    void FormatString(std::string& out) const
    {
        char text[33];
        for (int i = 0; i < 16; ++i)
            std::snprintf(text + 2 * i, 3, "%02X", m_Bytes[i]);
        out.assign(text, 32);
    }
    std::string ToString() const
    {
        std::string text;
        FormatString(text);
        return text;
    }
    bool operator==(const Bytes16& other) const { return std::memcmp(m_Bytes, other.m_Bytes, 16) == 0; }
    bool operator!=(const Bytes16& other) const { return !(*this == other); }
};

struct KeyIdentifierTag {};
struct DecryptionKeyTag {};
using KeyIdentifier = Bytes16<KeyIdentifierTag>;  // the default_KID of a track
using DecryptionKey = Bytes16<DecryptionKeyTag>;  // an AES-128 content key

// An IV of 8 or 16 bytes (0: none), kept in a 16-byte array.
struct InitializationVector {
    uint8_t m_Size = 0;
    uint8_t m_Bytes[16] = {};
};
