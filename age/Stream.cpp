#include "age/Stream.h"

#include "age/AgeError.h"

#include <algorithm>
#include <array>

namespace qv::age {

namespace {

constexpr std::size_t kSealedChunk = kChunkSize + ChaChaPoly::kTagSize;

std::array<std::uint8_t, 12> chunkNonce(std::uint64_t counter, bool final)
{
    std::array<std::uint8_t, 12> n{};
    for (int i = 0; i < 8; ++i)
        n[10 - i] = static_cast<std::uint8_t>(counter >> (8 * i));
    n[11] = final ? 1 : 0;
    return n;
}

std::unique_ptr<ChaChaPoly> payloadCipher(const FileKey& fileKey, std::span<const std::uint8_t> nonce)
{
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
    out_(nonce);
}

StreamEncryptor::~StreamEncryptor() = default;

void StreamEncryptor::emitChunk(std::span<const std::uint8_t> chunk, bool final)
{
    const auto nonce = chunkNonce(counter_++, final);
    aead_->seal(nonce, chunk, sealed_.data());
    out_(std::span(sealed_.data(), chunk.size() + ChaChaPoly::kTagSize));
}

void StreamEncryptor::write(std::span<const std::uint8_t> plaintext)
{
    if (finished_)
        fail(AgeErrc::InvalidArgument);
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
    if (finished_)
        fail(AgeErrc::InvalidArgument);
    finished_ = true;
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
    if (chunk.size() < ChaChaPoly::kTagSize) {
        failed_ = true;
        fail(AgeErrc::BadPayload, "it is truncated");
    }
    if (final && chunk.size() == ChaChaPoly::kTagSize && counter_ > 0) {
        failed_ = true;
        fail(AgeErrc::BadPayload, "it ends with an empty chunk");
    }
    plain_.resize(chunk.size() - ChaChaPoly::kTagSize);
    const auto nonce = chunkNonce(counter_, final);
    if (!aead_->open(nonce, chunk, plain_.data())) {
        failed_ = true;
        fail(AgeErrc::BadPayload, final ? "it is truncated, extended or altered" : "a part was altered or moved");
    }
    ++counter_;
    out_(plain_);
}

void StreamDecryptor::write(std::span<const std::uint8_t> ciphertext)
{
    if (failed_ || finished_)
        fail(failed_ ? AgeErrc::BadPayload : AgeErrc::InvalidArgument);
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
    if (failed_ || finished_)
        fail(failed_ ? AgeErrc::BadPayload : AgeErrc::InvalidArgument);
    finished_ = true;
    if (!aead_) {
        failed_ = true;
        fail(AgeErrc::BadHeader, "it ends before the encrypted data");
    }
    if (pending_.empty()) {
        failed_ = true;
        fail(AgeErrc::BadPayload, counter_ ? "it is truncated" : "it has no encrypted data");
    }
    openChunk(pending_, true);
    pending_.clear();
}

std::vector<std::uint8_t> sealPayload(const FileKey& fileKey, std::span<const std::uint8_t> plaintext)
{
    std::vector<std::uint8_t> out;
    const std::size_t chunks = plaintext.size() / kChunkSize + 1;
    out.reserve(kPayloadNonceSize + plaintext.size() + chunks * ChaChaPoly::kTagSize);
    StreamEncryptor enc(fileKey, [&](std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); });
    enc.write(plaintext);
    enc.finish();
    return out;
}

SecretVector openPayload(const FileKey& fileKey, std::span<const std::uint8_t> payload)
{
    SecretVector out;
    out.reserve(payload.size());
    StreamDecryptor dec(fileKey, [&](std::span<const std::uint8_t> b) { append(out, b); });
    dec.write(payload);
    dec.finish();
    return out;
}

} // namespace qv::age
