#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::age {

// The textual header of the age format (age-encryption.org/v1,
// https://age-encryption.org/v1): version line, recipient stanzas, MAC line.
// Syntax only: the MAC needs the file key, so the file's opener checks it
// (age/AgeFile.h).

struct Stanza {
    std::vector<std::string> args;  // args[0] is the stanza type
    std::vector<std::uint8_t> body; // decoded body
};

struct Header {
    std::vector<Stanza> stanzas; // those kept: every one unless the parser was told which
    std::size_t stanzaCount = 0; // every stanza, kept or not; at least one
    std::array<std::uint8_t, 32> mac{};
    std::vector<std::uint8_t> macInput; // the bytes the MAC covers: up to and including "---"
    std::size_t size = 0;               // bytes up to and including the MAC line's LF
};

// Headers larger than this are refused rather than buffered without end.
inline constexpr std::size_t kMaxHeaderSize = 1 << 20;

// Parses a header fed in any pieces, looking at each byte once; keeps the
// header's text (at most kMaxHeaderSize bytes) for the MAC. Throws as
// parseHeader does, and BadHeader as soon as the header outgrows the limit.
class HeaderParser {
public:
    // Which stanzas to keep, by their type (args[0]); all when empty. The
    // others are checked as strictly and dropped, so that a header of many
    // stanzas no identity reads holds no memory for them.
    using Keep = std::function<bool(std::string_view type)>;
    explicit HeaderParser(Keep keep = {}) : keep_(std::move(keep)) {}
    // Takes bytes up to the header's end: returns how many of data it took,
    // all of them while the header is unfinished.
    std::size_t feed(std::span<const std::uint8_t> data);
    bool done() const noexcept { return done_; }
    Header& header() noexcept { return header_; }
    // The header's text so far.
    std::span<const std::uint8_t> text() const noexcept { return text_; }

private:
    enum class State { Version, Recipient, Body };
    void onLine(std::string_view line, std::size_t lineStart);
    State state_ = State::Version;
    std::vector<std::uint8_t> text_;
    std::size_t lineStart_ = 0;
    Keep keep_;
    Header header_;
    Stanza stanza_; // reused after a dropped stanza, which so costs no allocation
    bool done_ = false;
};

// The bytes that every HeaderParser of this thread has taken, in total: a
// reader of headers fed a file in pieces must take each byte once, never
// parse its start again as more arrives (that is quadratic in the header).
std::uint64_t headerBytesParsed() noexcept;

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

// What follows the MAC input: " ", the MAC in base64, LF.
std::string headerMacLine(std::span<const std::uint8_t, 32> mac);

} // namespace qv::age
