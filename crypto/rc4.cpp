/*
 * Encrypts with a keystream drawn from a 256-byte permutation. Init shuffles that permutation from
 * the key and saves a second copy, Encrypt XORs the data while permuting the working table
 * further, and Reset copies the saved table back. Decrypt is the same XOR, so it gives the
 * plaintext only when the working table stands where it stood for the matching Encrypt. Burn
 * overwrites both tables on construction, rekeying and destruction.
 */
#include "crypto/rc4.h"

#include "crypto/wipe.h"

#include <cstring>
#include <memory>
#include <numeric>

namespace qv {

namespace {

// XORs size bytes with the output generation started afresh (i = j = 0) on s,
// leaving s as the last step left it. The indices are bytes, so the wrap to
// 0..255 is free.
void Crypt(std::uint8_t* s, const std::uint8_t* in, std::uint8_t* out, std::uint32_t size)
{
    std::uint8_t i = 0, j = 0;
    auto next = [&]() -> std::uint64_t {
        ++i;
        const std::uint8_t si = s[i];
        j = static_cast<std::uint8_t>(j + si);
        const std::uint8_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        return s[static_cast<std::uint8_t>(si + sj)];
    };
    auto word = [&]() {
        std::uint64_t ks = next();
        // The first keystream byte takes the lowest bits, which on a little-endian machine is the
        // first byte in memory, so the XOR follows input order.
        for (int shift = 8; shift < 64; shift += 8)
            ks |= next() << shift;
        return ks;
    };
    std::uint32_t k = 0;
    // Keystream gathered into whole words: one load and one store per 8 bytes.
    for (; k + 16 <= size; k += 16) {
        const std::uint64_t ks0 = word();
        const std::uint64_t ks1 = word();
        std::uint64_t x[2];
        // All 16 bytes are loaded before any is stored, so in and out may be the same buffer.
        std::memcpy(x, in + k, 16);
        x[0] ^= ks0;
        x[1] ^= ks1;
        std::memcpy(out + k, x, 16);
    }
    for (; k < size; ++k)
        out[k] = static_cast<std::uint8_t>(in[k] ^ next());
}

} // namespace

const CipherClass Rc4::Class{
    &Rc4::GetId,
    &Rc4::GetAlgorithm,
    &Rc4::GetMaxKeySize,
    &Rc4::SelfTest,
    [](Component* owner) -> Cipher* { return new Rc4(owner); },
};

Rc4::Rc4(Component* owner) : Cipher(owner) { Burn(); }

Rc4::~Rc4() { Burn(); }

void Rc4::Init(const void* key, std::uint32_t size, const void* initVector)
{
    (void)initVector;
    if (fInitialized)
        Burn();
    Cipher::Init(key, size, nullptr);
    const std::uint32_t keyLen = size / 8;
    // A size of 4 bits is a multiple of 4 yet gives 4 / 8 = 0 bytes, and i % keyLen below would
    // divide by zero.
    if (keyLen == 0) {
        Burn();
        throw CipherError("Invalid key size");
    }
    const auto* k = static_cast<const std::uint8_t*>(key);
    std::uint8_t* s = keyData_.data();
    std::iota(keyData_.begin(), keyData_.end(), std::uint8_t{0});
    std::uint32_t j = 0;
    for (std::uint32_t i = 0; i < 256; ++i) {
        // With a key of 01 02, i = 0 gives j = 0 + 0 + 1 = 1 and swaps s[0] with s[1]; i = 1 then
        // finds s[1] = 0 and gives j = 1 + 0 + 2 = 3.
        j = (j + s[i] + k[i % keyLen]) & 255;
        std::swap(s[i], s[j]);
    }
    keyOrg_ = keyData_;
}

void Rc4::Burn()
{
    wipe(keyOrg_.data(), keyOrg_.size(), 255);
    wipe(keyData_.data(), keyData_.size(), 255);
    Cipher::Burn();
}

void Rc4::Reset() { keyData_ = keyOrg_; }

void Rc4::Encrypt(const void* indata, void* outdata, std::uint32_t size)
{
    if (!fInitialized)
        throw CipherError("Cipher not initialized");
    Crypt(keyData_.data(), static_cast<const std::uint8_t*>(indata), static_cast<std::uint8_t*>(outdata), size);
}

void Rc4::Decrypt(const void* indata, void* outdata, std::uint32_t size) { Encrypt(indata, outdata, size); }

bool Rc4::SelfTest()
{
    // RFC 6229: the 40-bit key 01 02 03 04 05 starts its keystream with
    // b2 39 63 05 f0; the plaintext is "Hello".
    static constexpr std::uint8_t kKey[5] = {0x01, 0x02, 0x03, 0x04, 0x05};
    static constexpr std::uint8_t kPlain[5] = {0x48, 0x65, 0x6c, 0x6c, 0x6f};
    static constexpr std::uint8_t kCipher[5] = {0xfa, 0x5c, 0x0f, 0x69, 0x9f};
    auto cipher = std::make_unique<Rc4>();
    std::uint8_t buffer[5];
    cipher->Init(kKey, 40, nullptr);
    cipher->Encrypt(kPlain, buffer, 5);
    const bool encrypted = std::memcmp(buffer, kCipher, 5) == 0;
    // Without this, Decrypt would continue on the permutation Encrypt left and draw a different
    // keystream.
    cipher->Reset();
    cipher->Decrypt(buffer, buffer, 5);
    const bool decrypted = std::memcmp(buffer, kPlain, 5) == 0;
    cipher->Burn();
    return encrypted && decrypted;
}

} // namespace qv
