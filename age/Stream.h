#pragma once

#include "age/Primitives.h"
#include "crypto/secret.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace qv::age {

// Receives output bytes; the span is valid only during the call.
using ByteSink = std::function<void(std::span<const std::uint8_t>)>;

// The age payload: a 16-byte nonce, then ChaCha20-Poly1305 chunks of 64 KiB
// under HKDF-SHA-256(file key, salt nonce, info "payload"), each with the
// nonce 11-byte big-endian counter || final flag. The final chunk may be
// shorter but is empty only when the whole plaintext is.
inline constexpr std::size_t kChunkSize = 64 * 1024;
inline constexpr std::size_t kPayloadNonceSize = 16;

// Encrypts plaintext fed in any pieces; a full chunk is held back until more
// plaintext shows it is not the last. A write or finish after finish throws
// InvalidArgument; after any error (the sink's included) the output is
// incomplete and every later call throws InvalidArgument.
class StreamEncryptor {
public:
    StreamEncryptor(const FileKey& fileKey, ByteSink out);
    ~StreamEncryptor();
    void write(std::span<const std::uint8_t> plaintext);
    void finish();

private:
    void emitChunk(std::span<const std::uint8_t> chunk, bool final);
    void checkUsable() const;
    ByteSink out_;
    std::unique_ptr<ChaChaPoly> aead_;
    SecretVector pending_;
    std::vector<std::uint8_t> sealed_;
    std::uint64_t counter_ = 0;
    bool finalWritten_ = false;
    bool failed_ = false;
    bool finished_ = false;
};

// Decrypts ciphertext fed in any pieces. Plaintext goes to the sink one chunk
// at a time, and only after that chunk's tag verified; a chunk is decrypted
// as final only at finish(), so data after a final chunk and a missing final
// chunk are both detected. Errors (AgeError): BadHeader when the nonce is cut
// short, BadPayload for any damaged, reordered, truncated or extended chunk,
// InvalidArgument for a write or finish after finish. After an error (the
// sink's included) every call throws BadPayload.
class StreamDecryptor {
public:
    StreamDecryptor(const FileKey& fileKey, ByteSink out);
    ~StreamDecryptor();
    void write(std::span<const std::uint8_t> ciphertext);
    void finish();

private:
    void openChunk(std::span<const std::uint8_t> chunk, bool final);
    void checkUsable() const;
    FileKey fileKey_;
    ByteSink out_;
    std::unique_ptr<ChaChaPoly> aead_;
    std::vector<std::uint8_t> pending_;
    SecretVector plain_;
    std::uint64_t counter_ = 0;
    bool failed_ = false;
    bool finished_ = false;
};

} // namespace qv::age
