#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/types.h>

// The SHA-1 of an input's bytes: the digest a report names (sourceSHA1), the
// one its end check takes again, and the one that vouches for the copies of
// a package's members. Taken by the system's OpenSSL, which hashes with the
// fastest instructions the processor has: its SHA extensions where it has
// them, else its vector units, where a portable SHA-1 hashes at half to
// three quarters of their speed (on Xeons without SHA extensions, 262-339
// MB/s against 557-656 on one core of one, 660-740 against 820-920 on
// another). The digest of a long input is the one pass over all its bytes
// that a default run makes, and bounds it.
//
// The signatures of reports keep the system's own crypto provider; this is
// for bulk bytes only.
class Sha1Digest {
public:
    static constexpr size_t SIZE = 20;

    // Ready to take bytes. A digest that the library cannot start ends the
    // run (Fail).
    Sha1Digest();
    ~Sha1Digest();

    Sha1Digest(const Sha1Digest&) = delete;
    Sha1Digest& operator=(const Sha1Digest&) = delete;

    // Takes the next `count` bytes. False when the library failed to: the
    // digest takes no more, and its owner ends the run (Fail) on the thread
    // that may end it.
    [[nodiscard]] bool Update(const uint8_t* bytes, size_t count);
    // The digest of the bytes taken; false as for Update.
    [[nodiscard]] bool Final(uint8_t (&sum)[SIZE]);

    // Ends the run with 255 and the one line of an internal error, with the
    // library's reason for the failure that stopped the digest.
    [[noreturn]] void Fail() const;

private:
    // Keeps the library's reason for the failure it just reported, on the
    // thread it reported it on (the library keeps its errors per thread).
    bool Failed();

    EVP_MD_CTX* m_Context = nullptr;
    bool m_Failed = false;
    unsigned long m_Error = 0;
};
