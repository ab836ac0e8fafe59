#pragma once

#include "age/AgeError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::age::test {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view s);
std::string textOf(std::span<const std::uint8_t> b);
std::string sha256Hex(std::span<const std::uint8_t> data);
// Deterministic filler so failures reproduce.
Bytes patternBytes(std::size_t n, std::uint32_t seed = 1);

// The AgeError code thrown by f, or nullopt when it does not throw one.
std::optional<AgeErrc> errorCodeOf(const std::function<void()>& f);

} // namespace qv::age::test
