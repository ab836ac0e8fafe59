#pragma once

#include "crypto/secret.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace qv::age {

// Thin wrappers over OpenSSL libcrypto for the primitives the age format uses.
// Each throws AgeError(Internal) when OpenSSL fails for reasons of its own;
// the boolean results are the cryptographic outcomes callers act on.

using Bytes32 = std::array<std::uint8_t, 32>;
using FileKey = SecretArray<16>;
using Key32 = SecretArray<32>;

void randomBytes(std::span<std::uint8_t> out);

void hkdfSha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt, std::string_view info,
                std::span<std::uint8_t> out);

Bytes32 hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);

// True when both spans are equal, in time independent of their contents.
bool equalConstantTime(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// scrypt with r = 8, p = 1, N = 2^logN, 32-byte output.
void scrypt(std::string_view passphrase, std::span<const std::uint8_t> salt, int logN, Key32& out);

// X25519 public share of a 32-byte private scalar.
Bytes32 x25519Public(const Key32& privateKey);
// Shared secret; false when the peer share is invalid or the result is all zero.
bool x25519Shared(const Key32& privateKey, std::span<const std::uint8_t, 32> peer, Key32& out);

// ChaCha20-Poly1305 under one key, reused for many messages (stream chunks),
// no associated data; the 16-byte tag follows the ciphertext.
class ChaChaPoly {
public:
    static constexpr std::size_t kTagSize = 16;
    explicit ChaChaPoly(std::span<const std::uint8_t, 32> key);
    ~ChaChaPoly();
    ChaChaPoly(const ChaChaPoly&) = delete;
    ChaChaPoly& operator=(const ChaChaPoly&) = delete;

    // out must hold in.size() + kTagSize bytes.
    void seal(std::span<const std::uint8_t, 12> nonce, std::span<const std::uint8_t> in, std::uint8_t* out);
    // in holds ciphertext then tag; out gets in.size() - kTagSize bytes, which
    // are meaningful only when this returns true.
    bool open(std::span<const std::uint8_t, 12> nonce, std::span<const std::uint8_t> in, std::uint8_t* out);

private:
    EVP_CIPHER_CTX* enc_ = nullptr;
    EVP_CIPHER_CTX* dec_ = nullptr;
    Key32 key_;
};

} // namespace qv::age
