#pragma once

// The physical limit of drawing passwords: the same draws the generator makes
// (characters of a set, each password without a repeated one) from getrandom
// with rejection sampling, into one UTF-16 buffer and nothing more. Its time
// moves with the machine exactly as ours does, so a ratio against it does not.

#include <sys/random.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Passwords of length distinct characters of set (at most 256 units); returns
// the buffer, so the work cannot be optimised away.
inline std::vector<char16_t> plainDraw(const std::u16string_view set, int count, int length)
{
    std::vector<char16_t> out(std::size_t(count) * std::size_t(length));
    const unsigned n = unsigned(set.size());
    const unsigned limit = 256 - 256 % n; // a byte at or above is rejected
    unsigned char bytes[4096];
    std::size_t have = 0, at = 0;
    auto nextByte = [&] {
        if (at == have) {
            have = std::size_t(getrandom(bytes, sizeof bytes, 0));
            at = 0;
        }
        return bytes[at++];
    };
    char16_t* o = out.data();
    for (int p = 0; p < count; ++p) {
        std::uint64_t used[4] = {};
        for (int k = 0; k < length;) {
            const unsigned b = nextByte();
            if (b >= limit)
                continue;
            const unsigned i = b % n;
            if (used[i >> 6] >> (i & 63) & 1)
                continue;
            used[i >> 6] |= std::uint64_t(1) << (i & 63);
            *o++ = set[i];
            ++k;
        }
    }
    return out;
}
