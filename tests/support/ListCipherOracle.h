#pragma once

// An encrypted list computed without the engine or the crypto core: OpenSSL's
// SHA-1 of the passphrase's UTF-16LE bytes, a textbook RC4 whose output
// indices restart at 0 for every line while the permutation carries over, and
// OpenSSL's Base64 encoder.

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qvtest {

inline std::vector<std::u16string> OracleEncryptLines(const std::u16string& passphrase,
                                                      const std::vector<std::u16string>& lines)
{
    std::vector<unsigned char> bytes;
    for (char16_t u : passphrase) {
        bytes.push_back(static_cast<unsigned char>(u & 0xFF));
        bytes.push_back(static_cast<unsigned char>(u >> 8));
    }
    unsigned char key[SHA_DIGEST_LENGTH];
    SHA1(bytes.data(), bytes.size(), key);

    std::array<unsigned char, 256> s{};
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % SHA_DIGEST_LENGTH]) & 0xFF;
        std::swap(s[i], s[j]);
    }

    std::vector<std::u16string> encrypted;
    for (const std::u16string& line : lines) {
        std::vector<unsigned char> data;
        for (char16_t u : line) {
            data.push_back(static_cast<unsigned char>(u & 0xFF));
            data.push_back(static_cast<unsigned char>(u >> 8));
        }
        int i = 0, j = 0;
        for (unsigned char& b : data) {
            i = (i + 1) & 0xFF;
            j = (j + s[i]) & 0xFF;
            std::swap(s[i], s[j]);
            b ^= s[(s[i] + s[j]) & 0xFF];
        }
        std::vector<unsigned char> text(4 * ((data.size() + 2) / 3) + 1);
        const int length = EVP_EncodeBlock(text.data(), data.data(), static_cast<int>(data.size()));
        encrypted.emplace_back(text.begin(), text.begin() + length);
    }
    return encrypted;
}

} // namespace qvtest
