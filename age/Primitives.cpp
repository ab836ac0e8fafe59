/*
 * Wraps OpenSSL's random, HKDF, HMAC, scrypt, X25519 and ChaCha20-Poly1305 calls behind spans and
 * fixed-size keys. Failures of the library mostly go through check and become an Internal error,
 * while outcomes that depend on foreign input, such as a bad share or tag, come back as false.
 * Static initialisation also installs the large-block allocator, which serves scrypt's big block.
 */
#include "age/Primitives.h"

#include "age/AgeError.h"
#include "age/OpenSslMemory.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace qv::age {

namespace {

[[maybe_unused]] const bool largeBlocksMapped = installLargeBlockAllocator();

void check(bool ok)
{
    if (!ok)
        fail(AgeErrc::Internal);
}

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct KdfFree {
    void operator()(EVP_KDF* p) const { EVP_KDF_free(p); }
};
struct KdfCtxFree {
    void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Null when the fetch failed; that result is cached too, so later calls fail alike.
EVP_KDF* hkdfAlgorithm()
{
    // Fetched once: the lookup costs more than the derivation itself.
    static const std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    return kdf.get();
}

} // namespace

void randomBytes(std::span<std::uint8_t> out)
{
    check(out.size() <= INT_MAX && RAND_bytes(out.data(), static_cast<int>(out.size())) == 1);
}

void hkdfSha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt, std::string_view info,
                std::span<std::uint8_t> out)
{
    EVP_KDF* kdf = hkdfAlgorithm();
    check(kdf != nullptr);
    std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf));
    check(ctx != nullptr);
    char digest[] = "SHA256";
    // An empty span may hold a null pointer; this byte gives the salt a valid address with length
    // 0.
    static const std::uint8_t kNone = 0;
    // The parameters point at the caller's buffers and at digest without copying, so all of these
    // must live until the derive call. Length 0 for the digest name means it is measured as a C
    // string.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(ikm.data()), ikm.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                          const_cast<std::uint8_t*>(salt.empty() ? &kNone : salt.data()), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
        OSSL_PARAM_construct_end(),
    };
    check(EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) == 1);
}

Bytes32 hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data)
{
    Bytes32 mac{};
    unsigned int len = 0;
    check(key.size() <= INT_MAX &&
          HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), mac.data(), &len) &&
          len == mac.size());
    return mac;
}

bool equalConstantTime(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void scrypt(std::string_view passphrase, std::span<const std::uint8_t> salt, int logN, Key32& out)
{
    // The caller has to bound logN, as a shift by 64 or more is undefined.
    const std::uint64_t n = std::uint64_t{1} << logN;
    // For logN 18, N is 262,144 and maxmem comes to 1,024 · 262,147 bytes plus 1 MiB, that is
    // 269,487,104.
    constexpr std::uint64_t r = 8, p = 1;
    // OpenSSL refuses to run past maxmem; allow exactly what N and r need.
    const std::uint64_t maxmem = 128 * r * (n + p + 2) + (1u << 20);
    // Emptied first so that the error peeked at below stems from this call.
    ERR_clear_error();
    if (EVP_PBE_scrypt(passphrase.data(), passphrase.size(), salt.data(), salt.size(), n, r, p, maxmem, out.data(),
                       out.size()) != 1) {
        // Its 128·r·N block not granted (a memory limit): the caller says
        // what it was doing, sealing or opening.
        if (ERR_GET_REASON(ERR_peek_last_error()) == ERR_R_MALLOC_FAILURE)
            throw std::bad_alloc();
        check(false);
    }
}

Bytes32 x25519Public(const Key32& privateKey)
{
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey.data(), privateKey.size()));
    check(key != nullptr);
    Bytes32 pub{};
    std::size_t len = pub.size();
    check(EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &len) == 1 && len == pub.size());
    return pub;
}

bool x25519Shared(const Key32& privateKey, std::span<const std::uint8_t, 32> peer, Key32& out)
{
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey.data(), privateKey.size()));
    Pkey peerKey(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer.data(), peer.size()));
    // A private key that cannot be loaded is an internal failure, while a peer share that cannot
    // is an outcome for the caller to report.
    check(key != nullptr);
    if (!peerKey)
        return false;
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    check(ctx != nullptr && EVP_PKEY_derive_init(ctx.get()) == 1);
    if (EVP_PKEY_derive_set_peer(ctx.get(), peerKey.get()) != 1)
        return false;
    std::size_t len = out.size();
    // OpenSSL fails the derivation itself on an all-zero result (low-order
    // share); the explicit check keeps the rule independent of that.
    if (EVP_PKEY_derive(ctx.get(), out.data(), &len) != 1 || len != out.size())
        return false;
    static const std::uint8_t kZero[32] = {};
    return CRYPTO_memcmp(out.data(), kZero, 32) != 0;
}

// Expands the key into one context per direction, since a context is set up either to encrypt or
// to decrypt; the nonce comes with each message. Use changes the contexts, so one object must not
// serve two threads at once.
ChaChaPoly::ChaChaPoly(std::span<const std::uint8_t, 32> key)
{
    std::memcpy(key_.data(), key.data(), 32);
    enc_ = EVP_CIPHER_CTX_new();
    dec_ = EVP_CIPHER_CTX_new();
    if (!enc_ || !dec_ || EVP_EncryptInit_ex(enc_, EVP_chacha20_poly1305(), nullptr, key_.data(), nullptr) != 1 ||
        EVP_DecryptInit_ex(dec_, EVP_chacha20_poly1305(), nullptr, key_.data(), nullptr) != 1) {
        // The destructor does not run when the constructor throws, so both are freed here; freeing
        // null is allowed.
        EVP_CIPHER_CTX_free(enc_);
        EVP_CIPHER_CTX_free(dec_);
        fail(AgeErrc::Internal);
    }
}

ChaChaPoly::~ChaChaPoly()
{
    // EVP_CIPHER_CTX_free cleanses the expanded key state.
    EVP_CIPHER_CTX_free(enc_);
    EVP_CIPHER_CTX_free(dec_);
}

void ChaChaPoly::seal(std::span<const std::uint8_t, 12> nonce, std::span<const std::uint8_t> in, std::uint8_t* out)
{
    int len = 0;
    check(in.size() <= INT_MAX);
    // Null cipher and key keep the ones already set, so only the nonce changes. It must differ for
    // each message sealed under one key.
    check(EVP_EncryptInit_ex(enc_, nullptr, nullptr, nullptr, nonce.data()) == 1);
    // An update with no data would be read as associated data; skip it.
    if (!in.empty())
        check(EVP_EncryptUpdate(enc_, out, &len, in.data(), static_cast<int>(in.size())) == 1);
    check(EVP_EncryptFinal_ex(enc_, out + len, &len) == 1);
    // The tag exists only after the final step. For 16 bytes of input the ciphertext fills bytes 0
    // to 15 of out and the tag 16 to 31.
    check(EVP_CIPHER_CTX_ctrl(enc_, EVP_CTRL_AEAD_GET_TAG, kTagSize, out + in.size()) == 1);
}

bool ChaChaPoly::open(std::span<const std::uint8_t, 12> nonce, std::span<const std::uint8_t> in, std::uint8_t* out)
{
    if (in.size() < kTagSize || in.size() > INT_MAX)
        return false;
    // 32 bytes split into 16 of ciphertext and the tag; 16 bytes are a tag alone, so n is 0 and no
    // update runs.
    const std::size_t n = in.size() - kTagSize;
    int len = 0;
    check(EVP_DecryptInit_ex(dec_, nullptr, nullptr, nullptr, nonce.data()) == 1);
    check(EVP_CIPHER_CTX_ctrl(dec_, EVP_CTRL_AEAD_SET_TAG, kTagSize, const_cast<std::uint8_t*>(in.data() + n)) == 1);
    if (n)
        check(EVP_DecryptUpdate(dec_, out, &len, in.data(), static_cast<int>(n)) == 1);
    // The tag is compared here, so it has to be set earlier; a mismatch is an outcome, not an
    // Internal error.
    return EVP_DecryptFinal_ex(dec_, out + len, &len) == 1;
}

} // namespace qv::age
