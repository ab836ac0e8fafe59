/*
 * Seals plaintext into age files and opens them again, streaming both ways. Sealing makes a random
 * file key, wraps it for each recipient, sends the header with its MAC to the sink, then encrypts
 * the payload under that key. Opening runs in reverse: detect armor, parse the header, unwrap the
 * file key, check the MAC, and only then decrypt. Armor, when used, is one more stage between the
 * binary file and the caller. Both directions must end with finish(), and neither takes more data
 * after it.
 */
#include "age/AgeFile.h"

#include "age/Armor.h"
#include "age/Header.h"

#include <algorithm>
#include <cstring>

namespace qv::age {

namespace {

std::span<const std::uint8_t> asBytes(std::string_view s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Has to match the set ArmorDecoder skips before its BEGIN line, because Opener uses it to decide
// that leading whitespace means armor.
bool isSpace(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

Recipient Recipient::passphrase(std::string_view passphrase, int workFactor)
{
    requireWorkFactor(workFactor);
    Recipient r;
    r.passphrase_.assign(passphrase.begin(), passphrase.end());
    // A nonzero factor marks this as a passphrase even when the passphrase itself is empty; see
    // isPassphrase().
    r.workFactor_ = workFactor;
    return r;
}

Recipient Recipient::x25519(std::string_view publicKey)
{
    Recipient r;
    r.publicKey_ = parseX25519Recipient(publicKey);
    return r;
}

std::vector<Recipient> Recipient::fromFile(std::string_view text)
{
    std::vector<Recipient> out;
    for (const std::string& line : recipientFileLines(text))
        out.push_back(x25519(line));
    return out;
}

Stanza Recipient::wrap(const FileKey& fileKey) const
{
    if (isPassphrase())
        return wrapScrypt(fileKey,
                          std::string_view(reinterpret_cast<const char*>(passphrase_.data()), passphrase_.size()),
                          workFactor_);
    return wrapX25519(fileKey, publicKey_);
}

Identity Identity::passphrase(std::string_view passphrase, int maxWorkFactor)
{
    Identity id;
    id.passphrase_.assign(passphrase.begin(), passphrase.end());
    // Zero marks an X25519 identity, so a limit of 0 or below is raised to 1 to keep this one a
    // passphrase.
    id.maxWorkFactor_ = std::max(1, maxWorkFactor);
    return id;
}

Identity Identity::x25519(std::string_view secretKey)
{
    Identity id;
    id.secretKey_ = parseX25519Identity(secretKey);
    return id;
}

std::vector<Identity> Identity::fromFile(std::string_view text)
{
    std::vector<std::string> lines = identityFileLines(text);
    std::vector<Identity> out;
    for (std::string& line : lines) {
        out.push_back(x25519(line));
        // The line still holds the secret key as text after parsing.
        qv::wipe(line.data(), line.size());
    }
    return out;
}

std::optional<FileKey> Identity::unwrap(const Stanza& stanza) const
{
    // The limit doubles as the kind of identity: nonzero goes to scrypt, zero to X25519. A nullopt
    // from either lets unwrapFileKey() go on to the next stanza.
    if (maxWorkFactor_ != 0)
        return unwrapScrypt(stanza,
                            std::string_view(reinterpret_cast<const char*>(passphrase_.data()), passphrase_.size()),
                            maxWorkFactor_);
    return unwrapX25519(stanza, secretKey_);
}

// Both directions share this: serializeHeader() feeds it the text it has just built, Opener the
// macInput its parser collected. The two must agree byte for byte or the file does not open.
Bytes32 headerMac(const FileKey& fileKey, std::span<const std::uint8_t> macInput)
{
    Key32 key;
    hkdfSha256(std::span(fileKey.data(), fileKey.size()), {}, "header", std::span(key.data(), key.size()));
    return hmacSha256(std::span(key.data(), key.size()), macInput);
}

std::string serializeHeader(const std::vector<Stanza>& stanzas, const FileKey& fileKey)
{
    std::string out = headerMacInput(stanzas);
    // The MAC is computed before the append, so it covers exactly the headerMacInput() text, and
    // the view of out is no longer needed when the string may reallocate.
    out += headerMacLine(headerMac(fileKey, asBytes(out)));
    return out;
}

// --- Sealing ------------------------------------------------------------------

struct Sealer::Impl {
    // Null for binary output. Declared before stream so that it is destroyed after it, since the
    // stream's sink holds a raw pointer to this encoder.
    std::unique_ptr<ArmorEncoder> armor;
    std::unique_ptr<StreamEncryptor> stream;
    bool finished = false;
};

// The header goes to the sink from within this constructor, so out must be ready to receive bytes
// before the first write().
Sealer::Sealer(std::span<const Recipient> recipients, Armor armor, ByteSink out) : impl_(std::make_unique<Impl>())
{
    if (recipients.empty())
        fail(AgeErrc::InvalidRecipient, "at least one recipient is needed");
    const bool anyPassphrase =
        std::any_of(recipients.begin(), recipients.end(), [](const Recipient& r) { return r.isPassphrase(); });
    // Two passphrases are refused as well as a passphrase beside a key; a single passphrase
    // passes.
    if (anyPassphrase && recipients.size() > 1)
        fail(AgeErrc::InvalidRecipient, "a passphrase cannot be combined with other recipients");

    FileKey fileKey;
    randomBytes(std::span(fileKey.data(), fileKey.size()));
    std::vector<Stanza> stanzas;
    for (const Recipient& r : recipients)
        stanzas.push_back(r.wrap(fileKey));
    const std::string header = serializeHeader(stanzas, fileKey);

    ByteSink sink = std::move(out);
    if (armor == Armor::Yes) {
        impl_->armor = std::make_unique<ArmorEncoder>(std::move(sink));
        sink = [a = impl_->armor.get()](std::span<const std::uint8_t> b) { a->write(b); };
    }
    // The header takes the same route as the payload, through the armor if there is any, and must
    // be sent before the sink is moved into the stream.
    sink(asBytes(header));
    impl_->stream = std::make_unique<StreamEncryptor>(fileKey, std::move(sink));
}

// Defaulted here because unique_ptr needs the complete Impl to delete it. It does not call
// finish(); the caller has to.
Sealer::~Sealer() = default;

void Sealer::write(std::span<const std::uint8_t> plaintext)
{
    if (impl_->finished)
        fail(AgeErrc::InvalidArgument);
    impl_->stream->write(plaintext);
}

void Sealer::finish()
{
    if (impl_->finished)
        fail(AgeErrc::InvalidArgument);
    // Set before flushing, so a sink that throws midway cannot lead to a second finish.
    impl_->finished = true;
    // The stream goes first: its last bytes still have to pass through the armor before the END
    // line is written.
    impl_->stream->finish();
    if (impl_->armor)
        impl_->armor->finish();
}

std::vector<std::uint8_t> seal(std::span<const std::uint8_t> plaintext, std::span<const Recipient> recipients,
                               Armor armor)
{
    std::vector<std::uint8_t> out;
    const std::size_t binary = plaintext.size() + plaintext.size() / kChunkSize * 16 + 1024;
    // Only a reservation, so a low estimate costs just a reallocation. Armor adds a third for
    // base64, a line end per 48 bytes and 100 for the BEGIN and END lines: 4800 binary bytes give
    // 6400 + 100 + 100 = 6600.
    out.reserve(armor == Armor::Yes ? binary / 3 * 4 + binary / 48 + 100 : binary);
    Sealer sealer(recipients, armor,
                  [&](std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); });
    sealer.write(plaintext);
    sealer.finish();
    return out;
}

// --- Opening ------------------------------------------------------------------

struct Opener::Impl {
    enum class Mode { Detect, Binary, Armored };
    // A view, not a copy: the caller's identities must stay alive until the header has been
    // opened.
    std::span<const Identity> identities;
    ByteSink out;
    Mode mode = Mode::Detect;
    std::unique_ptr<ArmorDecoder> armor;
    // Remembers whitespace from earlier pieces, which write() cannot see in the current one.
    bool leadingSpace = false;
    HeaderParser header;
    // Null until the header's MAC has been verified; its presence is what switches binary() from
    // header to payload.
    std::unique_ptr<StreamDecryptor> stream;
    std::optional<FileKey> fileKey;
    bool failed = false;
    bool finished = false;

    // Bytes of the binary age file (after armor decoding, if any).
    void binary(std::span<const std::uint8_t> data)
    {
        if (stream) {
            stream->write(data);
            return;
        }
        // One piece may hold the header's end and the payload's start. If the header uses 200
        // bytes of a 1000-byte piece, the stream gets the other 800 below.
        const std::size_t taken = header.feed(data);
        if (!header.done())
            return;
        const FileKey key = fileKey ? *fileKey : unwrapFileKey(header.header());
        // The header is only parsed; its MAC is the opener's to check.
        if (!equalConstantTime(headerMac(key, header.header().macInput), header.header().mac))
            fail(AgeErrc::BadHeaderMac);
        // Stored only once the MAC matched, so a key that fails the check is not kept as the
        // file's key.
        fileKey = key;
        stream = std::make_unique<StreamDecryptor>(key, out);
        // With stream set the parser is not consulted again, so the parsed header is dropped.
        header = HeaderParser();
        stream->write(data.subspan(taken));
    }

    FileKey unwrapFileKey(const Header& header) const
    {
        // A passphrase must be the sole recipient, or anyone could add a
        // key stanza to a passphrase file unnoticed.
        const bool anyScrypt = std::any_of(header.stanzas.begin(), header.stanzas.end(),
                                           [](const Stanza& s) { return s.args[0] == kScryptType; });
        // Checks stanzaCount because stanzas holds just the types the constructor's filter kept.
        // With a passphrase identity, a scrypt stanza beside an X25519 one leaves one entry in
        // stanzas, which would look like a sole recipient.
        if (anyScrypt && header.stanzaCount != 1)
            fail(AgeErrc::BadHeader, "a passphrase recipient is mixed with other recipients");
        // The first identity that opens a stanza wins. An exception from unwrap(), such as
        // WorkFactorTooHigh, ends the search without trying the rest.
        for (const Identity& id : identities)
            for (const Stanza& s : header.stanzas)
                if (auto key = id.unwrap(s))
                    return *key;
        fail(AgeErrc::NoMatch);
    }

    void write(std::span<const std::uint8_t> data)
    {
        if (mode == Mode::Detect) {
            const auto first = std::find_if(data.begin(), data.end(), [](std::uint8_t c) { return !isSpace(c); });
            if (first == data.end()) {
                // Only whitespace so far, which only armor may start with
                // (and its reader skips).
                leadingSpace = leadingSpace || !data.empty();
                return;
            }
            // Binary files start with the version line at byte 0; anything
            // else is armor or not age at all, which the armor reader tells.
            if (first != data.begin() || leadingSpace || *first != 'a') {
                mode = Mode::Armored;
                armor = std::make_unique<ArmorDecoder>([this](std::span<const std::uint8_t> b) { binary(b); });
            } else {
                mode = Mode::Binary;
            }
        }
        if (mode == Mode::Armored)
            armor->write(data);
        else
            binary(data);
    }

    void finish()
    {
        // Still undecided means the input was empty or nothing but whitespace.
        if (mode == Mode::Detect)
            fail(AgeErrc::NotAgeFile);
        // Comes before the stream's check so that armor cut short is reported as BadArmor and not
        // as a damaged payload.
        if (armor)
            armor->finish();
        if (!stream) {
            // Well-formed armor with no data between its BEGIN and END lines gets here without a
            // single header byte.
            if (header.text().empty())
                fail(AgeErrc::NotAgeFile);
            fail(AgeErrc::BadHeader, "it ends inside the header");
        }
        stream->finish();
    }
};

Opener::Opener(std::span<const Identity> identities, ByteSink out) : impl_(std::make_unique<Impl>())
{
    impl_->identities = identities;
    impl_->out = std::move(out);
    // Only the stanzas an identity opens, and scrypt ones, which must stand alone.
    impl_->header = HeaderParser([identities](std::string_view type) {
        return type == kScryptType || std::any_of(identities.begin(), identities.end(),
                                                  [type](const Identity& id) { return id.stanzaType() == type; });
    });
}

Opener::Opener(const FileKey& fileKey, ByteSink out) : impl_(std::make_unique<Impl>())
{
    impl_->fileKey = fileKey;
    impl_->out = std::move(out);
    // No stanza is kept, since binary() uses the preset key and skips unwrapFileKey().
    impl_->header = HeaderParser([](std::string_view) { return false; });
}

Opener::~Opener() = default;

// Tied to stream, so a key preset by the second constructor is not reported until the header has
// authenticated under it.
std::optional<FileKey> Opener::fileKey() const { return impl_->stream ? impl_->fileKey : std::nullopt; }

void Opener::write(std::span<const std::uint8_t> data)
{
    if (impl_->failed)
        fail(AgeErrc::InvalidArgument, "the file already failed to open");
    if (impl_->finished)
        fail(AgeErrc::InvalidArgument);
    try {
        impl_->write(data);
    } catch (...) {
        // Exceptions from the caller's sink count too, not just AgeError: decryption may have
        // stopped partway through a piece and cannot be resumed.
        impl_->failed = true;
        throw;
    }
}

void Opener::finish()
{
    if (impl_->failed)
        fail(AgeErrc::InvalidArgument, "the file already failed to open");
    if (impl_->finished)
        fail(AgeErrc::InvalidArgument);
    impl_->finished = true;
    try {
        impl_->finish();
    } catch (...) {
        impl_->failed = true;
        throw;
    }
}

SecretVector open(std::span<const std::uint8_t> file, std::span<const Identity> identities)
{
    SecretVector plaintext;
    // The plaintext is shorter than the file that carries it, so the buffer need not grow and copy
    // secret bytes as chunks arrive.
    plaintext.reserve(file.size());
    Opener opener(identities, [&](std::span<const std::uint8_t> b) { append(plaintext, b); });
    opener.write(file);
    opener.finish();
    return plaintext;
}

HeaderReader::HeaderReader(Armor armor, HeaderParser::Keep keep) : parser_(std::move(keep))
{
    // The lambda captures this, so the object must stay where it was built; the deleted copy
    // operations ensure that. A single write can decode several lines, hence the done() test
    // inside.
    if (armor == Armor::Yes)
        armor_ = std::make_unique<ArmorDecoder>([this](std::span<const std::uint8_t> decoded) {
            if (!parser_.done())
                parser_.feed(decoded);
        });
}

// Defaulted here because the header only forward-declares ArmorDecoder.
HeaderReader::~HeaderReader() = default;

void HeaderReader::feed(std::span<const std::uint8_t> data)
{
    if (parser_.done())
        return;
    if (!armor_) {
        parser_.feed(data);
        return;
    }
    // A piece may run past the header into payload lines. If one of those is bad, the decoder is
    // left failed, but the done() test above keeps later calls away from it.
    try {
        armor_->write(data);
    } catch (const AgeError&) {
        // The armor's faults past the header's end are the payload's.
        if (!parser_.done())
            throw;
    }
}

// Needs enough bytes to decide: the binary version line takes 22 with its LF, and a shorter prefix
// yields false. Empty or all-whitespace input is false too.
bool isSealed(std::span<const std::uint8_t> firstBytes)
{
    const std::string_view text(reinterpret_cast<const char*>(firstBytes.data()), firstBytes.size());
    if (text.starts_with("age-encryption.org/v1\n"))
        return true;
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    return start != std::string_view::npos && text.substr(start).starts_with(kArmorBegin);
}

} // namespace qv::age
