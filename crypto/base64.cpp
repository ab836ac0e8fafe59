#include "crypto/base64.h"

#include "crypto/wipe.h"

#include <array>
#include <bit>
#include <cstring>

// UTF-16 code units are read and written as little-endian bytes in place.
static_assert(std::endian::native == std::endian::little);

namespace qv {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kPad = 255;
constexpr std::uint8_t kForeign = 0x80; // neither alphabet nor "="

// Two output characters per 12 input bits, stored in memory order.
constexpr std::array<std::uint16_t, 4096> MakePairs()
{
    std::array<std::uint16_t, 4096> t{};
    for (int v = 0; v < 4096; ++v)
        t[v] = static_cast<std::uint16_t>(static_cast<std::uint8_t>(kAlphabet[v >> 6]) |
                                          static_cast<std::uint8_t>(kAlphabet[v & 63]) << 8);
    return t;
}

constexpr std::array<std::uint8_t, 256> MakeSlots()
{
    std::array<std::uint8_t, 256> t{};
    t.fill(kForeign);
    for (int v = 0; v < 64; ++v)
        t[static_cast<std::uint8_t>(kAlphabet[v])] = static_cast<std::uint8_t>(v);
    t['='] = kPad;
    return t;
}

constexpr auto kPairs = MakePairs();
constexpr auto kSlots = MakeSlots();

// Decoding one whole group through four tables: each character contributes its
// bits already in place in the little-endian word b0 | b1 << 8 | b2 << 16.
// Anything but an alphabet character sets bit 24 and sends the group to the
// careful path.
constexpr std::uint32_t kSlow = 0x01000000;

constexpr std::array<std::uint32_t, 256> MakeGroupTable(int position)
{
    std::array<std::uint32_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const std::uint32_t s = kSlots[c];
        if (s >= 64) {
            t[c] = kSlow;
            continue;
        }
        switch (position) {
        case 0: t[c] = s << 2; break;
        case 1: t[c] = (s >> 4) | ((s & 15) << 12); break;
        case 2: t[c] = ((s >> 2) << 8) | ((s & 3) << 22); break;
        default: t[c] = s << 16; break;
        }
    }
    return t;
}

constexpr auto kGroup0 = MakeGroupTable(0);
constexpr auto kGroup1 = MakeGroupTable(1);
constexpr auto kGroup2 = MakeGroupTable(2);
constexpr auto kGroup3 = MakeGroupTable(3);

// Plain group-by-group encoder for any character type.
template <typename CharT>
void EncodeGroups(const std::uint8_t* in, std::size_t n, CharT* out)
{
    std::size_t k = 0;
    for (; k + 3 <= n; k += 3, out += 4) {
        const std::uint32_t v = std::uint32_t{in[k]} << 16 | std::uint32_t{in[k + 1]} << 8 | in[k + 2];
        out[0] = static_cast<CharT>(kAlphabet[v >> 18]);
        out[1] = static_cast<CharT>(kAlphabet[(v >> 12) & 63]);
        out[2] = static_cast<CharT>(kAlphabet[(v >> 6) & 63]);
        out[3] = static_cast<CharT>(kAlphabet[v & 63]);
    }
    if (n - k == 1) {
        const std::uint32_t b0 = in[k];
        out[0] = static_cast<CharT>(kAlphabet[b0 >> 2]);
        out[1] = static_cast<CharT>(kAlphabet[(b0 & 3) << 4]);
        out[2] = CharT('=');
        out[3] = CharT('=');
    } else if (n - k == 2) {
        const std::uint32_t b0 = in[k], b1 = in[k + 1];
        out[0] = static_cast<CharT>(kAlphabet[b0 >> 2]);
        out[1] = static_cast<CharT>(kAlphabet[((b0 & 3) << 4) | (b1 >> 4)]);
        out[2] = static_cast<CharT>(kAlphabet[(b1 & 15) << 2]);
        out[3] = CharT('=');
    }
}

inline void StorePair(char* out, std::uint32_t v12) { std::memcpy(out, &kPairs[v12], 2); }

// A group with a pad or a foreign character, decoded by the slot rules.
inline std::int32_t DecodeCareful(const std::uint8_t* in, std::uint8_t* out, std::uint8_t (&slot)[4])
{
    for (int p = 0; p < 4; ++p) {
        const std::uint8_t v = kSlots[in[p]];
        if (v != kForeign)
            slot[p] = v;
    }
    out[0] = static_cast<std::uint8_t>(slot[0] << 2 | slot[1] >> 4);
    if (slot[2] == kPad)
        return 1;
    out[1] = static_cast<std::uint8_t>(slot[1] << 4 | slot[2] >> 2);
    if (slot[3] == kPad)
        return 2;
    out[2] = static_cast<std::uint8_t>(slot[2] << 6 | slot[3]);
    return 3;
}

inline std::uint32_t GroupWord(const std::uint8_t* in)
{
    return kGroup0[in[0]] | kGroup1[in[1]] | kGroup2[in[2]] | kGroup3[in[3]];
}

// Narrows UTF-16 text to 8-bit characters: ASCII stays, the rest becomes "?",
// which is outside the alphabet like every non-ASCII character of any code page.
inline void Narrow(const char16_t* in, std::uint8_t* out, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k)
        out[k] = in[k] < 0x80 ? static_cast<std::uint8_t>(in[k]) : std::uint8_t{'?'};
}

} // namespace

std::int32_t Base64EncodeBytes(const void* input, void* output, std::int32_t size) noexcept
{
    if (size <= 0)
        return 0;
    const auto* in = static_cast<const std::uint8_t*>(input);
    char* out = static_cast<char*>(output);
    const std::size_t n = static_cast<std::size_t>(size);
    std::size_t k = 0;
    // Two groups per step from one 8-byte load (6 bytes used).
    for (; k + 8 <= n; k += 6, out += 8) {
        std::uint64_t w;
        std::memcpy(&w, in + k, 8);
        w = __builtin_bswap64(w);
        StorePair(out, static_cast<std::uint32_t>(w >> 52));
        StorePair(out + 2, static_cast<std::uint32_t>(w >> 40) & 0xFFF);
        StorePair(out + 4, static_cast<std::uint32_t>(w >> 28) & 0xFFF);
        StorePair(out + 6, static_cast<std::uint32_t>(w >> 16) & 0xFFF);
    }
    EncodeGroups(in + k, n - k, out);
    return ((size + 2) / 3) * 4;
}

std::int32_t Base64DecodeBytes(const void* input, void* output, std::int32_t size) noexcept
{
    if (size < 4)
        return 0;
    const auto* in = static_cast<const std::uint8_t*>(input);
    auto* out = static_cast<std::uint8_t*>(output);
    const std::int32_t groups = size / 4;
    std::uint8_t slot[4] = {0, 0, 0, 0};
    bool slotsBehind = false; // a run of clean groups went by since slot[] was set
    std::int32_t written = 0;

    auto careful = [&](std::int32_t g) {
        const std::uint8_t* group = in + 4 * static_cast<std::size_t>(g);
        if (slotsBehind) {
            for (int p = 0; p < 4; ++p)
                slot[p] = kSlots[group[p - 4]];
            slotsBehind = false;
        }
        written += DecodeCareful(group, out + written, slot);
    };

    // All but the last group may store four bytes for three: the room left is
    // at least three more bytes.
    for (std::int32_t g = 0; g + 1 < groups; ++g) {
        const std::uint32_t w = GroupWord(in + 4 * static_cast<std::size_t>(g));
        if (w < kSlow) {
            std::memcpy(out + written, &w, 4);
            written += 3;
            slotsBehind = true;
        } else {
            careful(g);
        }
    }
    const std::uint8_t* last = in + 4 * static_cast<std::size_t>(groups - 1);
    const std::uint32_t w = GroupWord(last);
    if (w < kSlow) {
        out[written] = static_cast<std::uint8_t>(w);
        out[written + 1] = static_cast<std::uint8_t>(w >> 8);
        out[written + 2] = static_cast<std::uint8_t>(w >> 16);
        written += 3;
    } else {
        careful(groups - 1);
    }
    return written;
}

std::string Base64EncodeAnsi(const std::string& data)
{
    const auto size = static_cast<std::int32_t>(data.size());
    std::string text(static_cast<std::size_t>((size + 2) / 3) * 4, '\0');
    Base64EncodeBytes(data.data(), text.data(), size);
    return text;
}

std::string Base64DecodeAnsi(const std::string& text)
{
    const auto size = static_cast<std::int32_t>(text.size());
    std::string data(static_cast<std::size_t>(size / 4) * 3, '\0');
    data.resize(static_cast<std::size_t>(Base64DecodeBytes(text.data(), data.data(), size)));
    return data;
}

void Base64EncodeWideInto(const void* bytes, std::int32_t size, std::u16string& out)
{
    const std::int32_t n = size > 0 ? size : 0;
    out.resize(static_cast<std::size_t>((n + 2) / 3) * 4);
    EncodeGroups(static_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(n), out.data());
}

void Base64DecodeWideInto(std::u16string_view text, std::u16string& out)
{
    // Lines of a list are short; longer text narrows into the heap.
    std::uint8_t local[512];
    std::string heap;
    std::uint8_t* narrow = local;
    if (text.size() > sizeof local) {
        heap.resize(text.size());
        narrow = reinterpret_cast<std::uint8_t*>(heap.data());
    }
    Narrow(text.data(), narrow, text.size());
    const auto size = static_cast<std::int32_t>(text.size());
    const std::size_t room = static_cast<std::size_t>(size / 4) * 3;
    // Decode straight into the code units' storage.
    out.resize((room + 1) / 2);
    const std::int32_t n = Base64DecodeBytes(narrow, out.data(), size);
    out.resize(static_cast<std::size_t>(n) / 2);
    wipe(narrow, text.size());
}

std::u16string Base64EncodeWide(const std::u16string& data)
{
    std::u16string text;
    Base64EncodeWideInto(data.data(), static_cast<std::int32_t>(data.size() * 2), text);
    return text;
}

std::u16string Base64DecodeWide(const std::u16string& text)
{
    std::u16string units;
    Base64DecodeWideInto(text, units);
    return units;
}

} // namespace qv
