#pragma once

// SHA-1 (FIPS 180-1). A SHA-extensions block function is chosen at run time
// where the CPU has one; the portable one is the fallback.

#include "crypto/cryptobase.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace qv {

class Sha1 final : public Hash {
public:
    explicit Sha1(Component* owner = nullptr);
    ~Sha1() override;

    static const HashClass Class;
    const HashClass& GetClass() const override { return Class; }

    static std::int32_t GetId() { return 2; }
    static std::string GetAlgorithm() { return "SHA1"; }
    static std::int32_t GetHashSize() { return 160; }
    static bool SelfTest();

    void Init() override;
    void Final(void* digest) override; // 20 bytes
    void Burn() override;
    void Update(const void* buffer, std::uint32_t size) override;

    // Read-only views of the state, for tests.
    std::uint32_t LenHi() const { return lenHi_; }
    std::uint32_t LenLo() const { return lenLo_; }
    std::uint32_t Index() const { return index_; }
    const std::array<std::uint32_t, 5>& CurrentHash() const { return currentHash_; }
    const std::array<std::uint8_t, 64>& HashBuffer() const { return hashBuffer_; }

    static bool HardwareAvailable();
    // Chooses the block function while it lives (the SHA-extensions one only
    // where the CPU has it) and puts the previous choice back at its end: the
    // one way tests and benchmarks change the process-wide choice.
    class BlockFunctionOverride {
    public:
        explicit BlockFunctionOverride(bool hardware);
        ~BlockFunctionOverride();
        BlockFunctionOverride(const BlockFunctionOverride&) = delete;
        BlockFunctionOverride& operator=(const BlockFunctionOverride&) = delete;

    private:
        void (*previous_)(std::uint32_t*, const std::uint8_t*, std::size_t);
    };

private:
    void HashBlock();

    std::uint32_t lenHi_ = 0;
    std::uint32_t lenLo_ = 0;
    std::uint32_t index_ = 0;
    std::array<std::uint32_t, 5> currentHash_{};
    std::array<std::uint8_t, 64> hashBuffer_{};
};

} // namespace qv
