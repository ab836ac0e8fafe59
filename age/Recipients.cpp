/*
 * Wraps a 16-byte file key for a recipient, unwraps it again, and converts the text forms of
 * X25519 keys. Each wrapping derives a 32-byte key, from an X25519 exchange through HKDF or from a
 * passphrase through scrypt, and seals the file key under it into the stanza body. The stanza's
 * arguments carry the public values from which the unwrapping side derives the same key.
 * Unwrapping returns nullopt for another stanza type or a key that does not fit, so a caller can
 * try the next, and throws on a malformed stanza.
 */
#include "age/Recipients.h"

#include "age/AgeError.h"
#include "age/StrictBase64.h"
#include "age/Bech32.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qv::age {

namespace {

constexpr std::string_view kRecipientHrp = "age";
// The upper case makes encode write the whole key in upper case, and comparing with the hrp as
// written refuses a lower-case identity.
constexpr std::string_view kIdentityHrp = "AGE-SECRET-KEY-";
constexpr std::string_view kX25519Info = "age-encryption.org/v1/X25519";
constexpr std::string_view kScryptLabel = "age-encryption.org/v1/scrypt";
// A fixed nonce suffices because each wrapping key comes from a fresh ephemeral key or salt and
// seals one file key.
constexpr std::array<std::uint8_t, 12> kZeroNonce{};
constexpr std::size_t kWrappedSize = 16 + ChaChaPoly::kTagSize;

std::vector<std::uint8_t> wrap(const Key32& key, const FileKey& fileKey)
{
    ChaChaPoly aead(std::span<const std::uint8_t, 32>(key.data(), 32));
    std::vector<std::uint8_t> body(kWrappedSize);
    aead.seal(kZeroNonce, std::span(fileKey.data(), fileKey.size()), body.data());
    return body;
}

// The body must be kWrappedSize long, which both callers check first: open writes all but 16 of
// its bytes into the 16-byte fileKey.
std::optional<FileKey> unwrap(const Key32& key, const std::vector<std::uint8_t>& body)
{
    ChaChaPoly aead(std::span<const std::uint8_t, 32>(key.data(), 32));
    FileKey fileKey;
    if (!aead.open(kZeroNonce, body, fileKey.data()))
        return std::nullopt;
    return fileKey;
}

// Accepts a last line without LF. Only a # in the first column marks a comment, and a line of
// spaces is kept as a key line. "# a", an empty line and "age1x" give just "age1x".
std::vector<std::string> keyLines(std::string_view text, AgeErrc error)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty() || line.starts_with('#'))
            continue;
        lines.emplace_back(line);
    }
    if (lines.empty())
        fail(error, error == AgeErrc::InvalidIdentity ? "the key file holds no key" : "the file holds no recipient");
    return lines;
}

// The salt is the share followed by the recipient, 32 bytes each; both sides must build it in this
// order or their keys differ. share must hold at least 32 bytes.
Key32 x25519WrapKey(const Key32& shared, std::span<const std::uint8_t> share, const Bytes32& recipient)
{
    std::array<std::uint8_t, 64> salt{};
    std::memcpy(salt.data(), share.data(), 32);
    std::memcpy(salt.data() + 32, recipient.data(), 32);
    Key32 key;
    hkdfSha256(std::span(shared.data(), shared.size()), salt, kX25519Info, std::span(key.data(), key.size()));
    return key;
}

} // namespace

X25519KeyPair generateX25519()
{
    // Raw random bytes serve as the scalar, as X25519 fixes the bits it needs on use.
    Key32 secret;
    randomBytes(std::span(secret.data(), secret.size()));
    X25519KeyPair pair;
    pair.identity = bech32::encode(kIdentityHrp, std::span(secret.data(), secret.size()));
    pair.recipient = formatX25519Recipient(x25519Public(secret));
    return pair;
}

Bytes32 parseX25519Recipient(std::string_view text)
{
    // Only the form is checked; a low-order point shows up later, when wrapX25519 gets no usable
    // shared secret.
    const auto d = bech32::decode(text);
    if (!d || d->hrp != kRecipientHrp || d->data.size() != 32)
        fail(AgeErrc::InvalidRecipient, "expected a public key starting with age1");
    Bytes32 key{};
    std::copy(d->data.begin(), d->data.end(), key.begin());
    return key;
}

std::string formatX25519Recipient(const Bytes32& publicKey) { return bech32::encode(kRecipientHrp, publicKey); }

Key32 parseX25519Identity(std::string_view text)
{
    auto d = bech32::decode(text);
    const bool ok = d && d->hrp == kIdentityHrp && d->data.size() == 32;
    Key32 key;
    if (ok)
        std::copy(d->data.begin(), d->data.end(), key.bytes.begin());
    // Wiped before the throw below, whatever the prefix or length was, since the decoded bytes may
    // be a secret.
    if (d)
        qv::wipe(d->data.data(), d->data.size());
    if (!ok)
        fail(AgeErrc::InvalidIdentity, "expected a secret key starting with AGE-SECRET-KEY-1");
    return key;
}

std::vector<std::string> identityFileLines(std::string_view text) { return keyLines(text, AgeErrc::InvalidIdentity); }
std::vector<std::string> recipientFileLines(std::string_view text) { return keyLines(text, AgeErrc::InvalidRecipient); }

Stanza wrapX25519(const FileKey& fileKey, const Bytes32& recipient)
{
    Key32 ephemeral;
    randomBytes(std::span(ephemeral.data(), ephemeral.size()));
    const Bytes32 share = x25519Public(ephemeral);
    Key32 shared;
    if (!x25519Shared(ephemeral, recipient, shared))
        fail(AgeErrc::InvalidRecipient, "the public key is not usable");
    const Key32 key = x25519WrapKey(shared, share, recipient);
    return Stanza{{std::string(kX25519Type), base64::encode(share)}, wrap(key, fileKey)};
}

std::optional<FileKey> unwrapX25519(const Stanza& stanza, const Key32& identity)
{
    if (stanza.args.empty() || stanza.args[0] != kX25519Type)
        return std::nullopt;
    if (stanza.args.size() != 2)
        fail(AgeErrc::BadHeader, "a key recipient has the wrong number of arguments");
    const auto share = base64::decode(stanza.args[1]);
    if (!share || share->size() != 32)
        fail(AgeErrc::BadHeader, "a key recipient has an invalid share");
    if (stanza.body.size() != kWrappedSize)
        fail(AgeErrc::BadHeader, "a key recipient has a body of the wrong size");
    Key32 shared;
    if (!x25519Shared(identity, std::span<const std::uint8_t, 32>(share->data(), 32), shared))
        fail(AgeErrc::BadHeader, "a key recipient has an invalid share");
    // The sender salted with the recipient's public key, so the same value is computed here from
    // the identity.
    const Key32 key = x25519WrapKey(shared, *share, x25519Public(identity));
    return unwrap(key, stanza.body);
}

void requireWorkFactor(int workFactor)
{
    // At 22, scrypt's block of 128 · 8 · 2^22 bytes takes 4 GiB.
    if (workFactor < 1 || workFactor > kMaxWorkFactor)
        fail(AgeErrc::InvalidRecipient,
             ("the work factor must be between 1 and " + std::to_string(kMaxWorkFactor)).c_str());
}

Stanza wrapScrypt(const FileKey& fileKey, std::string_view passphrase, int workFactor)
{
    requireWorkFactor(workFactor);
    std::array<std::uint8_t, 16> salt{};
    randomBytes(salt);
    // scrypt's salt is the 28-byte label and then the 16 random bytes, 44 in all; the stanza
    // stores only the random part.
    std::vector<std::uint8_t> labelled(kScryptLabel.begin(), kScryptLabel.end());
    labelled.insert(labelled.end(), salt.begin(), salt.end());
    Key32 key;
    scrypt(passphrase, labelled, workFactor, key);
    return Stanza{{std::string(kScryptType), base64::encode(salt), std::to_string(workFactor)}, wrap(key, fileKey)};
}

std::optional<FileKey> unwrapScrypt(const Stanza& stanza, std::string_view passphrase, int maxWorkFactor)
{
    if (stanza.args.empty() || stanza.args[0] != kScryptType)
        return std::nullopt;
    if (stanza.args.size() != 3)
        fail(AgeErrc::BadHeader, "the passphrase recipient has the wrong number of arguments");
    const auto salt = base64::decode(stanza.args[1]);
    if (!salt || salt->size() != 16)
        fail(AgeErrc::BadHeader, "the passphrase recipient has an invalid salt");
    const std::string& wf = stanza.args[2];
    // Decimal without sign or leading zeros; long strings are overflow.
    const bool digits = !wf.empty() && wf.size() <= 9 && wf[0] >= '1' && wf[0] <= '9' &&
                        std::all_of(wf.begin(), wf.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits)
        fail(AgeErrc::BadHeader, "the passphrase recipient has an invalid work factor");
    // Nine digits at most, so even 999,999,999 fits an int and stoi cannot throw; "0" and "018"
    // were refused above.
    const int workFactor = std::stoi(wf);
    // Has to precede scrypt, whose memory and time double with each step: "25" against a limit of
    // 22 ends here.
    if (workFactor > maxWorkFactor)
        fail(AgeErrc::WorkFactorTooHigh,
             ("the file asks for " + wf + ", this program accepts at most " + std::to_string(maxWorkFactor)).c_str());
    // Checked before the derivation, so a body of the wrong size costs no scrypt run.
    if (stanza.body.size() != kWrappedSize)
        fail(AgeErrc::BadHeader, "the passphrase recipient has a body of the wrong size");
    std::vector<std::uint8_t> labelled(kScryptLabel.begin(), kScryptLabel.end());
    labelled.insert(labelled.end(), salt->begin(), salt->end());
    Key32 key;
    scrypt(passphrase, labelled, workFactor, key);
    return unwrap(key, stanza.body);
}

} // namespace qv::age
