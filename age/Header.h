#pragma once

#include "age/Primitives.h"
#include "crypto/secret.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv::age {

// The textual header of the age format (age-encryption.org/v1,
// https://age-encryption.org/v1): version line, recipient stanzas, MAC line.

struct Stanza {
    std::vector<std::string> args;  // args[0] is the stanza type
    std::vector<std::uint8_t> body; // decoded body
};

struct Header {
    std::vector<Stanza> stanzas; // at least one
    Bytes32 mac{};
    std::size_t macInputSize = 0; // bytes up to and including "---"
    std::size_t size = 0;         // bytes up to and including the MAC line's LF
};

// Headers larger than this are refused rather than buffered without end.
inline constexpr std::size_t kMaxHeaderSize = 1 << 20;

// Parses a header fed in any pieces, looking at each byte once; keeps the
// header's text (at most kMaxHeaderSize bytes) for the MAC. Throws as
// parseHeader does, and BadHeader as soon as the header outgrows the limit.
class HeaderParser {
public:
    // Takes bytes up to the header's end: returns how many of data it took,
    // all of them while the header is unfinished.
    std::size_t feed(std::span<const std::uint8_t> data);
    bool done() const noexcept { return done_; }
    Header& header() noexcept { return header_; }
    // The header's text so far; the MAC input is its first macInputSize bytes.
    std::span<const std::uint8_t> text() const noexcept { return text_; }

private:
    enum class State { Version, Recipient, Body };
    void onLine(std::string_view line, std::size_t lineStart);
    State state_ = State::Version;
    std::vector<std::uint8_t> text_;
    std::size_t lineStart_ = 0;
    Header header_;
    Stanza stanza_;
    bool done_ = false;
};

// Parses the header at the start of data, strictly: LF line ends only, each
// argument 1+ characters of 0x21..0x7E separated by single spaces, canonical
// unpadded base64 bodies wrapped at 64 columns ending with a shorter (maybe
// empty) line, exactly one space and 43 characters after "---".
// Returns nullopt when data ends before the header does and could still be
// completed by more bytes. Throws AgeError: NotAgeFile (no age version line),
// UnsupportedVersion, BadHeader (malformed, or beyond kMaxHeaderSize).
std::optional<Header> parseHeader(std::span<const std::uint8_t> data);

// Header text up to and including "---" (the MAC input).
std::string headerMacInput(const std::vector<Stanza>& stanzas);

// HMAC-SHA-256 keyed with HKDF-SHA-256(file key, salt empty, info "header").
Bytes32 headerMac(const FileKey& fileKey, std::span<const std::uint8_t> macInput);

// The whole header, MAC line included.
std::string serializeHeader(const std::vector<Stanza>& stanzas, const FileKey& fileKey);

} // namespace qv::age
