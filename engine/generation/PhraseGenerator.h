#pragma once

// Passphrases: words drawn from a list, joined by a separator, optionally
// with one digit and one symbol inserted, and their exact bits.

#include "engine/generation/BigCount.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace qv {

class RandomSource;

inline constexpr QStringView kPhraseDigits = u"0123456789";
inline constexpr QStringView kPhraseSymbols = u"!#$%&*+-=?@^_";

// The words of list (distinct, as readWordList and effLargeWords give them)
// a phrase may hold, so that every phrase splits back into
// its words and distinct words make distinct phrases: each as shown (its first
// letter capitalized when asked), once; none holding an excluded character;
// with a separator, none in which the separator stands anywhere but after the
// word (a word that contains it, or ends in its beginning); without one, none
// that begins another word.
QStringList phraseWords(const QStringList& list, QStringView separator, bool capitalize, QStringView excluded);

// The characters of set that may be inserted into phrases of these words and
// separator: set without excluded and without any character a phrase already
// holds, so the inserted one is always found again and no two results are equal.
QString insertableCharacters(QStringView set, const QStringList& words, QStringView separator, QStringView excluded);

struct PhraseShape {
    int words = 8;
    QString separator = QStringLiteral("-");
    QString digits;  // one of them inserted when not empty
    QString symbols; // the same
};

// Makes phrases of words (from phraseWords, not empty) in shape, each
// possible result equally likely. An inserted character goes at a uniformly
// random place among the phrase's code points; a phrase with n of them has
// n + 1 places, so a phrase is kept with a chance proportional to its number
// of results, and every result, phrase and places together, is equally likely.
class PhraseGenerator {
public:
    PhraseGenerator(QStringList words, PhraseShape shape, RandomSource& random);

    // UTF-16 code units of the longest phrase.
    int maxLength() const { return maxUnits_; }
    // Writes one phrase to out (maxLength() units) and returns its length.
    int next(char16_t* out);
    // One try of next(): -1 when the phrase drawn is not kept.
    int attempt(char16_t* out);
    // The number of distinct phrases, and its log2: the bits of one phrase.
    const BigCount& distinct() const { return distinct_; }
    double bits() const { return bits_; }
    // Every character a phrase may hold, each once.
    QString characters() const;

private:
    std::uint32_t weight(int points) const;

    QStringList words_;
    std::vector<int> points_; // code points of each word
    PhraseShape shape_;
    RandomSource& random_;
    int separatorPoints_ = 0;
    int maxUnits_ = 0;
    std::uint32_t maxWeight_ = 1;
    BigCount distinct_;
    double bits_ = 0;
};

} // namespace qv
