/*
 * Turns a list of lines into Base64 text, one output for each line, under a key hashed from the
 * passphrase. One cipher state runs through the whole list, so a line's result depends on the
 * lines before it and on their order.
 */
#include "ListCipher.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <utility>

namespace e2e {

namespace {

std::vector<uint8_t> utf16le(const std::u16string& s)
{
    std::vector<uint8_t> bytes;
    for (char16_t c : s) {
        bytes.push_back(uint8_t(c & 0xFF));
        bytes.push_back(uint8_t(c >> 8));
    }
    return bytes;
}

std::string base64(const std::vector<uint8_t>& bytes)
{
    // EVP_EncodeBlock also writes a NUL, hence the extra byte, which the resize drops: 20 bytes
    // need 28 characters and a buffer of 29.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), int(bytes.size()));
    out.resize(size_t(n));
    return out;
}

} // namespace

std::u16string widen(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

std::vector<std::string> encryptLines(const std::vector<std::u16string>& lines,
                                      const std::u16string& passphrase)
{
    const std::vector<uint8_t> pass = utf16le(passphrase);
    std::array<uint8_t, SHA_DIGEST_LENGTH> key{};
    SHA1(pass.data(), pass.size(), key.data());

    std::array<uint8_t, 256> s{};
    for (int i = 0; i < 256; ++i)
        s[size_t(i)] = uint8_t(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        // The 20-byte key repeats across the 256 steps: step 20 uses key[0] again.
        j = (j + s[size_t(i)] + key[size_t(i) % key.size()]) & 0xFF;
        std::swap(s[size_t(i)], s[size_t(j)]);
    }

    std::vector<std::string> out;
    for (const auto& line : lines) {
        std::vector<uint8_t> bytes = utf16le(line);
        // An empty line gives an empty string and leaves the permutation as it was.
        uint8_t i = 0, j = 0;
        for (auto& b : bytes) {
            i = uint8_t(i + 1);
            j = uint8_t(j + s[i]);
            std::swap(s[i], s[j]);
            b ^= s[uint8_t(s[i] + s[j])];
        }
        out.push_back(base64(bytes));
    }
    return out;
}

} // namespace e2e
