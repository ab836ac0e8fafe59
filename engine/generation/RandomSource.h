#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qv {

// Where the generator's indices come from. Tests inject scripted sequences.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // An integer uniformly distributed over 0 .. n-1; n >= 1.
    virtual std::uint32_t below(std::uint32_t n) = 0;
};

// The operating system's cryptographic source (getrandom), read in buffered
// blocks; rejection sampling makes every index exactly uniform. The buffer is
// wiped when refilled and on destruction.
class SystemRandom final : public RandomSource {
public:
    SystemRandom();
    ~SystemRandom() override;
    std::uint32_t below(std::uint32_t n) override;

private:
    // Small ranges take one or two bytes per draw, so a password costs little
    // of the kernel's output.
    std::uint32_t nextBytes(int count);
    void refill();

    static constexpr std::size_t kBlockSize = 4096;
    std::array<std::uint8_t, kBlockSize> block_;
    std::size_t used_ = kBlockSize;
    // A generator asks for one range again and again: its width and
    // rejection limit are kept rather than divided out at every draw.
    std::uint32_t lastN_ = 0;
    int width_ = 0;
    std::uint64_t limit_ = 0;
};

} // namespace qv
