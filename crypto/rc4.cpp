#include "rc4.h"

#include "wipe.h"

#include <cstring>
#include <memory>
#include <numeric>

namespace qv {

namespace {

// XORs size bytes with the output generation started afresh (i = j = 0) on s,
// leaving s as the last step left it.
void Crypt(std::uint8_t* s, const std::uint8_t* in, std::uint8_t* out, std::uint32_t size)
{
    std::uint32_t i = 0, j = 0;
    auto next = [&]() -> std::uint32_t {
        i = (i + 1) & 255;
        const std::uint32_t si = s[i];
        j = (j + si) & 255;
        const std::uint32_t sj = s[j];
        s[i] = static_cast<std::uint8_t>(sj);
        s[j] = static_cast<std::uint8_t>(si);
        return s[(si + sj) & 255];
    };
    std::uint32_t k = 0;
    // Eight keystream bytes gathered into one word, one load and one store.
    for (; k + 8 <= size; k += 8) {
        std::uint64_t ks = next();
        ks |= std::uint64_t{next()} << 8;
        ks |= std::uint64_t{next()} << 16;
        ks |= std::uint64_t{next()} << 24;
        ks |= std::uint64_t{next()} << 32;
        ks |= std::uint64_t{next()} << 40;
        ks |= std::uint64_t{next()} << 48;
        ks |= std::uint64_t{next()} << 56;
        std::uint64_t x;
        std::memcpy(&x, in + k, 8);
        x ^= ks;
        std::memcpy(out + k, &x, 8);
    }
    for (; k < size; ++k)
        out[k] = static_cast<std::uint8_t>(in[k] ^ next());
}

} // namespace

const CipherClass Rc4::Class{
    &Rc4::GetId, &Rc4::GetAlgorithm, &Rc4::GetMaxKeySize, &Rc4::SelfTest,
    [](Component* owner) -> Cipher* { return new Rc4(owner); },
};

Rc4::Rc4(Component* owner) : Cipher(owner)
{
    Burn();
}

Rc4::~Rc4()
{
    Burn();
}

void Rc4::Init(const void* key, std::uint32_t size, const void* initVector)
{
    (void)initVector;
    if (fInitialized)
        Burn();
    Cipher::Init(key, size, nullptr);
    const std::uint32_t keyLen = size / 8;
    if (keyLen == 0) {
        Burn();
        throw CipherError("Invalid key size");
    }
    const auto* k = static_cast<const std::uint8_t*>(key);
    std::uint8_t* s = keyData_.data();
    std::iota(keyData_.begin(), keyData_.end(), std::uint8_t{0});
    std::uint32_t j = 0;
    for (std::uint32_t i = 0; i < 256; ++i) {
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

void Rc4::Reset()
{
    keyData_ = keyOrg_;
}

void Rc4::Encrypt(const void* indata, void* outdata, std::uint32_t size)
{
    if (!fInitialized)
        throw CipherError("Cipher not initialized");
    Crypt(keyData_.data(), static_cast<const std::uint8_t*>(indata), static_cast<std::uint8_t*>(outdata), size);
}

void Rc4::Decrypt(const void* indata, void* outdata, std::uint32_t size)
{
    Encrypt(indata, outdata, size);
}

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
    cipher->Reset();
    cipher->Decrypt(buffer, buffer, 5);
    const bool decrypted = std::memcmp(buffer, kPlain, 5) == 0;
    cipher->Burn();
    return encrypted && decrypted;
}

} // namespace qv
