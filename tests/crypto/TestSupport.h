#pragma once

// Helpers shared by the crypto tests: hex, seeded randomness, a textbook RC4,
// streams that count what they are asked for and the check for a CipherError.

#include "crypto/cryptobase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace qvtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes FromHex(const std::string& hex)
{
    Bytes out;
    std::string digits;
    for (char c : hex)
        if (c != ' ')
            digits += c;
    for (std::size_t k = 0; k + 1 < digits.size(); k += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(k, 2), nullptr, 16)));
    return out;
}

inline std::string ToHex(const std::uint8_t* p, std::size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t k = 0; k < n; ++k) {
        s += digits[p[k] >> 4];
        s += digits[p[k] & 15];
    }
    return s;
}

inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

// A generator whose seed is printed, so a failing run can be repeated.
inline std::mt19937_64 SeededRng(const char* what, std::uint64_t seed = 20240611)
{
    std::cout << "[ seed     ] " << what << ": " << seed << "\n";
    return std::mt19937_64(seed);
}

inline Bytes RandomBytes(std::mt19937_64& rng, std::size_t n)
{
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(rng());
    return b;
}

// Textbook RC4 split into its two halves so a test can restart the output
// generation (i = j = 0) on whatever permutation an earlier call left.
struct TextbookRc4 {
    std::uint8_t s[256];

    explicit TextbookRc4(const Bytes& key)
    {
        for (int i = 0; i < 256; ++i)
            s[i] = static_cast<std::uint8_t>(i);
        int j = 0;
        for (int i = 0; i < 256; ++i) {
            j = (j + s[i] + key[i % key.size()]) & 255;
            std::swap(s[i], s[j]);
        }
    }

    Bytes Keystream(std::size_t n)
    {
        Bytes out(n);
        int i = 0, j = 0;
        for (auto& b : out) {
            i = (i + 1) & 255;
            j = (j + s[i]) & 255;
            std::swap(s[i], s[j]);
            b = s[(s[i] + s[j]) & 255];
        }
        return out;
    }
};

// Serves bytes from a buffer, at most `limit` per read, and records every request.
class CountingStream : public qv::Stream {
public:
    explicit CountingStream(Bytes data = {}, std::uint32_t limit = UINT32_MAX) : data_(std::move(data)), limit_(limit)
    {
    }

    std::uint32_t Read(void* buffer, std::uint32_t count) override
    {
        reads.push_back(count);
        std::uint32_t n = std::min<std::uint32_t>({count, limit_, static_cast<std::uint32_t>(data_.size() - pos_)});
        std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        return n;
    }

    std::uint32_t Write(const void* buffer, std::uint32_t count) override
    {
        writes.push_back(count);
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        written.insert(written.end(), p, p + count);
        return count;
    }

    std::vector<std::uint32_t> reads;
    std::vector<std::uint32_t> writes;
    Bytes written;

private:
    Bytes data_;
    std::uint32_t limit_;
    std::size_t pos_ = 0;
};

// Runs f and expects it to throw a CipherError saying exactly message.
template <typename F>
void ExpectCipherError(F&& f, const char* message)
{
    try {
        f();
        ADD_FAILURE() << "expected CipherError " << message;
    } catch (const qv::CipherError& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

} // namespace qvtest
