#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::age {

// Strict RFC 4648 base64, standard alphabet, as the age format uses it.
// Decoding accepts only the canonical encoding: no whitespace, no characters
// outside the alphabet, unused trailing bits zero, and padding exactly as the
// variant requires. Separate from the project's lenient base64 in crypto/.
namespace base64 {

// Unpadded (header stanzas, MAC): a length of 1 mod 4 or any '=' is rejected.
std::string encode(std::span<const std::uint8_t> data);
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

// Padded (ASCII armor only): length must be a multiple of 4, with exactly the
// '=' the byte count implies, and only at the end.
std::string encodePadded(std::span<const std::uint8_t> data);
std::optional<std::vector<std::uint8_t>> decodePadded(std::string_view text);

// Append the decoded bytes to out; on failure out is left as it was.
bool decodeAppend(std::string_view text, std::vector<std::uint8_t>& out);
bool decodePaddedAppend(std::string_view text, std::vector<std::uint8_t>& out);

} // namespace base64
} // namespace qv::age
