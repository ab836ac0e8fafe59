// zxcvbn's estimate through the engine, against the library's own published
// test strings. Only the strings whose figure rests on patterns (keyboard
// walks, sequences, dates, random runs) are compared: those whose figure rests
// on the word lists differ between the library's releases.

#include "engine/generation/GuessEstimate.h"
#include "engine/generation/PhraseGenerator.h"
#include "engine/generation/RandomSource.h"
#include "engine/generation/WordList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <zxcvbn.h>

using namespace qv;

TEST(GuessEstimate, MatchesTheLibrarysPublishedFigures)
{
    const struct {
        const char* password;
        double bits;
    } cases[] = {
        {"qwER43@!", 26.44},
        {"archi", 13.61},
        {"D0g..................", 19.02},
        {"neverforget13/3/1997", 34.86},
        {"briansmith4mayor", 21.63},
        {"12345678", 1.59},
        {"defghi6789", 13.61},
        {"02468", 3.32},
        {"adgjmpsvy", 4.17},
        {"verlineVANDERMARK", 27.24},
        {"eheuczkqyq", 41.24},
        {"rWibMFACxAUGZmxhVncy", 111.0},
        {"11lness", 22.44},
        {"Ba9ZyWABu99[BK#6MBgbH88Tofv)vs$w", 171.63},
        {"pass.word.pass.word.pass.word.", 60.41},
        {"quvpzquvpz", 24.50},
    };
    for (const auto& c : cases) {
        const GuessEstimate estimate = estimateGuesses(QString::fromLatin1(c.password));
        EXPECT_NEAR(estimate.bits, c.bits, 0.025) << c.password;
        EXPECT_NEAR(estimate.log10, c.bits * std::log10(2.0), 0.01) << c.password;
    }
}

// Parts are counted by kind, and runs the library cut apart are one.
TEST(GuessEstimate, CountsThePatternsPartsAndNamesNothingForRandomCharacters)
{
    const struct {
        const char* password;
        const char* pattern;
    } cases[] = {
        {"password1", "a dictionary word and a digit"},
        {"password961", "a dictionary word and 3 digits"}, // the library's "96" and "1"
        {"password194", "a dictionary word and 3 digits"}, // "1" and "4" taken for letters
        {"qwER43@!", "a keyboard pattern"},
        {"neverforget13/3/1997", "2 dictionary words and a date"},
        {"correct7horse", "2 dictionary words and a digit"},
        {"zzzzzzzz", "a repeat"},
        {"aaaaaaaaaa", "a repeated dictionary word"},
        {"Tr0ub4dour&3", "a dictionary word with look-alike substitutions and 2 random characters"},
        {"x7Qm2Rv9Lk4Wp8Zt", ""}, // a lone "4" taken for an "a" is no pattern
        {"Bq3xT9vLp2Rk", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(estimateGuesses(QString::fromLatin1(c.password)).pattern.toStdString(), c.pattern) << c.password;
}

// A phrase of a known list is rated at the exact count of phrases of its
// shape, as the generator counts them, however many bits its words' places in
// the list would give; words that split it only one way count as such.
TEST(GuessEstimate, PhraseOfAKnownListIsRatedAtItsExactCount)
{
    QStringList own;
    for (int k = 0; k < 1000; ++k)
        own << QStringLiteral("w%1q").arg(k, 3, 10, QChar(u'0'));
    const GuessEstimator estimator({own});
    SystemRandom random;
    const auto bitsOf = [&](const QStringList& list, const QString& separator, bool capitalize, int n, bool digit,
                            bool symbol) {
        const QStringList words = phraseWords(list, separator, capitalize, {});
        PhraseShape shape{n, separator, {}, {}};
        if (digit)
            shape.digits = insertableCharacters(kPhraseDigits, words, separator, {});
        if (symbol)
            shape.symbols = insertableCharacters(kPhraseSymbols, words, separator, {});
        return PhraseGenerator(words, shape, random).bits();
    };
    const struct {
        const char16_t* phrase;
        double bits;
        const char* pattern;
    } cases[] = {
        {u"unchain-unfunded-islamist-clause", bitsOf(effLargeWords(), QStringLiteral("-"), false, 4, false, false),
         "4 dictionary words and 3 separators"},
        {u"Unchain Unfunded7! Islamist Clause", bitsOf(effLargeWords(), QStringLiteral(" "), true, 4, true, true),
         "4 dictionary words, 3 separators, a digit and a symbol"},
        {u"w991qw998q!w995q", bitsOf(own, QString(), false, 3, false, true), "3 dictionary words and a symbol"},
    };
    for (const auto& c : cases) {
        const GuessEstimate estimate = estimator.estimate(QStringView(c.phrase));
        EXPECT_TRUE(estimate.counted) << QStringView(c.phrase).toString().toStdString();
        EXPECT_DOUBLE_EQ(estimate.bits, c.bits) << QStringView(c.phrase).toString().toStdString();
        EXPECT_EQ(estimate.pattern.toStdString(), c.pattern);
    }
}

// The library takes UTF-8: a password of non-ASCII letters is not cut at its
// first one, and a longer one never scores lower.
TEST(GuessEstimate, NonAsciiIsEstimatedWhole)
{
    const double one = estimateGuesses(u"ü").bits;
    const double many = estimateGuesses(u"üöäßéèçñ").bits;
    EXPECT_GT(one, 0);
    EXPECT_GT(many, 4 * one);
}

// Long inputs are bounded: a megabyte line is estimated on its start.
TEST(GuessEstimate, VeryLongPasswordIsEstimatedOnItsStart)
{
    const QString longOne(1 << 20, u'k');
    const QString start(kMaxEstimated, u'k');
    EXPECT_EQ(estimateGuesses(longOne).bits, estimateGuesses(start).bits);
}

// The estimator gives the library only the words of its lists that stand in
// the password, each in its place: the estimate is the one the whole list
// gives, whatever the case the words are typed in.
TEST(GuessEstimate, WordsFoundAreGivenInTheirPlacesAsTheWholeListWouldBe)
{
    std::vector<QByteArray> utf8;
    for (const QString& word : effLargeWords())
        utf8.push_back(word.toUtf8());
    std::vector<const char*> whole;
    for (const QByteArray& word : utf8)
        whole.push_back(word.constData());
    whole.push_back(nullptr);
    const GuessEstimator estimator;
    for (const char* password : {"UNCHAIN7monkey#", "zoologyWAFFLE", "abacus%%Zebra", "xx-Yodel-xx"}) {
        const GuessEstimate estimate = estimator.estimate(QString::fromLatin1(password));
        ASSERT_FALSE(estimate.counted) << password;
        EXPECT_DOUBLE_EQ(estimate.bits, ZxcvbnMatch(password, whole.data(), nullptr)) << password;
    }
}
