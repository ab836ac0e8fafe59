/*
 * Exercises sealed password lists against real files, pipes and in-memory bytes: saving,
 * recognising, opening whole and unsealing in pieces. The fixture gives each of its tests a
 * temporary folder, and small helpers build lists, read and write raw bytes, and damage a good
 * file at a chosen spot. Most checks compare two routes to the same result, such as a saved file
 * against its expected plaintext, or the streamed reader against a list opened whole. Failure
 * checks compare message texts and then look at what was left behind: the list, the folder or the
 * output. The last test has its own suite and lowers the memory limit in a forked child.
 */
#include "age/Armor.h"
#include "age/Header.h"
#include "engine/storage/FileReader.h"
#include "engine/storage/ListFile.h"
#include "engine/storage/PasswordList.h"
#include "engine/storage/SealedList.h"
#include "tests/support/AgeTool.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/ForkedFunction.h"
#include "tests/support/ListFiles.h"
#include "tests/support/WorkFactor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

// Holds a character outside ASCII, so that the passphrase's encoding matters too: the age tool is
// given the UTF-8 form and must derive the same key.
const QString kPassphrase = QStringLiteral("correct horse \u00e9");

// Shared by a wrong passphrase and an altered scrypt stanza body: in both the file key fails to
// unwrap, and nothing in the file tells the two apart.
const std::string kWrongKey = "Wrong passphrase, or the file is damaged";
const std::string kDamaged = "The sealed file is damaged, cut short or was altered";

// A file that cannot be opened reads as empty, so a missing file and an empty one look alike here;
// compare against content that is not empty to tell them apart.
QByteArray readRaw(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE leaves only this function, not the test that called it, so after a failed open the
// caller runs on with the old file.
void writeRaw(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// Masks off the file type and the set-id and sticky bits, leaving the nine permission bits. If
// stat fails, the check is recorded and the zeroed struct makes the result 0.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.toLocal8Bit().constData(), &st), 0);
    return st.st_mode & 0777;
}

// good with the Base64 character at `at` changed to another valid one, so the
// bytes it stands for differ but still parse.
QByteArray withCharChanged(const QByteArray& good, qsizetype at)
{
    QByteArray bytes = good;
    // Both A and B belong to the Base64 alphabet, so the line keeps its form and length: A becomes
    // B, and any other character becomes A.
    bytes[at] = bytes[at] == 'A' ? 'B' : 'A';
    return bytes;
}

PasswordList listOf(const QString& text)
{
    PasswordList list;
    list.setText(text);
    return list;
}

// More than three 64 KiB chunks of UTF-8, with characters of 1 to 4 bytes.
QString longText()
{
    QString text;
    // The bound counts UTF-16 units, not bytes: the first line, with the number 0, adds 10 units,
    // two of them for the key emoji's surrogate pair.
    for (int i = 0; text.size() < 120000; ++i)
        text += QStringLiteral("pw%1-\u00e9\u20ac\U0001F511\r\n").arg(i);
    return text;
}

// A new fixture object, and so a new folder, is made for each test, which lets the tests reuse
// names such as list.age without seeing each other's files.
class SealedListTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QStringList entries() const
    {
        // Hidden entries are listed as well, so that a leftover temporary file whose name starts
        // with a dot would still show up in a comparison.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // The list file Save writes for list when UTF-8 is remembered.
    // Unix text: LF breaks, UTF-8 without a mark, or UTF-16 LE with its mark
    // for a text UTF-8 cannot hold.
    static QByteArray unixText(const PasswordList& list)
    {
        QString text = list.text();
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // The round trip through UTF-8 finds text it cannot hold: a lone surrogate comes back as a
        // replacement character, so the comparison fails and the UTF-16 branch below is taken. An
        // empty text survives the trip and gives no bytes at all, not even a mark.
        if (QString::fromUtf8(text.toUtf8()) == text)
            return text.toUtf8();
        // The length 2 is explicit for the mark, and the units are copied as they lie in memory,
        // which is little endian only on a little-endian machine. For the text a, D800, z and one
        // LF this gives 2 + 4 * 2 = 10 bytes.
        return QByteArray("\xFF\xFE", 2) +
               QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
    }

    QTemporaryDir dir;
};

// One way to seal and open: the identities must be able to open what is sealed to the recipients,
// or the tests that loop over these cases fail. The name goes into the trace of a failing check.
struct Keys {
    const char* name;
    std::vector<age::Recipient> recipients;
    std::vector<age::Identity> identities;
    age::Armor armor;
};

std::vector<Keys> keyCases()
{
    const age::X25519KeyPair a = age::generateX25519();
    const age::X25519KeyPair b = age::generateX25519();
    std::vector<Keys> cases;
    cases.push_back({"passphrase", passphraseRecipients(kPassphrase, kTestWorkFactor),
                     passphraseIdentities(kPassphrase), age::Armor::No});
    // Sealed to a and b but opened with b's identity alone, so the opener has to get past a stanza
    // that is not its own before it finds the one it can unwrap.
    cases.push_back(
        {"second of two keys, armored",
         {parseRecipient(QString::fromStdString(a.recipient)), parseRecipient(QString::fromStdString(b.recipient))},
         {age::Identity::x25519(b.identity)},
         age::Armor::Yes});
    return cases;
}

} // namespace

// The sealed plaintext is the list as Unix text, and it opens back into the
// same text, whatever the recipients and armor.
TEST_F(SealedListTest, SealedListsOpenToTheSameText)
{
    // Covers an empty list, a last line without a break, blank lines and characters of different
    // widths. The surrogate text has an explicit length of 5 units: a, D800, z, CR and LF.
    const QString texts[] = {
        QString(),
        QStringLiteral("only line, no break"),
        QStringLiteral("aB3$xYz9\r\nk\u00e9y\u20ac\r\n\r\n\U0001F511\r\n"),
        // A lone surrogate does not survive UTF-8: UTF-16 LE with its mark.
        QString::fromUtf16(u"a\xD800z\r\n", 5),
        longText(),
    };
    for (const Keys& keys : keyCases()) {
        for (const QString& text : texts) {
            SCOPED_TRACE(std::string(keys.name) + ", " + std::to_string(text.size()) + " units");
            const PasswordList list = listOf(text);
            const QString file = path("list.age");
            saveSealedList(list, file, keys.recipients, keys.armor);
            EXPECT_EQ(modeOf(file), 0600);
            EXPECT_TRUE(isSealedFile(file));

            const QByteArray sealed = readRaw(file);
            // Opens the file with the age library directly, not through the list code, so that an
            // error made alike in saving and opening a list cannot cancel itself out.
            const SecretVector plain =
                age::open({reinterpret_cast<const std::uint8_t*>(sealed.constData()), std::size_t(sealed.size())},
                          keys.identities);
            const QByteArray saved = unixText(list);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(plain.data()), qsizetype(plain.size())), saved);

            // Starts from a list with other content, so the check below also shows that opening
            // replaces the text and does not add to it.
            PasswordList opened = listOf(QStringLiteral("old\r\n"));
            EXPECT_TRUE(openSealedList(opened, file, keys.identities));
            EXPECT_EQ(opened.text(), text);
            // The remembered encoding must be the one that the plain list file with the same bytes
            // would give, so sealing makes no difference to it.
            EXPECT_EQ(opened.encoding(), decodeListFile(saved).encoding);
            // Removed so that the next round's mode check looks at a newly created file and not at
            // one replaced over an existing 0600 file.
            QFile::remove(file);
        }
    }
}

// Lists sealed before the payload became Unix text (UTF-8 or UTF-16 with a
// mark, CR LF) still open to the same text.
TEST_F(SealedListTest, OlderPayloadsStillOpen)
{
    // The literals are split after the marks because a hex escape takes in every hex digit that
    // follows: written in one piece, the letter a would become part of the escape for BF or FE.
    const QByteArray payloads[] = {
        QByteArrayLiteral("\xEF\xBB\xBF"
                          "a\xC3\xA9\r\nb\r\n"),
        QByteArray("\xFF\xFE"
                   "a\0\xE9\0\r\0\n\0b\0\r\0\n\0",
                   14),
        QByteArrayLiteral("a\xC3\xA9\nb\n"),
    };
    for (const QByteArray& payload : payloads) {
        QByteArray sealed;
        // Writes the payload through the writer itself, because saving a list would turn it into
        // today's Unix text first and the older forms would never reach the opener.
        SealedListWriter writer(passphraseRecipients(kPassphrase, kTestWorkFactor), age::Armor::No,
                                [&sealed](QByteArrayView bytes) { sealed.append(bytes); });
        writer.write(payload);
        // The sealed bytes are complete only after finish: the age format marks the last chunk as
        // final, and a payload without that mark counts as cut short.
        writer.finish();
        PasswordList list;
        EXPECT_TRUE(openSealedBytes(list, sealed, passphraseIdentities(kPassphrase)));
        EXPECT_EQ(list.text(), QStringLiteral("a\u00e9\r\nb\r\n")) << payload.toHex().toStdString();
    }
}

// Every failure names its cause and leaves the list, text and encoding, as it was.
TEST_F(SealedListTest, FailuresLeaveTheListUnchanged)
{
    const QString file = path("list.age");
    saveSealedList(listOf(longText()), file, passphraseRecipients(kPassphrase, kTestWorkFactor));
    const QByteArray good = readRaw(file);
    // Index of the first character of the header's MAC, just after the three dashes and the space:
    // the pattern is 5 bytes long and begins with the line break before them.
    const qsizetype macAt = good.indexOf("\n--- ") + 5;
    // The payload starts right after the line break that ends the MAC line. It is binary: a
    // 16-byte nonce, then chunks of up to 65536 bytes of text, each followed by a 16-byte tag.
    const qsizetype payloadAt = good.indexOf('\n', macAt) + 1;
    // Flips the lowest bit, which always changes the byte. That suits the binary payload; in the
    // header it could give a character outside Base64, which is why withCharChanged is used there.
    const auto flipped = [&](qsizetype at) {
        QByteArray bytes = good;
        bytes[at] = char(bytes[at] ^ 0x01);
        return bytes;
    };
    // The line after the stanza's arguments is its body, the wrapped file key. A change there
    // makes unwrapping fail, which is why that case expects the wrong-passphrase message.
    const qsizetype bodyAt = good.indexOf('\n', good.indexOf("-> scrypt")) + 1;
    QByteArray overWorked = good;
    // The stanza line ends with the work factor as a power of two, so this asks for 2^23. The
    // pattern matches only while the test work factor is 10; with another one the file would stay
    // good and the case would test nothing.
    overWorked.replace(QByteArrayLiteral(" 10\n"), QByteArrayLiteral(" 23\n"));

    struct Case {
        const char* name;
        QByteArray file;
        QString passphrase;
        std::string error;
    };
    // Offset 20 in the payload lies past the 16-byte nonce, inside the first chunk. The cut at 16
    // + 65536 + 16 leaves the nonce and one chunk whose tag is sound, so only the missing final
    // mark can give the cut away. The version case replaces in a copy, because replace changes the
    // array it is called on.
    const Case cases[] = {
        {"wrong passphrase", good, QStringLiteral("correct horse e"), kWrongKey},
        {"stanza body altered", withCharChanged(good, bodyAt + 10), kPassphrase, kWrongKey},
        {"header MAC altered", withCharChanged(good, macAt + 10), kPassphrase, kDamaged},
        {"first chunk altered", flipped(payloadAt + 20), kPassphrase, kDamaged},
        {"last chunk altered", flipped(good.size() - 1), kPassphrase, kDamaged},
        {"cut in the last chunk", good.first(good.size() - 1), kPassphrase, kDamaged},
        {"cut after a whole chunk", good.first(payloadAt + 16 + 65536 + 16), kPassphrase, kDamaged},
        {"cut in the header", good.first(macAt), kPassphrase, kDamaged},
        {"a byte appended", good + 'x', kPassphrase, kDamaged},
        {"work factor 2^23", overWorked, kPassphrase,
         "The sealed file's passphrase would take too long to check (its scrypt work factor is too high)"},
        {"newer version", QByteArray(good).replace("age-encryption.org/v1", "age-encryption.org/v2"), kPassphrase,
         "The sealed file uses a newer version of the age format"},
        {"a plain list file", "pw1\r\npw2\r\n", kPassphrase, "The file is not a sealed list (age file)"},
        {"an empty file", "", kPassphrase, "The file is not a sealed list (age file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeRaw(file, c.file);
        PasswordList list = listOf(QStringLiteral("keep\r\nme"));
        // A list encoding that none of the damaged files would bring, so a failed opening that
        // touched the encoding before it gave up would be noticed.
        list.setEncoding(TextEncoding::Utf16BE);
        EXPECT_EQ(errorOf([&] { openSealedList(list, file, passphraseIdentities(c.passphrase)); }), c.error);
        EXPECT_EQ(list.text(), QStringLiteral("keep\r\nme"));
        EXPECT_EQ(list.encoding(), TextEncoding::Utf16BE);
    }
}

// Names are chosen to mislead: sealed content goes under .txt or no extension, plain text under
// .age. The armored form may follow blank lines and spaces, and such a file must open as well as
// be recognised, or the two rules would drift apart.
TEST_F(SealedListTest, SealedFilesAreKnownByTheirFirstLineWhateverTheirName)
{
    saveSealedList(listOf("pw\r\n"), path("sealed.txt"), passphraseRecipients(kPassphrase, kTestWorkFactor));
    saveSealedList(listOf("pw\r\n"), path("armored"), passphraseRecipients(kPassphrase, kTestWorkFactor),
                   age::Armor::Yes);
    writeRaw(path("blank lines first"), "\r\n\n  " + readRaw(path("armored")));
    writeRaw(path("list.age"), "age-encryption.org/v1 is what I call it\r\n");
    writeRaw(path("empty.age"), "");
    EXPECT_TRUE(isSealedFile(path("sealed.txt")));
    EXPECT_TRUE(isSealedFile(path("armored")));
    EXPECT_TRUE(isSealedFile(path("blank lines first")));
    EXPECT_FALSE(isSealedFile(path("list.age")));
    EXPECT_FALSE(isSealedFile(path("empty.age")));
    // Text that starts like a sealed file but whose bytes are no age header.
    const QByteArray sealedBytes = readRaw(path("sealed.txt"));
    // Keeps the version line and the stanza, with the line break before the dashes, and drops the
    // MAC line and the payload. All that is there is well formed, so only the missing end decides.
    const QByteArray headerOnly = sealedBytes.left(sealedBytes.indexOf("\n---") + 1);
    const std::pair<const char*, QByteArray> lookalikes[] = {
        {"version line, then text", "age-encryption.org/v1\nmy passwords\nhunter2\n"},
        {"version line alone", "age-encryption.org/v1\n"},
        {"header cut before its MAC", headerOnly},
        {"armor line, then text", "\n\n-----BEGIN AGE ENCRYPTED FILE-----\nnot base64 at all!\n"},
        {"armor of no header", "-----BEGIN AGE ENCRYPTED FILE-----\naGVsbG8=\n-----END AGE ENCRYPTED FILE-----\n"},
    };
    for (const auto& [name, bytes] : lookalikes) {
        writeRaw(path("lookalike"), bytes);
        EXPECT_FALSE(isSealedFile(path("lookalike"))) << name;
    }
    // A file that cannot be opened is an error, not a plain no, so a caller cannot mistake a
    // missing file for an unsealed one.
    EXPECT_EQ(errorOf([&] { isSealedFile(path("missing")); }),
              "Cannot open file \"" + path("missing").toStdString() + "\". No such file or directory");

    PasswordList list;
    EXPECT_TRUE(openSealedList(list, path("blank lines first"), passphraseIdentities(kPassphrase)));
    EXPECT_EQ(list.text(), "pw\r\n");
}

// Told from the first bytes alone: undecided while more could complete a
// header, so a reader reads on only as far as the rule needs.
TEST_F(SealedListTest, TheFirstBytesTellASealedFile)
{
    saveSealedList(listOf("pw\r\n"), path("sealed"), passphraseRecipients(kPassphrase, kTestWorkFactor));
    saveSealedList(listOf("pw\r\n"), path("armored"), passphraseRecipients(kPassphrase, kTestWorkFactor),
                   age::Armor::Yes);
    const QByteArray sealed = readRaw(path("sealed")), armored = readRaw(path("armored"));
    // The same bytes are used in two cases below that differ only in the flag: undecided while
    // more may come, not sealed once they are the whole file.
    const QByteArray header = sealed.left(sealed.indexOf("\n---") + 1);
    // The flag says whether start is the whole file. The 300 letters are ruled out even with more
    // to come, since no continuation can turn them into a header, while the first 10 bytes of a
    // sealed file are still a beginning of the version line.
    const struct {
        const char* name;
        QByteArray start;
        bool whole;
        SealedStart verdict;
    } cases[] = {
        {"sealed", sealed, true, SealedStart::Sealed},
        {"armored", armored, true, SealedStart::Sealed},
        {"header without its MAC, more to come", header, false, SealedStart::Undecided},
        {"header without its MAC, the whole file", header, true, SealedStart::NotSealed},
        {"a few bytes, more to come", sealed.left(10), false, SealedStart::Undecided},
        {"text", "first\nsecond\n", true, SealedStart::NotSealed},
        {"long text", QByteArray(300, 'x'), false, SealedStart::NotSealed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sniffSealed(c.start, c.whole), c.verdict) << c.name;
}

// A pipe read once: what the look at its start took is read again.
TEST_F(SealedListTest, APipeIsToldAndReadInOnePass)
{
    saveSealedList(listOf("pw\r\n"), path("sealed"), passphraseRecipients(kPassphrase, kTestWorkFactor));
    // 70012 bytes in all, more than the 64 KiB a Linux pipe holds by default, so the reading has
    // to go on while the writer is still busy.
    const QByteArray text = "first\n" + QByteArray(70000, 'x') + "\nlast\n";
    for (const QByteArray& bytes : {readRaw(path("sealed")), text}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // Writing needs its own thread: a write larger than the pipe blocks until someone reads,
        // and on one thread that would be never. Closing the write end afterwards is what lets the
        // reader see the end of the data.
        std::thread writer([&] {
            EXPECT_EQ(write(fds[1], bytes.constData(), size_t(bytes.size())), bytes.size());
            close(fds[1]);
        });
        FileReader reader(QStringLiteral("/proc/self/fd/%1").arg(fds[0]));
        const bool sealed = startsSealed(reader);
        EXPECT_EQ(sealed, bytes != text);
        if (sealed) {
            // The look at the start has already taken bytes from the pipe, which cannot be
            // rewound, so the full content here shows that the reader hands them out again.
            EXPECT_EQ(reader.readAll(), bytes);
        } else {
            PasswordList list;
            EXPECT_TRUE(list.LoadFromFile(reader));
            EXPECT_EQ(list.text(LineBreak::Lf).toUtf8(), text);
        }
        // Joined only after the reading, since the writer may be blocked until the pipe has been
        // drained.
        writer.join();
        close(fds[0]);
    }
}

// A failed sealed save leaves the old file whole and no temporary file behind.
TEST_F(SealedListTest, AFailedSaveKeepsTheOldFile)
{
    writeRaw(path("list.age"), "old");
    const std::vector<age::Recipient> none;
    // Sealing to no recipients makes the encryption itself fail. Only the start of the message is
    // compared: rfind with position 0 can match nowhere but at the beginning, and the reason after
    // it is left open.
    EXPECT_EQ(errorOf([&] {
                  saveSealedList(listOf("pw\r\n"), path("list.age"), none);
              }).rfind("The age encryption failed: ", 0),
              0u);
    EXPECT_EQ(readRaw(path("list.age")), "old");
    // The list of entries, hidden ones included, must hold nothing but the old file, which shows
    // that no temporary file was left.
    EXPECT_EQ(entries(), QStringList{"list.age"});
    const QString noFolder = path("no/such/folder.age");
    EXPECT_EQ(errorOf([&] {
                  saveSealedList(listOf("pw\r\n"), noFolder, passphraseRecipients(kPassphrase, kTestWorkFactor));
              }),
              "Cannot create file \"" + noFolder.toStdString() + "\". No such file or directory");
}

TEST_F(SealedListTest, KeysAndKeyFilesAreCheckedWithClearErrors)
{
    const age::X25519KeyPair key = age::generateX25519();
    // The comment and the blank line must be skipped, so the file counts as one recipient. In the
    // next file one good line does not make up for a bad one: the whole file is refused.
    writeRaw(path("recipients"), QByteArray("# team\n\n") + key.recipient.c_str() + "\n");
    writeRaw(path("bad recipients"), QByteArray(key.recipient.c_str()) + "\nage1notakey\n");
    writeRaw(path("identity"), QByteArray("# created: now\n") + key.identity.c_str() + "\n");
    writeRaw(path("no identity"), "# nothing here\n");
    EXPECT_EQ(readRecipientsFile(path("recipients")).size(), 1u);
    EXPECT_EQ(readIdentityFile(path("identity")).size(), 1u);

    // Each action is stored as a function and runs later inside errorOf, so the key and the paths
    // it captures by reference must live until the loop is over.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[] { parseRecipient(u"age1notakey"); }, "\"age1notakey\" is not a valid age recipient (age1...)"},
        {[&] { parseRecipient(QString::fromStdString(key.identity)); },
         "\"" + key.identity + "\" is not a valid age recipient (age1...)"},
        {[&] { readRecipientsFile(path("bad recipients")); }, "The recipients file \"" +
                                                                  path("bad recipients").toStdString() +
                                                                  "\" must hold age recipients (age1...), one a line"},
        {[&] { readIdentityFile(path("no identity")); }, "The identity file \"" + path("no identity").toStdString() +
                                                             "\" holds no valid age key (AGE-SECRET-KEY-1...)"},
        {[&] { readIdentityFile(path("missing")); },
         "Cannot open file \"" + path("missing").toStdString() + "\". No such file or directory"},
        {[] { passphraseRecipients(u""); }, "The passphrase is empty"},
        {[] { passphraseIdentities(u""); }, "The passphrase is empty"},
    };
    for (const auto& [action, error] : cases)
        EXPECT_EQ(errorOf(action), error);
}

// The reference tool both ways: it opens what we seal with a passphrase, and
// a file it seals from an LF text without a mark to an age-keygen key opens
// here as a list.
TEST_F(SealedListTest, TheAgeToolOpensOurFilesAndWeOpenItsFiles)
{
    // A missing tool fails the test and does not skip it, so a machine without the package cannot
    // pass by testing nothing.
    ASSERT_EQ(access(QV_AGE_TOOL, X_OK), 0) << QV_AGE_TOOL << " is missing: install the Debian package age";
    const PasswordList list = listOf(QStringLiteral("aB3$xYz9\r\nk\u00e9y\r\n"));
    saveSealedList(list, path("ours.age"), passphraseRecipients(kPassphrase, kTestWorkFactor));
    const std::string passphrase = kPassphrase.toStdString();
    // The age tool asks for the passphrase on its terminal and takes none on the command line, so
    // it is run on one with the passphrase as input.
    const test::ToolResult opened = test::runOnTerminal(
        {QV_AGE_TOOL, "-d", "-o", path("ours.txt").toStdString(), path("ours.age").toStdString()}, passphrase);
    ASSERT_EQ(opened.exitCode, 0) << opened.terminal;
    EXPECT_EQ(readRaw(path("ours.txt")), "aB3$xYz9\nk\xC3\xA9y\n");

    const test::ToolResult keygen = test::runOnTerminal({QV_AGE_KEYGEN_TOOL, "-o", path("key.txt").toStdString()});
    ASSERT_EQ(keygen.exitCode, 0) << keygen.terminal;
    const test::ToolResult pub = test::runOnTerminal({QV_AGE_KEYGEN_TOOL, "-y", path("key.txt").toStdString()});
    ASSERT_EQ(pub.exitCode, 0) << pub.terminal;
    // A terminal normally turns LF into CR LF on output, so the recipient is cut at whichever
    // comes first; a stray CR would make it invalid as an argument.
    const std::string recipient = pub.terminal.substr(0, pub.terminal.find_first_of("\r\n"));
    writeRaw(path("theirs.txt"), "one\nk\xC3\xA9y\n");
    const test::ToolResult sealed = test::runOnTerminal(
        {QV_AGE_TOOL, "-r", recipient, "-o", path("theirs.age").toStdString(), path("theirs.txt").toStdString()});
    ASSERT_EQ(sealed.exitCode, 0) << sealed.terminal;
    PasswordList theirs;
    EXPECT_TRUE(openSealedList(theirs, path("theirs.age"), readIdentityFile(path("key.txt"))));
    // The final line break ends the second line and does not begin a third, empty one.
    EXPECT_EQ(theirs.lineCount(), 2);
    EXPECT_EQ(theirs.line(0), u"one");
}

namespace {

// file, read from its start again on each rewind (it may change in between).
SealedSource sourceOf(const std::vector<std::uint8_t>& file, int& readings)
{
    // Shared by the two functions returned below, which outlive this call: reading moves the
    // position on and rewinding sets it back to 0.
    auto at = std::make_shared<std::size_t>(0);
    // The file is captured by reference, so the caller must keep it alive, and a change to it
    // shows at once. The position belongs to the content it was reached in, so a rewind has to
    // come between a change and the next read.
    return {[&file, at](char* buffer, qsizetype count) {
                // Gives at most what is left: with 10 bytes to go and 64 asked for, n is 10, and
                // the next call gives 0, which stands for the end.
                const std::size_t n = std::min(std::size_t(count), file.size() - *at);
                std::copy_n(file.begin() + std::ptrdiff_t(*at), n, buffer);
                *at += n;
                return qsizetype(n);
            },
            [at, &readings] {
                *at = 0;
                // Counts rewinds only. The first reading needs none, which is why callers start
                // their counter at 1.
                ++readings;
            }};
}

} // namespace

// A sealed list read in pieces writes exactly what opening it into the list
// and saving that list writes, in both forms the CLI asks for, whatever the
// file holds; only a file that changes between readings fails.
TEST_F(SealedListTest, StreamedUnsealingWritesWhatTheOpenedListWould)
{
    const age::X25519KeyPair key = age::generateX25519();
    const std::vector<age::Recipient> recipients{parseRecipient(QString::fromStdString(key.recipient))};
    const std::vector<age::Identity> identities{age::Identity::x25519(key.identity)};
    QByteArray manyLines;
    for (int i = 0; manyLines.size() < 150000; ++i)
        manyLines += "line " + QByteArray::number(i) + "\r\n";
    // The texts with a stray byte after many lines look like UTF-8 for more than two 64 KiB
    // chunks, so the reader learns late that its first reading of them was wrong. The UTF-16 texts
    // contain zero bytes and need explicit lengths: one is a mark and 5 units, 12 bytes, the other
    // a mark and 2 units, 6 bytes.
    const QByteArray plaintexts[] = {
        "",
        "ascii\r\nlines\r\n",
        "first\r\nthen k\xC3\xA9y\nand \xE2\x82\xAC\r",
        "caf\xE9\r\n\xE9t\xE9",
        // UTF-8 for more than a chunk, then a byte that is not.
        "\xC3\xA9\r\n" + manyLines + "\xE9\r\n",
        "\xEF\xBB\xBF" + manyLines + "\xFF",
        "\xEF\xBB\xBFmarked \xC3\xA9\r\n",
        QByteArray("\xFF\xFE"
                   "a\0\x00\xD8\r\0\n\0b\0",
                   12),
        QByteArray("\xFE\xFF\0\xE9\0\n", 6),
    };
    for (const QByteArray& plaintext : plaintexts) {
        SCOPED_TRACE(plaintext.left(40).toStdString());
        const std::vector<std::uint8_t> sealed = age::seal(
            {reinterpret_cast<const std::uint8_t*>(plaintext.constData()), std::size_t(plaintext.size())}, recipients);
        // The list opened whole is the yardstick: both the encoding and the bytes expected from
        // the reader are worked out from it.
        PasswordList list;
        openSealedBytes(list, QByteArrayView(reinterpret_cast<const char*>(sealed.data()), qsizetype(sealed.size())),
                        identities);
        // Fed the list's lines one by one, to compare with the chooser the reader has filled by
        // the time it is constructed.
        SaveEncodingChooser chooser(list.encoding());
        for (qsizetype i = 0; i < list.lineCount(); ++i)
            chooser.addLine(list.line(i));

        int readings = 1;
        SealedListReader reader(sourceOf(sealed, readings), identities);
        EXPECT_EQ(reader.chooser().result(), chooser.result());
        EXPECT_EQ(reader.chooser().validUtf16(), chooser.validUtf16());
        // The first form is the encoding chosen for saving, with CR LF; the second is LF with
        // unmarked UTF-8, or UTF-16 LE where the text has a lone surrogate, as in the plaintext
        // with D800.
        const ListFormat formats[] = {
            {chooser.result(), LineBreak::CrLf},
            {chooser.validUtf16() ? TextEncoding::Utf8Unmarked : TextEncoding::Utf16LE, LineBreak::Lf}};
        for (const ListFormat& format : formats) {
            QByteArray expected, written;
            ListFileWriter writer(format, [&expected](QByteArrayView bytes) { expected += bytes; });
            for (qsizetype i = 0; i < list.lineCount(); ++i)
                writer.line(list.line(i));
            // The lines are passed without their breaks, so whether the last one had a break has
            // to be told separately, or lists with and without a final break would come out the
            // same.
            writer.finish(list.endsWithLineBreak() ? FinalBreak::Yes : FinalBreak::No);
            reader.writeTo(format, [&written](QByteArrayView bytes) { written += bytes; });
            // Compared as a plain truth value so that a failure prints the two sizes and not some
            // 150,000 bytes of text.
            EXPECT_TRUE(written == expected) << written.size() << " bytes, not " << expected.size();
        }
        // At most three rewinds for opening and both writes together, however late the encoding
        // turned out to be another one.
        EXPECT_LE(readings, 4);
    }

    // Another file under the same name by the time of writing.
    std::vector<std::uint8_t> file = age::seal({}, recipients);
    int readings = 1;
    SealedListReader reader(sourceOf(file, readings), identities);
    // The same empty text sealed again to the same key still gives another file, since age draws a
    // new file key and nonce each time. The source refers to this vector, so the reader meets the
    // new bytes on its next reading.
    file = age::seal({}, recipients);
    QByteArray written;
    EXPECT_EQ(errorOf([&] { reader.writeTo(kSealedList, [&written](QByteArrayView bytes) { written += bytes; }); }),
              kDamaged);
    // The change has to be noticed before any output: the caller must not be left with part of a
    // list.
    EXPECT_EQ(written, QByteArray());
}

// The header's stanzas tell who a list is sealed for: a key-sealed list
// opened with a passphrase says to use a key file, a passphrase-sealed one
// given keys says to drop them, and a key that does not match is not called
// a wrong passphrase. The window's whole-file path and the CLI's streamed
// reader say the same; the reader asks for identities knowing the answer.
TEST_F(SealedListTest, TheHeaderTellsWhoAListIsSealedFor)
{
    const age::X25519KeyPair key = age::generateX25519(), other = age::generateX25519();
    const QByteArray plain = "pw\r\n";
    const auto sealedTo = [&](std::vector<age::Recipient> recipients, age::Armor armor) {
        return age::seal({reinterpret_cast<const std::uint8_t*>(plain.constData()), std::size_t(plain.size())},
                         recipients, armor);
    };
    // One file is armored and the other binary, so the checks below see the header in both forms.
    const std::vector<std::uint8_t> toKey =
        sealedTo({parseRecipient(QString::fromStdString(key.recipient))}, age::Armor::Yes);
    const std::vector<std::uint8_t> toPassphrase =
        sealedTo(passphraseRecipients(kPassphrase, kTestWorkFactor), age::Armor::No);
    const std::vector<age::Identity> passphrase = passphraseIdentities(kPassphrase);
    const std::vector<age::Identity> wrongPassphrase = passphraseIdentities(QStringLiteral("wrong"));
    const std::vector<age::Identity> otherKey{age::Identity::x25519(other.identity)};
    const std::string toKeys = "This list is sealed to age keys; open it with quorvane-cli unseal -i KEYFILE";
    const std::string dropKeys = "This list is sealed with a passphrase, not to age keys: drop -i";
    const std::string noKey = "None of the age keys given opens this list (it is sealed to other keys)";
    // The files and identities are held by reference to the vectors above, which outlive the
    // table.
    const struct {
        const char* name;
        const std::vector<std::uint8_t>& file;
        const std::vector<age::Identity>& identities;
        std::string error;
    } cases[] = {
        {"key-sealed, a passphrase", toKey, passphrase, toKeys},
        {"key-sealed, another key", toKey, otherKey, noKey},
        {"passphrase-sealed, a key", toPassphrase, otherKey, dropKeys},
        {"passphrase-sealed, a wrong passphrase", toPassphrase, wrongPassphrase, kWrongKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArrayView bytes(reinterpret_cast<const char*>(c.file.data()), qsizetype(c.file.size()));
        PasswordList list;
        EXPECT_EQ(errorOf([&] { openSealedBytes(list, bytes, c.identities); }), c.error);
        int readings = 1;
        // Constructing the reader is enough to fail: it is given the identities there, and no
        // writeTo call is made.
        EXPECT_EQ(errorOf([&] { SealedListReader(sourceOf(c.file, readings), c.identities); }), c.error);
    }

    const struct {
        const std::vector<std::uint8_t>& file;
        SealedFor sealed;
    } kinds[] = {{toKey, SealedFor::Keys}, {toPassphrase, SealedFor::Passphrase}};
    for (const auto& k : kinds) {
        const QByteArrayView bytes(reinterpret_cast<const char*>(k.file.data()), qsizetype(k.file.size()));
        EXPECT_EQ(sealedFor(bytes), k.sealed);
        EXPECT_EQ(sealedFor(bytes.first(20)), std::nullopt);
        std::vector<SealedFor> asked;
        int readings = 1;
        // The function is asked for identities only once the kind is known, and exactly once, so a
        // program can prompt for a passphrase or read a key file as needed and the user is not
        // asked twice.
        SealedListReader reader(sourceOf(k.file, readings), [&](SealedFor sealed) {
            asked.push_back(sealed);
            return sealed == SealedFor::Keys ? std::vector<age::Identity>{age::Identity::x25519(key.identity)}
                                             : passphraseIdentities(kPassphrase);
        });
        EXPECT_EQ(asked, std::vector<SealedFor>{k.sealed});
    }
    // The flag tells whether keys are on offer: false stands for a passphrase and true for keys,
    // so both calls here are mismatches and give the same texts as the openings above.
    EXPECT_EQ(errorOf([] { checkOpenableWith(SealedFor::Keys, false); }), toKeys);
    EXPECT_EQ(errorOf([] { checkOpenableWith(SealedFor::Passphrase, true); }), dropKeys);
    EXPECT_EQ(errorOf([] { (void)sealedFor("pw1\r\npw2\r\n"); }), "The file is not a sealed list (age file)");
}

// A header at the size limit made of empty stanzas (174,000 of "-> a" and an
// empty body) is refused as sealed to other keys on each way in, its bytes
// parsed at most twice (the look at who it is for, then the opening): reading
// it again from its start after every piece made the refusal take most of a second.
TEST_F(SealedListTest, AHostileHeaderIsParsedOnceAndRefused)
{
    std::string header = "age-encryption.org/v1\n";
    // Each round adds a stanza of 6 bytes and keeps 48 free for the MAC line: 4 for the dashes and
    // space, 43 characters and a line break. The header thus ends at the size limit or a few bytes
    // under it, and is not refused for its size.
    while (header.size() + 6 + 48 <= age::kMaxHeaderSize)
        header += "-> a\n\n";
    // 43 characters are the unpadded Base64 length of a 32-byte MAC, so the line has the right
    // form. Its value does not matter: checking it takes the file key, and no stanza here yields
    // one.
    header += "--- " + std::string(43, 'A') + "\n";
    const std::vector<std::uint8_t> binary(header.begin(), header.end());
    const std::vector<age::Identity> key{age::Identity::x25519(age::generateX25519().identity)};
    const std::string noKey = "None of the age keys given opens this list (it is sealed to other keys)";
    for (const std::vector<std::uint8_t>& file : {binary, age::armor(binary)}) {
        SCOPED_TRACE(file.size() == binary.size() ? "binary" : "armored");
        const QByteArrayView bytes(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
        std::uint64_t before = age::headerBytesParsed();
        // The library's counter is a running total, so each call gives the bytes parsed since the
        // last one and starts the next measurement.
        const auto parsed = [&before] {
            const std::uint64_t since = age::headerBytesParsed() - before;
            before = age::headerBytesParsed();
            return since;
        };
        int readings = 1;
        EXPECT_EQ(errorOf([&] { SealedListReader(sourceOf(file, readings), key); }), noKey);
        // The limit is the size of the binary header for both forms, so the armored file's longer
        // text gives it no extra allowance.
        EXPECT_LE(parsed(), 2 * header.size()) << "unseal";
        PasswordList list;
        EXPECT_EQ(errorOf([&] { openSealedBytes(list, bytes, key); }), noKey);
        EXPECT_LE(parsed(), 2 * header.size()) << "the window's opening";
        EXPECT_EQ(sealedFor(bytes), SealedFor::Keys);
        // Finding out who the list is for takes exactly one pass, with no second look from the
        // start.
        EXPECT_EQ(parsed(), header.size()) << "who it is sealed for";
    }
}

// Short of memory for the passphrase's scrypt, opening says that opening
// failed and why, never that encryption did.
TEST(SealedListMemoryTest, OpeningShortOfMemoryNamesTheOpening)
{
    // Serves twice: it is the list to open into, and its text must still be there after the
    // failure.
    PasswordList list = listOf(QStringLiteral("secret\r\n"));
    QByteArray sealed;
    {
        SealedListWriter writer(passphraseRecipients(kPassphrase, kTestWorkFactor), age::Armor::No,
                                [&sealed](QByteArrayView bytes) { sealed.append(bytes); });
        writer.write("secret\n");
        writer.finish();
    }
    // Work factor 20: scrypt asks for 1 GiB.
    const qsizetype line = sealed.indexOf("-> scrypt ");
    const qsizetype end = sealed.indexOf('\n', line);
    const qsizetype space = sealed.lastIndexOf(' ', end);
    sealed.replace(space + 1, end - space - 1, "20");
    // Run in a child process because the lowered limit would otherwise stay in force for the tests
    // that follow.
    const test::ForkedResult child = test::runForked([&] {
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        long pages = 0;
        // The first number in statm is the size of the whole address space in pages, the same
        // measure that RLIMIT_AS limits.
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        // The limit is set relative to what the process already uses, which varies from run to
        // run. 256 MiB more is room for ordinary work but far from the 1 GiB scrypt wants, so that
        // one allocation is what fails.
        limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
        setrlimit(RLIMIT_AS, &limit);
        // The child reports back a single string, so the message and the list's text are joined
        // with a bar and checked together by the parent.
        return errorOf([&] { openSealedBytes(list, sealed, passphraseIdentities(kPassphrase)); }) + '|' +
               list.text().toStdString();
    });
    EXPECT_EQ(child.output, "Cannot open the sealed file: not enough memory|secret\r\n");
}
