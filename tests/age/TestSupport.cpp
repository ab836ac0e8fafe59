/*
 * Turns text, digests and thrown errors into plain values that a test can compare with EXPECT_EQ,
 * and makes filler bytes that come out the same on each run for a given seed.
 */
#include "TestSupport.h"

#include <openssl/evp.h>

#include <cstdio>
#include <random>

namespace qv::age::test {

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::string textOf(std::span<const std::uint8_t> b) { return std::string(b.begin(), b.end()); }

std::string sha256Hex(std::span<const std::uint8_t> data)
{
    unsigned char md[32];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    std::string hex;
    // Two hex digits and the terminating zero that snprintf writes.
    char buf[3];
    for (unsigned i = 0; i < len; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", md[i]);
        hex += buf;
    }
    return hex;
}

Bytes patternBytes(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(rng());
    return b;
}

std::optional<AgeErrc> errorCodeOf(const std::function<void()>& f)
{
    try {
        // Exceptions of other types pass through to the caller.
        f();
    } catch (const AgeError& e) {
        return e.code();
    }
    return std::nullopt;
}

} // namespace qv::age::test
