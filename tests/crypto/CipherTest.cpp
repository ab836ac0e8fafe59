/*
 * Checks how a cipher is keyed from a passphrase and how it then transforms strings and streams,
 * by working out the expected bytes another way: OpenSSL supplies the SHA-1 digest and a textbook
 * RC4 the keystream. A probe hash and a small-key cipher record what passes between InitStr, the
 * hash and Init, and let failures be produced on demand. The cipher's state moves on with the text
 * it handles, so the tests call Reset or key a second cipher alike wherever two results must start
 * from the same point.
 */
#include "crypto/base64.h"
#include "crypto/rc4.h"
#include "crypto/sha1.h"
#include "tests/crypto/TestSupport.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <new>

using namespace qv;
using namespace qvtest;

namespace {

Bytes OpenSslSha1(const void* p, std::size_t n)
{
    Bytes d(20);
    EVP_Digest(p, n, d.data(), nullptr, EVP_sha1(), nullptr);
    return d;
}

// The bytes are split by shifting, so the order is low byte first on any host: 0xD800 becomes 00
// D8.
Bytes Utf16Le(const std::u16string& s)
{
    Bytes b;
    for (char16_t c : s) {
        b.push_back(static_cast<std::uint8_t>(c & 0xFF));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return b;
}

// Copies one char to one code unit, which is enough for the ASCII text it is given here: Base64
// output and a plain passphrase.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// ---- keying from a passphrase ----------------------------------------------

TEST(InitStr, EqualsInitWithTheDigestOfThePassphrase)
{
    const std::u16string wide[] = {u"", u"secret", u"p\xE4ss\xD800w\0rd"};
    for (const auto& pass : wide) {
        const Bytes le = Utf16Le(pass);
        const Bytes digest = OpenSslSha1(le.data(), le.size());
        Rc4 viaStr, viaInit;
        viaStr.InitStr(pass, Sha1::Class);
        // Sizes are in bits: 160 is the whole 20-byte SHA-1 digest, below RC4's maximum of 2048,
        // so nothing is cut off.
        viaInit.Init(digest.data(), 160, nullptr);
        EXPECT_TRUE(viaStr.Initialized());
        EXPECT_EQ(viaStr.KeyData(), viaInit.KeyData());
        EXPECT_EQ(viaStr.KeyOrg(), viaInit.KeyOrg());
        EXPECT_EQ(viaStr.ComponentCount(), 0u); // the hash instance is gone
    }
    const std::string narrow = "secret";
    const Bytes digest = OpenSslSha1(narrow.data(), narrow.size());
    Rc4 viaStr, viaInit;
    viaStr.InitStr(narrow, Sha1::Class);
    viaInit.Init(digest.data(), 160, nullptr);
    EXPECT_EQ(viaStr.KeyData(), viaInit.KeyData());
    // The 8-bit and UTF-16 passphrases differ as keys.
    Rc4 wideKeyed;
    // "secret" is hashed as 6 bytes in the 8-bit form but as 12 in UTF-16, with a zero after each
    // letter, so the same word gives two unrelated keys.
    wideKeyed.InitStr(Widen(narrow), Sha1::Class);
    EXPECT_NE(wideKeyed.KeyData(), viaStr.KeyData());
}

TEST(InitStr, ReplacesAnEarlierKey)
{
    Rc4 used, fresh;
    used.InitStr(std::u16string(u"first"), Sha1::Class);
    // Encrypting in between moves the state away from where keying left it, so the second InitStr
    // has to replace a used state and not just a fresh one.
    used.EncryptString(std::u16string(u"abcdef"));
    used.InitStr(std::u16string(u"second"), Sha1::Class);
    fresh.InitStr(std::u16string(u"second"), Sha1::Class);
    EXPECT_EQ(used.KeyData(), fresh.KeyData());
    EXPECT_EQ(used.KeyOrg(), fresh.KeyOrg());
}

// A hash that records how InitStr drives it; it can be told to fail.
struct ProbeHash : Hash {
    // InitStr creates the hash itself through the class table and it is gone on return, so static
    // members are the test's way to steer and observe it. They keep their values from test to
    // test, which is why the tests set them explicitly.
    static inline Component* seenOwner = nullptr;
    static inline bool failFinal = false;
    static inline bool failCreate = false;

    explicit ProbeHash(Component* owner) : Hash(owner) { seenOwner = owner; }
    // In bits, and tied to Final below, which writes 96 / 8 = 12 bytes; change one and the other
    // must follow.
    static std::int32_t GetHashSize() { return 96; }
    static const HashClass Class;
    const HashClass& GetClass() const override { return Class; }
    void Final(void* digest) override
    {
        // Throws before a byte of the digest is written.
        if (failFinal)
            throw HashError("Hash not initialized");
        for (int k = 0; k < 12; ++k)
            static_cast<std::uint8_t*>(digest)[k] = static_cast<std::uint8_t>(0xA0 + k);
    }
};
// Static functions are not virtual, so this table is what puts the probe's digest size in place of
// the base one; the other entries stay those of Hash.
const HashClass ProbeHash::Class{&Hash::GetId, &Hash::GetAlgorithm, &ProbeHash::GetHashSize, &Hash::SelfTest,
                                 [](Component* owner) -> Hash* {
                                     // Thrown before the object exists, so this case leaves no
                                     // hash to be released.
                                     if (failCreate)
                                         throw std::bad_alloc();
                                     return new ProbeHash(owner);
                                 }};

// A cipher with a small maximum key that records what Init received.
struct SmallKeyCipher : Cipher {
    static std::int32_t GetMaxKeySize() { return 64; }
    static const CipherClass Class;
    const CipherClass& GetClass() const override { return Class; }
    void Init(const void* key, std::uint32_t size, const void* iv) override
    {
        // The base checks run first: if they refuse the size, the exception leaves bits and bytes
        // as they were.
        Cipher::Init(key, size, iv);
        bits = size;
        bytes.assign(static_cast<const std::uint8_t*>(key), static_cast<const std::uint8_t*>(key) + size / 8);
    }
    std::uint32_t bits = 0;
    Bytes bytes;
};
// The tests construct SmallKeyCipher directly, so its creating function has nothing to build.
const CipherClass SmallKeyCipher::Class{&Cipher::GetId, &Cipher::GetAlgorithm, &SmallKeyCipher::GetMaxKeySize,
                                        &Cipher::SelfTest, [](Component*) -> Cipher* { return nullptr; }};

TEST(InitStr, KeySizeIsTheSmallerOfDigestAndMaximum)
{
    ProbeHash::failFinal = ProbeHash::failCreate = false;
    SmallKeyCipher small;
    small.InitStr(std::string("x"), ProbeHash::Class);
    EXPECT_EQ(ProbeHash::seenOwner, &small); // the hash belonged to the cipher
    EXPECT_EQ(small.ComponentCount(), 0u);
    // The digest offers 96 bits and the cipher takes 64, so the key is the first 8 of the 12
    // digest bytes, a0 to a7.
    EXPECT_EQ(small.bits, 64u);
    EXPECT_EQ(ToHex(small.bytes), "a0a1a2a3a4a5a6a7");

    Rc4 rc4; // 2048 > 96: the whole digest
    rc4.InitStr(std::string("x"), ProbeHash::Class);
    const Bytes digest = FromHex("a0a1a2a3a4a5a6a7a8a9aaab");
    Rc4 direct;
    direct.Init(digest.data(), 96, nullptr);
    EXPECT_EQ(rc4.KeyData(), direct.KeyData());
}

TEST(InitStr, AnyFailureBecomesOneMessage)
{
    // The three cases fail at different stages: before a hash exists, while it finishes, and when
    // its size reaches the cipher. The caller sees the same CipherError for each.
    struct Case {
        const char* what;
        const HashClass* hash;
        bool failCreate, failFinal;
    };
    const Case cases[] = {
        {"hash creation fails", &ProbeHash::Class, true, false},
        {"the hash raises", &ProbeHash::Class, false, true},
        {"the key is refused (base hash, size -1)", &Hash::Class, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeHash::failCreate = c.failCreate;
        ProbeHash::failFinal = c.failFinal;
        Rc4 rc4;
        // A valid key is set first so that the checks below can tell a wiped cipher from one that
        // was never keyed.
        rc4.InitStr(std::u16string(u"old"), Sha1::Class);
        ExpectCipherError([&] { rc4.InitStr(std::u16string(u"pass"), *c.hash); },
                          "Unable to allocate sufficient memory for hash digest");
        // A failed rekeying must not leave the old key usable: the cipher counts as unkeyed and
        // its key data is overwritten with 255.
        EXPECT_FALSE(rc4.Initialized());
        EXPECT_EQ(rc4.ComponentCount(), 0u);
        for (auto b : rc4.KeyData())
            ASSERT_EQ(b, 255);
    }
    ProbeHash::failCreate = ProbeHash::failFinal = false;
}

TEST(CipherBase, KeySizeRulesWithoutUpperBound)
{
    Cipher base;
    const std::uint8_t key[1] = {0};
    // Sizes are in bits; both 0 and 6 are refused, and the cipher stays unkeyed.
    ExpectCipherError([&] { base.Init(key, 0, nullptr); }, "Invalid key size");
    ExpectCipherError([&] { base.Init(key, 6, nullptr); }, "Invalid key size");
    EXPECT_FALSE(base.Initialized());
    // The size is a multiple of 4 but not of 8, and it is still accepted. A one-byte array can
    // stand behind it only as long as the base Init does not read the key.
    base.Init(key, 0xFFFFFFFC, nullptr); // GetMaxKeySize -1 reads as the largest unsigned
    EXPECT_TRUE(base.Initialized());
    base.Burn();
    EXPECT_FALSE(base.Initialized());
}

// ---- the string transform ----------------------------------------------------

class KeyedRc4 : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture keeps the digest beside the keyed cipher so that tests can feed the same 20
        // bytes to the textbook model.
        rc4.InitStr(std::u16string(u"correct horse"), Sha1::Class);
        const Bytes le = Utf16Le(u"correct horse");
        key = OpenSslSha1(le.data(), le.size());
    }
    Rc4 rc4;
    Bytes key;
};

TEST_F(KeyedRc4, EncryptedLengths)
{
    // Indexed by length in code units. A string of 4 is 8 bytes, which take (8 + 2) / 3 * 4 = 12
    // characters; lengths 2 and 3 share 8 because 4 and 6 bytes both need two groups.
    const std::size_t expected[] = {0, 4, 8, 8, 12, 16, 16, 20, 24, 24, 28};
    for (std::size_t len = 0; len <= 10; ++len)
        EXPECT_EQ(rc4.EncryptString(std::u16string(len, u'a')).size(), expected[len]) << len;
}

// Fresh from keying, the ciphertext is the Base64 text of the UTF-16LE bytes
// XORed with the start of the RC4 keystream.
TEST_F(KeyedRc4, FirstStringIsPlainRc4UnderBase64)
{
    auto rng = SeededRng("EncryptString vs textbook", 9101);
    for (int round = 0; round < 200; ++round) {
        std::u16string s(rng() % 12, u'\0');
        for (auto& c : s)
            c = static_cast<char16_t>(rng());
        // The previous round moved the state on; without the reset only the first round would
        // match a model that starts at the beginning of the keystream.
        rc4.Reset();
        Bytes bytes = Utf16Le(s);
        const Bytes ks = TextbookRc4(key).Keystream(bytes.size());
        for (std::size_t k = 0; k < bytes.size(); ++k)
            bytes[k] ^= ks[k];
        const std::string expected = Base64EncodeAnsi(std::string(bytes.begin(), bytes.end()));
        ASSERT_EQ(rc4.EncryptString(s), Widen(expected));
    }
}

TEST_F(KeyedRc4, SeriesRoundTripsInOrderOnly)
{
    const std::u16string lines[] = {u"Xy7#pQ2m",           u"",           u"a",   std::u16string(u"\0z\0", 3),
                                    u"\xD800\xDFFF\xDC00", u"ten chars!", u"\r\n"};
    std::vector<std::u16string> encrypted;
    // There is no reset between lines, so each ciphertext depends on the lines before it.
    for (const auto& line : lines)
        encrypted.push_back(rc4.EncryptString(line));
    // Even the line holding "\r\n" comes out as ASCII without line breaks, so the ciphertexts can
    // be kept one to a line.
    for (const auto& e : encrypted)
        for (char16_t c : e)
            ASSERT_TRUE(c < 0x80 && c != u'\r' && c != u'\n');

    Rc4 other;
    other.InitStr(std::u16string(u"correct horse"), Sha1::Class);
    for (std::size_t k = 0; k < encrypted.size(); ++k)
        EXPECT_EQ(other.DecryptString(encrypted[k]), lines[k]) << k;

    // Out of order, the first line comes back wrong.
    Rc4 shuffled;
    shuffled.InitStr(std::u16string(u"correct horse"), Sha1::Class);
    // Decrypting the ten-character line first moves the state on, so the first line no longer
    // meets the state it was encrypted from.
    shuffled.DecryptString(encrypted[5]);
    EXPECT_NE(shuffled.DecryptString(encrypted[0]), lines[0]);
}

TEST_F(KeyedRc4, ResetReproducesCiphertext)
{
    const std::u16string s = u"password";
    const auto first = rc4.EncryptString(s);
    const auto second = rc4.EncryptString(s);
    rc4.Reset();
    EXPECT_EQ(rc4.EncryptString(s), first);
    EXPECT_NE(second, first);
}

TEST_F(KeyedRc4, EmptyAndShortTextLeaveTheStateAlone)
{
    // Texts that carry no whole code unit must not move the state, or a blank line would put the
    // writer and reader of a series out of step.
    const auto before = rc4.KeyData();
    EXPECT_EQ(rc4.EncryptString(std::u16string()), u"");
    EXPECT_EQ(rc4.DecryptString(std::u16string()), u"");
    EXPECT_EQ(rc4.DecryptString(std::u16string(u"abc")), u"");
    EXPECT_EQ(rc4.DecryptString(std::u16string(u"Zg==")), u""); // one byte: no code unit
    EXPECT_EQ(rc4.KeyData(), before);
}

TEST_F(KeyedRc4, NonBase64TextDecodesToSomething)
{
    const auto before = rc4.KeyData();
    // Twelve characters are three groups, hence 9 bytes and 4 code units, with the ninth byte
    // dropped. The space and '!' are foreign characters, which the decoder accepts, so the state
    // moves on as for real ciphertext.
    EXPECT_EQ(rc4.DecryptString(std::u16string(u"hello world!")).size(), 4u); // 9 bytes
    EXPECT_NE(rc4.KeyData(), before);
}

TEST_F(KeyedRc4, IntoFormsMatchAndReplaceOldContents)
{
    Rc4 twin;
    twin.InitStr(std::u16string(u"correct horse"), Sha1::Class);
    // Longer than the longest result, the 28 characters for "abcdefghij", so an Into form that
    // only overwrote the front would leave a visible tail.
    std::u16string enc = u"stale content that is longer than any line";
    std::u16string dec = enc;
    const std::u16string lines[] = {u"abcdefghij", u"abcd", u"", u"\xD800xyz"};
    for (const auto& line : lines) {
        rc4.EncryptStringInto(line, enc);
        EXPECT_EQ(enc, twin.EncryptString(line));
    }
    for (const auto& line : lines) {
        // Both ciphers go back to the start for each line: the twin to encrypt it and rc4 to
        // decrypt it from the same state.
        twin.Reset();
        const auto text = twin.EncryptString(line);
        rc4.Reset();
        rc4.DecryptStringInto(text, dec);
        EXPECT_EQ(dec, line);
    }
}

TEST_F(KeyedRc4, AnsiStrings)
{
    // The length is given because the text holds a NUL. The 8-bit form encrypts the bytes as they
    // are, so 12 bytes make 16 characters without padding.
    const std::string s("8-bit \0 text", 12);
    const std::string e = rc4.EncryptString(s);
    EXPECT_EQ(e.size(), 16u);
    Bytes bytes(s.begin(), s.end());
    const Bytes ks = TextbookRc4(key).Keystream(bytes.size());
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] ^= ks[k];
    EXPECT_EQ(e, Base64EncodeAnsi(std::string(bytes.begin(), bytes.end())));
    rc4.Reset();
    EXPECT_EQ(rc4.DecryptString(e), s);
}

TEST(CipherStrings, UnkeyedCipherRaisesEvenForEmptyStrings)
{
    Rc4 rc4;
    std::u16string out;
    // The check for a key comes before any shortcut for empty text, so a missing key shows up even
    // when there is nothing to transform.
    ExpectCipherError([&] { rc4.EncryptString(std::u16string()); }, "Cipher not initialized");
    ExpectCipherError([&] { rc4.DecryptString(std::u16string()); }, "Cipher not initialized");
    ExpectCipherError([&] { rc4.EncryptString(std::string()); }, "Cipher not initialized");
    ExpectCipherError([&] { rc4.DecryptString(std::string("Zm9v")); }, "Cipher not initialized");
    ExpectCipherError([&] { rc4.EncryptStringInto(u"", out); }, "Cipher not initialized");
    ExpectCipherError([&] { rc4.DecryptStringInto(u"", out); }, "Cipher not initialized");
}

// ---- streams ---------------------------------------------------------------------

TEST_F(KeyedRc4, StreamsWorkInChunksOf8192)
{
    auto rng = SeededRng("cipher streams", 9102);
    const Bytes plain = RandomBytes(rng, 20000);
    CountingStream in(plain), out;
    EXPECT_EQ(rc4.EncryptStream(in, out, 20000), 20000u);
    const std::vector<std::uint32_t> chunks{8192, 8192, 3616};
    EXPECT_EQ(in.reads, chunks);
    EXPECT_EQ(out.writes, chunks);

    // Each chunk is its own call: the keystream restarts per chunk.
    TextbookRc4 model(key);
    Bytes expected = plain;
    std::size_t at = 0;
    for (auto n : chunks) {
        // One model object serves the three chunks and is asked for each chunk's bytes in a
        // separate call, following the split of 20000 into 8192, 8192 and 3616.
        const Bytes ks = model.Keystream(n);
        for (std::size_t k = 0; k < n; ++k)
            expected[at + k] ^= ks[k];
        at += n;
    }
    EXPECT_EQ(out.written, expected);

    // Decryption gives the plain text back only from the same starting state and with the same
    // chunk boundaries as encryption.
    rc4.Reset();
    CountingStream back(out.written), restored;
    EXPECT_EQ(rc4.DecryptStream(back, restored, 20000), 20000u);
    EXPECT_EQ(restored.written, plain);
}

TEST_F(KeyedRc4, StreamCountsShortReads)
{
    // The input hands over at most 100 bytes per read. The loop still counts down by what it asked
    // for, 8192 and then 808, while the result and the writes count the bytes that arrived: 100 +
    // 100 = 200.
    CountingStream in(Bytes(9000, 1), 100), out;
    EXPECT_EQ(rc4.EncryptStream(in, out, 9000), 200u);
    EXPECT_EQ(in.reads, (std::vector<std::uint32_t>{8192, 808}));
    EXPECT_EQ(out.writes, (std::vector<std::uint32_t>{100, 100}));
    CountingStream empty, sink;
    // A size of zero returns at once, without a read on the input.
    EXPECT_EQ(rc4.EncryptStream(empty, sink, 0), 0u);
    EXPECT_TRUE(empty.reads.empty());
}

} // namespace
