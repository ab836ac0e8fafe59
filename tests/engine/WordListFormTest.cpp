// The forms a word list comes in: one word a line, or the dice-numbered
// lines of the EFF's and diceware's files ("11111<TAB>abacus"), whose numbers
// are no part of a word; a word holding white space is refused.

#include "engine/generation/WordList.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

using namespace qv;

// The carried list in the EFF's own form: five dice a word, 11111 to 66666.
QByteArray diceNumbered(const QStringList& words, const char* gap)
{
    QByteArray text;
    for (qsizetype k = 0; k < words.size(); ++k) {
        QByteArray number(5, '1');
        for (qsizetype rest = k, at = 4; at >= 0; rest /= 6, --at)
            number[at] = char('1' + rest % 6);
        text += number + gap + words[k].toUtf8() + "\r\n";
    }
    return text;
}

QString faultOf(const QByteArray& data)
{
    try {
        readWordList(data, QStringLiteral("list.txt"));
        return QString();
    } catch (const WordListError& error) {
        return error.message();
    }
}

} // namespace

TEST(WordListForm, DiceNumbersAreDropped)
{
    const QStringList& eff = effLargeWords();
    // The carried list, split when the program was built, reads back whole:
    // distinct words, nothing to trim.
    EXPECT_EQ(readWordList(eff.join(u'\n').toUtf8(), QStringLiteral("eff")), eff);
    EXPECT_EQ(readWordList(diceNumbered(eff, "\t"), QStringLiteral("eff")), eff);
    EXPECT_EQ(readWordList(diceNumbered(eff, "  "), QStringLiteral("eff")), eff);
    struct Row {
        QByteArray data;
        QStringList words;
    } rows[] = {
        {"\n  11111\tabacus\n11112 abdomen\n\n", {"abacus", "abdomen"}},
        // Digits are a word when nothing follows them, or when one is not a die's.
        {"11111\n22222\n", {"11111", "22222"}},
        {"2024\n17\n", {"2024", "17"}},
        {"1a\n2b\n", {"1a", "2b"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(readWordList(row.data, QStringLiteral("list")), row.words) << row.data.toStdString();
    // The file the diceware package carries, when installed: the same words.
    QFile installed(QStringLiteral("/usr/lib/python3/dist-packages/diceware/wordlists/wordlist_en_eff.txt"));
    if (installed.open(QIODevice::ReadOnly))
        EXPECT_EQ(readWordList(installed.readAll(), QStringLiteral("diceware")), eff);
}

TEST(WordListForm, WhiteSpaceInAWordIsRefusedNamingTheLine)
{
    struct Row {
        QByteArray data;
        QString fault;
    } rows[] = {
        {"one\nice cream\n", "list.txt: line 2 holds U+0020, a space; a word may hold none (a list is one word a "
                             "line, after an optional dice number)"},
        {"11111\tabacus\n11112\tice\u00A0cream\n", "list.txt: line 2 holds U+00A0"},
        {"11111\tabacus\n11112\tice cream\n", "list.txt: line 2 holds U+0020"},
        {"0 zero\n", "list.txt: line 1 holds U+0020"},
        {"17 seventeen\n", "list.txt: line 1 holds U+0020"},
        // A clearsigned list's armour is no list.
        {"\n-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA512\n", "list.txt: line 2 holds U+0020"},
        {"\n11111\tabacus\nabdomen\n", "list.txt: line 3 has no dice number before its word, unlike line 2"},
        {"11111\tabacus\n11112\tab\tdomen\n", "list.txt: line 2 holds U+0009, a control character"},
    };
    for (const Row& row : rows) {
        const QString fault = faultOf(row.data);
        EXPECT_TRUE(fault.startsWith(row.fault)) << row.data.toStdString() << ": " << fault.toStdString();
    }
}
