#pragma once

#include "engine/generation/RandomSource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

// Hands out a fixed sequence of indices and records every range asked for.
class ScriptedRandom final : public qv::RandomSource {
public:
    explicit ScriptedRandom(std::vector<std::uint32_t> script) : script_(std::move(script)) {}

    std::uint32_t below(std::uint32_t n) override
    {
        ranges.push_back(n);
        // A loop that draws on for ever must end the test, not hang it.
        if (next_ >= script_.size()) {
            ADD_FAILURE() << "the script ran out after " << next_ << " draws";
            throw std::runtime_error("script ran out");
        }
        const std::uint32_t value = script_[next_++];
        EXPECT_LT(value, n);
        return value;
    }

    std::size_t drawn() const { return next_; }
    std::vector<std::uint32_t> ranges;

private:
    std::vector<std::uint32_t> script_;
    std::size_t next_ = 0;
};
