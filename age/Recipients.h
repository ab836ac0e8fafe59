#pragma once

#include "age/Header.h"
#include "age/Primitives.h"
#include "crypto/secret.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::age {

// The two native recipient types Quorvane uses: scrypt (passphrase) and
// X25519 (age1… / AGE-SECRET-KEY-1… keys).

// Work factor (log2 N) used when sealing with a passphrase, and the highest
// one accepted when opening (the reference age tool's own default limit).
inline constexpr int kDefaultWorkFactor = 18;
inline constexpr int kMaxWorkFactor = 22;
// Throws AgeError(InvalidRecipient) for a work factor outside 1 to kMaxWorkFactor.
void requireWorkFactor(int workFactor);

// --- X25519 keys ---------------------------------------------------------

struct X25519KeyPair {
    std::string identity;  // AGE-SECRET-KEY-1…
    std::string recipient; // age1…
};
X25519KeyPair generateX25519();

// "age1…" (lower case Bech32, 32-byte key); throws InvalidRecipient.
Bytes32 parseX25519Recipient(std::string_view text);
std::string formatX25519Recipient(const Bytes32& publicKey);
// "AGE-SECRET-KEY-1…" (upper case Bech32, 32-byte key); throws InvalidIdentity.
Key32 parseX25519Identity(std::string_view text);

// Lines of an identity file as age-keygen writes it: '#' comments and blank
// lines skipped, every other line one AGE-SECRET-KEY-1… key. At least one key,
// else InvalidIdentity.
std::vector<std::string> identityFileLines(std::string_view text);
// Same rules for a recipients file of age1… lines; InvalidRecipient.
std::vector<std::string> recipientFileLines(std::string_view text);

// --- Stanzas ---------------------------------------------------------------

// Their types, the stanzas' first argument.
inline constexpr std::string_view kX25519Type = "X25519";
inline constexpr std::string_view kScryptType = "scrypt";

Stanza wrapX25519(const FileKey& fileKey, const Bytes32& recipient);
// nullopt when the stanza is not X25519 or does not open with this key.
// Throws BadHeader when an X25519 stanza is malformed or its share is a
// low-order point.
std::optional<FileKey> unwrapX25519(const Stanza& stanza, const Key32& identity);

Stanza wrapScrypt(const FileKey& fileKey, std::string_view passphrase, int workFactor);
// nullopt when the stanza is not scrypt or the passphrase does not open it.
// Throws BadHeader when a scrypt stanza is malformed, WorkFactorTooHigh when
// its work factor exceeds maxWorkFactor.
std::optional<FileKey> unwrapScrypt(const Stanza& stanza, std::string_view passphrase, int maxWorkFactor);

} // namespace qv::age
