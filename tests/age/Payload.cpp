/*
 * Runs a whole buffer through the streaming encryptor or decryptor, whose sink appends each piece
 * to one vector that is returned only after finish() has succeeded, so an exception on the way
 * discards what was collected.
 */
#include "Payload.h"

namespace qv::age::test {

std::vector<std::uint8_t> sealPayload(const FileKey& fileKey, std::span<const std::uint8_t> plaintext)
{
    std::vector<std::uint8_t> out;
    // Room for one tag per chunk; an exact multiple of kChunkSize reserves one tag too many.
    out.reserve(kPayloadNonceSize + plaintext.size() + (plaintext.size() / kChunkSize + 1) * ChaChaPoly::kTagSize);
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

} // namespace qv::age::test
