// zxcvbn's estimate through the engine, against the library's own published
// test strings. Only the strings whose figure rests on patterns (keyboard
// walks, sequences, dates, random runs) are compared: those whose figure rests
// on the word lists differ between the library's releases.

#include "engine/generation/GuessEstimate.h"

#include <gtest/gtest.h>

#include <cmath>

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

TEST(GuessEstimate, NamesTheMainPatternAndNothingForRandomCharacters)
{
    const struct {
        const char* password;
        const char* pattern;
    } cases[] = {
        {"password1", "a dictionary word with a digit"},
        {"qwER43@!", "a keyboard pattern"},
        {"neverforget13/3/1997", "a dictionary word with a date"},
        {"zzzzzzzz", "a repeat"},
        {"aaaaaaaaaa", "a repeated dictionary word"},
        {"Tr0ub4dour&3", "a dictionary word with look-alike substitutions with 2 random characters"},
        {"x7Qm2Rv9Lk4Wp8Zt", ""}, // a lone "4" taken for an "a" is no pattern
        {"Bq3xT9vLp2Rk", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(estimateGuesses(QString::fromLatin1(c.password)).pattern.toStdString(), c.pattern) << c.password;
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
