// The check that refuses a wrong passphrase: real text of every script, every
// generated type and custom sets of one script pass; random units rarely do.

#include "engine/storage/DecryptedText.h"
#include "engine/storage/ListProtection.h"
#include "engine/generation/PasswordGenerator.h"
#include "engine/generation/PasswordTypes.h"
#include "tests/support/SeededRandom.h"
#include "tests/support/TextCorpus.h"

#include <QFile>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

using namespace qv;

namespace {

using test::CorpusLine;
using test::SeededRandom;

// tests/engine/data/real-text-lines.txt.
std::vector<CorpusLine> corpus()
{
    const auto lines = test::readTextCorpus(QStringLiteral(QV_TEXT_CORPUS));
    EXPECT_TRUE(lines.has_value()) << QV_TEXT_CORPUS;
    return lines.value_or(std::vector<CorpusLine>{});
}

PasswordList listOf(const QStringList& lines)
{
    PasswordList list;
    for (const QString& line : lines)
        list.addLine(line);
    return list;
}

// Encrypt, then Decrypt with the text check: the same lines come back.
void expectRoundTrip(const QStringList& lines, const QString& passphrase)
{
    PasswordList list = listOf(lines);
    const QString plain = list.text();
    encryptList(list, passphrase);
    ASSERT_TRUE(decryptListToText(list, passphrase)) << plain.toStdString();
    EXPECT_EQ(list.text(), plain);
}

} // namespace

// What a right passphrase never gives back, and script mixtures real text
// does not make; everything else is text.
TEST(DecryptedText, RefusesWhatOnlyRandomUnitsHold)
{
    const struct {
        std::u16string line;
        bool text;
    } cases[] = {
        {u"", true},
        {u"Pa55 w\u00f6rd\t!", true},
        {u"\U0001F511\u20ac", true},
        // Controls but tab, lone surrogates.
        {u"a\u0001b", false},
        {u"a\r", false},
        {u"\u007f", false},
        {u"\u0085", false},
        {std::u16string(1, u'\0'), false},
        {u"x\xd800", false},
        {u"\xdc00y", false},
        // Private use, unassigned, noncharacters.
        {u"a\ue000", false},
        {u"\U000F0000", false},
        {u"\u0378", false},
        {u"\U00050000", false},
        {u"\ufdd0", false},
        {u"\uffff", false},
        {u"\U0001FFFE", false},
        // Newer than Qt's tables in the planes that still grow: taken as text.
        {u"\U0001FAE8", true},
        {u"\U0003FFF0", true},
        // Script families.
        {u"\u6f22\u5b57\u3072\u3089\u304c\u306a\u30ab\u30bf\u30ab\u30ca", true}, // Han, Hiragana, Katakana
        {u"\u5927\u97d3\u6c11\u570b\uc740", true},                               // Han, Hangul
        {u"\u6ce8\u97f3\u3105\u3106", true},                                     // Han, Bopomofo
        {u"\u0437\u0430\u0301\u043c\u043e\u043a Latin 12", true},                // Cyrillic, Inherited, Latin
        {u"\uac00\u30ab", false},                                                // Hangul, Katakana
        {u"\u3105\u3072", false},                                                // Bopomofo, Hiragana
        {u"\u03b1\u0431", false},                                                // Greek, Cyrillic
        {u"\u05d0\u0627", false},                                                // Hebrew, Arabic
        {u"\u0e01\u0915", false},                                                // Thai, Devanagari
        {u"\u4e2d\u0430", false},                                                // Han, Cyrillic
        {u"\u0430\u4e2d", false},                                                // Cyrillic, Han
    };
    for (const auto& c : cases)
        EXPECT_EQ(decryptedToText(QStringView(c.line)), c.text) << QStringView(c.line).toString().toStdString();
}

// Real text in many languages and scripts passes, alone and as one list, and
// so do passwords drawn from custom sets made of each language's characters.
TEST(DecryptedText, RealTextOfEveryScriptPasses)
{
    const std::vector<CorpusLine> lines = corpus();
    std::map<QString, QString> setOf; // tag -> its lines' characters
    std::set<QString> languages;
    QStringList all;
    for (const CorpusLine& line : lines) {
        EXPECT_TRUE(decryptedToText(line.text)) << line.tag.toStdString() << ": " << line.text.toStdString();
        setOf[line.tag] += line.text;
        languages.insert(line.tag.section(QLatin1Char('-'), 0, 0));
        all << line.text;
    }
    EXPECT_GE(languages.size(), 25u);
    expectRoundTrip(all, QStringLiteral("correct horse"));

    SeededRandom random(20261215);
    for (const auto& [tag, text] : setOf) {
        SCOPED_TRACE(tag.toStdString());
        PasswordGenerator generator(RemoveDuplicates(RemoveSpaces(text)), kMaxLength, Repeats::Allowed,
                                    ShortSet::CapsLength, random);
        QStringList passwords;
        for (int i = 0; i < 200; ++i) {
            passwords << generator.next();
            ASSERT_TRUE(decryptedToText(passwords.back())) << passwords.back().toStdString();
        }
        expectRoundTrip(passwords, tag);
    }
}

TEST(DecryptedText, EveryGeneratedTypeRoundTrips)
{
    SeededRandom random(7);
    for (int type = 0; type < kCustomType; ++type)
        for (int length = kMinLength; length <= kMaxLength; ++length)
            for (Repeats repeats : {Repeats::Allowed, Repeats::Forbidden}) {
                SCOPED_TRACE(testing::Message() << "type " << type << " length " << length);
                PasswordGenerator generator(passwordTypeSet(type).toString(), length, repeats, ShortSet::Refused,
                                            random);
                QStringList passwords;
                for (int i = 0; i < 30; ++i)
                    passwords << generator.next();
                expectRoundTrip(passwords, QStringLiteral("pass %1").arg(type));
            }
}

// A wrong passphrase makes random units, which the check refuses for all but
// a few single short lines (the figures are qv_engine_bench's).
TEST(DecryptedText, WrongPassphrasesAreRefusedForShortLists)
{
    SeededRandom random(20261216);
    PasswordGenerator generator(passwordTypeSet(4).toString(), kMaxLength, Repeats::Allowed, ShortSet::Refused, random);
    std::mt19937 words(99);
    const auto wrongPassphrase = [&] {
        QString passphrase;
        for (int k = 0; k < 8; ++k)
            passphrase += QChar(u'a' + char16_t(words() % 26));
        return passphrase;
    };
    for (const int lineCount : {1, 3}) {
        SCOPED_TRACE(lineCount);
        int refused = 0;
        const int tries = 200;
        for (int i = 0; i < tries; ++i) {
            QStringList passwords;
            for (int k = 0; k < lineCount; ++k)
                passwords << generator.next();
            PasswordList list = listOf(passwords);
            encryptList(list, QStringLiteral("the right one"));
            const QString encrypted = list.text();
            if (!decryptListToText(list, wrongPassphrase())) {
                ++refused;
                EXPECT_EQ(list.text(), encrypted);
            }
        }
        EXPECT_GE(refused, lineCount == 1 ? tries * 95 / 100 : tries * 99 / 100);
    }
}
