#pragma once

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
    // (implementation-defined private state)
};

} // namespace qv
