#include "core/Sha1Digest.h"

#include <cstring>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "core/Console.h"
#include "core/RunFailure.h"

Sha1Digest::Sha1Digest() : m_Context(EVP_MD_CTX_new())
{
    // The library chose the instructions it hashes with when it started, by
    // what the processor has (and its OPENSSL_ia32cap variable lets it use).
    if (!m_Context || EVP_DigestInit_ex(m_Context, EVP_sha1(), nullptr) != 1) {
        Failed();
        // No destructor runs for an object whose construction throws.
        EVP_MD_CTX_free(m_Context);
        m_Context = nullptr;
        Fail();
    }
}

Sha1Digest::~Sha1Digest()
{
    EVP_MD_CTX_free(m_Context);
}

bool Sha1Digest::Failed()
{
    if (!m_Failed)
        m_Error = ERR_get_error();
    m_Failed = true;
    // What else the library queued on this thread is of no more use.
    ERR_clear_error();
    return false;
}

bool Sha1Digest::Update(const uint8_t* bytes, size_t count)
{
    if (m_Failed)
        return false;
    return EVP_DigestUpdate(m_Context, bytes, count) == 1 || Failed();
}

bool Sha1Digest::Final(uint8_t (&sum)[SIZE])
{
    if (m_Failed)
        return false;
    // The library writes as much as its longest digest may take.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_Context, out, &length) != 1 || length != SIZE)
        return Failed();
    std::memcpy(sum, out, SIZE);
    return true;
}

void Sha1Digest::Fail() const
{
    char reason[256] = "the library gives no reason";
    if (m_Error != 0)
        ERR_error_string_n(m_Error, reason, sizeof reason);
    Console::PrintError("Internal error: the SHA-1 digest failed: %s - exiting\n", reason);
    throw RunFailure(-1);
}
