/*
 * Computes SHA-1 digests piece by piece. Init loads the starting state, Update counts the message
 * bits and feeds 64-byte blocks to a block function, and Final pads, writes the digest and burns
 * the state, so another Init must come before the next message. Bytes short of a block wait in
 * hashBuffer_, and index_ says how many, staying below 64 between calls. The block function is an
 * atomic pointer shared by the whole process, set to the portable code here or to the
 * SHA-extensions one.
 */
#include "crypto/sha1.h"

#include "crypto/sha1_blocks.h"
#include "crypto/wipe.h"

#include <atomic>
#include <cstring>
#include <memory>

namespace qv {

namespace sha1_blocks {

namespace {

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
inline std::uint32_t Rol(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline std::uint32_t LoadBig32(const std::uint8_t* p)
{
    // Built byte by byte, so the result doesn't depend on the host's byte order: 61 62 63 80 gives
    // 0x61626380.
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

} // namespace

void Portable(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks)
{
    // The 80-word schedule kept as a rolling window of 16.
    std::uint32_t w[16];
    for (; blocks != 0; --blocks, data += 64) {
        for (int t = 0; t < 16; ++t)
            w[t] = LoadBig32(data + 4 * t);
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        auto schedule = [&w](int t) {
            // Modulo 16, the offsets 13, 8, 2 and 0 mean t-3, t-8, t-14 and t-16. At t = 16 this
            // reads w[13], w[8], w[2] and w[0], then overwrites w[0], which no later step needs in
            // its old form.
            const std::uint32_t x = Rol(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
            w[t & 15] = x;
            return x;
        };
        auto step = [&](std::uint32_t f, std::uint32_t k, std::uint32_t wt) {
            const std::uint32_t temp = Rol(a, 5) + f + e + k + wt;
            e = d;
            d = c;
            c = Rol(b, 30);
            b = a;
            a = temp;
        };
        for (int t = 0; t < 16; ++t)
            step((b & c) | (~b & d), 0x5A827999, w[t]);
        for (int t = 16; t < 20; ++t)
            step((b & c) | (~b & d), 0x5A827999, schedule(t));
        for (int t = 20; t < 40; ++t)
            step(b ^ c ^ d, 0x6ED9EBA1, schedule(t));
        for (int t = 40; t < 60; ++t)
            step((b & c) | (b & d) | (c & d), 0x8F1BBCDC, schedule(t));
        for (int t = 60; t < 80; ++t)
            step(b ^ c ^ d, 0xCA62C1D6, schedule(t));
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
    // The window still holds words derived from the message, which may be a passphrase.
    wipe(w, sizeof w);
}

} // namespace sha1_blocks

namespace {

using BlockFunction = void (*)(std::uint32_t*, const std::uint8_t*, std::size_t);

BlockFunction Choose(bool hardware)
{
    return hardware && sha1_blocks::CpuHasShaExtensions() ? &sha1_blocks::ShaExtensions : &sha1_blocks::Portable;
}

// Relaxed access is enough because the pointer publishes no other data.
std::atomic<BlockFunction> g_blocks{Choose(true)};

constexpr std::uint32_t kInitial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

} // namespace

const HashClass Sha1::Class{
    &Sha1::GetId,
    &Sha1::GetAlgorithm,
    &Sha1::GetHashSize,
    &Sha1::SelfTest,
    [](Component* owner) -> Hash* { return new Sha1(owner); },
};

Sha1::Sha1(Component* owner) : Hash(owner) {}

Sha1::~Sha1() { Burn(); }

bool Sha1::HardwareAvailable() { return sha1_blocks::CpuHasShaExtensions(); }

Sha1::BlockFunctionOverride::BlockFunctionOverride(bool hardware)
    : previous_(g_blocks.exchange(Choose(hardware), std::memory_order_relaxed))
{
}

// Nested overrides must end in reverse order of their start, or a stale choice is put back.
Sha1::BlockFunctionOverride::~BlockFunctionOverride() { g_blocks.store(previous_, std::memory_order_relaxed); }

void Sha1::Init()
{
    Burn();
    std::memcpy(currentHash_.data(), kInitial, sizeof kInitial);
    fInitialized = true;
}

void Sha1::Update(const void* buffer, std::uint32_t size)
{
    if (!fInitialized)
        throw HashError("Hash not initialized");
    if (size == 0)
        return;
    // The length is counted in bits across two words. The top 3 bits of size go to the high word,
    // and a low word smaller than before has wrapped and carries 1. Adding 2^29 bytes, for
    // example, raises lenHi_ by 1 and leaves lenLo_ as it was.
    lenHi_ += size >> 29;
    const std::uint32_t before = lenLo_;
    lenLo_ += size << 3;
    if (lenLo_ < before)
        ++lenHi_;

    const auto* p = static_cast<const std::uint8_t*>(buffer);
    if (index_ != 0) {
        const std::uint32_t room = 64 - index_;
        if (size < room) {
            std::memcpy(hashBuffer_.data() + index_, p, size);
            index_ += size;
            return;
        }
        std::memcpy(hashBuffer_.data() + index_, p, room);
        HashBlock();
        p += room;
        size -= room;
    }
    // Whole blocks straight from the caller's buffer.
    if (size >= 64) {
        g_blocks.load(std::memory_order_relaxed)(currentHash_.data(), p, size / 64);
        p += size / 64 * 64;
        size %= 64;
    }
    // The buffer is empty here: either nothing was waiting or HashBlock has just reset index_, so
    // the tail starts at offset 0.
    if (size != 0) {
        std::memcpy(hashBuffer_.data(), p, size);
        index_ = size;
    }
}

void Sha1::HashBlock()
{
    index_ = 0;
    g_blocks.load(std::memory_order_relaxed)(currentHash_.data(), hashBuffer_.data(), 1);
    // Besides removing message bytes, this supplies the zeros Final needs between the 0x80 marker
    // and the length.
    wipe(hashBuffer_.data(), hashBuffer_.size());
}

void Sha1::Final(void* digest)
{
    if (!fInitialized)
        throw HashError("Hash not initialized");
    hashBuffer_[index_] = 0x80;
    // Bytes 56 to 63 hold the length. A 55-byte tail puts 0x80 at 55 and still fits; a 56-byte
    // tail puts it at 56, so that block goes out first and the length follows in a second one.
    if (index_ >= 56)
        HashBlock();
    for (int k = 0; k < 4; ++k) {
        hashBuffer_[56 + k] = static_cast<std::uint8_t>(lenHi_ >> (24 - 8 * k));
        hashBuffer_[60 + k] = static_cast<std::uint8_t>(lenLo_ >> (24 - 8 * k));
    }
    HashBlock();
    auto* out = static_cast<std::uint8_t*>(digest);
    for (int h = 0; h < 5; ++h)
        for (int k = 0; k < 4; ++k)
            out[4 * h + k] = static_cast<std::uint8_t>(currentHash_[h] >> (24 - 8 * k));
    Burn();
}

void Sha1::Burn()
{
    wipe(&lenHi_, sizeof lenHi_);
    wipe(&lenLo_, sizeof lenLo_);
    wipe(&index_, sizeof index_);
    wipe(hashBuffer_.data(), hashBuffer_.size());
    wipe(currentHash_.data(), sizeof(std::uint32_t) * currentHash_.size());
    fInitialized = false;
}

bool Sha1::SelfTest()
{
    // FIPS 180-1, appendices A and B.
    static constexpr std::uint8_t kAbc[20] = {0xA9, 0x99, 0x3E, 0x36, 0x47, 0x06, 0x81, 0x6A, 0xBA, 0x3E,
                                              0x25, 0x71, 0x78, 0x50, 0xC2, 0x6C, 0x9C, 0xD0, 0xD8, 0x9D};
    static constexpr std::uint8_t kTwoBlocks[20] = {0x84, 0x98, 0x3E, 0x44, 0x1C, 0x3B, 0xD2, 0x6E, 0xBA, 0xAE,
                                                    0x4A, 0xA1, 0xF9, 0x51, 0x29, 0xE5, 0xE5, 0x46, 0x70, 0xF1};
    auto hash = std::make_unique<Sha1>();
    std::uint8_t digest[20];
    hash->Init();
    hash->UpdateStr(std::string("abc"));
    hash->Final(digest);
    const bool first = std::memcmp(digest, kAbc, 20) == 0;
    hash->Init();
    // At 56 bytes, this message makes Final take its extra-block path, which "abc" doesn't reach.
    hash->UpdateStr(std::string("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"));
    hash->Final(digest);
    const bool second = std::memcmp(digest, kTwoBlocks, 20) == 0;
    return first && second;
}

} // namespace qv
