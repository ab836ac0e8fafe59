#pragma once

#include "age/AgeError.h"
#include "age/Recipients.h"
#include "crypto/secret.h"
#include "age/Stream.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::age {

// Sealing and opening whole age files (age-encryption.org/v1,
// https://age-encryption.org/v1), binary or ASCII-armored, for passphrases
// (scrypt) and X25519 keys. Files interoperate with the age tool both ways.

class Recipient {
public:
    // A passphrase (UTF-8 bytes as given); must be the only recipient.
    static Recipient passphrase(std::string_view passphrase, int workFactor = kDefaultWorkFactor);
    // An "age1…" public key; throws InvalidRecipient.
    static Recipient x25519(std::string_view publicKey);
    // Every age1… line of a recipients file; throws InvalidRecipient.
    static std::vector<Recipient> fromFile(std::string_view text);

    bool isPassphrase() const noexcept { return !passphrase_.empty() || workFactor_ != 0; }
    Stanza wrap(const FileKey& fileKey) const;

private:
    SecretVector passphrase_;
    int workFactor_ = 0;
    Bytes32 publicKey_{};
};

class Identity {
public:
    // A passphrase; files asking for a work factor above maxWorkFactor are
    // refused with WorkFactorTooHigh before any scrypt work is done.
    static Identity passphrase(std::string_view passphrase, int maxWorkFactor = kMaxWorkFactor);
    // An "AGE-SECRET-KEY-1…" key; throws InvalidIdentity.
    static Identity x25519(std::string_view secretKey);
    // Every key of an identity file as age-keygen writes it; InvalidIdentity.
    static std::vector<Identity> fromFile(std::string_view text);

    bool isPassphrase() const noexcept { return maxWorkFactor_ != 0; }
    // The type of stanza this identity opens.
    std::string_view stanzaType() const noexcept { return isPassphrase() ? kScryptType : kX25519Type; }

    // The file key from the one stanza this identity opens, or nullopt.
    // Throws BadHeader / WorkFactorTooHigh as unwrapX25519 / unwrapScrypt.
    std::optional<FileKey> unwrap(const Stanza& stanza) const;

private:
    SecretVector passphrase_;
    int maxWorkFactor_ = 0; // 0 for a key
    Key32 secretKey_;
};

// The header's MAC: HMAC-SHA-256 keyed with HKDF-SHA-256(file key, salt
// empty, info "header"). The header itself is syntax (age/Header.h); the
// file key lives here.
Bytes32 headerMac(const FileKey& fileKey, std::span<const std::uint8_t> macInput);

// The whole header, MAC line included.
std::string serializeHeader(const std::vector<Stanza>& stanzas, const FileKey& fileKey);

enum class Armor { No, Yes };

// Streams a sealed file to out: header first, then the payload as plaintext
// arrives. At least one recipient; a passphrase only alone (InvalidRecipient).
class Sealer {
public:
    Sealer(std::span<const Recipient> recipients, Armor armor, ByteSink out);
    ~Sealer();
    void write(std::span<const std::uint8_t> plaintext);
    void finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Opens a sealed file fed in any pieces, binary or armored. Plaintext reaches
// out one authenticated chunk at a time; only finish() without an exception
// proves the whole file was intact. Errors (AgeError): NotAgeFile,
// UnsupportedVersion, BadArmor, BadHeader, WorkFactorTooHigh, NoMatch,
// BadHeaderMac, BadPayload. After an error every call throws again.
class Opener {
public:
    Opener(std::span<const Identity> identities, ByteSink out);
    // Opens the same file again (a second reading) with the key a first
    // Opener found, without the identities' work; a header that does not
    // authenticate under it is BadHeaderMac.
    Opener(const FileKey& fileKey, ByteSink out);
    ~Opener();
    void write(std::span<const std::uint8_t> data);
    void finish();
    // The file key, once the header opened.
    std::optional<FileKey> fileKey() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::vector<std::uint8_t> seal(std::span<const std::uint8_t> plaintext, std::span<const Recipient> recipients,
                               Armor armor = Armor::No);

// The whole plaintext, returned only after the final chunk verified; on any
// error nothing is returned and the partial plaintext is wiped.
SecretVector open(std::span<const std::uint8_t> file, std::span<const Identity> identities);

class ArmorDecoder;

// The header at the start of a file fed in any pieces, binary or armored (the
// caller tells which): each byte is decoded and parsed once, and nothing after
// the header's end is looked at. Throws AgeError as the Opener does
// (NotAgeFile, UnsupportedVersion, BadArmor, BadHeader).
class HeaderReader {
public:
    explicit HeaderReader(Armor armor, HeaderParser::Keep keep = {});
    ~HeaderReader();
    HeaderReader(const HeaderReader&) = delete;
    HeaderReader& operator=(const HeaderReader&) = delete;
    void feed(std::span<const std::uint8_t> data);
    bool done() const noexcept { return parser_.done(); }
    Header& header() noexcept { return parser_.header(); }

private:
    HeaderParser parser_;
    std::unique_ptr<ArmorDecoder> armor_;
};

// True when the bytes start like an age file: the binary version line
// "age-encryption.org/v1" + LF, or (after ASCII whitespace) the armor BEGIN line.
bool isSealed(std::span<const std::uint8_t> firstBytes);

} // namespace qv::age
