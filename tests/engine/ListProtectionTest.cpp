/*
 * Checks that a password list is encrypted and decrypted in place correctly: against a separate
 * computation, through round trips with right and wrong passphrases, and on failures that must
 * leave it unchanged. Two helpers convert between lists and vectors of lines, so expectations can
 * be stated line by line. Where the whole content matters, the tests take a copy of the text
 * beforehand and compare it afterwards.
 */
#include "engine/storage/LineCipher.h"
#include "engine/storage/ListProtection.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/ListCipherOracle.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace qv;

namespace {

// Copies the lines out, so the result stays valid when the list changes. Unlike the joined text,
// it tells a break character inside a line from the end of a line.
std::vector<std::u16string> linesOf(const PasswordList& list)
{
    std::vector<std::u16string> lines;
    for (qsizetype i = 0; i < list.lineCount(); ++i)
        lines.push_back(list.line(i).toString().toStdU16String());
    return lines;
}

// An empty string still becomes a line of its own, so the indexes in the vector and in the list
// agree.
PasswordList listOf(const std::vector<std::u16string>& lines)
{
    PasswordList list;
    for (const std::u16string& line : lines)
        list.addLine(QStringView(line));
    return list;
}

} // namespace

// The expected lines are computed from the passphrase and plain text alone. A round trip by itself
// would also pass if encryption and decryption shared the same mistake.
TEST(ListProtection, EncryptedLinesMatchAnIndependentComputation)
{
    const std::u16string passphrase = u"corr\u00e9ct horse \U0001F40E";
    // Equal passwords on two lines, an empty line, custom characters.
    const std::vector<std::u16string> plain = {
        u"k3Jd9aQ1zz", u"k3Jd9aQ1zz", u"", u"\u00e9\u20ac?\"\\", u"abcd", u"x\u0100yz\u4e2d", u"aaaaaaaaa",
    };
    PasswordList list = listOf(plain);
    std::vector<qsizetype> seen;
    encryptList(list, QString::fromStdU16String(passphrase), [&](qsizetype i) { seen.push_back(i); });

    const std::vector<std::u16string> expected = qvtest::OracleEncryptLines(passphrase, plain);
    EXPECT_EQ(linesOf(list), expected);
    // The callback gets each index once, in order, including 2, the empty line.
    EXPECT_EQ(seen, (std::vector<qsizetype>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(list.endsWithLineBreak());
    EXPECT_EQ(list.availability(), ListAction::Decrypt);
    EXPECT_NE(expected[0], expected[1]);
    EXPECT_EQ(expected[2], u"");

    decryptList(list, QString::fromStdU16String(passphrase));
    EXPECT_EQ(linesOf(list), plain);
    EXPECT_EQ(list.availability(), ListAction::Encrypt);
}

// Whatever its first line, an encrypted list offers Decrypt once that line is
// longer than 10 characters (from 4 units of plain text up), as ever.
TEST(ListProtection, EncryptedListsOfferDecrypt)
{
    std::u16string line;
    for (int length = 1; length <= 40; ++length) {
        // The line grows by one unit a pass. Lengths 5 and 6 add the two halves of a pair, so at 5
        // the line ends in a lone high surrogate, and its very first unit is a lone low one.
        // Encryption has to take such units as they are.
        line += char16_t(length % 5 == 0 ? 0xD83D : length % 5 == 1 ? 0xDD11 : 0x20 + length * 997 % 0xFF00);
        PasswordList list = listOf({line, u"x"});
        encryptList(list, QStringLiteral("k"));
        EXPECT_EQ(list.availability(), list.line(0).size() > 10 ? ListAction::Decrypt : ListAction::Encrypt) << length;
        // Pins where the limit is crossed: three plain units stay within 10 encrypted characters,
        // four exceed it. The check above thus sees both outcomes.
        EXPECT_EQ(list.line(0).size() > 10, length >= 4);
    }
}

// An empty line must not affect the lines after it: "second" encrypts the same at index 2 behind a
// gap as at index 1 without one.
TEST(ListProtection, EncryptionIsDeterministicAndSkipsEmptyLines)
{
    PasswordList withGap = listOf({u"first", u"", u"second"});
    PasswordList withoutGap = listOf({u"first", u"second"});
    PasswordList again = listOf({u"first", u"", u"second"});
    encryptList(withGap, QStringLiteral("pw"));
    encryptList(withoutGap, QStringLiteral("pw"));
    encryptList(again, QStringLiteral("pw"));
    EXPECT_EQ(withGap.text(), again.text());
    EXPECT_EQ(withGap.line(0), withoutGap.line(0));
    EXPECT_EQ(withGap.line(2), withoutGap.line(1));
}

TEST(ListProtection, LinesWithBreaksAndZerosSurviveBothWays)
{
    // What a wrong passphrase makes of encrypted text holds such code units;
    // encrypting it again with the same passphrase must give the text back.
    const std::vector<std::u16string> odd = {std::u16string(u"a\r\nb\0c", 6), u"\n", u"\r", std::u16string(1, u'\0'),
                                             u"tail"};
    // Setting text splits it at breaks, so five placeholder lines go in first and are then
    // replaced by index with text that itself holds breaks.
    PasswordList list;
    list.setText(u"1\r\n2\r\n3\r\n4\r\n5\r\n");
    for (qsizetype i = 0; i < list.lineCount(); ++i)
        list.replaceLine(i, QStringView(odd[std::size_t(i)]));
    encryptList(list, QStringLiteral("wrong"));
    const QString encrypted = list.text();
    EXPECT_EQ(list.lineCount(), 5);

    decryptList(list, QStringLiteral("wrong"));
    EXPECT_EQ(linesOf(list), odd);
    encryptList(list, QStringLiteral("wrong"));
    EXPECT_EQ(list.text(), encrypted);
}

// A wrong passphrase raises no error here; it gives other text, and encrypting that with the same
// passphrase undoes the step. The final decryption shows that nothing was lost on the way.
TEST(ListProtection, WrongPassphraseThenSameWrongPassphraseRestoresTheFile)
{
    PasswordList list = listOf({u"Pa55word!!", u"other", u"x", u"0123456789"});
    encryptList(list, QStringLiteral("right"));
    const QString encrypted = list.text();
    decryptList(list, QStringLiteral("wrong"));
    EXPECT_NE(list.text(), encrypted);
    encryptList(list, QStringLiteral("wrong"));
    EXPECT_EQ(list.text(), encrypted);
    decryptList(list, QStringLiteral("right"));
    EXPECT_EQ(list.text(), "Pa55word!!\r\nother\r\nx\r\n0123456789\r\n");
}

// Text too short to decrypt is no error either: the list ends up empty and offers no action.
TEST(ListProtection, ShortTextDecryptsToNothing)
{
    PasswordList list;
    list.setText(u"abc");
    decryptList(list, QStringLiteral("pw"));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.availability(), ListAction::None);
}

TEST(ListProtection, EncryptBeyondCapacityChangesNoLine)
{
    // Lines of 1000 units grow to 2668 when encrypted: 51,000 of them fit
    // plain (51 M units) but not encrypted (136 M units > 134 M).
    PasswordList list;
    const QString line(1000, u'p');
    for (int i = 0; i < 51000; ++i)
        list.addLine(line);
    const qsizetype length = list.textLength();
    int calls = 0;
    EXPECT_EQ(errorOf([&] { encryptList(list, "passphrase", [&](qsizetype) { ++calls; }); }),
              "Text exceeds memo capacity");
    // The capacity error must come before any line is reported, so a caller counting progress sees
    // nothing.
    EXPECT_EQ(calls, 0);
    // The length and the two outermost lines stand in for comparing all 51 million units.
    EXPECT_EQ(list.textLength(), length);
    EXPECT_EQ(list.line(0), line);
    EXPECT_EQ(list.line(50999), line);
}

TEST(ListProtection, AFailureMidwayLeavesTheListAsItWas)
{
    PasswordList list = listOf({u"one", u"two", u"three"});
    const QString before = list.text();
    int seen = 0;
    EXPECT_THROW(list.transformLines([&](QStringView line) -> QStringView {
        // By the time of the throw, "one" and "two" have already yielded "o" and "t". Neither
        // result may show in the list afterwards.
        if (++seen == 3)
            throw std::runtime_error("failed");
        return line.first(1);
    }),
                 std::runtime_error);
    EXPECT_EQ(list.text(), before);
}

// A Decrypt that must give text leaves the list exactly as it was when some
// line does not, and runs no callback; with the right passphrase it is Decrypt.
TEST(ListProtection, DecryptToTextRefusesAWrongPassphraseWholly)
{
    std::vector<std::u16string> lines = {u"Pa55word!!", u"", u"\u00e9t\u00e9\tx"};
    for (int i = 0; i < 30; ++i)
        lines.push_back(u"0123456789");
    PasswordList list = listOf(lines);
    const QString plain = list.text();
    encryptList(list, QStringLiteral("right"));
    const QString encrypted = list.text();
    int calls = 0;
    // Near misses: another case, a missing last letter, a trailing space. Each must count as a
    // different passphrase, so none may be trimmed or folded to match.
    for (const char* wrong : {"wrong", "Right", "righ", "right "}) {
        EXPECT_FALSE(decryptListToText(list, QString::fromLatin1(wrong), [&](qsizetype) { ++calls; })) << wrong;
        EXPECT_EQ(list.text(), encrypted) << wrong;
    }
    // The counter runs across all four refused attempts, so the 33 below comes from the successful
    // call alone: three lines plus thirty, the empty one included.
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(decryptListToText(list, QStringLiteral("right"), [&](qsizetype) { ++calls; }));
    EXPECT_EQ(list.text(), plain);
    EXPECT_EQ(calls, 33);
}
