/*
 * Reads and writes password lists encrypted in the age format. Saving runs the list through
 * ListFileWriter, then SealedListWriter, then SafeFileWriter, whose commit() comes last. Opening
 * either collects the whole plaintext in memory and replaces a PasswordList, or streams it through
 * SealedListReader, which goes over the source once or twice to learn its form and again for each
 * writeTo(). The file key found in the first pass is kept, so later passes need no identities.
 * Errors of the age code are turned into EngineError on the way out.
 */
#include "engine/SealedList.h"

#include "age/AgeError.h"
#include "age/Armor.h"
#include "age/Header.h"
#include "crypto/secret.h"
#include "engine/EngineError.h"
#include "engine/FileReader.h"
#include "engine/ListFile.h"
#include "engine/ListFileWriter.h"
#include "engine/SafeFileWriter.h"

#include <QFile>

#include <algorithm>
#include <string_view>

namespace qv {
namespace {

constexpr qsizetype kReadSize = qsizetype(1) << 20;
// The largest list file the list can hold: a mark and three bytes a unit.
constexpr std::size_t kMaxPlaintext = 3 + 3 * std::size_t(PasswordList::Capacity);

// Several age codes share one message: a bad armor, header, header MAC or payload all count as a
// damaged file. Codes without a case of their own keep the age text as a detail.
[[noreturn]] void throwAsEngineError(const age::AgeError& error)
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
    default: throw EngineError(ErrorCode::SealingFailed, {QString::fromUtf8(error.what())});
    }
}

// Runs action, turning an AgeError into the matching EngineError.
template <typename Action>
decltype(auto) translated(Action&& action)
{
    // Only AgeError is caught, so an EngineError raised inside the action, such as
    // CapacityExceeded from a sink, keeps its own code.
    try {
        return action();
    } catch (const age::AgeError& error) {
        throwAsEngineError(error);
    }
}

// The view points into the array and owns nothing, so the array must outlive every use of it.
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
    // The guard is set up before the passphrase is used, so this UTF-8 copy is covered also when
    // the age call throws.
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

// Whatever the age code objects to, the caller gets InvalidRecipient with the text as it was
// entered.
age::Recipient parseRecipient(QStringView publicKey)
{
    try {
        // The temporary UTF-8 array lives until the end of the full expression, so the view stays
        // valid throughout the call.
        return age::Recipient::x25519(viewOf(publicKey.toUtf8()));
    } catch (const age::AgeError&) {
        throw EngineError(ErrorCode::InvalidRecipient, {publicKey.toString()});
    }
}

std::vector<age::Recipient> readRecipientsFile(const QString& path)
{
    // The name is converted to the bytes the file system uses, so both overloads share one
    // implementation.
    return readRecipientsFile(std::filesystem::path(QFile::encodeName(path).toStdString()));
}

std::vector<age::Identity> readIdentityFile(const QString& path)
{
    return readIdentityFile(std::filesystem::path(QFile::encodeName(path).toStdString()));
}

std::vector<age::Recipient> readRecipientsFile(const std::filesystem::path& path)
{
    // Reading stays outside the try block: only text that does not parse is reported as
    // InvalidRecipientsFile.
    const QByteArray text = FileReader(path).readAll();
    try {
        return age::Recipient::fromFile(viewOf(text));
    } catch (const age::AgeError&) {
        throw EngineError(ErrorCode::InvalidRecipientsFile,
                          {QFile::decodeName(QByteArray::fromStdString(path.native()))});
    }
}

std::vector<age::Identity> readIdentityFile(const std::filesystem::path& path)
{
    // This text holds private keys, so unlike the recipients' text it gets a guard; the error
    // below names the file and quotes nothing from it.
    QByteArray text = FileReader(path).readAll();
    WipeOnExit wipeText(text);
    try {
        return age::Identity::fromFile(viewOf(text));
    } catch (const age::AgeError&) {
        throw EngineError(ErrorCode::InvalidIdentityFile,
                          {QFile::decodeName(QByteArray::fromStdString(path.native()))});
    }
}

// The sink is moved into the sealer's callback, so whatever it captured by reference must live as
// long as this writer.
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

// Must follow the last write(): the age payload ends in a specially marked chunk, and a file
// without it is rejected as cut short when opened.
void SealedListWriter::finish()
{
    translated([&] { sealer_->finish(); });
}

// Each stage holds a reference to the one declared before it, so the order of the declarations
// matters. An exception at any stage skips commit(), and the file writer's destructor then cleans
// up.
void saveSealedList(const PasswordList& list, const QString& path, std::span<const age::Recipient> recipients,
                    age::Armor armor)
{
    bool valid = true;
    // Looks for a line that is not valid UTF-16 and stops at the first one; a single such line
    // selects the format for lone surrogates.
    for (qsizetype i = 0; i < list.lineCount() && valid; ++i)
        valid = isValidUtf16(list.line(i));
    SafeFileWriter file(path);
    SealedListWriter sealed(recipients, armor, [&file](QByteArrayView bytes) { file.write(bytes); });
    ListFileWriter writer(valid ? kSealedList : kSealedListWithLoneSurrogates,
                          [&sealed](QByteArrayView bytes) { sealed.write(bytes); });
    writer.writeList(list);
    sealed.finish();
    file.commit();
}

bool isSealedFile(const QString& path)
{
    FileReader reader(path);
    // Enough for the armor's BEGIN line after some leading blank lines.
    QByteArray start = reader.read(256);
    const auto bytesOf = [](const QByteArray& bytes) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                             std::size_t(bytes.size()));
    };
    // A cheap test on the first bytes turns away ordinary files before any header is collected.
    if (!age::isSealed(bytesOf(start)))
        return false;
    // Only a header that parses makes a sealed file: a text that merely
    // starts like one (a note about the format, say) opens as text.
    const bool armored = !start.startsWith("age-encryption.org/v1\n");
    std::vector<std::uint8_t> header;
    age::ArmorDecoder armor([&header](std::span<const std::uint8_t> decoded) {
        header.insert(header.end(), decoded.begin(), decoded.end());
    });
    QByteArray piece = start;
    try {
        while (!piece.isEmpty()) {
            if (armored) {
                armor.write(bytesOf(piece));
            } else {
                const auto* at = reinterpret_cast<const std::uint8_t*>(piece.constData());
                header.insert(header.end(), at, at + piece.size());
            }
            // The header collected so far is parsed afresh after each piece. No result means that
            // more bytes are needed, while a malformed header throws and is answered with false
            // below.
            if (age::parseHeader(header))
                return true;
            // Base64 armor is a third longer than the header it holds.
            if (header.size() > age::kMaxHeaderSize)
                return false;
            piece = reader.read(kReadSize);
        }
    } catch (const age::AgeError&) {
        return false;
    }
    return false; // the file ends inside the header
}

namespace {

// Opens what feed hands over (a piece at a time, empty at the end) into list.
template <typename Feed>
bool openInto(PasswordList& list, std::span<const age::Identity> identities, Feed&& feed)
{
    // The plaintext is gathered in full first. The list is touched only after finish() has
    // accepted the end of the file, so a wrong key or a damaged file leaves it as it was.
    SecretVector plain;
    translated([&] {
        age::Opener opener(identities, [&plain](std::span<const std::uint8_t> chunk) {
            // Checked before appending, so the buffer does not grow past the limit even by one
            // chunk.
            if (plain.size() + chunk.size() > kMaxPlaintext)
                throw EngineError(ErrorCode::CapacityExceeded);
            append(plain, chunk);
        });
        for (QByteArrayView piece = feed(); !piece.isEmpty(); piece = feed())
            opener.write({reinterpret_cast<const std::uint8_t*>(piece.data()), std::size_t(piece.size())});
        opener.finish();
    });
    DecodedText decoded =
        decodeListFile(QByteArrayView(reinterpret_cast<const char*>(plain.data()), qsizetype(plain.size())));
    WipeOnExit wipeText(decoded.text);
    // The result reflects the text alone; a different encoding by itself is not reported as a
    // change.
    const bool changed = list.setText(decoded.text);
    list.setEncoding(decoded.encoding);
    return changed;
}

} // namespace

bool openSealedList(PasswordList& list, const QString& path, std::span<const age::Identity> identities)
{
    FileReader reader(path);
    // One buffer serves all pieces, so a view returned by the feed is valid only until the next
    // call.
    QByteArray buffer(kReadSize, Qt::Uninitialized);
    return openInto(list, identities,
                    [&] { return QByteArrayView(buffer.constData(), reader.readInto(buffer.data(), kReadSize)); });
}

bool openSealedBytes(PasswordList& list, QByteArrayView file, std::span<const age::Identity> identities)
{
    // The first call hands over all the bytes and the second an empty view, which ends the loop in
    // openInto().
    bool given = false;
    return openInto(list, identities, [&] {
        const QByteArrayView piece = given ? QByteArrayView() : file;
        given = true;
        return piece;
    });
}

namespace {

// Ciphertext is read this many bytes at a time.
constexpr qsizetype kSourcePiece = qsizetype(64) << 10;

bool isAscii(QStringView line)
{
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// The sink keeps a reference, so the decoder has to outlive the opener that calls it.
age::ByteSink into(ListFileDecoder& decoder)
{
    return [&decoder](std::span<const std::uint8_t> plain) {
        decoder.write(QByteArrayView(reinterpret_cast<const char*>(plain.data()), qsizetype(plain.size())));
    };
}

} // namespace

SealedListReader::SealedListReader(SealedSource source, std::span<const age::Identity> identities)
    : source_(std::move(source))
{
    // Empty in the first pass, where the decoder works out the form itself. If that reading was
    // not exact, a second pass starts with the form found; there is no third.
    std::optional<ListFileForm> known;
    for (;;) {
        chooser_.reset();
        // With the encoding known, the chooser exists from the start and receives every part,
        // ASCII ones included.
        if (known)
            chooser_.emplace(known->encoding);
        // ASCII reads the same in every encoding and only ends the chooser's
        // first line, so the chooser starts at the first other part, with the
        // encoding the file shows by then; an ASCII part of that line stands
        // in for the ones before it.
        bool linesBefore = false, partBefore = false;
        // The callback needs the decoder that is being constructed with it, so it goes through
        // this pointer, which is set before any bytes are fed.
        ListFileDecoder* decoding = nullptr;
        ListFileDecoder decoder(
            [&](QStringView part, bool lineEnds) {
                if (!chooser_) {
                    if (isAscii(part)) {
                        linesBefore = linesBefore || lineEnds;
                        // Tells whether the current line already had ASCII text. For parts "ab"
                        // and "é" of one line it is true when "é" arrives, so the chooser gets "x"
                        // and then "é"; had "ab" ended its line, the chooser would get an empty
                        // line instead.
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
            // The previous pass read the source to its end. The first pass does not rewind and
            // expects the source at its start.
            source_.rewind();
            opener.emplace(*fileKey_, into(decoder));
        } else {
            opener.emplace(identities, into(decoder));
        }
        readOnce(*opener, decoder);
        // Taken after the reading, since the opener learns the key from the file's header.
        // writeTo() relies on it being set.
        fileKey_ = opener->fileKey();
        form_ = decoder.form();
        if (decoder.exact())
            break;
        // Told the form, a reading is exact unless the file changed.
        if (known)
            throw EngineError(ErrorCode::SealedDamaged);
        known = form_;
    }
    // Reached without a chooser when all the text was ASCII or there was none; the encoding found
    // at the end then serves.
    if (!chooser_)
        chooser_.emplace(form_.encoding);
}

SealedListReader::~SealedListReader() = default;

void SealedListReader::readOnce(age::Opener& opener, ListFileDecoder& decoder)
{
    QByteArray piece(kSourcePiece, Qt::Uninitialized);
    translated([&] {
        for (qsizetype got; (got = source_.read(piece.data(), kSourcePiece)) > 0;)
            opener.write({reinterpret_cast<const std::uint8_t*>(piece.constData()), std::size_t(got)});
        // The opener finishes before the decoder, because it may still release plaintext at its
        // end and the decoder must have seen it all before it closes the last line.
        opener.finish();
    });
    decoder.finish();
}

// Decrypts the source again and re-encodes it part by part, without holding the whole text. Parts
// may reach the sink before the end of the file is checked, so a caller must discard the output if
// this throws.
void SealedListReader::writeTo(ListFormat format, ListFileWriter::Sink out)
{
    ListFileWriter writer(format, std::move(out));
    ListFileDecoder decoder([&writer](QStringView part, bool lineEnds) { writer.part(part, lineEnds); }, form_);
    source_.rewind();
    age::Opener opener(*fileKey_, into(decoder));
    readOnce(opener, decoder);
    // The form must match the one found at construction; a difference means the source no longer
    // reads as it did then.
    if (!decoder.exact() || decoder.form() != form_)
        throw EngineError(ErrorCode::SealedDamaged);
    // Whether the text ended in a line break is known only now, and is carried over to the output.
    writer.finish(decoder.endedWithBreak() ? FinalBreak::Yes : FinalBreak::No);
}

} // namespace qv
