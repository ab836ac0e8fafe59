/*
 * Holds the Base64 encoder and its lenient decoder to three independent measures: fixed vectors,
 * OpenSSL's encoder, and a slow model decoder written in the test itself. The model is first tied
 * to a table of hand-worked cases and then judges the real decoder on random text, so a rule
 * changed in one has to change in the other and in the table. The wide forms are checked last, as
 * the same codec applied to the UTF-16 bytes of a string. Random inputs come from generators
 * seeded with a fixed label.
 */
#include "crypto/base64.h"
#include "tests/crypto/TestSupport.h"
#include "tests/support/Rfc4648Vectors.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

using namespace qv;
using namespace qvtest;

namespace {

TEST(Base64, Rfc4648VectorsEncodeAndDecode)
{
    for (const auto& c : qv::test::kRfc4648) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(Base64EncodeAnsi(c.plain), c.padded);
        EXPECT_EQ(Base64DecodeAnsi(c.padded), c.plain);
        char out[16];
        // Only the returned count is compared here; the text itself is covered by the string form
        // above.
        EXPECT_EQ(Base64EncodeBytes(c.plain, out, static_cast<std::int32_t>(std::strlen(c.plain))),
                  static_cast<std::int32_t>(std::strlen(c.padded)));
    }
}

// Encoding agrees with OpenSSL's block encoder over many random inputs, and
// decoding gives the input back from an output buffer of exactly the stated room.
TEST(Base64, EncodeMatchesOpenSslAndRoundTrips)
{
    auto rng = SeededRng("Base64 vs EVP_EncodeBlock");
    for (int round = 0; round < 3000; ++round) {
        // The first 2900 rounds stay below 200 bytes, where the three remainders modulo 3 turn up
        // often; the last 100 go up to 19999 bytes.
        const std::size_t n = round < 2900 ? rng() % 200 : rng() % 20000;
        const Bytes data = RandomBytes(rng, n);
        // Three bytes, or a started group of three, become four characters: n = 4 gives (4 + 2) /
        // 3 * 4 = 8, and n = 0 gives 0.
        const std::size_t textSize = (n + 2) / 3 * 4;
        std::vector<char> ours(textSize);
        ASSERT_EQ(Base64EncodeBytes(data.data(), ours.data(), static_cast<std::int32_t>(n)),
                  static_cast<std::int32_t>(textSize));
        // EVP_EncodeBlock ends its text with a NUL, which needs the extra byte here and is left
        // out of the comparison below.
        std::vector<unsigned char> theirs(textSize + 1);
        EVP_EncodeBlock(theirs.data(), data.data(), static_cast<int>(n));
        ASSERT_EQ(std::string(ours.begin(), ours.end()), std::string(theirs.begin(), theirs.end() - 1)) << "size " << n;

        // The room counts padding as data: 4 bytes encode to 8 characters, which ask for 6 bytes
        // of room though only 4 come back. The buffer is cut to n after the count is checked.
        Bytes back(textSize / 4 * 3);
        const std::int32_t got = Base64DecodeBytes(ours.data(), back.data(), static_cast<std::int32_t>(textSize));
        ASSERT_EQ(got, static_cast<std::int32_t>(n));
        back.resize(n);
        ASSERT_EQ(back, data);
    }
}

// The lenient decoder written out plainly from its rules, slot by slot.
Bytes ReferenceDecode(const std::string& text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes out;
    // The slots live outside the loop because a foreign character leaves its slot as it was, so
    // the previous group's value is used again. In the first group that value is the initial 0:
    // "Z!9v" gives slots 25, 0, 61, 47 and so the bytes 64 0f 6f.
    int slot[4] = {0, 0, 0, 0};
    for (std::size_t g = 0; g + 4 <= text.size(); g += 4) {
        for (int p = 0; p < 4; ++p) {
            const char c = text[g + p];
            // A pad is stored as 255 in whichever slot it stands. In the first two slots it goes
            // through the shifts like a digit: "=AAA" yields 255 << 2 = 0x3FC, cut to fc.
            if (c == '=')
                slot[p] = 255;
            else if (auto at = alphabet.find(c); c != '\0' && at != std::string::npos)
                slot[p] = static_cast<int>(at);
        }
        out.push_back(static_cast<std::uint8_t>((slot[0] << 2) | (slot[1] >> 4)));
        // The fourth slot is not looked at once the third is a pad, and decoding goes on with the
        // next group instead of stopping.
        if (slot[2] == 255)
            continue;
        out.push_back(static_cast<std::uint8_t>((slot[1] << 4) | (slot[2] >> 2)));
        if (slot[3] == 255)
            continue;
        out.push_back(static_cast<std::uint8_t>((slot[2] << 6) | slot[3]));
    }
    return out;
}

Bytes Decode(const std::string& text)
{
    // Sized to three bytes for each whole group, so 5 characters give room for 3, then cut to the
    // count the decoder returns.
    Bytes out(text.size() / 4 * 3);
    out.resize(
        static_cast<std::size_t>(Base64DecodeBytes(text.data(), out.data(), static_cast<std::int32_t>(text.size()))));
    return out;
}

struct LenientCase {
    const char* what;
    const char* text;
    const char* hex;
};
const LenientCase kLenient[] = {
    {"1 to 3 leftover characters are not read", "Zm9vY", "666f6f"},
    {"fewer than four characters", "Zm9", ""},
    {"'=' third: one byte, whatever the fourth holds", "Zg=A", "66"},
    {"'=' fourth only: two bytes", "Zm8=", "666f"},
    {"a pad may close any group", "Zg==Zm8=Zm9v", "66666f666f6f"},
    {"'=' first enters the formulas as 255", "=AAA", "fc0000"},
    {"'=' second enters the formulas as 255", "A=AA", "0ff000"},
    {"foreign character in the first group reads as 0", "Z!9v", "640f6f"},
    {"foreign characters repeat the previous group's slots", "Zm9v!!!!", "666f6f666f6f"},
    {"... also after a run of clean groups", "Zm9vZm9vYmFy!a!!", "666f6f666f6f62617261a172"},
    {"... and after a padded group", "Zg==!!!!", "6666"},
};

TEST(Base64, LenientDecoderRules)
{
    // The table is run through both decoders, so the model is itself checked before the random
    // test relies on it.
    for (const auto& c : kLenient) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ToHex(Decode(c.text)), c.hex);
        EXPECT_EQ(ToHex(ReferenceDecode(c.text)), c.hex);
    }
}

// Random text over the alphabet, "=" and foreign bytes, against the plain model;
// the output vector is exactly the stated room, so an overrun shows under ASan.
TEST(Base64, LenientDecoderMatchesReferenceOnRandomText)
{
    auto rng = SeededRng("lenient Base64 decoder vs reference");
    const std::string pool = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int round = 0; round < 3000; ++round) {
        std::string text(rng() % 120, '\0');
        const unsigned mix = rng() % 3; // mostly clean, some padded, some foreign
        for (auto& c : text) {
            // With mix 0 the text is clean, with 1 about 8% of it is '=', and with 2 a further 8%
            // (r from 8 to 15) is random bytes. Lengths from 0 to 119 leave incomplete last groups
            // as well.
            const unsigned r = rng() % 100;
            if (mix > 0 && r < 8)
                c = '=';
            else if (mix > 1 && r < 16)
                c = static_cast<char>(rng()); // any byte, NUL and high bytes included
            else
                c = pool[rng() % 64];
        }
        ASSERT_EQ(ToHex(Decode(text)), ToHex(ReferenceDecode(text))) << text;
    }
}

TEST(Base64, WideSizesAndPadding)
{
    // The wide form encodes two bytes per code unit, low byte first, so "abc" is 61 00 62 00 63 00
    // and fills two groups without padding.
    EXPECT_EQ(Base64EncodeWide(u""), u"");
    EXPECT_EQ(Base64EncodeWide(u"f"), u"ZgA="); // 66 00
    EXPECT_EQ(Base64EncodeWide(u"abc"), u"YQBiAGMA");
    for (std::size_t len = 0; len <= 12; ++len)
        EXPECT_EQ(Base64EncodeWide(std::u16string(len, u'x')).size(), (2 * len + 2) / 3 * 4) << len;
}

TEST(Base64, WideDecodeDropsAnOddLastByte)
{
    // The bytes 66 6f 6f make one code unit, 0x6f66, and the third byte has no partner. A single
    // byte, or text short of a whole group, gives an empty string.
    EXPECT_EQ(Base64DecodeWide(u"Zm9v"), std::u16string(1, char16_t(0x6f66)));
    EXPECT_EQ(Base64DecodeWide(u"Zm8="), std::u16string(1, char16_t(0x6f66)));
    EXPECT_EQ(Base64DecodeWide(u"Zg=="), u"");
    EXPECT_EQ(Base64DecodeWide(u"Zm9"), u"");
}

// Every UTF-16 string survives, unpaired surrogates and zero code units
// included; non-ASCII text decodes like any foreign character.
TEST(Base64, WideRoundTripAndNarrowing)
{
    auto rng = SeededRng("Base64 wide round trip");
    // The zero string is built by count because a literal would end at its first zero. The literal
    // with \xDC00 is split before "b", a hex digit that the escape would otherwise take in.
    const std::u16string specials[] = {std::u16string(3, u'\0'), u"\xD800",
                                       u"a\xDC00"
                                       u"b",
                                       u"\xDBFF\xD800\xFFFF"};
    for (const auto& s : specials)
        EXPECT_EQ(Base64DecodeWide(Base64EncodeWide(s)), s);
    for (int round = 0; round < 1000; ++round) {
        std::u16string s(rng() % 40, u'\0');
        for (auto& c : s)
            c = static_cast<char16_t>(rng());
        ASSERT_EQ(Base64DecodeWide(Base64EncodeWide(s)), s);

        std::u16string text(rng() % 40, u'\0');
        std::string narrow;
        for (auto& c : text) {
            c = rng() % 2 ? static_cast<char16_t>(rng()) : static_cast<char16_t>('A' + rng() % 26);
            // A unit from 0x80 up is replaced by '?', which is outside the alphabet, rather than
            // cut to its low byte: U+0141 would then pass for 'A'.
            narrow += c < 0x80 ? static_cast<char>(c) : '?';
        }
        const std::string bytes = Base64DecodeAnsi(narrow);
        // The division drops an odd last byte, and the copy below gives the right code units on a
        // little-endian host.
        std::u16string expected(bytes.size() / 2, u'\0');
        std::memcpy(expected.data(), bytes.data(), expected.size() * 2);
        ASSERT_EQ(Base64DecodeWide(text), expected);
    }
}

} // namespace
