#include "engine/Characters.h"
#include "engine/storage/FileReader.h"
#include "engine/storage/ListFile.h"
#include "engine/storage/ListProtection.h"
#include "engine/storage/PasswordList.h"
#include "engine/storage/SafeFileWriter.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/ForkedFunction.h"
#include "tests/support/ListFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

QByteArray bytes(const char* data, qsizetype size) { return QByteArray(data, size); }

void writeRaw(const QString& path, const QByteArray& data)
{
    std::ofstream(path.toStdString(), std::ios::binary).write(data.constData(), data.size());
}

void writeFileSafely(const QString& path, QByteArrayView data)
{
    SafeFileWriter writer(path);
    writer.write(data);
    writer.commit();
}

QByteArray readRaw(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.toLocal8Bit().constData(), &st), 0);
    return st.st_mode & 0777;
}

class ListFileTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
};

} // namespace

TEST(ListFileDecode, MarksAreTestedInOrder)
{
    struct Case {
        QByteArray file;
        QString text;
        TextEncoding encoding;
    };
    const Case cases[] = {
        {"", "", TextEncoding::Ansi},
        {"plain\r\n", "plain\r\n", TextEncoding::Ansi},
        {"\xEF\xBB\xBFh\xC3\xA9", QString::fromUtf16(u"h\u00e9"), TextEncoding::Utf8},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", QChar(0xFEFF) + QString("x"), TextEncoding::Utf8},
        // Invalid UTF-8 after the mark: the empty text, no error.
        {"\xEF\xBB\xBFok\xFF", "", TextEncoding::Utf8},
        {"\xEF\xBB\xBF\xC0\xAF", "", TextEncoding::Utf8},
        {bytes("\xFF\xFEh\0\x3D\xD8", 6), QString::fromUtf16(u"h\xD83D", 2), TextEncoding::Utf16LE},
        {bytes("\xFE\xFF\0h\0i\0", 7), "hi", TextEncoding::Utf16BE},
        // Shorter than a mark, or a mark's prefix only: the code page.
        {"\xEF\xBB", QString::fromUtf16(u"\u00ef\u00bb"), TextEncoding::Ansi},
        {"\xFF", QString::fromUtf16(u"\u00ff"), TextEncoding::Ansi},
        {"\x80\x81\x9F", QString::fromUtf16(u"\u20ac\u0081\u0178"), TextEncoding::Ansi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toHex().toStdString());
        const DecodedText decoded = decodeListFile(c.file);
        EXPECT_EQ(decoded.text, c.text);
        EXPECT_EQ(decoded.encoding, c.encoding);
    }
}

TEST(ListFileDecode, EveryByteOfTheCodePageComesBack)
{
    QByteArray all;
    for (int b = 1; b < 256; ++b)
        all.append(char(b));
    const DecodedText decoded = decodeListFile(all);
    ASSERT_EQ(decoded.text.size(), all.size());
    for (char16_t undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(decoded.text[undefined - 1].unicode(), undefined);
    EXPECT_EQ(decoded.text[0x80 - 1].unicode(), 0x20AC);
    EXPECT_EQ(decoded.text[0x92 - 1].unicode(), 0x2019);
    EXPECT_EQ(encodeListFile(decoded.text, TextEncoding::Ansi), all);
}

TEST(ListFileEncode, EachEncodingWithItsMark)
{
    const QString text = QString::fromUtf16(u"a\u00e9\u20ac\r\n\U0001F600");
    struct Case {
        TextEncoding encoding;
        QByteArray file;
    };
    const Case cases[] = {
        {TextEncoding::None, "a\xE9\x80\r\n?"},
        {TextEncoding::Ansi, "a\xE9\x80\r\n?"},
        {TextEncoding::Utf8, "\xEF\xBB\xBF"
                             "a\xC3\xA9\xE2\x82\xAC\r\n\xF0\x9F\x98\x80"},
        {TextEncoding::Utf16LE, bytes("\xFF\xFE"
                                      "a\0\xE9\0\xAC\x20\r\0\n\0\x3D\xD8\x00\xDE",
                                      16)},
        {TextEncoding::Utf16BE, bytes("\xFE\xFF"
                                      "\0a\0\xE9\x20\xAC\0\r\0\n\xD8\x3D\xDE\x00",
                                      16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.encoding));
        EXPECT_EQ(encodeListFile(text, c.encoding), c.file);
        if (c.encoding != TextEncoding::None && c.encoding != TextEncoding::Ansi) {
            EXPECT_EQ(decodeListFile(c.file).text, text);
        }
    }
    // What the code page lacks becomes "?", a control character stays itself.
    EXPECT_EQ(encodeListFile(QString::fromUtf16(u"\u0100x\u001a\xD800y\U0001F600", 7), TextEncoding::Ansi),
              "?x\x1A?y?");
}

// The encoding a stream of passwords is written in is settled by their set
// alone. Every string of up to three characters (code points, as the
// generator draws them) of each set, written in it, must read back as
// itself; and the code page is kept where it can be.
TEST(ListFileEncode, EncodingForCharactersHoldsEveryStringOfTheSet)
{
    struct Case {
        const char16_t* set;
        TextEncoding expected;
    };
    const Case cases[] = {
        {u"abc123", TextEncoding::Ansi},
        {u"\u00e9\u00dfx", TextEncoding::Ansi},        // lead bytes, but no continuation byte
        {u"\u00e9\u20ac", TextEncoding::Utf8},         // E9 80 80 is UTF-8 for U+9000
        {u"\u00c3\u00a9", TextEncoding::Utf8},         // C3 A9 is UTF-8 for one character
        {u"\u00ef\u00bb\u00bfx", TextEncoding::Utf8},  // the UTF-8 mark
        {u"\u00ff\u00fex", TextEncoding::Utf8},        // FF FE: the UTF-16 mark
        {u"\u00fe\u00ff", TextEncoding::Utf8},         // FE FF
        {u"\u0436a", TextEncoding::Utf8},              // beyond the code page
        {u"\U0001F600a", TextEncoding::Utf8},          // a pair is drawn whole
        {u"\U0001F600\U0001F601", TextEncoding::Utf8}, // four-byte UTF-8 only
        {u"a\xD83D", TextEncoding::Utf16LE},           // a lone surrogate is a character of its own
        {u"\U0001F600\xDE00", TextEncoding::Utf16LE},
    };
    for (const Case& c : cases) {
        const QString set = QString::fromUtf16(c.set);
        SCOPED_TRACE(set.toStdString());
        const TextEncoding chosen = saveEncodingForCharacters(set);
        EXPECT_EQ(chosen, c.expected);
        QStringList strings{QString()};
        for (int length = 1; length <= 3; ++length) {
            QStringList longer;
            for (const QString& s : strings)
                for (qsizetype i = 0; i < set.size(); i += characterAt(set, i).second)
                    longer.append(s + set.mid(i, characterAt(set, i).second));
            strings = longer;
            for (const QString& s : strings)
                ASSERT_EQ(decodeListFile(encodeListFile(s, chosen)).text, s) << s.toStdString();
        }
    }
}

TEST_F(ListFileTest, SafeWriteCreatesOwnerOnlyAndKeepsModes)
{
    const QString fresh = path("fresh.txt");
    writeFileSafely(fresh, "one");
    EXPECT_EQ(readRaw(fresh), "one");
    EXPECT_EQ(modeOf(fresh), 0600u);

    const QString shared = path("shared.txt");
    writeRaw(shared, "old");
    chmod(shared.toLocal8Bit().constData(), 0644);
    writeFileSafely(shared, "new");
    EXPECT_EQ(readRaw(shared), "new");
    EXPECT_EQ(modeOf(shared), 0644u);
    EXPECT_EQ(entries(), (QStringList{"fresh.txt", "shared.txt"}));
}

TEST_F(ListFileTest, FailedWritesNameTheFileAndTheReason)
{
    const QString missing = path("no/such/folder.txt");
    EXPECT_EQ(errorOf([&] { writeFileSafely(missing, "x"); }),
              "Cannot create file \"" + missing.toStdString() + "\". No such file or directory");
    // A folder in the way: the rename fails and nothing is left behind.
    QDir(dir.path()).mkdir("taken");
    const QString taken = path("taken");
    EXPECT_EQ(errorOf([&] { writeFileSafely(taken, "x"); }),
              "Cannot create file \"" + taken.toStdString() + "\". Is a directory");
    EXPECT_EQ(entries(), QStringList{"taken"});
    EXPECT_EQ(errorOf([&] { readWholeFile(path("absent.txt")); }),
              "Cannot open file \"" + path("absent.txt").toStdString() + "\". No such file or directory");
}

TEST_F(ListFileTest, ReadOnlyFileIsNotReplaced)
{
    // Root may write any file, so this runs as an ordinary user.
    const QString locked = path("locked.txt");
    writeRaw(locked, "old");
    chmod(locked.toLocal8Bit().constData(), 0400);
    chown(locked.toLocal8Bit().constData(), 65534, 65534);
    chmod(dir.path().toLocal8Bit().constData(), 0777);
    const test::ForkedResult child =
        test::runForked([&] { return errorOf([&] { writeFileSafely(locked, "new"); }); }, test::ForkedUser::Nobody);
    EXPECT_EQ(child.output, "Cannot create file \"" + locked.toStdString() + "\". Permission denied");
    EXPECT_EQ(readRaw(locked), "old");
    EXPECT_EQ(entries(), QStringList{"locked.txt"});
}

TEST_F(ListFileTest, PipesAndDevicesAreWrittenNotReplaced)
{
    // Renaming over a pipe (or /dev/null, /dev/stdout) would put a regular
    // file in its place. The reader is opened first, without blocking, so a
    // writer that renamed instead leaves it reading nothing rather than hanging.
    const QString fifo = path("pipe");
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const int reader = open(fifo.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    writeFileSafely(fifo, "to the pipe");
    char got[32] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 11);
    EXPECT_STREQ(got, "to the pipe");
    close(reader);
    struct stat st {};
    ASSERT_EQ(lstat(fifo.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(entries(), QStringList{"pipe"});
}

TEST_F(ListFileTest, GeneratedListSavedBeforeAnyOpen)
{
    PasswordList list;
    for (const char16_t* password : {u"k3Jd9aQ1", u"Zq7", u"\u00e9\u20ac!"})
        list.addLine(QStringView(password));
    list.SaveToFile(path("list.txt"));
    EXPECT_EQ(readRaw(path("list.txt")), "k3Jd9aQ1\r\nZq7\r\n\xE9\x80!\r\n");
    EXPECT_EQ(modeOf(path("list.txt")), 0600u);
}

TEST_F(ListFileTest, OpenRemembersTheEncodingAndKeepsTheEnding)
{
    struct Case {
        QByteArray file;
        TextEncoding encoding;
        QByteArray saved; // after Open and Save
    };
    const Case cases[] = {
        {"a\nb\rc", TextEncoding::Ansi, "a\r\nb\r\nc"},
        {"a\r\nb\r\n", TextEncoding::Ansi, "a\r\nb\r\n"},
        {"\x81\x8D\x8F\x90\x9D\xFF\n", TextEncoding::Ansi, "\x81\x8D\x8F\x90\x9D\xFF\r\n"},
        {"\xEF\xBB\xBFx\xC3\xA9\n", TextEncoding::Utf8, "\xEF\xBB\xBFx\xC3\xA9\r\n"},
        {bytes("\xFF\xFEx\0\n\0", 6), TextEncoding::Utf16LE, bytes("\xFF\xFEx\0\r\0\n\0", 8)},
        {bytes("\xFE\xFF\0x", 4), TextEncoding::Utf16BE, bytes("\xFE\xFF\0x", 4)},
        {"", TextEncoding::Ansi, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toHex().toStdString());
        writeRaw(path("in.txt"), c.file);
        PasswordList list;
        list.setEncoding(TextEncoding::Utf16BE);
        list.LoadFromFile(path("in.txt"));
        EXPECT_EQ(list.encoding(), c.encoding);
        list.SaveToFile(path("out.txt"));
        EXPECT_EQ(readRaw(path("out.txt")), c.saved);
    }
}

TEST_F(ListFileTest, LongFilesReadAcrossChunkBoundaries)
{
    // A CR LF split between two reads, and 8-bit characters in later reads.
    const QByteArray file = QByteArray(65535, 'x') + "\r\n" + QByteArray(70000, '\xE9') + "\n\r" + "end\r";
    writeRaw(path("long.txt"), file);
    PasswordList list;
    ASSERT_TRUE(list.LoadFromFile(path("long.txt")));
    ASSERT_EQ(list.lineCount(), 4);
    EXPECT_EQ(list.line(0), QString(65535, u'x'));
    EXPECT_EQ(list.line(1), QString(70000, QChar(0xE9)));
    EXPECT_EQ(list.line(2), QString());
    EXPECT_EQ(list.line(3), QString("end"));
    EXPECT_TRUE(list.endsWithLineBreak());
    EXPECT_EQ(list.availability(), ListAction::Encrypt); // a long line, but no ciphertext
}

TEST_F(ListFileTest, OpenReportsChangesAndFailures)
{
    PasswordList list;
    writeRaw(path("in.txt"), "a\nb");
    EXPECT_TRUE(list.LoadFromFile(path("in.txt")));
    EXPECT_EQ(list.text(), "a\r\nb");
    writeRaw(path("in.txt"), "a\r\nb");
    EXPECT_FALSE(list.LoadFromFile(path("in.txt")));

    // A generated list saved and opened again is the same text.
    list.clear();
    list.addLine(u"p1");
    list.SaveToFile(path("saved.txt"));
    EXPECT_FALSE(list.LoadFromFile(path("saved.txt")));
    // So is one whose line holds a break of its own, as a wrong passphrase
    // makes: the list is left alone.
    list.replaceLine(0, u"p\r\n1");
    list.SaveToFile(path("saved.txt"));
    EXPECT_FALSE(list.LoadFromFile(path("saved.txt")));
    EXPECT_EQ(list.lineCount(), 1);
    list.replaceLine(0, u"p1");

    list.setEncoding(TextEncoding::Utf8);
    const QString absent = path("absent.txt");
    EXPECT_EQ(errorOf([&] { list.LoadFromFile(absent); }),
              "Cannot open file \"" + absent.toStdString() + "\". No such file or directory");
    EXPECT_EQ(list.text(), "p1\r\n");
    EXPECT_EQ(list.encoding(), TextEncoding::Utf8);
}

TEST_F(ListFileTest, TooLongAFileFailsBeforeItIsRead)
{
    // Sparse files: nothing is written to the disk.
    struct Case {
        QByteArray mark;
        qint64 size;
        TextEncoding encoding;
    };
    const Case cases[] = {
        {"", 3 * PasswordList::Capacity + 3, TextEncoding::Ansi},
        {bytes("\xFF\xFE", 2), 2 + 2 * PasswordList::Capacity + 2, TextEncoding::Utf16LE},
        {"\xEF\xBB\xBF", 3 + 3 * PasswordList::Capacity + 3, TextEncoding::Utf8},
    };
    for (const Case& c : cases) {
        writeRaw(path("huge.txt"), c.mark);
        ASSERT_EQ(truncate(path("huge.txt").toLocal8Bit().constData(), c.size), 0);
        PasswordList list;
        list.setText(u"kept");
        EXPECT_EQ(errorOf([&] { list.LoadFromFile(path("huge.txt")); }), "Text exceeds memo capacity");
        EXPECT_EQ(list.text(), "kept");
        EXPECT_EQ(list.encoding(), c.encoding);
    }
}

TEST_F(ListFileTest, SaveNeverDropsACharacter)
{
    // What the remembered encoding cannot give back exactly goes to UTF-8
    // with its mark, or to UTF-16 LE with its mark for lone surrogates; what
    // it can keeps today's bytes.
    struct Case {
        TextEncoding remembered;
        QString line;
        QByteArray saved;
    };
    const QString lone = QString::fromUtf16(u"a\xD800", 2);
    const QByteArray loneInUtf16 = bytes("\xFF\xFE"
                                         "a\0\0\xD8\r\0\n\0",
                                         10);
    const Case cases[] = {
        {TextEncoding::None, QString::fromUtf16(u"\u00e9\u20ac"), "\xE9\x80\r\n"},
        {TextEncoding::None, QString::fromUtf16(u"\u0416\u0418"), "\xEF\xBB\xBF\xD0\x96\xD0\x98\r\n"},
        {TextEncoding::Ansi, lone, loneInUtf16},
        {TextEncoding::Utf8, lone, loneInUtf16},
        {TextEncoding::Utf8Unmarked, lone, loneInUtf16},
        {TextEncoding::Utf16BE, lone,
         bytes("\xFE\xFF"
               "\0a\xD8\0\0\r\0\n",
               10)},
        // 8-bit bytes that would read back as UTF-8, or as a mark.
        {TextEncoding::Ansi, QString::fromUtf16(u"\u00c3\u00a9"), "\xEF\xBB\xBF\xC3\x83\xC2\xA9\r\n"},
        {TextEncoding::Ansi, QString::fromUtf16(u"\u00ff\u00fex"), "\xEF\xBB\xBF\xC3\xBF\xC3\xBEx\r\n"},
        {TextEncoding::Utf8Unmarked, QChar(0xFEFF) + QString("x"), "\xEF\xBB\xBF\xEF\xBB\xBFx\r\n"},
        {TextEncoding::Utf8Unmarked, QString::fromUtf16(u"p\u00e4ss"), "p\xC3\xA4ss\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved.toHex().toStdString());
        writeRaw(path("seed.txt"), c.remembered == TextEncoding::Utf8Unmarked ? QByteArray("\xC3\xA4")
                                   : c.remembered == TextEncoding::None       ? QByteArray()
                                                                        : listFileMark(c.remembered).toByteArray());
        PasswordList list;
        if (c.remembered != TextEncoding::None)
            list.LoadFromFile(path("seed.txt"));
        if (c.remembered != TextEncoding::None && c.remembered != TextEncoding::Ansi) {
            ASSERT_EQ(list.encoding(), c.remembered);
        }
        list.clear();
        list.addLine(c.line);
        list.SaveToFile(path("out.txt"));
        EXPECT_EQ(readRaw(path("out.txt")), c.saved);
        PasswordList reopened;
        reopened.LoadFromFile(path("out.txt"));
        EXPECT_EQ(reopened.text(), list.text());
    }
}

TEST_F(ListFileTest, WrongPassphraseDecryptSurvivesSaveAndOpen)
{
    // The lines are arbitrary code units; encrypting again with the same
    // wrong passphrase must give back the encrypted list after a round trip.
    PasswordList list;
    for (int i = 0; i < 1000; ++i)
        list.addLine(QString::number(i * 7919).repeated(3).left(10));
    encryptList(list, "right");
    const QString encrypted = list.text();
    decryptList(list, "wrong");
    list.SaveToFile(path("junk.txt"));
    PasswordList reopened;
    reopened.LoadFromFile(path("junk.txt"));
    ASSERT_EQ(reopened.lineCount(), list.lineCount());
    encryptList(reopened, "wrong");
    EXPECT_EQ(reopened.text(), encrypted);
}

TEST_F(ListFileTest, UnmarkedUtf8OpensAsUtf8AndSavesBackUnmarked)
{
    struct Case {
        QByteArray file;
        QString text;
        TextEncoding encoding;
    };
    const Case cases[] = {
        {"p\xC3\xA4ssw\xC3\xB6rd\n", QString::fromUtf16(u"p\u00e4ssw\u00f6rd\n"), TextEncoding::Utf8Unmarked},
        {"\xF0\x9F\x98\x80", QString::fromUtf16(u"\U0001F600"), TextEncoding::Utf8Unmarked},
        {"ascii only\n", "ascii only\n", TextEncoding::Ansi},
        // Not UTF-8 after all: every byte is the code page's.
        {"\xC3\xA4\r\n\xE4", QString::fromUtf16(u"\u00c3\u00a4\r\n\u00e4"), TextEncoding::Ansi},
        {"\xC3\xA4\xC3", QString::fromUtf16(u"\u00c3\u00a4\u00c3"), TextEncoding::Ansi},
        {"\xED\xA0\x80", QString::fromUtf16(u"\u00ed\u00a0\u20ac"), TextEncoding::Ansi},
        {"\xC0\xAF", QString::fromUtf16(u"\u00c0\u00af"), TextEncoding::Ansi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toHex().toStdString());
        const DecodedText decoded = decodeListFile(c.file);
        EXPECT_EQ(decoded.text, c.text);
        EXPECT_EQ(decoded.encoding, c.encoding);
        writeRaw(path("in.txt"), c.file);
        PasswordList list;
        list.LoadFromFile(path("in.txt"));
        EXPECT_EQ(list.encoding(), c.encoding);
        PasswordList parsed;
        parsed.setText(c.text);
        EXPECT_EQ(list.text(), parsed.text());
        list.SaveToFile(path("out.txt"));
        PasswordList reopened;
        reopened.LoadFromFile(path("out.txt"));
        EXPECT_EQ(reopened.text(), list.text());
        EXPECT_EQ(reopened.encoding(), c.encoding);
    }
    // Saved back byte for byte, line breaks made CR LF.
    writeRaw(path("in.txt"), "p\xC3\xA4ss\r\n");
    PasswordList list;
    list.LoadFromFile(path("in.txt"));
    list.SaveToFile(path("out.txt"));
    EXPECT_EQ(readRaw(path("out.txt")), "p\xC3\xA4ss\r\n");
}

TEST_F(ListFileTest, UnmarkedUtf8DecidedAcrossReads)
{
    // A sequence cut by a read boundary, and an invalid byte long after the
    // first non-ASCII character: the loader agrees with the whole-file decode.
    const QByteArray body = QByteArray(65535, 'x') + "\xC3\xA4\r";
    const QByteArray cases[] = {
        body + "\nend",
        body + "\n" + QByteArray(70000, 'y') + "\xFF\r\n",
        body + "\n" + QByteArray(65534, 'y') + "\xE2\x82",
        "\xEF\xBB\xBF" + body + "\n" + QByteArray(70000, 'y') + "\xFF",
    };
    for (const QByteArray& file : cases) {
        SCOPED_TRACE(file.right(8).toHex().toStdString());
        writeRaw(path("in.txt"), file);
        PasswordList list;
        list.LoadFromFile(path("in.txt"));
        const DecodedText decoded = decodeListFile(file);
        PasswordList parsed;
        parsed.setText(decoded.text);
        EXPECT_EQ(list.encoding(), decoded.encoding);
        EXPECT_EQ(list.lineCount(), parsed.lineCount());
        EXPECT_TRUE(list.text() == parsed.text());
    }
}

TEST_F(ListFileTest, OpeningNeverWaitsForAWriter)
{
    const QString fifo = path("pipe");
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    PasswordList list;
    list.setText(u"kept");
    EXPECT_EQ(errorOf([&] { list.LoadFromFile(fifo); }),
              "Cannot open file \"" + fifo.toStdString() + "\". No data arrived within 2 seconds");
    EXPECT_EQ(list.text(), "kept");
    EXPECT_EQ(errorOf([&] { list.LoadFromFile(dir.path()); }),
              "Cannot open file \"" + dir.path().toStdString() + "\". Is a directory");
    // A device that has data, or an end, is read like a file.
    EXPECT_TRUE(list.LoadFromFile("/dev/null"));
    EXPECT_EQ(list.text(), "");
}

namespace {

// A decoded file as the list holds it: its lines and whether a break ends it.
struct Lines {
    std::vector<QString> lines;
    bool endsWithBreak = false;
    bool operator==(const Lines&) const = default;
};

// What decodeListFile and setText make of the whole file.
Lines wholeReading(const QByteArray& file)
{
    PasswordList list;
    list.setText(decodeListFile(file).text);
    Lines read{{}, list.endsWithLineBreak()};
    for (qsizetype i = 0; i < list.lineCount(); ++i)
        read.lines.push_back(list.line(i).toString());
    return read;
}

struct PieceReading {
    Lines read;
    ListFileForm form;
    bool exact = false;
};

// The decoder fed file in pieces of the given sizes (the last repeated).
PieceReading pieceReading(const QByteArray& file, const std::vector<qsizetype>& sizes, std::optional<ListFileForm> form)
{
    PieceReading result;
    QString line;
    bool endedHigh = false;
    ListFileDecoder decoder(
        [&](QStringView part, bool lineEnds) {
            EXPECT_FALSE(endedHigh && !part.isEmpty() && part.front().isLowSurrogate()) << "a pair split";
            endedHigh = !lineEnds && !part.isEmpty() && part.back().isHighSurrogate();
            line += part;
            if (lineEnds)
                result.read.lines.push_back(std::exchange(line, QString()));
        },
        form);
    for (qsizetype at = 0, k = 0; at < file.size(); ++k) {
        const qsizetype n = std::min(sizes[std::min<std::size_t>(k, sizes.size() - 1)], file.size() - at);
        decoder.write(QByteArrayView(file).sliced(at, n));
        at += n;
    }
    decoder.finish();
    result.read.endsWithBreak = decoder.endedWithBreak();
    result.form = decoder.form();
    result.exact = decoder.exact();
    return result;
}

} // namespace

// Fed in any pieces, the decoder gives the lines the whole file reads as: a
// mark, a character or a CR LF cut anywhere, a guess at an unmarked file's
// encoding that fails only late. Told the form a first reading found, it is
// always exact.
TEST(ListFileDecoder, PiecesReadAsTheWholeFile)
{
    const QByteArray big(65535, 'a');
    struct Case {
        const char* name;
        QByteArray file;
        ListFileForm form;
        bool guessHolds = true; // without the form, the lines given are the file's
    };
    const Case cases[] = {
        {"empty", "", {TextEncoding::Ansi}},
        {"breaks only", "\r\n\n\r\r", {TextEncoding::Ansi}},
        {"lone CR at the end", "a\rb\r", {TextEncoding::Ansi}},
        {"UTF-8 mark",
         "\xEF\xBB\xBF"
         "a\r\nb\xC3\xA9",
         {TextEncoding::Utf8}},
        {"half a mark", "\xEF\xBB", {TextEncoding::Ansi}},
        {"UTF-8 mark, invalid after a line", "\xEF\xBB\xBFok\r\nx\xFF", {TextEncoding::Utf8, true}, false},
        {"UTF-8 mark, cut off", "\xEF\xBB\xBFok\r\n\xE2\x82", {TextEncoding::Utf8, true}, false},
        {"UTF-16 LE, a pair and a lone half",
         bytes("\xFF\xFE\xE9\0\r\0\n\0\x3D\xD8\x00\xDE\x00\xD8", 14),
         {TextEncoding::Utf16LE}},
        {"UTF-16 BE, odd byte", bytes("\xFE\xFF\0a\0\r\0b\0", 9), {TextEncoding::Utf16BE}},
        {"unmarked UTF-8", "k\xC3\xA9y\r\nx\ry\n\xF0\x9F\x98\x80", {TextEncoding::Utf8Unmarked}},
        {"unmarked, not UTF-8 at the end", "\xC3\xA9\r\nz\xE9", {TextEncoding::Ansi}, false},
        {"unmarked, cut off at the end", "\xC3\xA9\r\n\xE2\x82", {TextEncoding::Ansi}, false},
        {"code page from the start", "caf\xE9\r\n\xC3\xA9", {TextEncoding::Ansi}},
        {"ASCII, then not UTF-8", "abc\r\n\xE9", {TextEncoding::Ansi}},
        // At the 64 KiB boundary of the decoder's pieces and of age's chunks.
        {"UTF-8 character across 64 KiB", big + "\xE2\x82\xAC\r\nb", {TextEncoding::Utf8Unmarked}},
        {"CR | LF across 64 KiB", big + "\r\nb\r", {TextEncoding::Ansi}},
        {"marked, a pair across 64 KiB",
         QByteArray("\xFF\xFE") + QByteArray(65534, '\0') + bytes("\x3D\xD8\x00\xDE", 4),
         {TextEncoding::Utf16LE}},
        {"marked UTF-8 character across 64 KiB",
         QByteArray("\xEF\xBB\xBF") + QByteArray(65532, 'c') + "\xC3\xA9",
         {TextEncoding::Utf8}},
        {"late code page beyond 64 KiB", "\xC3\xA9" + big + "\xE9", {TextEncoding::Ansi}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Lines whole = wholeReading(c.file);
        EXPECT_EQ(decodeListFile(c.file).encoding, c.form.encoding);
        std::vector<std::vector<qsizetype>> splits{{c.file.size() + 1}, {1}, {65536}, {7}};
        if (c.file.size() < 40)
            for (qsizetype at = 1; at < c.file.size(); ++at)
                splits.push_back({at, c.file.size()});
        for (const auto& sizes : splits) {
            SCOPED_TRACE(testing::Message() << "pieces of " << sizes.front());
            const PieceReading guessed = pieceReading(c.file, sizes, std::nullopt);
            EXPECT_EQ(guessed.form, c.form);
            // A guess that failed before any line went out still holds.
            if (c.guessHolds || sizes == std::vector<qsizetype>{1}) {
                EXPECT_EQ(guessed.exact, c.guessHolds);
            }
            if (guessed.exact) {
                EXPECT_TRUE(guessed.read == whole);
            }
            const PieceReading told = pieceReading(c.file, sizes, c.form);
            EXPECT_TRUE(told.read == whole);
            EXPECT_TRUE(told.exact);
            EXPECT_EQ(told.form, c.form);
        }
    }
}

// Where bytes read as UTF-8 turn out not to be, the decoder says so once,
// after every part before that point went out and while form() still tells
// how they were read: the window recodes what it holds, the CLI names the
// line. Then a marked text is empty and an unmarked one reads as the code page.
TEST(ListFileDecoder, TellsWhereBytesAreNotUtf8)
{
    struct Case {
        const char* name;
        QByteArray file;
        std::vector<QString> before; // lines out when told, the open one last
        TextEncoding readAs;         // form() when told
        std::vector<QString> after;  // every line out at the end
        ListFileForm form;
    };
    const Case cases[] = {
        {"after a UTF-8 mark",
         "\xEF\xBB\xBFok\r\nfine\nx\xFFy\r\n",
         {u"ok"_qs, u"fine"_qs, u"x"_qs},
         TextEncoding::Utf8,
         {u"ok"_qs, u"fine"_qs},
         {TextEncoding::Utf8, true}},
        {"unmarked, UTF-8 before",
         "a\r\n\xC3\xA9\r\nb\xC3\xA9\xFF\r\nc",
         {u"a"_qs, u"\u00e9"_qs, u"b\u00e9"_qs},
         TextEncoding::Utf8Unmarked,
         {u"a"_qs, u"\u00e9"_qs, u"b\u00e9\u00ff"_qs, u"c"_qs},
         {TextEncoding::Ansi}},
        {"unmarked, ASCII before",
         "abc\xE9\r\n\xC3\xA9",
         {u"abc"_qs},
         TextEncoding::Ansi,
         {u"abc\u00e9"_qs, u"\u00c3\u00a9"_qs},
         {TextEncoding::Ansi}},
        {"cut off at the end",
         "a\r\n\xE2\x82",
         {u"a"_qs, u""_qs},
         TextEncoding::Ansi,
         {u"a"_qs, u"\u00e2\u201a"_qs},
         {TextEncoding::Ansi}},
    };
    for (const Case& c : cases) {
        for (const qsizetype piece : {c.file.size(), qsizetype(1)}) {
            SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << piece);
            std::vector<QString> lines{QString()};
            std::optional<std::vector<QString>> before;
            TextEncoding readAs = TextEncoding::None;
            const ListFileDecoder* reading = nullptr;
            ListFileDecoder decoder(
                [&](QStringView part, bool lineEnds) {
                    lines.back() += part;
                    if (lineEnds)
                        lines.emplace_back();
                },
                std::nullopt,
                [&] {
                    EXPECT_FALSE(before) << "told twice";
                    before = lines;
                    readAs = reading->form().encoding;
                });
            reading = &decoder;
            for (qsizetype at = 0; at < c.file.size(); at += piece)
                decoder.write(QByteArrayView(c.file).sliced(at, std::min(piece, c.file.size() - at)));
            decoder.finish();
            ASSERT_TRUE(before);
            EXPECT_EQ(*before, c.before);
            EXPECT_EQ(readAs, c.readAs);
            lines.pop_back();
            EXPECT_EQ(lines, c.after);
            EXPECT_EQ(decoder.form(), c.form);
        }
    }
}

// Lines given in parts choose the encoding whole lines choose, wherever the
// parts are cut (a pair never is): a mark, a UTF-8 look-alike or a lone
// surrogate across a cut included.
TEST(ListFileDecoder, ChooserTakesLinesInParts)
{
    const std::vector<QString> texts[] = {
        {u"abc"_qs, u"d\u00e9f"_qs},
        {u"\u00c3\u00a9"_qs},
        {u"\u00e2\u201a\u00ac"_qs, u"x"_qs},
        {u"\u00ef\u00bb\u00bfx"_qs},
        {u"x"_qs, u"\u00ef\u00bb\u00bf"_qs},
        {u"\ufeffa"_qs},
        {u"a"_qs, u"\ufeffa"_qs},
        {QString::fromUtf16(u"a\xD800"
                            u"b",
                            3),
         u"c"_qs},
        {u"\U0001F511 key"_qs, u"\u00e9"_qs},
        {u"\u20ac\u00c3"_qs, u"\u00a9"_qs},
        {u"caf\u00e9"_qs},
    };
    for (const TextEncoding remembered : {TextEncoding::Ansi, TextEncoding::Utf8, TextEncoding::Utf8Unmarked,
                                          TextEncoding::Utf16LE, TextEncoding::None}) {
        for (const std::vector<QString>& lines : texts) {
            SaveEncodingChooser whole(remembered);
            for (const QString& line : lines)
                whole.addLine(line);
            // Cut at one place in every line, then into single units.
            for (qsizetype cut = 1; cut <= 4; ++cut) {
                SCOPED_TRACE(testing::Message()
                             << int(remembered) << " " << lines.front().toStdString() << " / " << cut);
                SaveEncodingChooser parts(remembered);
                for (const QString& line : lines) {
                    for (qsizetype at = 0; at < line.size();) {
                        qsizetype n = cut == 4 ? 1 : std::min(line.size() - at, at == 0 ? cut : line.size());
                        if (at + n < line.size() && line[at + n - 1].isHighSurrogate())
                            ++n;
                        parts.addPart(QStringView(line).sliced(at, n));
                        at += n;
                    }
                    parts.endLine();
                }
                EXPECT_EQ(parts.result(), whole.result());
                EXPECT_EQ(parts.validUtf16(), whole.validUtf16());
            }
        }
    }
}

// Each wait for data is bounded, and so is the whole reading when asked: a
// writer that sends a byte every tenth of a second never stalls a read, yet
// the reading ends at its total limit, or soon after it is told to stop. A
// writer that sends nothing within the limit is told apart.
TEST_F(ListFileTest, AReadingCanBeBoundedAsAWhole)
{
    const struct {
        const char* name;
        bool silent;
        bool stopped;
        const char* error; // after the file's name
    } cases[] = {
        {"timed", false, false, "The file did not end within 1 seconds"},
        {"stopped", false, true, "The file did not end within 600 seconds"},
        {"silent", true, false, "No data arrived within 1 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray fifo = path(c.name).toLocal8Bit();
        ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
        std::atomic<bool> stop{false}, readerGone{false};
        std::thread writer([&] {
            // The reader going away fails the write instead of ending the tests.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            const int fd = ::open(fifo.constData(), O_WRONLY);
            // Far longer than the limit, unless the reader goes away.
            for (int i = 0; i < 600 && fd >= 0 && !readerGone && (c.silent || ::write(fd, "a", 1) == 1); ++i) {
                if (i == 3)
                    stop = c.stopped;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (fd >= 0)
                ::close(fd);
        });
        std::optional<FileReader> reader(std::in_place, QString::fromLocal8Bit(fifo));
        reader->limitTotal(std::chrono::seconds(c.stopped ? 600 : 1), &stop);
        EXPECT_EQ(errorOf([&] { reader->readAll(); }), "Cannot open file \"" + fifo.toStdString() + "\". " + c.error);
        reader.reset();
        readerGone = true;
        writer.join();
    }
}
