/*
 * Converts between bytes and base64 text, rejecting any text that the encoder would not have
 * produced. Encoding and decoding share one alphabet, the decoder through a reverse table built
 * from it at compile time. The padded decoder checks the length, strips the '=' signs and hands
 * the rest to the unpadded one. The append forms do the work and the forms returning an optional
 * wrap them.
 */
#include "age/StrictBase64.h"

#include <algorithm>

#include <array>

namespace qv::age::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeTable()
{
    std::array<std::int8_t, 256> t{};
    for (auto& v : t)
        v = -1;
    // Stops at 64, so the string's terminating zero keeps its -1 and is rejected like other
    // foreign characters.
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto kTable = makeTable();

void encodeInto(std::span<const std::uint8_t> data, std::string& out, bool pad)
{
    // Four characters for each started group of three bytes: 4 bytes reserve 8. Without padding
    // this is an upper bound.
    out.reserve(out.size() + (data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        // The bytes "Man" make 0x4D616E, which splits into 19, 22, 5 and 46, giving "TWFu".
        const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = data.size() - i;
    if (rest == 1) {
        // A lone byte fills two characters, its last four bits zero: 0x4D becomes "TQ".
        const std::uint32_t v = data[i] << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        if (pad)
            out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        if (pad)
            out += '=';
    }
}

} // namespace

std::string encode(std::span<const std::uint8_t> data)
{
    std::string out;
    encodeInto(data, out, false);
    return out;
}

std::string encodePadded(std::span<const std::uint8_t> data)
{
    std::string out;
    encodeInto(data, out, true);
    return out;
}

bool decodeAppend(std::string_view text, std::vector<std::uint8_t>& out)
{
    // One leftover character carries six bits, too few for a byte; two yield one byte and three
    // yield two.
    const std::size_t rest = text.size() % 4;
    if (rest == 1)
        return false;
    const std::size_t start = out.size();
    // Grown by doubling: a body decoded line by line stays linear.
    const std::size_t need = start + text.size() / 4 * 3 + 2;
    if (out.capacity() < need)
        out.reserve(std::max(need, 2 * out.capacity()));
    std::size_t i = 0;
    for (; i + 4 <= text.size(); i += 4) {
        const int a = kTable[static_cast<unsigned char>(text[i])];
        const int b = kTable[static_cast<unsigned char>(text[i + 1])];
        const int c = kTable[static_cast<unsigned char>(text[i + 2])];
        const int d = kTable[static_cast<unsigned char>(text[i + 3])];
        // Table values are 0 to 63 or -1, so the OR is negative exactly when at least one
        // character is invalid.
        if ((a | b | c | d) < 0) {
            // Drops what this call appended and keeps the caller's earlier bytes.
            out.resize(start);
            return false;
        }
        const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    }
    if (rest) {
        const int a = kTable[static_cast<unsigned char>(text[i])];
        const int b = kTable[static_cast<unsigned char>(text[i + 1])];
        const int c = rest == 3 ? kTable[static_cast<unsigned char>(text[i + 2])] : 0;
        // The bits past the last whole byte must be zero, or two texts would
        // decode to the same bytes.
        const bool canonical = rest == 2 ? (b & 0x0f) == 0 : (c & 0x03) == 0;
        // "TQ" passes because Q is 16 and its low four bits are zero; "TR" has 17 there and is
        // refused. For two characters c is 0 and does not affect the sign test.
        if ((a | b | c) < 0 || !canonical) {
            out.resize(start);
            return false;
        }
        out.push_back(static_cast<std::uint8_t>((a << 2) | (b >> 4)));
        if (rest == 3)
            out.push_back(static_cast<std::uint8_t>(((b & 0x0f) << 4) | (c >> 2)));
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text)
{
    std::vector<std::uint8_t> out;
    if (!decodeAppend(text, out))
        return std::nullopt;
    return out;
}

bool decodePaddedAppend(std::string_view text, std::vector<std::uint8_t>& out)
{
    // With a multiple of four, removing one or two '=' leaves a remainder of 3 or 2, so the
    // padding must match the byte count: "TQ==" becomes "TQ".
    if (text.size() % 4 != 0)
        return false;
    std::size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=')
        ++pad;
    // A third '=' (or one earlier) is not in the alphabet and fails below.
    return decodeAppend(text.substr(0, text.size() - pad), out);
}

std::optional<std::vector<std::uint8_t>> decodePadded(std::string_view text)
{
    std::vector<std::uint8_t> out;
    if (!decodePaddedAppend(text, out))
        return std::nullopt;
    return out;
}

} // namespace qv::age::base64
