#pragma once

// RC4. The two output indices start at 0 in every Encrypt/Decrypt call while
// the permutation carries over from call to call: call m runs the output
// generation afresh on the permutation that call m-1 left.

#include "crypto/cryptobase.h"

#include <array>
#include <cstdint>

namespace qv {

class Rc4 final : public Cipher {
public:
    explicit Rc4(Component* owner = nullptr);
    ~Rc4() override;

    static const CipherClass Class;
    const CipherClass& GetClass() const override { return Class; }

    static std::int32_t GetId() { return 19; }
    static std::string GetAlgorithm() { return "RC4"; }
    static std::int32_t GetMaxKeySize() { return 2048; }
    static bool SelfTest();

    // 8 to 2048 bits in steps of 4 (a 4-bit key has no key byte and is refused).
    void Init(const void* key, std::uint32_t size, const void* initVector) override;
    void Burn() override;
    void Reset() override;
    void Encrypt(const void* indata, void* outdata, std::uint32_t size) override;
    void Decrypt(const void* indata, void* outdata, std::uint32_t size) override;

    // Read-only views of the tables, for tests: all 255 when wiped.
    const std::array<std::uint8_t, 256>& KeyData() const { return keyData_; }
    const std::array<std::uint8_t, 256>& KeyOrg() const { return keyOrg_; }

private:
    std::array<std::uint8_t, 256> keyData_;
    std::array<std::uint8_t, 256> keyOrg_;
};

} // namespace qv
