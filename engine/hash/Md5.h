// SPDX-License-Identifier: MIT
#pragma once

// The one MD5 computation of the process, on OpenSSL's EVP interface.
// Md5Final finishes a copy of the running state, so more bytes may follow
// and a second Md5Final without new bytes returns the same digest.

#include <array>
#include <cstdint>
#include <string>

struct evp_md_ctx_st;

namespace mff {

using Md5Digest = std::array<std::uint8_t, 16>;

class Md5
{
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void Md5Init();
    void Md5Update(const void* data, std::uint32_t length);
    Md5Digest Md5Final();
    // 32 upper-case hexadecimal characters.
    std::string Md5HexDigest();

private:
    evp_md_ctx_st* m_running;
    evp_md_ctx_st* m_scratch;
    Md5Digest m_finished{};
    bool m_needsFinishing = true;
};

std::string hexDigest(const Md5Digest& digest);

} // namespace mff
