/*
 * Encodes and decodes Bech32 text: a prefix, the separator '1', data in 5-bit characters and a
 * six-character checksum. Encoding regroups bytes into 5-bit values and appends the checksum;
 * decode5() checks and strips it, and decode() then regroups the values into bytes. Case does not
 * affect the checksum, which is computed over the lowercase prefix.
 */
#include "age/Bech32.h"

#include <array>

namespace qv::age::bech32 {

namespace {

// A character's position is its 5-bit value: 'q' is 0 and 'l' is 31.
constexpr char kCharset[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// Keeps a 30-bit polynomial remainder. Each step shifts in one 5-bit value, and the five bits
// pushed out at the top select which constants to fold back in.
std::uint32_t polymod(const std::vector<std::uint8_t>& values)
{
    constexpr std::uint32_t gen[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
    std::uint32_t chk = 1;
    for (std::uint8_t v : values) {
        const std::uint32_t top = chk >> 25;
        chk = ((chk & 0x1ffffff) << 5) ^ v;
        for (int i = 0; i < 5; ++i)
            if ((top >> i) & 1)
                chk ^= gen[i];
    }
    return chk;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The high bits of each character, a zero, then the low five bits: "age" becomes 3 3 3 0 1 7 5.
std::vector<std::uint8_t> hrpExpand(std::string_view hrpLower)
{
    std::vector<std::uint8_t> v;
    v.reserve(hrpLower.size() * 2 + 1);
    for (char c : hrpLower)
        v.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) >> 5));
    v.push_back(0);
    for (char c : hrpLower)
        v.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) & 31));
    return v;
}

// Regroups bits; pad=false rejects leftover bits that are >= from or nonzero.
bool convertBits(std::span<const std::uint8_t> in, int from, int to, bool pad, std::vector<std::uint8_t>& out)
{
    std::uint32_t acc = 0;
    int bits = 0;
    const std::uint32_t maxv = (1u << to) - 1;
    for (std::uint8_t v : in) {
        if (v >> from)
            return false;
        // Old bits may shift off the top of acc harmlessly, since only the lowest bits are still
        // to be read.
        acc = (acc << from) | v;
        bits += from;
        while (bits >= to) {
            bits -= to;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & maxv));
        }
    }
    // Byte 0xff becomes 31 and, from its three leftover bits padded with zeros, 28. Going back, 31
    // and 28 give 255 with two zero bits left over. Nonzero leftovers are refused so that one byte
    // string has one spelling.
    if (pad) {
        if (bits)
            out.push_back(static_cast<std::uint8_t>((acc << (to - bits)) & maxv));
    } else if (bits >= from || ((acc << (to - bits)) & maxv)) {
        return false;
    }
    return true;
}

} // namespace

std::string encode(std::string_view hrp, std::span<const std::uint8_t> bytes)
{
    bool isUpper = false;
    std::string hrpLower;
    for (char c : hrp) {
        isUpper = isUpper || (c >= 'A' && c <= 'Z');
        hrpLower += lower(c);
    }
    std::vector<std::uint8_t> data;
    convertBits(bytes, 8, 5, true, data);
    std::vector<std::uint8_t> values = hrpExpand(hrpLower);
    values.insert(values.end(), data.begin(), data.end());
    values.insert(values.end(), 6, 0);
    // The six zeros hold the checksum's place; the XOR with 1 makes the finished string's
    // polymod() equal 1, which decode5() tests for.
    const std::uint32_t mod = polymod(values) ^ 1;
    std::string out = hrpLower + '1';
    for (std::uint8_t d : data)
        out += kCharset[d];
    // Splits the 30 bits into six characters, highest five bits first.
    for (int i = 0; i < 6; ++i)
        out += kCharset[(mod >> (5 * (5 - i))) & 31];
    if (isUpper)
        for (char& c : out)
            c = upper(c);
    return out;
}

std::optional<Decoded> decode5(std::string_view text)
{
    bool hasLower = false, hasUpper = false;
    for (char c : text) {
        if (c < 33 || c > 126)
            return std::nullopt;
        hasLower = hasLower || (c >= 'a' && c <= 'z');
        hasUpper = hasUpper || (c >= 'A' && c <= 'Z');
    }
    if (hasLower && hasUpper)
        return std::nullopt;
    // The last '1' is the separator, as the prefix may contain one but the data alphabet does not.
    // At least six characters must follow it for the checksum, so the resize below cannot
    // underflow.
    const std::size_t sep = text.rfind('1');
    if (sep == std::string_view::npos || sep == 0 || sep + 7 > text.size())
        return std::nullopt;
    std::string hrpLower;
    for (char c : text.substr(0, sep))
        hrpLower += lower(c);
    std::vector<std::uint8_t> data;
    for (char c : text.substr(sep + 1)) {
        const char* p = nullptr;
        for (const char* q = kCharset; *q; ++q)
            if (*q == lower(c))
                p = q;
        if (!p)
            return std::nullopt;
        data.push_back(static_cast<std::uint8_t>(p - kCharset));
    }
    std::vector<std::uint8_t> values = hrpExpand(hrpLower);
    values.insert(values.end(), data.begin(), data.end());
    if (polymod(values) != 1)
        return std::nullopt;
    data.resize(data.size() - 6);
    // The prefix keeps the case it had in the text, so callers comparing it must allow for that.
    return Decoded{std::string(text.substr(0, sep)), std::move(data)};
}

std::optional<Decoded> decode(std::string_view text)
{
    auto d = decode5(text);
    if (!d)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    // A 32-byte key is 52 values, or 260 bits, and the 4 spare bits must be zero.
    if (!convertBits(d->data, 5, 8, false, bytes))
        return std::nullopt;
    d->data = std::move(bytes);
    return d;
}

} // namespace qv::age::bech32
