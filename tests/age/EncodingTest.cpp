// Base64 (RFC 4648) strictness and Bech32 (BIP 173) against published vectors.

#include "TestSupport.h"

#include "age/StrictBase64.h"
#include "tests/support/Rfc4648Vectors.h"
#include "age/Bech32.h"
#include "age/Recipients.h"

#include <gtest/gtest.h>

namespace qv::age::test {
namespace {

// The RFC 4648 vectors, with the padding removed for the unpadded variant
// age uses in headers.
TEST(Base64, Rfc4648VectorsBothVariants)
{
    for (const auto& v : qv::test::kRfc4648) {
        std::string unpadded = v.padded;
        unpadded.erase(unpadded.find_last_not_of('=') + 1);
        SCOPED_TRACE(v.plain);
        EXPECT_EQ(base64::encode(bytesOf(v.plain)), unpadded);
        EXPECT_EQ(base64::encodePadded(bytesOf(v.plain)), v.padded);
        EXPECT_EQ(base64::decode(unpadded), bytesOf(v.plain));
        EXPECT_EQ(base64::decodePadded(v.padded), bytesOf(v.plain));
    }
}

TEST(Base64, UnpaddedRejectsEverythingButTheCanonicalForm)
{
    using namespace std::string_view_literals;
    const std::string_view invalid[] = {
        "Zg=="sv,    // padding
        "Zm8="sv,    // padding
        "Z"sv,       // impossible length
        "Zh"sv,      // trailing bits set ("Zg" is canonical)
        "Zm9"sv,     // trailing bits set ("Zm8" is canonical)
        "Zm9v "sv,   // whitespace
        " Zm9v"sv,   // whitespace
        "Zm\n9v"sv,  // line break
        "Zm9-"sv,    // URL-safe alphabet
        "Zm9_"sv,    // URL-safe alphabet
        "Zm9\x80"sv, // byte outside ASCII
        "Zm9\0"sv,   // NUL inside
    };
    for (const std::string_view text : invalid) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        EXPECT_FALSE(base64::decode(text).has_value());
    }
}

TEST(Base64, PaddedRejectsMissingMisplacedOrExtraPadding)
{
    for (const char* s : {"Zg", "Zg=", "Zg===", "Z===", "Zh==", "Zm9=", "Zg==Zg==", "=Zg=", "Zm9vYg= ="}) {
        SCOPED_TRACE(s);
        EXPECT_FALSE(base64::decodePadded(s).has_value());
    }
}

// BIP 173, "Test vectors" (https://github.com/bitcoin/bips/blob/master/bip-0173.mediawiki).
const char* const kBip173Valid[] = {
    "A12UEL5L",
    "a12uel5l",
    "an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs",
    "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw",
    "11qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqc8247j",
    "split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w",
    "?1ezyfcl",
};

// BIP 173 invalid checksums, minus the 91-character one: age lifts the
// 90-character limit.
const std::string kBip173Invalid[] = {
    std::string("\x20") + "1nwldj5",  // HRP character out of range
    std::string("\x7f") + "1axkwrx",  // HRP character out of range
    std::string("\x80") + "1eym55h",  // HRP character out of range
    "pzry9x0s0muk",                   // no separator
    "1pzry9x0s0muk",                  // empty HRP
    "x1b4n0q5v",                      // invalid data character
    "li1dgmt3",                       // checksum too short
    std::string("de1lg7wt") + "\xff", // invalid character in checksum
    "A1G7SGD8",                       // checksum computed over upper-case HRP
    "10a06t8",                        // empty HRP
    "1qzzfhee",                       // empty HRP
};

TEST(Bech32, Bip173ValidChecksumsDecode)
{
    for (const char* s : kBip173Valid) {
        SCOPED_TRACE(s);
        const auto d = bech32::decode5(s);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->hrp, std::string_view(s).substr(0, std::string_view(s).rfind('1')));
    }
}

TEST(Bech32, Bip173InvalidChecksumsAreRejected)
{
    for (const auto& s : kBip173Invalid) {
        SCOPED_TRACE(testing::PrintToString(s));
        EXPECT_FALSE(bech32::decode5(s).has_value());
    }
}

TEST(Bech32, MixedCaseAndChangedCharactersAreRejected)
{
    EXPECT_FALSE(bech32::decode5("A12uEL5L").has_value());
    EXPECT_FALSE(bech32::decode5("a12uel5m").has_value());
}

TEST(Bech32, LongerThan90CharactersIsAccepted)
{
    const Bytes payload = patternBytes(100);
    const std::string s = bech32::encode("age", payload);
    ASSERT_GT(s.size(), 90u);
    const auto d = bech32::decode(s);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->data, payload);
}

TEST(Bech32, RoundTripKeepsCaseOfTheHrp)
{
    for (std::size_t n : {0u, 1u, 31u, 32u, 33u}) {
        const Bytes data = patternBytes(n, static_cast<std::uint32_t>(n));
        for (const char* hrp : {"age", "AGE-SECRET-KEY-"}) {
            const std::string s = bech32::encode(hrp, data);
            const auto d = bech32::decode(s);
            ASSERT_TRUE(d.has_value()) << s;
            EXPECT_EQ(d->hrp, hrp);
            EXPECT_EQ(d->data, data);
        }
    }
}

// The X25519 example key pair of the age format (age-encryption.org/v1).
TEST(AgeKeys, PublishedExampleIdentityGivesItsRecipient)
{
    const Key32 secret =
        parseX25519Identity("AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX");
    EXPECT_EQ(formatX25519Recipient(x25519Public(secret)),
              "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj");
}

TEST(AgeKeys, WrongHrpCaseOrLengthIsRefused)
{
    const X25519KeyPair pair = generateX25519();
    std::string lowerIdentity = pair.identity;
    for (char& c : lowerIdentity)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string upperRecipient = pair.recipient;
    for (char& c : upperRecipient)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    EXPECT_EQ(errorCodeOf([&] { parseX25519Identity(lowerIdentity); }), AgeErrc::InvalidIdentity);
    EXPECT_EQ(errorCodeOf([&] { parseX25519Identity(pair.recipient); }), AgeErrc::InvalidIdentity);
    EXPECT_EQ(errorCodeOf([&] { parseX25519Recipient(upperRecipient); }), AgeErrc::InvalidRecipient);
    EXPECT_EQ(errorCodeOf([&] { parseX25519Recipient(pair.identity); }), AgeErrc::InvalidRecipient);
    EXPECT_EQ(errorCodeOf([&] { parseX25519Recipient(bech32::encode("age", patternBytes(31))); }),
              AgeErrc::InvalidRecipient);
    EXPECT_EQ(errorCodeOf([&] { parseX25519Recipient(bech32::encode("age", patternBytes(33))); }),
              AgeErrc::InvalidRecipient);
    EXPECT_EQ(errorCodeOf([&] { parseX25519Recipient(pair.recipient); }), std::nullopt);
}

} // namespace
} // namespace qv::age::test
