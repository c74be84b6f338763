#pragma once

// The SHA-1 of bytes as the reports write digests: 40 upper-case hex digits.

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include <string>

namespace test {

inline std::string Sha1Hex(const std::string& bytes)
{
    std::string digest;
    CryptoPP::SHA1 hash;
    CryptoPP::StringSource(bytes, true,
                           new CryptoPP::HashFilter(hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(digest), true)));
    return digest;
}

}  // namespace test
