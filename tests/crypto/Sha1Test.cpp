/*
 * Checks SHA-1 against published digests and OpenSSL, then pins its state rules, stream reading
 * and class facts. A message goes through Init, any number of updates and one Final, which also
 * wipes the object, so the next message needs a new Init. The parameterised tests force one block
 * function through an override held by the fixture, and one test compares the two directly; the
 * others leave the choice to the class.
 */
#include "crypto/sha1.h"
#include "tests/crypto/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <openssl/evp.h>

#include <memory>

using namespace qv;
using namespace qvtest;

namespace {

// Ends the message: Final wipes h, so a second call without a new Init would throw.
std::string Digest(Sha1& h)
{
    std::uint8_t d[20];
    h.Final(d);
    return ToHex(d, 20);
}

std::string Sha1Hex(const std::string& message)
{
    Sha1 h;
    h.Init();
    h.UpdateStr(message);
    return Digest(h);
}

// Hashes in one call with code independent of the class under test; len receives the digest size,
// 20 for SHA-1.
std::string OpenSslSha1(const std::uint8_t* p, std::size_t n)
{
    unsigned char d[20];
    unsigned len = 0;
    EVP_Digest(p, n, d, &len, EVP_sha1(), nullptr);
    return ToHex(d, len);
}

// Runs each test once with the SHA-extensions block function and once with the
// portable one.
class Sha1Paths : public ::testing::TestWithParam<bool> {
protected:
    // The override is created only after the hardware check. A skip here also skips the test body
    // and leaves choice_ empty.
    void SetUp() override
    {
        if (GetParam() && !Sha1::HardwareAvailable())
            GTEST_SKIP() << "CPU has no SHA extensions; only the portable path runs here";
        choice_.emplace(GetParam());
    }
    // GoogleTest runs this after a skipped SetUp too; resetting an empty optional does nothing.
    // Otherwise the override ends here, before the next test picks its own path.
    void TearDown() override { choice_.reset(); }

    // Optional because the override must start in SetUp, once the parameter is known to be usable,
    // and not when the fixture is constructed.
    std::optional<Sha1::BlockFunctionOverride> choice_;
};

// The generator replaces the index in the test name with a word; GoogleTest allows only letters,
// digits and underscores there.
INSTANTIATE_TEST_SUITE_P(BlockFunction, Sha1Paths, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "ShaExtensions" : "Portable"; });

// The digest must be lowercase hex without spaces, since it is compared as text with the output of
// ToHex.
struct Vector {
    const char* name;
    std::string message;
    const char* digest;
};

// FIPS 180-1 appendices A, B and C: "abc", the 56-byte message, one million
// "a". The empty message: NIST CAVP SHA1ShortMsg.rsp, Len = 0. Messages of 55
// to 65 "a" straddle the padding boundary; their digests were taken from
// OpenSSL 3.0 (`openssl sha1`).
const Vector kVectors[] = {
    {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"56 bytes", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"million a", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"55 a", std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
    {"56 a", std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
    {"63 a", std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
    {"64 a", std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
    {"65 a", std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
};

// Padding adds one byte and an 8-byte length: 55 + 1 + 8 fills one 64-byte block exactly, while 56
// bytes already need a second block.
TEST_P(Sha1Paths, PublishedVectors)
{
    for (const auto& v : kVectors) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(Sha1Hex(v.message), v.digest);
    }
}

// Random messages fed in random pieces against EVP SHA-1.
TEST_P(Sha1Paths, MatchesOpenSslWithRandomSplits)
{
    auto rng = SeededRng("SHA-1 vs EVP", 7001);
    for (int round = 0; round < 2000; ++round) {
        // The first 1900 rounds stay below 300 bytes, where block edges matter most; the last 100
        // reach up to 19999.
        const Bytes data = RandomBytes(rng, round < 1900 ? rng() % 300 : rng() % 20000);
        Sha1 h;
        h.Init();
        std::size_t at = 0;
        while (at < data.size()) {
            // Two pieces in three are below 70 bytes, around the block size, and the others may
            // span many blocks. A piece can be 0: the loop then makes an empty Update and draws
            // again.
            const std::size_t piece = std::min<std::size_t>(data.size() - at, rng() % 3 ? rng() % 70 : rng() % 5000);
            h.Update(data.data() + at, static_cast<std::uint32_t>(piece));
            at += piece;
        }
        ASSERT_EQ(Digest(h), OpenSslSha1(data.data(), data.size())) << "size " << data.size();
    }
}

TEST(Sha1, HardwareAndPortablePathsAgree)
{
    if (!Sha1::HardwareAvailable())
        GTEST_SKIP() << "CPU has no SHA extensions";
    auto rng = SeededRng("SHA-1 hardware vs portable", 7002);
    for (int round = 0; round < 300; ++round) {
        const Bytes data = RandomBytes(rng, rng() % 5000);
        std::string digests[2];
        for (int hw = 0; hw < 2; ++hw) {
            // Lives for one pass of the loop, so the portable override is gone before the hardware
            // one is made.
            const Sha1::BlockFunctionOverride choice(hw == 1);
            Sha1 h;
            h.Init();
            h.Update(data.data(), static_cast<std::uint32_t>(data.size()));
            digests[hw] = Digest(h);
        }
        ASSERT_EQ(digests[0], digests[1]);
    }
}

TEST(Sha1, SplitsOfOneThousandBytesAgree)
{
    Bytes data(1000);
    // 31 is odd, so the pattern repeats only every 256 bytes and neighbouring 64-byte blocks
    // differ; a block skipped or hashed twice changes the digest.
    for (std::size_t k = 0; k < data.size(); ++k)
        data[k] = static_cast<std::uint8_t>(k * 31 + 7);
    Sha1 whole, split;
    whole.Init();
    whole.Update(data.data(), 1000);
    split.Init();
    // Covers three cases: 1 byte is only buffered, 63 more complete the block exactly, and 936
    // start on a block boundary as 14 whole blocks with 40 bytes left over.
    split.Update(data.data(), 1);
    split.Update(data.data() + 1, 63);
    split.Update(data.data() + 64, 936);
    EXPECT_EQ(Digest(whole), Digest(split));
}

TEST(Sha1, Utf16StringsAreHashedAsLittleEndianCodeUnits)
{
    Sha1 h;
    h.Init();
    h.UpdateStr(std::u16string(u"abc"));
    // Two bytes for each unit, low byte first, with no byte-order mark and no terminator.
    const std::uint8_t le[] = {0x61, 0, 0x62, 0, 0x63, 0};
    EXPECT_EQ(Digest(h), OpenSslSha1(le, sizeof le));
}

// The one state expected of an object never initialised, burnt or finished, so no part of a
// message outlasts it.
void ExpectWiped(const Sha1& h)
{
    EXPECT_FALSE(h.Initialized());
    EXPECT_EQ(h.LenHi(), 0u);
    EXPECT_EQ(h.LenLo(), 0u);
    EXPECT_EQ(h.Index(), 0u);
    for (auto w : h.CurrentHash())
        EXPECT_EQ(w, 0u);
    for (auto b : h.HashBuffer())
        EXPECT_EQ(b, 0u);
}

TEST(Sha1, StateRules)
{
    Sha1 h;
    ExpectWiped(h);
    std::uint8_t digest[20];
    std::fill(std::begin(digest), std::end(digest), 0xAB);
    // The inner catch checks the text and throws again, because EXPECT_THROW itself sees only the
    // type.
    EXPECT_THROW(
        try { h.Update("x", 1); } catch (const HashError& e) {
            EXPECT_STREQ(e.what(), "Hash not initialized");
            throw;
        },
        HashError);
    EXPECT_THROW(h.Final(digest), HashError);

    h.Init();
    h.Update("abcdefghij", 10);
    // LenLo counts bits and Index counts bytes waiting in the block: 10 bytes give 80 and 10.
    EXPECT_EQ(h.LenLo(), 80u);
    EXPECT_EQ(h.Index(), 10u);
    // Bytes past Index stay zero while a block fills.
    for (std::size_t k = h.Index(); k < 64; ++k)
        EXPECT_EQ(h.HashBuffer()[k], 0u);
    const auto hashBefore = h.CurrentHash();
    // A null pointer is accepted with a count of 0 and must not disturb the message in progress.
    h.Update(nullptr, 0);
    EXPECT_EQ(h.LenLo(), 80u);
    EXPECT_EQ(h.Index(), 10u);
    EXPECT_EQ(h.CurrentHash(), hashBefore);

    h.Burn();
    ExpectWiped(h);

    h.Init();
    // With no Update since Init, this is the digest of the empty message.
    h.Final(digest);
    EXPECT_EQ(ToHex(digest, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    ExpectWiped(h);
    // A second Final raises and leaves the caller's buffer alone.
    std::fill(std::begin(digest), std::end(digest), 0xAB);
    EXPECT_THROW(h.Final(digest), HashError);
    for (auto b : digest)
        EXPECT_EQ(b, 0xAB);

    // Init discards a message in progress.
    h.Init();
    h.UpdateStr(std::string("garbage"));
    h.Init();
    h.UpdateStr(std::string("abc"));
    EXPECT_EQ(Digest(h), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1, UpdateStreamReadsInChunksOf8192)
{
    auto rng = SeededRng("SHA-1 UpdateStream", 7003);
    const Bytes data = RandomBytes(rng, 20000);
    struct Case {
        std::uint32_t size;
        // The counts UpdateStream is expected to ask for, in order: 20000 is 8192 + 8192 + 3616,
        // and a size of 0 makes no read at all.
        std::vector<std::uint32_t> reads;
    };
    const Case cases[] = {{0, {}}, {100, {100}}, {8192, {8192}}, {8193, {8192, 1}}, {20000, {8192, 8192, 3616}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // A new stream for each case, because it keeps its position and its record of reads.
        CountingStream stream(data);
        Sha1 h;
        h.Init();
        h.UpdateStream(stream, c.size);
        EXPECT_EQ(stream.reads, c.reads);
        EXPECT_EQ(Digest(h), OpenSslSha1(data.data(), c.size));
    }
}

TEST(Sha1, UpdateStreamAbsorbsShortReads)
{
    const Bytes data(20000, 0x5A);
    CountingStream stream(data, 1000); // delivers at most 1000 bytes per read
    Sha1 h;
    h.Init();
    h.UpdateStream(stream, 8193);
    // The size still to read falls by what was asked for, not by what arrived: 8193 - 8192 leaves
    // 1, so 1000 + 1 = 1001 bytes reach the hash.
    EXPECT_EQ(stream.reads, (std::vector<std::uint32_t>{8192, 1}));
    EXPECT_EQ(Digest(h), OpenSslSha1(data.data(), 1001));
}

TEST(Sha1, ClassLevelFacts)
{
    const HashClass& cls = Sha1::Class;
    EXPECT_EQ(cls.GetId(), 2);
    EXPECT_EQ(cls.GetAlgorithm(), "SHA1");
    EXPECT_EQ(cls.GetHashSize(), 160);
    EXPECT_TRUE(cls.SelfTest());

    EXPECT_EQ(Hash::Class.GetId(), -1);
    EXPECT_EQ(Hash::Class.GetAlgorithm(), "");
    EXPECT_EQ(Hash::Class.GetHashSize(), -1);
    EXPECT_FALSE(Hash::Class.SelfTest());

    // An instance reports its own class through the base, and the published
    // properties read the class's facts and ignore writes.
    std::unique_ptr<Hash> h(cls.Create(nullptr));
    h->SetId(99);
    h->SetAlgorithm("MD5");
    h->SetHashSize(128);
    EXPECT_EQ(h->Id(), 2);
    EXPECT_EQ(h->Algorithm(), "SHA1");
    EXPECT_EQ(h->HashSize(), 160);
    // Compares addresses: the instance refers to the one class object, not to an equal copy.
    EXPECT_EQ(&h->GetClass(), &Sha1::Class);

    // The base hash does nothing at all.
    Hash base;
    std::uint8_t d[4] = {1, 2, 3, 4};
    base.Init();
    base.Update("abc", 3);
    // Unlike Sha1, the base raises no error here and leaves d as it was.
    base.Final(d);
    EXPECT_FALSE(base.Initialized());
    EXPECT_EQ(ToHex(d, 4), "01020304");
}

} // namespace
