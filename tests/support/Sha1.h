#pragma once

// The SHA-1 of bytes as the reports write digests: 40 upper-case hex digits.

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include <cstdint>
#include <string>

namespace test {

// The 20 bytes of a SHA-1 as the reports write them.
inline std::string DigestHex(const uint8_t (&sum)[20])
{
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    for (const uint8_t byte : sum) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 15];
    }
    return text;
}

inline std::string Sha1Hex(const std::string& bytes)
{
    std::string digest;
    CryptoPP::SHA1 hash;
    CryptoPP::StringSource(bytes, true,
                           new CryptoPP::HashFilter(hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(digest), true)));
    return digest;
}

}  // namespace test
