/*
 * Tests the store that holds password text as lines: setText, addLine and replaceLine put text in,
 * and line or text gives it back, with CR LF written for breaks. linesOf reads a list out for
 * comparison, and opensslCiphertext gives an independent answer to whether a line could be
 * ciphertext, against which availability is checked after random edits. Errors are compared as
 * messages through errorOf, which yields "no error" when nothing is thrown. The memory test runs
 * in a forked child.
 */
#include "engine/storage/PasswordList.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/ForkedFunction.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <iostream>
#include <sys/resource.h>
#include <random>
#include <string>
#include <vector>

using namespace qv;

namespace {

std::vector<QString> linesOf(const PasswordList& list)
{
    std::vector<QString> lines;
    for (qsizetype i = 0; i < list.lineCount(); ++i)
        lines.push_back(list.line(i).toString());
    return lines;
}

// Whether OpenSSL reads the line as Base64 of an even number of bytes and
// writes those bytes back as the same line.
bool opensslCiphertext(const QString& line)
{
    const QByteArray text = line.toLatin1();
    // Characters outside Latin-1 do not survive the conversion, so the comparison refuses them
    // before OpenSSL sees any bytes. Base64 stands in groups of four, hence the length test.
    if (line.isEmpty() || QString::fromLatin1(text) != line || text.size() % 4 != 0)
        return false;
    QByteArray bytes(text.size(), '\0');
    const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                        reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (decoded < 0)
        return false;
    // EVP_DecodeBlock counts padding as decoded zero bytes, so they are taken off: "YWJjZGVmZ2g="
    // has 12 characters, decodes to 9 bytes and leaves 8.
    const int size = decoded - int(text.endsWith("==") ? 2 : text.endsWith('=') ? 1 : 0);
    // The extra byte takes the terminating zero that EVP_EncodeBlock writes after the text.
    QByteArray again(text.size() + 1, '\0');
    const int encoded = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(again.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()), size);
    // Encoding again catches what decoding lets through: "aaaaaaaaaaa=" gives 8 bytes, an even
    // number, but its last "a" carries bits that belong to no byte and comes back as "Y".
    return size % 2 == 0 && again.left(encoded) == text;
}

} // namespace

// CR, LF and CR LF each end a line. A final break closes the last line and starts no new one, so a
// lone break is one empty line, while the empty text has no line. In the last but one case the
// first CR stands alone and the CR LF counts once, which makes two empty lines before x.
TEST(PasswordList, TextEndsAsItsSourceSays)
{
    struct Case {
        QString input;
        std::vector<QString> lines;
        bool endsWithBreak;
        QString text;
    };
    const Case cases[] = {
        {"", {}, false, ""},
        {"\r\n", {""}, true, "\r\n"},
        {"a", {"a"}, false, "a"},
        {"a\r\n", {"a"}, true, "a\r\n"},
        {"a\r\n\r\n", {"a", ""}, true, "a\r\n\r\n"},
        {"a\nb\rc\r\n", {"a", "b", "c"}, true, "a\r\nb\r\nc\r\n"},
        {"\n\r", {"", ""}, true, "\r\n\r\n"},
        {"\r\r\nx", {"", "", "x"}, false, "\r\n\r\nx"},
        {" \t", {" \t"}, false, " \t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.input).replace("\r", "\\r").replace("\n", "\\n").toStdString());
        PasswordList list;
        list.setText(c.input);
        EXPECT_EQ(linesOf(list), c.lines);
        EXPECT_EQ(list.endsWithLineBreak(), c.endsWithBreak);
        EXPECT_EQ(list.text(), c.text);
        EXPECT_EQ(list.textLength(), c.text.size());
        EXPECT_EQ(list.isEmpty(), c.text.isEmpty());
    }
}

// The comparison is made on normalized text: a and b parted by LF are held with CR LF, so setting
// the CR LF form next reports no change.
TEST(PasswordList, SetTextReportsWhetherTheTextChanged)
{
    PasswordList list;
    EXPECT_FALSE(list.setText(u""));
    EXPECT_TRUE(list.setText(u"a\nb"));
    EXPECT_FALSE(list.setText(u"a\r\nb"));
    EXPECT_TRUE(list.setText(u"a\r\nb\r\n"));
    EXPECT_TRUE(list.setText(u"a\r\nc\r\n"));
    EXPECT_EQ(list.text(), "a\r\nc\r\n");

    // A line holding a break of its own: the same whole text is no change,
    // and the line stays whole.
    list.replaceLine(0, u"x\r\ny");
    EXPECT_FALSE(list.setText(u"x\r\ny\r\nc\r\n"));
    EXPECT_EQ(linesOf(list), (std::vector<QString>{"x\r\ny", "c"}));
    EXPECT_TRUE(list.setText(u"x\r\ny\r\nc"));
    EXPECT_EQ(list.lineCount(), 3);
}

// addLine ends its line with a break and first closes a last line left open, so "open" and "next"
// do not run together.
TEST(PasswordList, AddedLinesEndWithABreak)
{
    PasswordList list;
    list.addLine(u"one");
    list.addLine(u"");
    list.addLine(u"two");
    EXPECT_EQ(list.text(), "one\r\n\r\ntwo\r\n");
    EXPECT_EQ(list.lineCount(), 3);

    list.setText(u"open");
    list.addLine(u"next");
    EXPECT_EQ(list.text(), "open\r\nnext\r\n");

    list.clear();
    EXPECT_EQ(list.lineCount(), 0);
    EXPECT_TRUE(list.isEmpty());
    list.addLine(u"");
    EXPECT_EQ(list.text(), "\r\n");
}

TEST(PasswordList, LinesHoldBreaksAndZerosWhole)
{
    PasswordList list;
    list.setText(u"first\r\nsecond\r\nthird");
    // The length is passed because the text holds a zero unit, at which a zero-terminated read
    // would stop after four of the 8 units.
    const QString odd = QString::fromUtf16(u"x\r\ny\0\n\rz", 8);
    list.replaceLine(1, odd);
    EXPECT_EQ(list.lineCount(), 3);
    EXPECT_EQ(list.line(1), odd);
    EXPECT_EQ(list.text(), "first\r\n" + odd + "\r\nthird");
    EXPECT_FALSE(list.endsWithLineBreak());
}

// A first line of more than 10 characters offers Decrypt only when Encrypt
// could have made it: Base64 of an even number of bytes, as Encrypt writes it.
TEST(PasswordList, AvailabilityFollowsTheFirstLine)
{
    struct Case {
        QString text;
        ListAction action;
    };
    const QString key = QStringLiteral("\U0001F511");
    const Case cases[] = {
        {"", ListAction::None},
        {" \r\n\t\r\n ", ListAction::None},
        {QString(10, u'a'), ListAction::Encrypt},
        {"\r\nsome text", ListAction::Encrypt},
        {"          \r\nx", ListAction::Encrypt},
        // Encrypted lines: 12 characters with one "=", 16 without, 24 with two.
        {"YWJjZGVmZ2g=\r\nx", ListAction::Decrypt},
        {"aaaaaaaaaaaaaaaa", ListAction::Decrypt},
        {"YWJjZGVmZ2hpamtsbW5vcA==", ListAction::Decrypt},
        // Longer lines Encrypt cannot make.
        {QString(11, u'a'), ListAction::Encrypt},
        {QString(12, u'a'), ListAction::Encrypt},  // 9 bytes
        {"aaaaaaaaaaa=", ListAction::Encrypt},     // stray bits before "="
        {"aaaaaaaaaaaaaaa=", ListAction::Encrypt}, // 11 bytes
        {"aaaa=aaaaaaaaaaa", ListAction::Encrypt}, // "=" inside
        {"aaaaaaaaaaaaaaa-", ListAction::Encrypt}, // not the alphabet
        {QString(12, u' ') + "\r\nx", ListAction::Encrypt},
        {key.repeated(6), ListAction::Encrypt},             // 6 characters, 12 units
        {"k3Jd9aQ1zzk3Jd9aQ1zz\r\nx", ListAction::Encrypt}, // 20 letters and digits
        {"k3Jd9aQ1zzk3Jd9aQ1zzk3Jd", ListAction::Decrypt},  // 24 of them could be ciphertext
    };
    for (const Case& c : cases) {
        PasswordList list;
        list.setText(c.text);
        EXPECT_EQ(list.availability(), c.action) << c.text.toStdString();
    }

    PasswordList list;
    list.setText(u"   \r\n\t\r\n");
    EXPECT_EQ(list.availability(), ListAction::None);
    list.replaceLine(1, u"x");
    EXPECT_EQ(list.availability(), ListAction::Encrypt);
    list.replaceLine(0, QString(24, u'y'));
    EXPECT_EQ(list.availability(), ListAction::Decrypt);
    list.replaceLine(0, QString(23, u'y') + u'-');
    EXPECT_EQ(list.availability(), ListAction::Encrypt);
    // Both lines lose their visible characters here, so what a replacement takes out has to be
    // accounted for as well as what it brings in.
    list.replaceLine(1, u"\t");
    list.replaceLine(0, u" ");
    EXPECT_EQ(list.availability(), ListAction::None);
}

// Without a final break, one empty line and no text are the same empty string, so the list reports
// no lines. With the break, the emptied line remains.
TEST(PasswordList, ASingleLineReplacedByNothingIsTheEmptyText)
{
    PasswordList list;
    list.setText(u"abc");
    list.replaceLine(0, u"");
    EXPECT_EQ(list.lineCount(), 0);
    EXPECT_TRUE(list.isEmpty());

    list.setText(u"abc\r\n");
    list.replaceLine(0, u"");
    EXPECT_EQ(list.text(), "\r\n");
    EXPECT_EQ(list.lineCount(), 1);
}

// Random edits against a plain model catch slips in the moving, the garbage
// count and the compaction.
TEST(PasswordList, RandomEditsMatchAModel)
{
    // The seed is fixed and std::mt19937 gives the same numbers everywhere, so a failing step can
    // be run again.
    const unsigned seed = 20240611;
    std::cout << "seed " << seed << '\n';
    std::mt19937 rng(seed);
    PasswordList list;
    std::vector<QString> model;
    const auto randomText = [&](int maxLength) {
        QString text;
        const int length = int(rng() % unsigned(maxLength + 1));
        // Now and then Base64-like, so that line 0 may look encrypted.
        if (rng() % 3 == 0) {
            static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            // Rounded down to whole groups of four, the only lengths Base64 can have here: 11
            // gives 8 characters.
            for (int k = 0; k < length / 4 * 4; ++k)
                text.append(QLatin1Char(alphabet[rng() % 64]));
            for (int k = int(rng() % 3); k > 0 && !text.isEmpty(); --k)
                text.back() = u'=';
            return text;
        }
        // About one unit in four comes from 0x00 to 0x2F, which takes in zeros, breaks, tabs and
        // spaces; the others are visible, from 0x21 to 0x7E. A break inside a line must not split
        // it.
        for (int k = 0; k < length; ++k)
            text.append(QChar(char16_t(rng() % 4 == 0 ? rng() % 0x30 : 0x21 + rng() % 0x5E)));
        return text;
    };
    for (int step = 0; step < 20000; ++step) {
        // An empty model has no line to replace, and the modulo below would divide by zero.
        if (model.empty() || rng() % 4 == 0) {
            const QString text = randomText(12);
            list.addLine(text);
            model.push_back(text);
        } else {
            const std::size_t i = rng() % model.size();
            const QString text = randomText(rng() % 3 == 0 ? 60 : 12);
            list.replaceLine(qsizetype(i), text);
            model[i] = text;
        }
        if (step % 997 == 0 || step == 19999) {
            ASSERT_EQ(linesOf(list), model) << "step " << step;
            QString text;
            // The lines all came in through addLine, so each ends with a break, and replacing a
            // line leaves its break in place.
            for (const QString& line : model)
                text += line + "\r\n";
            ASSERT_EQ(list.text(), text);
            ASSERT_EQ(list.textLength(), text.size());
            const bool visible = std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0x20; });
            ASSERT_EQ(list.availability(), !visible                                              ? ListAction::None
                                           : model[0].size() > 10 && opensslCiphertext(model[0]) ? ListAction::Decrypt
                                                                                                 : ListAction::Encrypt);
        }
    }
}

TEST(PasswordList, ReplacingWithTextFromTheListItself)
{
    PasswordList list;
    list.setText(u"short\r\na much longer line\r\n");
    list.replaceLine(0, list.line(1));
    list.replaceLine(1, list.line(0).left(3));
    EXPECT_EQ(linesOf(list), (std::vector<QString>{"a much longer line", "a m"}));
}

TEST(PasswordList, CapacityIsCheckedBeforeAnythingChanges)
{
    PasswordList list;
    list.setText(u"abc\r\n");
    const std::string capacity = "Text exceeds memo capacity";
    // The list holds 5 units, break included, so Capacity - 5 more still fit and Capacity - 4 are
    // one too many.
    EXPECT_EQ(errorOf([&] { list.checkCapacity(PasswordList::Capacity - 5); }), "no error");
    EXPECT_EQ(errorOf([&] { list.checkCapacity(PasswordList::Capacity - 4); }), capacity);
    // The text is never read: the length alone decides.
    const char16_t probe[1] = {u'x'};
    // Replacing counts what goes and what comes: 5 - 3 + Capacity is two units over.
    EXPECT_EQ(errorOf([&] { list.replaceLine(0, QStringView(probe, PasswordList::Capacity)); }), capacity);
    // Adding counts the new break too: 5 + (Capacity - 6) + 2 is one unit over.
    EXPECT_EQ(errorOf([&] { list.addLine(QStringView(probe, PasswordList::Capacity - 6)); }), capacity);
    EXPECT_EQ(list.text(), "abc\r\n");
}

TEST(PasswordList, CopiesAreIndependent)
{
    PasswordList list;
    list.setText(u"a\r\nb");
    list.setEncoding(TextEncoding::Utf16BE);
    PasswordList copy(list);
    list.replaceLine(0, u"changed");
    EXPECT_EQ(copy.text(), "a\r\nb");
    EXPECT_EQ(copy.encoding(), TextEncoding::Utf16BE);
    PasswordList moved(std::move(copy));
    EXPECT_EQ(moved.text(), "a\r\nb");
}

TEST(PasswordList, MemoryIsTakenInProportionToTheList)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory cannot run under an address-space limit";
#endif
    // Under a 1.5 GB address-space limit a small list and its copy work;
    // one that runs out of memory says so, not that it is over capacity.
    const test::ForkedResult child = test::runForked([] {
        // The limit is set in the forked child, so it ends with that process and does not bind the
        // tests that follow.
        const rlimit limit{rlim_t(1500) << 20, rlim_t(1500) << 20};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            return std::string("setrlimit failed");
        std::string report = errorOf([] {
            PasswordList list;
            list.addLine(u"k3Jd9aQ1");
            PasswordList copy = list;
            copy.setText(list.text());
            copy.addLine(u"second");
        });
        std::vector<PasswordList> lists(12);
        const QString line(qsizetype(16) << 20, u'x');
        report += " / " + errorOf([&] {
                      for (PasswordList& l : lists)
                          for (int k = 0; k < 7; ++k)
                              l.addLine(line);
                  });
        return report;
    });
    EXPECT_EQ(child.output, "no error / Not enough memory");
}

// Valid indices run from 0 to lineCount() - 1, so with one line -1 and 1 are the nearest ones to
// refuse.
TEST(PasswordList, LineIndexIsChecked)
{
    PasswordList list;
    list.addLine(u"only");
    EXPECT_EQ(list.line(0), QString("only"));
    for (qsizetype i : {qsizetype(-1), qsizetype(1)})
        EXPECT_EQ(errorOf([&] { list.line(i); }), "Line index out of range");
}
