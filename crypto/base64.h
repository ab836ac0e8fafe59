#pragma once

// Base64 (RFC 4648 section 4, standard alphabet, "=" padding, no line breaks)
// with a lenient decoder that never rejects its input:
// - whole groups of four characters only; 1 to 3 trailing characters are ignored;
// - every group carries its own pad test, so "=" may close any group;
// - "=" takes part in the arithmetic as slot value 255;
// - a character outside the alphabet keeps the slot value of the same position
//   in the previous group of the call (0 in the first group).

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// Writes ((size + 2) / 3) * 4 characters to output; returns that count.
std::int32_t Base64EncodeBytes(const void* input, void* output, std::int32_t size) noexcept;
// Writes at most (size / 4) * 3 bytes to output; returns the count written.
std::int32_t Base64DecodeBytes(const void* input, void* output, std::int32_t size) noexcept;

std::string Base64EncodeAnsi(const std::string& data);
std::string Base64DecodeAnsi(const std::string& text);

// The UTF-16 forms encode the code units as little-endian byte pairs.
std::u16string Base64EncodeWide(const std::u16string& data);
// Decoded bytes are read back as little-endian code units; an odd last byte is dropped.
std::u16string Base64DecodeWide(const std::u16string& text);

// The UTF-16 forms writing into out (old contents replaced, capacity reused),
// for callers that transform many strings. EncodeWideInto takes raw bytes:
// a UTF-16 string's code units are passed as their little-endian bytes.
void Base64EncodeWideInto(const void* bytes, std::int32_t size, std::u16string& out);
void Base64DecodeWideInto(std::u16string_view text, std::u16string& out);

} // namespace qv
