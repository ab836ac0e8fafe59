/*
 * Seals and opens a payload as a stream of fixed-size authenticated chunks. The encryptor draws a
 * random nonce, sends it out first and derives the cipher key from it; the decryptor must collect
 * that nonce from its input before it can derive the same key. Both hold the latest data in
 * pending_ until more arrives or finish() is called, because the final flag is part of a chunk's
 * nonce and must be known before sealing or opening. A call that leaves by an exception marks the
 * stream failed for good.
 */
#include "age/Stream.h"

#include "age/AgeError.h"

#include <algorithm>
#include <array>
#include <exception>
#include <limits>

namespace qv::age {

namespace {

constexpr std::size_t kSealedChunk = kChunkSize + ChaChaPoly::kTagSize;

// The counter sits big-endian in bytes 3 to 10, bytes 0 to 2 stay zero and byte 11 is the final
// flag. Counter 258 on a final chunk gives n[9] = 1, n[10] = 2 and n[11] = 1.
std::array<std::uint8_t, 12> chunkNonce(std::uint64_t counter, bool final)
{
    std::array<std::uint8_t, 12> n{};
    for (int i = 0; i < 8; ++i)
        n[10 - i] = static_cast<std::uint8_t>(counter >> (8 * i));
    n[11] = final ? 1 : 0;
    return n;
}

// The 11-byte counter of the nonce holds a 64-bit one here; it never wraps.
constexpr std::uint64_t kLastCounter = std::numeric_limits<std::uint64_t>::max();

// Sets failed when the call it stands in leaves by an exception.
class FailureMark {
public:
    explicit FailureMark(bool& failed) : failed_(failed), exceptions_(std::uncaught_exceptions()) {}
    ~FailureMark()
    {
        // Compared with the count taken at construction, not with zero: a call made while another
        // exception is already unwinding is not marked when it returns normally.
        if (std::uncaught_exceptions() > exceptions_)
            failed_ = true;
    }
    FailureMark(const FailureMark&) = delete;
    FailureMark& operator=(const FailureMark&) = delete;

private:
    bool& failed_;
    int exceptions_;
};

std::unique_ptr<ChaChaPoly> payloadCipher(const FileKey& fileKey, std::span<const std::uint8_t> nonce)
{
    // The derived key is wiped by its destructor on return; the nonce serves as the HKDF salt.
    Key32 key;
    hkdfSha256(std::span(fileKey.data(), fileKey.size()), nonce, "payload", std::span(key.data(), key.size()));
    return std::make_unique<ChaChaPoly>(std::span<const std::uint8_t, 32>(key.data(), 32));
}

} // namespace

StreamEncryptor::StreamEncryptor(const FileKey& fileKey, ByteSink out) : out_(std::move(out))
{
    std::array<std::uint8_t, kPayloadNonceSize> nonce{};
    randomBytes(nonce);
    aead_ = payloadCipher(fileKey, nonce);
    pending_.reserve(kChunkSize);
    sealed_.resize(kSealedChunk);
    // The sink already runs inside the constructor, since the nonce must precede the first chunk.
    out_(nonce);
}

StreamEncryptor::~StreamEncryptor() = default;

// A nonce used twice or a chunk after the final one would break the file's
// security or make it unreadable: never written, whatever the caller did.
void StreamEncryptor::emitChunk(std::span<const std::uint8_t> chunk, bool final)
{
    if (finalWritten_)
        fail(AgeErrc::InvalidArgument, "a chunk after the last one");
    if (counter_ == kLastCounter)
        fail(AgeErrc::InvalidArgument, "the stream has too many chunks");
    if (chunk.size() > kChunkSize)
        fail(AgeErrc::InvalidArgument, "a chunk is too long");
    // The counter advances before sealing and output, so a sink that throws cannot lead to a
    // second chunk under the same nonce.
    const auto nonce = chunkNonce(counter_++, final);
    finalWritten_ = final;
    aead_->seal(nonce, chunk, sealed_.data());
    out_(std::span(sealed_.data(), chunk.size() + ChaChaPoly::kTagSize));
}

void StreamEncryptor::checkUsable() const
{
    if (failed_)
        fail(AgeErrc::InvalidArgument, "the stream already failed");
    if (finished_)
        fail(AgeErrc::InvalidArgument, "the stream is already finished");
}

void StreamEncryptor::write(std::span<const std::uint8_t> plaintext)
{
    checkUsable();
    // A failure mid-way leaves chunks missing from the output.
    const FailureMark mark(failed_);
    // With pending_ empty, 140000 bytes go out as two direct chunks of 65536 and leave 8928
    // pending. Exactly 65536 bytes are all held back, as they may be the last chunk. Any non-empty
    // write therefore leaves at least one byte pending for finish().
    while (!plaintext.empty()) {
        if (pending_.size() == kChunkSize) {
            emitChunk(pending_, false);
            pending_.clear();
        }
        // Whole chunks known not to be last go straight from the caller's bytes.
        if (pending_.empty() && plaintext.size() > kChunkSize) {
            emitChunk(plaintext.first(kChunkSize), false);
            plaintext = plaintext.subspan(kChunkSize);
            continue;
        }
        const std::size_t n = std::min(plaintext.size(), kChunkSize - pending_.size());
        append(pending_, plaintext.first(n));
        plaintext = plaintext.subspan(n);
    }
}

void StreamEncryptor::finish()
{
    checkUsable();
    const FailureMark mark(failed_);
    finished_ = true;
    // If nothing was written, pending_ is empty and this seals an empty final chunk, which is a
    // tag alone.
    emitChunk(pending_, true);
    pending_.clear();
}

StreamDecryptor::StreamDecryptor(const FileKey& fileKey, ByteSink out) : fileKey_(fileKey), out_(std::move(out))
{
    pending_.reserve(kSealedChunk);
}

StreamDecryptor::~StreamDecryptor() = default;

void StreamDecryptor::openChunk(std::span<const std::uint8_t> chunk, bool final)
{
    // Must come before the subtraction below, which would wrap for a chunk shorter than its tag.
    if (chunk.size() < ChaChaPoly::kTagSize)
        fail(AgeErrc::BadPayload, "it is truncated");
    if (chunk.size() > kSealedChunk)
        fail(AgeErrc::BadPayload, "a chunk is too long");
    // An empty final chunk is accepted only as the very first one, where it stands for empty
    // plaintext.
    if (final && chunk.size() == ChaChaPoly::kTagSize && counter_ > 0)
        fail(AgeErrc::BadPayload, "it ends with an empty chunk");
    if (counter_ == kLastCounter)
        fail(AgeErrc::BadPayload, "it has too many chunks");
    plain_.resize(chunk.size() - ChaChaPoly::kTagSize);
    const auto nonce = chunkNonce(counter_, final);
    // The sink and the counter are reached only after the tag has verified, so altered bytes in
    // plain_ are not passed on.
    if (!aead_->open(nonce, chunk, plain_.data()))
        fail(AgeErrc::BadPayload, final ? "it is truncated, extended or altered" : "a part was altered or moved");
    ++counter_;
    out_(plain_);
}

void StreamDecryptor::checkUsable() const
{
    if (failed_)
        fail(AgeErrc::BadPayload);
    if (finished_)
        fail(AgeErrc::InvalidArgument, "the stream is already finished");
}

void StreamDecryptor::write(std::span<const std::uint8_t> ciphertext)
{
    checkUsable();
    const FailureMark mark(failed_);
    // Until the cipher exists, pending_ gathers the nonce, which may arrive over several writes;
    // it then starts again empty for chunks.
    if (!aead_) {
        const std::size_t n = std::min(ciphertext.size(), kPayloadNonceSize - pending_.size());
        pending_.insert(pending_.end(), ciphertext.begin(), ciphertext.begin() + static_cast<std::ptrdiff_t>(n));
        ciphertext = ciphertext.subspan(n);
        if (pending_.size() < kPayloadNonceSize)
            return;
        aead_ = payloadCipher(fileKey_, pending_);
        pending_.clear();
    }
    while (!ciphertext.empty()) {
        // A full chunk is opened as not final only once further bytes prove it; otherwise it waits
        // for finish().
        if (pending_.size() == kSealedChunk) {
            openChunk(pending_, false);
            pending_.clear();
        }
        if (pending_.empty() && ciphertext.size() > kSealedChunk) {
            openChunk(ciphertext.first(kSealedChunk), false);
            ciphertext = ciphertext.subspan(kSealedChunk);
            continue;
        }
        const std::size_t n = std::min(ciphertext.size(), kSealedChunk - pending_.size());
        pending_.insert(pending_.end(), ciphertext.begin(), ciphertext.begin() + static_cast<std::ptrdiff_t>(n));
        ciphertext = ciphertext.subspan(n);
    }
}

void StreamDecryptor::finish()
{
    checkUsable();
    const FailureMark mark(failed_);
    finished_ = true;
    if (!aead_)
        fail(AgeErrc::BadHeader, "it ends before the encrypted data");
    if (pending_.empty())
        fail(AgeErrc::BadPayload, counter_ ? "it is truncated" : "it has no encrypted data");
    openChunk(pending_, true);
    pending_.clear();
}

} // namespace qv::age
