#include "engine/storage/SealedList.h"

#include "age/AgeError.h"
#include "age/Armor.h"
#include "age/Header.h"
#include "crypto/secret.h"
#include "crypto/wipe.h"
#include "engine/EngineError.h"
#include "engine/storage/FileReader.h"
#include "engine/storage/ListFile.h"
#include "engine/storage/ListFileWriter.h"
#include "engine/storage/SafeFileWriter.h"

#include <QFile>

#include <algorithm>
#include <new>
#include <string_view>

namespace qv {
namespace {

constexpr qsizetype kReadSize = qsizetype(1) << 20;
// The largest list file the list can hold: a mark and three bytes a unit.
constexpr std::size_t kMaxPlaintext = 3 + 3 * std::size_t(PasswordList::Capacity);

[[noreturn]] void throwAsEngineError(const age::AgeError& error, ErrorCode otherwise = ErrorCode::SealingFailed)
{
    switch (error.code()) {
    case age::AgeErrc::NotAgeFile: throw EngineError(ErrorCode::NotSealedFile);
    case age::AgeErrc::UnsupportedVersion: throw EngineError(ErrorCode::SealedNewerVersion);
    case age::AgeErrc::WorkFactorTooHigh: throw EngineError(ErrorCode::SealedWorkTooHigh);
    case age::AgeErrc::NoMatch: throw EngineError(ErrorCode::SealedWrongKey);
    case age::AgeErrc::BadArmor:
    case age::AgeErrc::BadHeader:
    case age::AgeErrc::BadHeaderMac:
    case age::AgeErrc::BadPayload: throw EngineError(ErrorCode::SealedDamaged);
    default: throw EngineError(otherwise, {QString::fromUtf8(error.what())});
    }
}

// Runs action, turning an AgeError into the matching EngineError.
template <typename Action>
decltype(auto) translated(Action&& action)
{
    try {
        return action();
    } catch (const age::AgeError& error) {
        throwAsEngineError(error);
    } catch (const std::bad_alloc&) {
        throw EngineError(ErrorCode::SealingFailed, {QStringLiteral("not enough memory")});
    }
}

std::string_view viewOf(const QByteArray& bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }

QByteArray passphraseUtf8(QStringView passphrase)
{
    if (passphrase.isEmpty())
        throw EngineError(ErrorCode::EmptyPassphrase);
    return passphrase.toUtf8();
}

} // namespace

std::vector<age::Recipient> passphraseRecipients(QStringView passphrase, int workFactor)
{
    QByteArray utf8 = passphraseUtf8(passphrase);
    WipeOnExit wipeUtf8(utf8);
    std::vector<age::Recipient> recipients;
    recipients.push_back(translated([&] { return age::Recipient::passphrase(viewOf(utf8), workFactor); }));
    return recipients;
}

std::vector<age::Identity> passphraseIdentities(QStringView passphrase)
{
    QByteArray utf8 = passphraseUtf8(passphrase);
    WipeOnExit wipeUtf8(utf8);
    std::vector<age::Identity> identities;
    identities.push_back(translated([&] { return age::Identity::passphrase(viewOf(utf8)); }));
    return identities;
}

age::Recipient parseRecipient(QStringView publicKey)
{
    try {
        return age::Recipient::x25519(viewOf(publicKey.toUtf8()));
    } catch (const age::AgeError&) {
        throw EngineError(ErrorCode::InvalidRecipient, {publicKey.toString()});
    }
}

std::vector<age::Recipient> readRecipientsFile(const QString& path)
{
    return readRecipientsFile(std::filesystem::path(QFile::encodeName(path).toStdString()));
}

std::vector<age::Identity> readIdentityFile(const QString& path)
{
    return readIdentityFile(std::filesystem::path(QFile::encodeName(path).toStdString()));
}

namespace {

// /dev/zero named as a key file ends at the bound, not at the memory's end.
QByteArray readKeyFile(const std::filesystem::path& path)
{
    QByteArray text = FileReader(path, FileReader::Waiting::ForData).read(kMaxKeyFile + 1);
    if (text.size() > kMaxKeyFile) {
        wipe(text.data(), std::size_t(text.size()));
        throw EngineError(ErrorCode::KeyFileTooLong,
                          {u'"' + QFile::decodeName(QByteArray::fromStdString(path.native())) + u'"'});
    }
    return text;
}

} // namespace

std::vector<age::Recipient> readRecipientsFile(const std::filesystem::path& path)
{
    const QByteArray text = readKeyFile(path);
    try {
        return age::Recipient::fromFile(viewOf(text));
    } catch (const age::AgeError&) {
        throw EngineError(ErrorCode::InvalidRecipientsFile,
                          {QFile::decodeName(QByteArray::fromStdString(path.native()))});
    }
}

std::vector<age::Identity> readIdentityFile(const std::filesystem::path& path)
{
    QByteArray text = readKeyFile(path);
    WipeOnExit wipeText(text);
    try {
        return age::Identity::fromFile(viewOf(text));
    } catch (const age::AgeError&) {
        throw EngineError(ErrorCode::InvalidIdentityFile,
                          {QFile::decodeName(QByteArray::fromStdString(path.native()))});
    }
}

SealedListWriter::SealedListWriter(std::span<const age::Recipient> recipients, age::Armor armor, Sink out)
{
    translated([&] {
        sealer_ =
            std::make_unique<age::Sealer>(recipients, armor, [out = std::move(out)](std::span<const std::uint8_t> b) {
                out(QByteArrayView(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())));
            });
    });
}

SealedListWriter::~SealedListWriter() = default;

void SealedListWriter::write(QByteArrayView bytes)
{
    translated([&] {
        sealer_->write({reinterpret_cast<const std::uint8_t*>(bytes.data()), std::size_t(bytes.size())});
    });
}

void SealedListWriter::finish()
{
    translated([&] { sealer_->finish(); });
}

void saveSealedList(const PasswordList& list, const QString& path, std::span<const age::Recipient> recipients,
                    age::Armor armor)
{
    bool valid = true;
    for (qsizetype i = 0; i < list.lineCount() && valid; ++i)
        valid = isValidUtf16(list.line(i));
    SafeFileWriter file(path);
    SealedListWriter sealed(recipients, armor, [&file](QByteArrayView bytes) { file.write(bytes); });
    ListFileWriter writer(valid ? kSealedList : kSealedListWithLoneSurrogates,
                          [&sealed](QByteArrayView bytes) { sealed.write(bytes); });
    for (qsizetype i = 0; i < list.lineCount(); ++i)
        writer.line(list.line(i));
    writer.finish(list.endsWithLineBreak() ? FinalBreak::Yes : FinalBreak::No);
    sealed.finish();
    file.commit();
}

namespace {

std::span<const std::uint8_t> bytesOf(QByteArrayView bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), std::size_t(bytes.size())};
}

// Whether bytes start with a whole header, binary or armored. What follows
// the header is not looked at, so the verdict does not depend on how much of
// a file was read. Throws AgeError.
bool headerAtStart(std::span<const std::uint8_t> bytes, bool armored)
{
    age::HeaderReader reader(armored ? age::Armor::Yes : age::Armor::No, [](std::string_view) { return false; });
    reader.feed(bytes);
    return reader.done();
}

} // namespace

SealedStart sniffSealed(QByteArrayView start, bool whole)
{
    // Enough for the armor's BEGIN line after some leading blank lines.
    constexpr qsizetype kFirstLook = 256;
    if (start.size() < kFirstLook && !whole)
        return SealedStart::Undecided;
    if (!age::isSealed(bytesOf(start.first(std::min(start.size(), kFirstLook)))))
        return SealedStart::NotSealed;
    // Only a header that parses makes a sealed file: a text that merely
    // starts like one (a note about the format, say) opens as text.
    const bool armored = !start.startsWith("age-encryption.org/v1\n");
    try {
        if (headerAtStart(bytesOf(start), armored))
            return SealedStart::Sealed;
    } catch (const age::AgeError&) {
        return SealedStart::NotSealed;
    }
    // A header beyond the limit has thrown by now.
    return whole ? SealedStart::NotSealed : SealedStart::Undecided;
}

namespace {

// How far a header can reach: armor's Base64 is a third longer than what it
// holds, in lines of 64 and a break, after a BEGIN line and blank lines.
constexpr qsizetype kMaxHeaderLook = qsizetype(age::kMaxHeaderSize) / 48 * 65 + 4096;

bool anyPassphrase(std::span<const age::Identity> identities)
{
    return std::any_of(identities.begin(), identities.end(), [](const age::Identity& id) { return id.isPassphrase(); });
}

bool anyKey(std::span<const age::Identity> identities)
{
    return std::any_of(identities.begin(), identities.end(),
                       [](const age::Identity& id) { return !id.isPassphrase(); });
}

// No identity opened the file: why, as far as its header told (nullopt when
// it did not).
[[noreturn]] void throwNoMatch(std::optional<SealedFor> sealed, std::span<const age::Identity> identities)
{
    if (sealed == SealedFor::Keys)
        throw EngineError(anyKey(identities) ? ErrorCode::SealedNoKeyMatched : ErrorCode::SealedToKeys);
    if (sealed == SealedFor::Passphrase && !anyPassphrase(identities))
        throw EngineError(ErrorCode::SealedForPassphrase);
    throw EngineError(ErrorCode::SealedWrongKey);
}

std::optional<SealedFor> sealedForIfTold(QByteArrayView start)
{
    try {
        return sealedFor(start);
    } catch (const EngineError&) {
        return std::nullopt;
    }
}

// Who a sealed file is for, from its first bytes fed in pieces: the form
// (binary or armored) once the bytes tell it, then each byte read once.
class SealedForReader {
public:
    // nullopt while the bytes so far end inside the header. Throws as sealedFor.
    std::optional<SealedFor> feed(QByteArrayView piece)
    {
        piece = piece.first(std::min(piece.size(), kMaxHeaderLook - fed_));
        fed_ += piece.size();
        try {
            if (!header_) {
                start_.append(piece);
                piece = start_;
                // Shorter than the first line, a start that could still become one.
                const QByteArrayView text = QByteArrayView(start_).trimmed();
                const bool sealed = age::isSealed(bytesOf(start_));
                if (!sealed && (QByteArrayView("age-encryption.org/v1\n").startsWith(start_) ||
                                (!text.isEmpty() && QByteArrayView(age::kArmorBegin).startsWith(text))))
                    return std::nullopt;
                const bool armored = sealed && !start_.startsWith("age-encryption.org/v1\n");
                // Only scrypt stanzas tell: the others are for keys.
                header_.emplace(armored ? age::Armor::Yes : age::Armor::No,
                                [](std::string_view type) { return type == age::kScryptType; });
            }
            header_->feed(bytesOf(piece));
            start_.clear();
        } catch (const age::AgeError& error) {
            throwAsEngineError(error, ErrorCode::UnsealingFailed);
        }
        if (!header_->done()) {
            if (fed_ == kMaxHeaderLook)
                throw EngineError(ErrorCode::SealedDamaged);
            return std::nullopt;
        }
        return header_->header().stanzas.empty() ? SealedFor::Keys : SealedFor::Passphrase;
    }

private:
    QByteArray start_; // until the form is known
    std::optional<age::HeaderReader> header_;
    qsizetype fed_ = 0;
};

} // namespace

std::optional<SealedFor> sealedFor(QByteArrayView start) { return SealedForReader().feed(start); }

void checkOpenableWith(SealedFor sealed, bool keysGiven)
{
    if (sealed == SealedFor::Keys && !keysGiven)
        throw EngineError(ErrorCode::SealedToKeys);
    if (sealed == SealedFor::Passphrase && keysGiven)
        throw EngineError(ErrorCode::SealedForPassphrase);
}

bool startsSealed(FileReader& reader)
{
    QByteArray start;
    const WipeOnExit wipeStart(start);
    qsizetype want = 256;
    for (;;) {
        // Grown in place, so no copy of a list's first bytes is left behind.
        const qsizetype had = start.size();
        start.reserve(want);
        start.resize(want);
        const qsizetype got = reader.readInto(start.data() + had, want - had);
        start.truncate(had + got);
        const SealedStart verdict = sniffSealed(start, had + got < want);
        if (verdict != SealedStart::Undecided) {
            reader.unread(start);
            return verdict == SealedStart::Sealed;
        }
        want = std::min<qsizetype>(want * 4, want + kReadSize);
    }
}

namespace {

// Unseals what feed hands over (a piece at a time, empty at the end).
template <typename Feed>
UnsealedText unsealFed(std::span<const age::Identity> identities, Feed&& feed)
{
    SecretVector plain;
    QByteArray start; // ciphertext as far as the header can reach
    const auto opening = [&](auto&& action) {
        try {
            action();
        } catch (const age::AgeError& error) {
            if (error.code() == age::AgeErrc::NoMatch)
                throwNoMatch(sealedForIfTold(start), identities);
            throwAsEngineError(error, ErrorCode::UnsealingFailed);
        } catch (const std::bad_alloc&) {
            throw EngineError(ErrorCode::UnsealingFailed, {QStringLiteral("not enough memory")});
        }
    };
    opening([&] {
        age::Opener opener(identities, [&plain](std::span<const std::uint8_t> chunk) {
            if (plain.size() + chunk.size() > kMaxPlaintext)
                throw EngineError(ErrorCode::CapacityExceeded);
            append(plain, chunk);
        });
        for (QByteArrayView piece = feed(); !piece.isEmpty(); piece = feed()) {
            if (start.size() < kMaxHeaderLook)
                start.append(piece.first(std::min(piece.size(), kMaxHeaderLook - start.size())));
            opener.write({reinterpret_cast<const std::uint8_t*>(piece.data()), std::size_t(piece.size())});
        }
        opener.finish();
    });
    UnsealedText unsealed;
    unsealed.decoded =
        decodeListFile(QByteArrayView(reinterpret_cast<const char*>(plain.data()), qsizetype(plain.size())));
    return unsealed;
}

} // namespace

namespace {

// Ciphertext is read this many bytes at a time.
constexpr qsizetype kSourcePiece = qsizetype(64) << 10;

bool isAscii(QStringView line)
{
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c.unicode() < 0x80; });
}

age::ByteSink into(ListFileDecoder& decoder)
{
    return [&decoder](std::span<const std::uint8_t> plain) {
        decoder.write(QByteArrayView(reinterpret_cast<const char*>(plain.data()), qsizetype(plain.size())));
    };
}

} // namespace

SealedListReader::SealedListReader(SealedSource source, std::span<const age::Identity> identities)
    : SealedListReader(std::move(source), [identities](SealedFor) {
          return std::vector<age::Identity>(identities.begin(), identities.end());
      })
{
}

SealedListReader::SealedListReader(SealedSource source, const IdentitiesFor& identitiesFor) : source_(std::move(source))
{
    // The header first: who the list is sealed for decides what to ask.
    SealedForReader headerReading;
    while (!sealedFor_ && header_.size() < kMaxHeaderLook) {
        const qsizetype had = header_.size();
        header_.resize(had + kSourcePiece);
        const qsizetype got = source_.read(header_.data() + had, kSourcePiece);
        header_.truncate(had + got);
        if (got == 0)
            break;
        sealedFor_ = headerReading.feed(QByteArrayView(header_).sliced(had));
    }
    if (header_.isEmpty())
        throw EngineError(ErrorCode::NotSealedFile);
    if (!sealedFor_)
        throw EngineError(ErrorCode::SealedDamaged);
    identities_ = identitiesFor(*sealedFor_);
    std::optional<ListFileForm> known;
    for (;;) {
        chooser_.reset();
        if (known)
            chooser_.emplace(known->encoding);
        // ASCII reads the same in every encoding and only ends the chooser's
        // first line, so the chooser starts at the first other part, with the
        // encoding the file shows by then; an ASCII part of that line stands
        // in for the ones before it.
        bool linesBefore = false, partBefore = false;
        ListFileDecoder* decoding = nullptr;
        ListFileDecoder decoder(
            [&](QStringView part, bool lineEnds) {
                if (!chooser_) {
                    if (isAscii(part)) {
                        linesBefore = linesBefore || lineEnds;
                        partBefore = !lineEnds && (partBefore || !part.isEmpty());
                        return;
                    }
                    chooser_.emplace(decoding->form().encoding);
                    if (linesBefore)
                        chooser_->addLine(u"");
                    if (partBefore)
                        chooser_->addPart(u"x");
                }
                chooser_->addPart(part);
                if (lineEnds)
                    chooser_->endLine();
            },
            known);
        decoding = &decoder;
        std::optional<age::Opener> opener;
        if (fileKey_) {
            source_.rewind();
            opener.emplace(*fileKey_, into(decoder));
        } else {
            opener.emplace(identities_, into(decoder));
        }
        try {
            readOnce(*opener, decoder, fileKey_ ? QByteArrayView() : QByteArrayView(header_));
        } catch (const EngineError& error) {
            if (error.code() == ErrorCode::SealedWrongKey)
                throwNoMatch(sealedFor_, identities_);
            throw;
        }
        fileKey_ = opener->fileKey();
        form_ = decoder.form();
        if (decoder.exact())
            break;
        // Told the form, a reading is exact unless the file changed.
        if (known)
            throw EngineError(ErrorCode::SealedDamaged);
        known = form_;
    }
    if (!chooser_)
        chooser_.emplace(form_.encoding);
}

SealedListReader::~SealedListReader() = default;

void SealedListReader::readOnce(age::Opener& opener, ListFileDecoder& decoder, QByteArrayView first)
{
    QByteArray piece(kSourcePiece, Qt::Uninitialized);
    translated([&] {
        opener.write({reinterpret_cast<const std::uint8_t*>(first.data()), std::size_t(first.size())});
        for (qsizetype got; (got = source_.read(piece.data(), kSourcePiece)) > 0;)
            opener.write({reinterpret_cast<const std::uint8_t*>(piece.constData()), std::size_t(got)});
        opener.finish();
    });
    decoder.finish();
}

void SealedListReader::writeTo(ListFormat format, ListFileWriter::Sink out)
{
    ListFileWriter writer(format, std::move(out));
    ListFileDecoder decoder([&writer](QStringView part, bool lineEnds) { writer.part(part, lineEnds); }, form_);
    source_.rewind();
    age::Opener opener(*fileKey_, into(decoder));
    readOnce(opener, decoder);
    if (!decoder.exact() || decoder.form() != form_)
        throw EngineError(ErrorCode::SealedDamaged);
    writer.finish(decoder.endedWithBreak() ? FinalBreak::Yes : FinalBreak::No);
}

UnsealedText::~UnsealedText()
{
    if (!decoded.text.isEmpty())
        wipe(decoded.text.data(), std::size_t(decoded.text.size()) * sizeof(QChar));
}

UnsealedText unsealListFile(QByteArrayView file, std::span<const age::Identity> identities)
{
    bool given = false;
    return unsealFed(identities, [&] {
        const QByteArrayView piece = given ? QByteArrayView() : file;
        given = true;
        return piece;
    });
}

bool adoptUnsealed(PasswordList& list, const UnsealedText& unsealed)
{
    const bool changed = list.setText(unsealed.decoded.text);
    list.setEncoding(unsealed.decoded.encoding);
    return changed;
}

} // namespace qv
