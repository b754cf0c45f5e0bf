// SPDX-License-Identifier: MIT
#include "engine/hash/Md5.h"

#include <new>
#include <openssl/evp.h>
#include <stdexcept>

namespace mff {

// Both contexts are needed before anything else: m_scratch only ever receives copies of m_running
// for finishing, so m_running itself is never finalised.
Md5::Md5() : m_running(EVP_MD_CTX_new()), m_scratch(EVP_MD_CTX_new())
{
    // Either allocation may have failed alone; EVP_MD_CTX_free does nothing with a null pointer,
    // so freeing both is right in every case.
    if (!m_running || !m_scratch) {
        EVP_MD_CTX_free(m_running);
        EVP_MD_CTX_free(m_scratch);
        throw std::bad_alloc();
    }
    // A library that refuses MD5 (a FIPS configuration) throws here, where
    // no destructor runs.
    try {
        Md5Init();
    } catch (...) {
        EVP_MD_CTX_free(m_running);
        EVP_MD_CTX_free(m_scratch);
        throw;
    }
}

Md5::~Md5()
{
    EVP_MD_CTX_free(m_running);
    EVP_MD_CTX_free(m_scratch);
}

void Md5::Md5Init()
{
    if (EVP_DigestInit_ex(m_running, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 is not available from OpenSSL");
    // Set so that a Md5Final straight after an Init gives the digest of no bytes rather than one
    // kept from before.
    m_needsFinishing = true;
}

void Md5::Md5Update(const void* data, std::uint32_t length)
{
    // The length is 32-bit, so a caller passes at most 4 GiB less one byte per call.
    EVP_DigestUpdate(m_running, data, length);
    m_needsFinishing = true;
}

Md5Digest Md5::Md5Final()
{
    // Only the first Md5Final after new bytes or an Init does any work; later ones return the
    // cached m_finished.
    if (m_needsFinishing) {
        unsigned int length = 0;
        if (EVP_MD_CTX_copy_ex(m_scratch, m_running) != 1 ||
            EVP_DigestFinal_ex(m_scratch, m_finished.data(), &length) != 1)
            throw std::runtime_error("MD5 could not be finished");
        m_needsFinishing = false;
    }
    return m_finished;
}

std::string Md5::Md5HexDigest()
{
    return hexDigest(Md5Final());
}

std::string hexDigest(const Md5Digest& digest)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(32, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // The high nibble comes first, so the byte 0xA7 becomes the characters "A7".
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
    return text;
}

} // namespace mff
