#pragma once

// Sealed lists: the saved-list file with a mark, sealed in the age
// format (age-encryption.org/v1) to one passphrase or to X25519 keys. A
// sealed list opens with the age tool, and a file the age tool sealed opens
// here. Every age failure becomes an EngineError with its own message.

#include "age/AgeFile.h"
#include "engine/storage/ListFile.h"
#include "engine/storage/ListFileWriter.h"
#include "engine/storage/PasswordList.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace qv {

class FileReader;

// Recipients and identities from the user's words. A passphrase is taken as
// UTF-8 and must not be empty ("The passphrase is empty"). The keys throw
// "...is not a valid age recipient" / "...holds no valid age key" with the
// text or file named; the files throw "Cannot open file" when unreadable.
std::vector<age::Recipient> passphraseRecipients(QStringView passphrase, int workFactor = age::kDefaultWorkFactor);
std::vector<age::Identity> passphraseIdentities(QStringView passphrase);
age::Recipient parseRecipient(QStringView publicKey);
std::vector<age::Recipient> readRecipientsFile(const QString& path);
std::vector<age::Identity> readIdentityFile(const QString& path);
// The same for a name's own bytes (FileReader). A pipe is waited for as long
// as its writer takes; a file of more than kMaxKeyFile bytes throws
// "... is longer than 16 MiB, more than any file of age keys".
std::vector<age::Recipient> readRecipientsFile(const std::filesystem::path& path);
std::vector<age::Identity> readIdentityFile(const std::filesystem::path& path);
// More than any file of keys holds.
constexpr qint64 kMaxKeyFile = qint64(16) << 20;

// Seals the bytes of a list file (a ListFileWriter in kSealedList's format
// in front), the sealed bytes going to out as they are made. Nothing is
// complete before finish(); a writer dropped unfinished leaves out with a file
// that does not open.
class SealedListWriter {
public:
    using Sink = std::function<void(QByteArrayView)>;
    SealedListWriter(std::span<const age::Recipient> recipients, age::Armor armor, Sink out);
    ~SealedListWriter();
    SealedListWriter(const SealedListWriter&) = delete;
    SealedListWriter& operator=(const SealedListWriter&) = delete;

    void write(QByteArrayView bytes);
    void finish();

private:
    std::unique_ptr<age::Sealer> sealer_;
};

// What a sealed list holds: Unix text, as age -d prints it to a shell: UTF-8
// without a mark and LF breaks; UTF-16 LE with its mark only when a lone
// surrogate would not survive UTF-8. Opening reads every older form too (a
// mark, CR LF).
constexpr ListFormat kSealedList{TextEncoding::Utf8Unmarked, LineBreak::Lf};
constexpr ListFormat kSealedListWithLoneSurrogates{TextEncoding::Utf16LE, LineBreak::Lf};

// Writes list, exactly as its text stands (lines, the final break or none),
// in the sealed list's format, as a sealed file at path with the rules
// of every save (SafeFileWriter: atomic, a new file 0600, the old file whole
// on failure).
void saveSealedList(const PasswordList& list, const QString& path, std::span<const age::Recipient> recipients,
                    age::Armor armor = age::Armor::No);

// Whether a file's first bytes start an age header that parses (after the
// version line, or inside the armor's BEGIN line), whatever its name; a text
// that only starts like one is no sealed file. Undecided while the bytes end
// inside what could still become a header; whole says they are the entire
// file. The window and the CLI read a file once, so they decide from what
// they read rather than opening the file a second time.
enum class SealedStart { Sealed, NotSealed, Undecided };
SealedStart sniffSealed(QByteArrayView start, bool whole);
// Reads reader's first bytes as far as sniffSealed needs and hands them back
// (FileReader::unread): the next read starts at the file's first byte again,
// a FIFO's or a pipe's included.
bool startsSealed(FileReader& reader);

// Who can open a sealed file, as its header's stanzas tell: a passphrase
// (an scrypt stanza) or age keys (any other).
enum class SealedFor { Passphrase, Keys };
// From a sealed file's first bytes, binary or armored: nullopt while they end
// inside the header. Throws NotSealedFile, or SealedDamaged for a header that
// does not parse.
std::optional<SealedFor> sealedFor(QByteArrayView start);
// Refuses, before any key work, what cannot open a list sealed for sealed: no
// key for a key-sealed list (SealedToKeys), keys for a passphrase-sealed one
// (SealedForPassphrase).
void checkOpenableWith(SealedFor sealed, bool keysGiven);

// The largest sealed file that can hold a list the list can hold (armored,
// with the largest header): anything larger is refused unread.
constexpr qint64 kMaxSealedListFile = [] {
    constexpr qint64 plain = 3 + 3 * qint64(PasswordList::Capacity);
    constexpr qint64 binary = (qint64(1) << 20) + 16 + plain + 16 * (plain / 65536 + 1);
    constexpr qint64 armored = (binary + 2) / 3 * 4;
    return armored + armored / 64 + 4096;
}();

// A sealed file that can be read more than once: read() gives up to count
// further bytes (0 at the end), rewind() starts again from the first.
struct SealedSource {
    std::function<qsizetype(char* buffer, qsizetype count)> read;
    std::function<void()> rewind;
};

// Opens a sealed list of any size in memory that stays flat, however long
// the list or its lines: the lines unsealListFile would give, without the
// list's capacity. The constructor reads the whole file once, to learn how
// its text decodes and which encoding would hold it (twice when an unmarked
// text turns out not to be UTF-8 only after its lines were looked at); the
// key is found only once. writeTo() then reads it again and writes the lines,
// each chunk only after it authenticated; an error there (the file changed,
// say) can leave out with part of the list, so a file is replaced only after
// writeTo() returned. Errors are unsealListFile's.
class SealedListReader {
public:
    SealedListReader(SealedSource source, std::span<const age::Identity> identities);
    // Asks for the identities only once the header showed who the list is
    // sealed for, so a passphrase is not asked for a key-sealed list.
    using IdentitiesFor = std::function<std::vector<age::Identity>(SealedFor)>;
    SealedListReader(SealedSource source, const IdentitiesFor& identitiesFor);
    ~SealedListReader();
    SealedListReader(const SealedListReader&) = delete;
    SealedListReader& operator=(const SealedListReader&) = delete;

    // Fed every line, remembering the file's encoding.
    const SaveEncodingChooser& chooser() const { return *chooser_; }
    // The lines and the final break, if any, through a ListFileWriter.
    void writeTo(ListFormat format, ListFileWriter::Sink out);

private:
    void readOnce(age::Opener& opener, ListFileDecoder& decoder, QByteArrayView first = {});

    SealedSource source_;
    std::vector<age::Identity> identities_;
    QByteArray header_; // the first reading's bytes up to the header's end
    std::optional<SealedFor> sealedFor_;
    std::optional<age::FileKey> fileKey_;
    ListFileForm form_;
    std::optional<SaveEncodingChooser> chooser_;
};

// The list file that the bytes of a sealed file hold, decoded as a saved-list
// file (so a file the age tool sealed from any list file opens too), without
// a list: it touches nothing shared, so the key derivation (seconds and
// gigabytes at a high work factor) can run off the window's thread. Throws on
// any failure: a wrong passphrase or key, a damaged or cut-short file, a text
// over the list's capacity. Decrypted bytes are wiped after use, the text
// when the result goes.
struct UnsealedText {
    DecodedText decoded;
    UnsealedText() = default;
    UnsealedText(UnsealedText&&) = default;
    UnsealedText& operator=(UnsealedText&&) = default;
    ~UnsealedText();
};
UnsealedText unsealListFile(QByteArrayView file, std::span<const age::Identity> identities);
// Sets list's text and encoding() from it; returns whether the text changed.
// All or nothing: a text over the list's capacity leaves the list as it was.
bool adoptUnsealed(PasswordList& list, const UnsealedText& unsealed);

} // namespace qv
