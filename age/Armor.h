#pragma once

#include "age/Stream.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qv::age {

// ASCII armor of the age format: strict PEM (RFC 7468) with the label
// "AGE ENCRYPTED FILE", padded base64 in 64-column lines, the last line
// shorter or full. Only whitespace before BEGIN and after END is tolerated;
// lines may end in LF or CR LF; the END line may lack its line end.
inline constexpr std::string_view kArmorBegin = "-----BEGIN AGE ENCRYPTED FILE-----";
inline constexpr std::string_view kArmorEnd = "-----END AGE ENCRYPTED FILE-----";

class ArmorEncoder {
public:
    explicit ArmorEncoder(ByteSink out);
    void write(std::span<const std::uint8_t> data);
    void finish();

private:
    void line(std::span<const std::uint8_t> bytes);
    ByteSink out_;
    std::vector<std::uint8_t> pending_;
    std::string text_;
    bool started_ = false;
};

// Decodes armor fed in any pieces; the decoded bytes go to the sink line by
// line. Throws AgeError(BadArmor) on any deviation, NotAgeFile when the first
// kilobyte shows no armor line at all; after that, every call throws again.
class ArmorDecoder {
public:
    explicit ArmorDecoder(ByteSink out);
    void write(std::span<const std::uint8_t> data);
    void finish();

private:
    enum class State { Leading, Begin, Body, Trailing };
    void onLine(std::string_view line);
    [[noreturn]] void bad(const char* detail);
    ByteSink out_;
    State state_ = State::Leading;
    std::string line_;
    std::vector<std::uint8_t> decoded_; // a line's bytes
    bool lastLineSeen_ = false;
    bool garbageSeen_ = false;
    std::size_t beginBytes_ = 0;
    bool failed_ = false;
};

std::vector<std::uint8_t> armor(std::span<const std::uint8_t> data);

} // namespace qv::age
