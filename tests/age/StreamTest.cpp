// The payload stream: chunking at the 64 KiB boundary, and every way a
// payload can be cut, extended, reordered or altered.

#include "Payload.h"
#include "TestSupport.h"

#include "age/Stream.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>

namespace qv::age::test {
namespace {

// A full chunk as it stands in the payload: 65536 bytes of ciphertext and a 16-byte tag, 65552 in
// all.
constexpr std::size_t kSealed = kChunkSize + 16;

// A repeatable key with differing bytes (1, 8, 15 and so on), so that a failure can be reproduced.
FileKey fixedFileKey()
{
    FileKey k;
    for (std::size_t i = 0; i < k.size(); ++i)
        k.bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return k;
}

// Feeds data in random pieces; returns what the sink received.
Bytes decryptPiecewise(const FileKey& key, std::span<const std::uint8_t> payload, unsigned seed,
                       std::optional<AgeErrc>* error = nullptr)
{
    // The same seed gives the same cuts on each run.
    std::mt19937 rng(seed);
    Bytes released;
    const auto code = errorCodeOf([&] {
        // The decryptor lives inside the lambda while released lives outside it, so the bytes the
        // sink received before an exception are still there to be returned.
        StreamDecryptor dec(
            key, [&](std::span<const std::uint8_t> b) { released.insert(released.end(), b.begin(), b.end()); });
        while (!payload.empty()) {
            // Pieces run from 1 byte to three chunks, capped at what is left. A piece can
            // therefore end inside the nonce or a tag, or span several chunks, and the loop always
            // advances.
            const std::size_t n = std::min<std::size_t>(payload.size(), 1 + rng() % (3 * kChunkSize));
            dec.write(payload.first(n));
            payload = payload.subspan(n);
        }
        dec.finish();
    });
    // Without an error pointer the caller expects success, and any error code fails the test. With
    // one, the code is handed back for the caller to judge, nullopt meaning success.
    if (error)
        *error = code;
    else
        EXPECT_EQ(code, std::nullopt);
    return released;
}

TEST(Stream, RoundTripsAcrossChunkBoundariesWithExactSizes)
{
    const unsigned seed = 7;
    SCOPED_TRACE("seed " + std::to_string(seed));
    const FileKey key = fixedFileKey();
    for (std::size_t size :
         {0ul, 1ul, kChunkSize - 1, kChunkSize, kChunkSize + 1, 2 * kChunkSize, 3 * kChunkSize + 5}) {
        SCOPED_TRACE(size);
        const Bytes plain = patternBytes(size, static_cast<std::uint32_t>(size));
        const Bytes payload = sealPayload(key, plain);
        // A full last chunk is final itself: no empty chunk follows it.
        const std::size_t chunks = size == 0 ? 1 : (size + kChunkSize - 1) / kChunkSize;
        // One nonce, the plaintext, and a tag per chunk. kChunkSize bytes make one chunk and
        // kChunkSize + 1 make two, while an empty plaintext still has one empty chunk and so one
        // tag.
        EXPECT_EQ(payload.size(), kPayloadNonceSize + size + 16 * chunks);
        const SecretVector opened = openPayload(key, payload);
        // The containers differ in type, so they are compared by iterators. Passing both ends
        // makes a difference in length count as a mismatch.
        EXPECT_TRUE(std::equal(opened.begin(), opened.end(), plain.begin(), plain.end()));
        EXPECT_EQ(decryptPiecewise(key, payload, seed), plain);
    }
}

TEST(Stream, EncryptorFedInPiecesMatchesTheChunkLayout)
{
    const FileKey key = fixedFileKey();
    const Bytes plain = patternBytes(2 * kChunkSize + 3);
    Bytes payload;
    StreamEncryptor enc(key,
                        [&](std::span<const std::uint8_t> b) { payload.insert(payload.end(), b.begin(), b.end()); });
    // 1000 does not divide 65536, so some writes straddle a chunk boundary: the 66th brings the
    // total to 66000, which leaves 464 bytes for the second chunk. The last write is only 75
    // bytes.
    for (std::size_t i = 0; i < plain.size(); i += 1000)
        enc.write(std::span(plain).subspan(i, std::min<std::size_t>(1000, plain.size() - i)));
    enc.finish();
    EXPECT_EQ(payload.size(), kPayloadNonceSize + plain.size() + 3 * 16);
    EXPECT_EQ(decryptPiecewise(key, payload, 3), plain);
}

// A three-chunk payload and the ways it can be damaged.
class StreamDamage : public testing::Test {
protected:
    // Members are initialised in the order of declaration, and payload_ is made from the two above
    // it, so it has to stay last.
    FileKey key_ = fixedFileKey();
    Bytes plain_ = patternBytes(2 * kChunkSize + 100);
    Bytes payload_ = sealPayload(key_, plain_);

    // A view of sealed chunk i, tag included. The last one is shorter: 100 bytes of plaintext and
    // 16 of tag. i must be 0 to 2, since a larger one puts start past the end and the subtraction
    // wraps.
    std::span<const std::uint8_t> chunk(std::size_t i) const
    {
        const std::size_t start = kPayloadNonceSize + i * kSealed;
        return std::span(payload_).subspan(start, std::min(kSealed, payload_.size() - start));
    }
};

TEST_F(StreamDamage, EachDamageIsRefusedAndReleasesNothingUnverified)
{
    struct Case {
        const char* name;
        Bytes payload;
        AgeErrc code;
        std::size_t releasedBeforeError; // bytes of verified plaintext
    };
    auto cat = [](std::initializer_list<std::span<const std::uint8_t>> parts) {
        Bytes b;
        for (auto p : parts)
            b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    const auto nonce = std::span(payload_).first(kPayloadNonceSize);
    // Copies the payload and flips one bit, leaving payload_ intact for the other cases.
    auto flipped = [&](std::size_t at) {
        Bytes b = payload_;
        b[at] ^= 0x01;
        return b;
    };
    // A full chunk is released once more data shows that it is not the last and its tag verifies
    // with its own position. Hence chunk 1 in first place releases nothing, while a byte appended
    // at the end spoils only the last chunk. The tag case hits the final byte of chunk 1, and size
    // - 20 lands in the ciphertext 4 bytes before the last tag. A whole nonce with nothing after
    // it is a bad payload; an incomplete nonce is a bad header.
    const std::vector<Case> cases = {
        // A full chunk at the end is tried as final, so it is not released either.
        {"cut at the last chunk boundary", cat({nonce, chunk(0), chunk(1)}), AgeErrc::BadPayload, kChunkSize},
        {"cut at the first chunk boundary", cat({nonce, chunk(0)}), AgeErrc::BadPayload, 0},
        {"cut inside the last chunk", Bytes(payload_.begin(), payload_.end() - 1), AgeErrc::BadPayload, 2 * kChunkSize},
        {"cut inside a middle chunk", Bytes(payload_.begin(), payload_.begin() + kPayloadNonceSize + kSealed + 500),
         AgeErrc::BadPayload, kChunkSize},
        {"one byte appended", cat({payload_, Bytes{0}}), AgeErrc::BadPayload, 2 * kChunkSize},
        {"last chunk repeated", cat({payload_, chunk(2)}), AgeErrc::BadPayload, 2 * kChunkSize},
        {"first two chunks swapped", cat({nonce, chunk(1), chunk(0), chunk(2)}), AgeErrc::BadPayload, 0},
        {"middle chunk dropped", cat({nonce, chunk(0), chunk(2)}), AgeErrc::BadPayload, kChunkSize},
        {"nonce altered", flipped(0), AgeErrc::BadPayload, 0},
        {"middle chunk tag altered", flipped(kPayloadNonceSize + 2 * kSealed - 1), AgeErrc::BadPayload, kChunkSize},
        {"last chunk altered", flipped(payload_.size() - 20), AgeErrc::BadPayload, 2 * kChunkSize},
        {"nonce only", Bytes(nonce.begin(), nonce.end()), AgeErrc::BadPayload, 0},
        {"nonce cut short", Bytes(nonce.begin(), nonce.end() - 1), AgeErrc::BadHeader, 0},
        {"nothing at all", Bytes{}, AgeErrc::BadHeader, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs twice, in one write and then in random pieces, because the error must not
        // depend on how the data arrives.
        EXPECT_EQ(errorCodeOf([&] { openPayload(key_, c.payload); }), c.code);
        std::optional<AgeErrc> code;
        const Bytes released = decryptPiecewise(key_, c.payload, 11, &code);
        EXPECT_EQ(code, c.code);
        // Fatal, because the comparison below takes its length from released alone. Together they
        // require the released bytes to be an exact prefix of the plaintext.
        ASSERT_EQ(released.size(), c.releasedBeforeError);
        EXPECT_TRUE(std::equal(released.begin(), released.end(), plain_.begin()));
    }
}

// Built by hand: a full non-final chunk followed by an empty final one is
// well-authenticated yet not allowed.
TEST(Stream, EmptyFinalChunkAfterDataIsRefused)
{
    const FileKey key = fixedFileKey();
    std::array<std::uint8_t, kPayloadNonceSize> nonce{};
    Key32 payloadKey;
    // The stream's own derivation, repeated by hand: the file key is the input, the nonce the salt
    // and "payload" the info string. With any other key the first chunk would fail and the empty
    // one would never be reached.
    hkdfSha256(std::span(key.data(), key.size()), nonce, "payload", std::span(payloadKey.data(), 32));
    ChaChaPoly aead(std::span<const std::uint8_t, 32>(payloadKey.data(), 32));
    const Bytes plain = patternBytes(kChunkSize);
    Bytes payload(nonce.begin(), nonce.end());
    Bytes sealed(kSealed);
    // The chunk nonce is an 11-byte big-endian counter followed by a final flag, both zero for the
    // first chunk.
    std::array<std::uint8_t, 12> n{};
    aead.seal(n, plain, sealed.data());
    payload.insert(payload.end(), sealed.begin(), sealed.end());
    // Counter 1 in the last counter byte, then the final flag.
    n[10] = 1;
    n[11] = 1;
    // Sealing nothing yields just the 16-byte tag. The rest of the buffer still holds the first
    // chunk, so only those 16 bytes are appended.
    aead.seal(n, {}, sealed.data());
    payload.insert(payload.end(), sealed.begin(), sealed.begin() + 16);

    std::optional<AgeErrc> code;
    const Bytes released = decryptPiecewise(key, payload, 5, &code);
    EXPECT_EQ(code, AgeErrc::BadPayload);
    EXPECT_EQ(released, plain); // the first chunk did verify
    EXPECT_EQ(errorCodeOf([&] { openPayload(key, payload); }), AgeErrc::BadPayload);
}

TEST(Stream, WrongFileKeyReleasesNothing)
{
    FileKey other = fixedFileKey();
    // A single changed bit gives a different payload key, so the only chunk fails to verify.
    other.bytes[0] ^= 1;
    const Bytes payload = sealPayload(fixedFileKey(), patternBytes(100));
    std::optional<AgeErrc> code;
    EXPECT_TRUE(decryptPiecewise(other, payload, 1, &code).empty());
    EXPECT_EQ(code, AgeErrc::BadPayload);
}

TEST(Stream, CallsAfterAFailureKeepFailing)
{
    const FileKey key = fixedFileKey();
    Bytes payload = sealPayload(key, patternBytes(2 * kChunkSize));
    // The first ciphertext byte of chunk 0, right after the nonce.
    payload[kPayloadNonceSize] ^= 1;
    StreamDecryptor dec(key, [](std::span<const std::uint8_t>) { ADD_FAILURE() << "released damaged data"; });
    // A second chunk follows, so the first is opened during write and the error comes here rather
    // than in finish.
    EXPECT_EQ(errorCodeOf([&] { dec.write(payload); }), AgeErrc::BadPayload);
    EXPECT_EQ(errorCodeOf([&] { dec.finish(); }), AgeErrc::BadPayload);
}

// A write or finish after finish is the caller's mistake, told as such.
TEST(Stream, UseAfterFinishIsRefused)
{
    const FileKey key = fixedFileKey();
    const Bytes plain = patternBytes(10);
    const Bytes payload = sealPayload(key, plain);
    const auto ignore = [](std::span<const std::uint8_t>) {};
    const struct {
        const char* name;
        // Each lambda has its own type; std::function lets them share one array. They run only
        // when errorCodeOf calls them, each on a stream of its own.
        std::function<void()> misuse;
    } cases[] = {
        {"encryptor write after finish",
         [&] {
             StreamEncryptor enc(key, ignore);
             enc.finish();
             enc.write(plain);
         }},
        {"encryptor finished twice",
         [&] {
             StreamEncryptor enc(key, ignore);
             enc.finish();
             enc.finish();
         }},
        {"decryptor write after finish",
         [&] {
             StreamDecryptor dec(key, ignore);
             // The steps before the last call are valid use, so the error expected below belongs
             // to that last call.
             dec.write(payload);
             dec.finish();
             dec.write(payload);
         }},
        {"decryptor finished twice",
         [&] {
             StreamDecryptor dec(key, ignore);
             dec.write(payload);
             dec.finish();
             dec.finish();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorCodeOf(c.misuse), AgeErrc::InvalidArgument);
    }
}

// A sink that fails (a full disk, say) leaves the output incomplete: the
// stream must not go on as if the lost chunk had been written or released.
TEST(Stream, AfterTheSinkFailsEveryCallFails)
{
    // A type of its own shows that the sink's exception reaches the caller unchanged and is not
    // turned into an AgeErrc.
    struct SinkFailed {};
    const FileKey key = fixedFileKey();
    const Bytes plain = patternBytes(3 * kChunkSize);
    const Bytes payload = sealPayload(key, plain);
    // Throws on call number failAt and at no other, so a stream that carried on would find a
    // working sink and the count would give it away. The counter is held by reference and must
    // outlive the stream.
    const auto failOnce = [](int& calls, int failAt) {
        return [&calls, failAt](std::span<const std::uint8_t>) {
            if (++calls == failAt)
                throw SinkFailed{};
        };
    };
    {
        int calls = 0;
        StreamEncryptor enc(key, failOnce(calls, 2)); // the nonce, then the first chunk fails
        EXPECT_THROW(enc.write(plain), SinkFailed);
        const int callsAtFailure = calls;
        // After a sink failure the encryptor answers with InvalidArgument, whereas the decryptor
        // below answers with BadPayload.
        EXPECT_EQ(errorCodeOf([&] { enc.write(plain); }), AgeErrc::InvalidArgument);
        EXPECT_EQ(errorCodeOf([&] { enc.finish(); }), AgeErrc::InvalidArgument);
        EXPECT_EQ(calls, callsAtFailure);
    }
    {
        int calls = 0;
        StreamDecryptor dec(key, failOnce(calls, 1)); // the first chunk's plaintext fails
        // The second chunk has to be included: its presence shows that the first is not final, so
        // the first is released, and the sink fails, within this write. The third is kept for the
        // call after the failure.
        const std::size_t firstTwo = kPayloadNonceSize + 2 * kSealed;
        EXPECT_THROW(dec.write(std::span(payload).first(firstTwo)), SinkFailed);
        EXPECT_EQ(errorCodeOf([&] { dec.write(std::span(payload).subspan(firstTwo)); }), AgeErrc::BadPayload);
        EXPECT_EQ(errorCodeOf([&] { dec.finish(); }), AgeErrc::BadPayload);
        // The sink saw the failing call and nothing after it, although the rest of the payload is
        // undamaged.
        EXPECT_EQ(calls, 1);
    }
}

} // namespace
} // namespace qv::age::test
