/*
 * Checks RC4 against fixed keystreams, OpenSSL and a textbook model, then pins how its state
 * behaves when it is reset, rekeyed, burnt or refused a key. A test builds a key, passes it to
 * Init with its size in bits, runs data through EncryptOnce and compares either the output or the
 * permutation read back through KeyData and KeyOrg. Calls with data move the permutation on, so
 * two ciphers can be compared only after the same sequence of calls.
 */
#include "crypto/rc4.h"
#include "tests/crypto/TestSupport.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <memory>

using namespace qv;
using namespace qvtest;

namespace {

// Counts up from 1, so KeyOfSize(5) is 01 02 03 04 05. The cast wraps at 256 bytes, where the last
// byte becomes 0.
Bytes KeyOfSize(std::size_t n)
{
    Bytes key(n);
    for (std::size_t k = 0; k < n; ++k)
        key[k] = static_cast<std::uint8_t>(k + 1);
    return key;
}

// Makes exactly one Encrypt call. How a test divides its data among calls changes the result, so
// tests about call boundaries count on this helper not splitting anything.
Bytes EncryptOnce(Rc4& c, const Bytes& in)
{
    Bytes out(in.size());
    c.Encrypt(in.data(), out.data(), static_cast<std::uint32_t>(in.size()));
    return out;
}

// A live permutation holds each value from 0 to 255 once, so 255 throughout cannot be mistaken for
// a key schedule. ASSERT_EQ leaves only this helper at the first mismatch; the calling test goes
// on.
void ExpectAll255(const Rc4& c)
{
    for (auto b : c.KeyData())
        ASSERT_EQ(b, 255);
    for (auto b : c.KeyOrg())
        ASSERT_EQ(b, 255);
}

// RFC 6229 section 2, keys 0x0102...: keystream bytes at offset 0.
struct Rfc6229Case {
    // Kept in bits as Init takes it; the test divides by 8 to get the key bytes, so 40 gives 5.
    std::size_t keyBits;
    const char* keystream;
};
const Rfc6229Case kRfc6229[] = {
    {40, "b2 39 63 05 f0 3d c0 27 cc c3 52 4a 0a 11 18 a8"},  {56, "29 3f 02 d4 7f 37 c9 b6 33 f2 af 52 85 fe b4 6b"},
    {64, "97 ab 8a 1b f0 af b9 61 32 f2 f6 72 58 da 15 a8"},  {80, "ed e3 b0 46 43 e5 86 cc 90 7d c2 18 51 70 99 02"},
    {128, "9a c7 cc 9a 60 9d 1e f7 b2 93 28 99 cd e4 1b 97"}, {192, "05 95 e5 7f e5 f0 bb 3c 70 6e da c8 a4 b2 db 11"},
    {256, "ea a6 bd 25 88 0b f9 3d 3f 5d 1e 4c a2 61 1d 91"},
};

TEST(Rc4, Rfc6229KeystreamsAtOffsetZero)
{
    for (const auto& c : kRfc6229) {
        SCOPED_TRACE(c.keyBits);
        const Bytes key = KeyOfSize(c.keyBits / 8);
        Rc4 rc4;
        rc4.Init(key.data(), static_cast<std::uint32_t>(c.keyBits), nullptr);
        // XOR with zero bytes leaves the keystream itself as output. The table text goes through
        // FromHex and ToHex to lose its spaces before the strings are compared.
        EXPECT_EQ(ToHex(EncryptOnce(rc4, Bytes(16, 0))), ToHex(FromHex(c.keystream)));
    }
}

// The first call after Init is plain RC4: compare with OpenSSL's.
TEST(Rc4, FirstCallMatchesOpenSsl)
{
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Loading a provider explicitly turns off OpenSSL's automatic loading of the default one, so
    // it is loaded here beside the legacy provider that holds RC4.
    OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER* rc4 = legacy ? EVP_CIPHER_fetch(nullptr, "RC4", nullptr) : nullptr;
    if (!rc4) {
        if (deflt)
            OSSL_PROVIDER_unload(deflt);
        if (legacy)
            OSSL_PROVIDER_unload(legacy);
        GTEST_SKIP() << "OpenSSL legacy provider (RC4) could not be loaded; comparison with OpenSSL skipped";
    }
    auto rng = SeededRng("RC4 vs EVP RC4", 9001);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (int round = 0; round < 2000; ++round) {
        // Gives 1 to 256 bytes, the whole range Init accepts; data runs from 0 to 599 bytes, so
        // empty input occurs too.
        const std::size_t keyLen = 1 + rng() % 256;
        const Bytes key = RandomBytes(rng, keyLen);
        const Bytes data = RandomBytes(rng, rng() % 600);

        Rc4 ours;
        ours.Init(key.data(), static_cast<std::uint32_t>(keyLen * 8), nullptr);
        const Bytes mine = EncryptOnce(ours, data);

        // The spare byte keeps the pointer non-null when data is empty; the resize to len below
        // drops it again.
        Bytes theirs(data.size() + 1);
        int len = 0;
        // Choose the cipher, set the key length, then pass the key, in that order: EVP would
        // otherwise read the key at RC4's default length of 16 bytes.
        ASSERT_EQ(EVP_EncryptInit_ex2(ctx, rc4, nullptr, nullptr, nullptr), 1);
        ASSERT_EQ(EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(keyLen)), 1);
        ASSERT_EQ(EVP_EncryptInit_ex2(ctx, nullptr, key.data(), nullptr, nullptr), 1);
        ASSERT_EQ(EVP_EncryptUpdate(ctx, theirs.data(), &len, data.data(), static_cast<int>(data.size())), 1);
        theirs.resize(static_cast<std::size_t>(len));
        ASSERT_EQ(mine, theirs) << "key bytes " << keyLen << ", data " << data.size();
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(rc4);
    OSSL_PROVIDER_unload(deflt);
    OSSL_PROVIDER_unload(legacy);
}

// Every call restarts the output generation on the permutation the previous
// call left; a textbook RC4 that restarts i and j per call is the oracle.
TEST(Rc4, EachCallRestartsTheIndicesOnTheCarriedPermutation)
{
    auto rng = SeededRng("RC4 cross-call contract", 9002);
    for (int round = 0; round < 200; ++round) {
        const Bytes key = RandomBytes(rng, 1 + rng() % 32);
        TextbookRc4 model(key);
        Rc4 rc4;
        rc4.Init(key.data(), static_cast<std::uint32_t>(key.size() * 8), nullptr);
        for (int call = 0; call < 8; ++call) {
            // About one call in four is empty, so zero-byte calls also land between calls that
            // carry data.
            const Bytes data = RandomBytes(rng, rng() % 4 == 0 ? 0 : rng() % 300);
            // The model keeps s between calls but starts i and j at 0 each time, which is the
            // behaviour expected of the cipher.
            const Bytes keystream = model.Keystream(data.size());
            Bytes expected(data.size());
            for (std::size_t k = 0; k < data.size(); ++k)
                expected[k] = data[k] ^ keystream[k];
            ASSERT_EQ(EncryptOnce(rc4, data), expected) << "call " << call;
            // Comparing the permutation as well catches a state error in the call that causes it,
            // even when that call has no output.
            ASSERT_TRUE(std::equal(rc4.KeyData().begin(), rc4.KeyData().end(), model.s));
        }
    }
}

TEST(Rc4, OneCallOfFourDiffersFromTwoCallsOfTwo)
{
    const Bytes key = KeyOfSize(5);
    Rc4 one, two;
    one.Init(key.data(), 40, nullptr);
    two.Init(key.data(), 40, nullptr);
    const Bytes whole = EncryptOnce(one, Bytes(4, 0));
    Bytes halves = EncryptOnce(two, Bytes(2, 0));
    const Bytes second = EncryptOnce(two, Bytes(2, 0));
    halves.insert(halves.end(), second.begin(), second.end());
    EXPECT_EQ(ToHex(whole), "b2396305");
    // The second call's first byte comes from i = 1, j = S1[1] again.
    TextbookRc4 model(key);
    // Discards two bytes only to apply their swaps to the model. The next call then starts at i =
    // 1, where a continuous stream would go on with i = 3.
    model.Keystream(2);
    EXPECT_EQ(ToHex(halves), "b239" + ToHex(model.Keystream(2)));
    // Would fail if the indices were carried from one call to the next, because both results would
    // then be the same stream.
    EXPECT_NE(whole, halves);
}

TEST(Rc4, ResetAndInPlaceDecryptRestorePlaintext)
{
    auto rng = SeededRng("RC4 reset", 9003);
    const Bytes key = RandomBytes(rng, 20);
    const Bytes plain = RandomBytes(rng, 1000);
    Rc4 rc4;
    rc4.Init(key.data(), 160, nullptr);
    // Keeps the schedule as Init left it. Encrypting moves KeyData away from it while KeyOrg stays
    // equal to it, and that is what Reset can restore from.
    const auto s0 = rc4.KeyData();
    EXPECT_EQ(rc4.KeyOrg(), s0);
    Bytes buf = EncryptOnce(rc4, plain);
    EXPECT_NE(rc4.KeyData(), s0);
    EXPECT_EQ(rc4.KeyOrg(), s0);
    // Without this, Decrypt would run on the permutation left by the 1000 encrypted bytes and
    // produce a different keystream.
    rc4.Reset();
    EXPECT_EQ(rc4.KeyData(), s0);
    EXPECT_TRUE(rc4.Initialized());
    // Input and output are the same buffer, so each byte must be read before it is overwritten.
    rc4.Decrypt(buf.data(), buf.data(), static_cast<std::uint32_t>(buf.size()));
    EXPECT_EQ(buf, plain);
}

TEST(Rc4, ZeroByteCallChangesNothing)
{
    const Bytes key = KeyOfSize(16);
    Rc4 a, b;
    a.Init(key.data(), 128, nullptr);
    b.Init(key.data(), 128, nullptr);
    EncryptOnce(a, Bytes(7, 1));
    EncryptOnce(b, Bytes(7, 1));
    // Null pointers are accepted with a count of 0. Both ciphers have already processed 7 bytes,
    // so a stray reset would show up as well as a stray swap.
    b.Encrypt(nullptr, nullptr, 0);
    EXPECT_EQ(a.KeyData(), b.KeyData());
    EXPECT_EQ(EncryptOnce(a, Bytes(9, 2)), EncryptOnce(b, Bytes(9, 2)));
}

TEST(Rc4, KeySizes)
{
    const Bytes key = KeyOfSize(256);
    // The first three are below one whole byte; the rest exceed 2048 bits, 2049 by a single bit.
    const std::uint32_t refused[] = {0, 4, 6, 2049, 2052, 2056};
    for (const std::uint32_t bits : refused) {
        SCOPED_TRACE(bits);
        Rc4 rc4;
        rc4.Init(key.data(), 128, nullptr); // a refused key still wipes the old one
        ExpectCipherError([&] { rc4.Init(key.data(), bits, nullptr); }, "Invalid key size");
        EXPECT_FALSE(rc4.Initialized());
        ExpectAll255(rc4);
    }
    // Size / 8 key bytes, used cyclically over the schedule: 12 bits use one
    // byte, 160 bits twenty, 2048 bits all 256 once.
    const std::uint32_t accepted[] = {8, 12, 160, 2044, 2048};
    for (const std::uint32_t bits : accepted) {
        SCOPED_TRACE(bits);
        Rc4 rc4;
        rc4.Init(key.data(), bits, nullptr);
        EXPECT_TRUE(rc4.Initialized());
        // Integer division drops spare bits: 12 / 8 gives 1 byte and 2044 / 8 gives 255, so the
        // last key byte is unused there.
        const TextbookRc4 model(Bytes(key.begin(), key.begin() + bits / 8));
        EXPECT_TRUE(std::equal(rc4.KeyData().begin(), rc4.KeyData().end(), model.s));
    }
}

TEST(Rc4, RekeyingEqualsFreshKeying)
{
    // The second key is shorter than the first, so key bytes or a permutation left over from the
    // first keying would show in the comparison.
    const Bytes k1 = KeyOfSize(10), k2 = KeyOfSize(7);
    Rc4 used, fresh;
    used.Init(k1.data(), 80, nullptr);
    EncryptOnce(used, Bytes(33, 0));
    used.Init(k2.data(), 56, nullptr);
    fresh.Init(k2.data(), 56, nullptr);
    EXPECT_EQ(used.KeyData(), fresh.KeyData());
    EXPECT_EQ(used.KeyOrg(), fresh.KeyOrg());
}

TEST(Rc4, BurnAndUnkeyedUse)
{
    Rc4 rc4;
    EXPECT_FALSE(rc4.Initialized());
    ExpectAll255(rc4);
    std::uint8_t out[4] = {9, 9, 9, 9};
    ExpectCipherError([&] { rc4.Encrypt("abcd", out, 4); }, "Cipher not initialized");
    // A call for 0 bytes is refused too, so the check for a key comes before any shortcut for
    // empty input.
    ExpectCipherError([&] { rc4.Decrypt("abcd", out, 0); }, "Cipher not initialized");
    EXPECT_EQ(ToHex(out, 4), "09090909");
    ExpectAll255(rc4);

    const Bytes key = KeyOfSize(5);
    rc4.Init(key.data(), 40, nullptr);
    EncryptOnce(rc4, Bytes(3, 0));
    rc4.Burn();
    EXPECT_FALSE(rc4.Initialized());
    ExpectAll255(rc4);
    ExpectCipherError([&] { rc4.Encrypt("abcd", out, 4); }, "Cipher not initialized");
    // Still the bytes set at the start: none of the refused calls wrote to the output.
    EXPECT_EQ(ToHex(out, 4), "09090909");
}

TEST(Rc4, ClassLevelFacts)
{
    const CipherClass& cls = Rc4::Class;
    EXPECT_EQ(cls.GetId(), 19);
    EXPECT_EQ(cls.GetAlgorithm(), "RC4");
    EXPECT_EQ(cls.GetMaxKeySize(), 2048);
    EXPECT_TRUE(cls.SelfTest());
    EXPECT_FALSE(Cipher::Class.SelfTest());
    EXPECT_EQ(Cipher::Class.GetId(), -1);
    EXPECT_EQ(Cipher::Class.GetAlgorithm(), "");
    EXPECT_EQ(Cipher::Class.GetMaxKeySize(), -1);

    // Created without an owner, so the unique_ptr alone deletes it.
    std::unique_ptr<Cipher> c(cls.Create(nullptr));
    // The setters accept values but change nothing; the getters below still report the facts of
    // the class.
    c->SetId(1);
    c->SetAlgorithm("DES");
    c->SetMaxKeySize(64);
    EXPECT_EQ(c->Id(), 19);
    EXPECT_EQ(c->Algorithm(), "RC4");
    EXPECT_EQ(c->MaxKeySize(), 2048);
    EXPECT_FALSE(c->Initialized());
}

} // namespace
