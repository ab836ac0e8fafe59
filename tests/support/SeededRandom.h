#pragma once

// A seeded source, so a run can draw the same passwords again: for tests and
// benchmarks, never for a password anyone uses.

#include "engine/generation/RandomSource.h"

#include <cstdint>
#include <random>

namespace qv::test {

class SeededRandom final : public RandomSource {
public:
    explicit SeededRandom(std::uint64_t seed) : engine_(seed) {}
    std::uint32_t below(std::uint32_t n) override
    {
        return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(engine_);
    }
    std::mt19937_64& engine() { return engine_; }

private:
    std::mt19937_64 engine_;
};

} // namespace qv::test
