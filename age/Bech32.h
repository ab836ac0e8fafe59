#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::age {

// Bech32 (BIP 173, the original checksum constant, not Bech32m) as age uses it
// for "age1…" recipients and "AGE-SECRET-KEY-1…" identities. Unlike BIP 173
// there is no 90-character limit: age keys of other types are longer.
namespace bech32 {

struct Decoded {
    std::string hrp;                // as written (all lower or all upper case)
    std::vector<std::uint8_t> data; // 5-bit groups for decode5, bytes for decode
};

// Encodes bytes; the result is upper case if hrp has an upper-case letter
// (secret keys), lower case otherwise. hrp is printable ASCII, not mixed case.
std::string encode(std::string_view hrp, std::span<const std::uint8_t> bytes);

// Checksum-level decoding to 5-bit groups: printable ASCII only, not mixed
// case, a non-empty hrp, at least six checksum characters, valid checksum.
std::optional<Decoded> decode5(std::string_view text);

// decode5 followed by regrouping into bytes; leftover bits must be fewer than
// five and zero.
std::optional<Decoded> decode(std::string_view text);

} // namespace bech32
} // namespace qv::age
