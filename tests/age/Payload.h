#pragma once

// Whole-buffer payloads for the tests: the product streams them.

#include "age/Stream.h"

#include <cstdint>
#include <span>
#include <vector>

namespace qv::age::test {

// The payload (nonce included) of plaintext.
std::vector<std::uint8_t> sealPayload(const FileKey& fileKey, std::span<const std::uint8_t> plaintext);
// The plaintext of a payload, returned only once the final chunk verified.
SecretVector openPayload(const FileKey& fileKey, std::span<const std::uint8_t> payload);

} // namespace qv::age::test
