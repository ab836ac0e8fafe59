#pragma once

// Passphrases: words drawn from a list, joined by a separator, optionally
// with one digit and one symbol after words, and their exact bits.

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
    QString digits;  // one of them after a word when not empty
    QString symbols; // the same
};

// Makes phrases of words (from phraseWords, not empty) in shape, each
// possible result equally likely. An added digit or symbol goes at a word
// boundary: right after a word drawn uniformly among the phrase's words (a
// digit before a symbol when both follow one word), where it is easier to
// remember than inside a word. As neither stands in a word or the separator,
// every result is made one way only: words, places and characters drawn
// uniformly make every result equally likely, and their number is
// words^n * (n * digits) * (n * symbols).
class PhraseGenerator {
public:
    PhraseGenerator(QStringList words, PhraseShape shape, RandomSource& random);

    // UTF-16 code units of the longest phrase.
    int maxLength() const { return maxUnits_; }
    // Writes one phrase to out (maxLength() units) and returns its length.
    int next(char16_t* out);
    // The number of distinct phrases, and its log2: the bits of one phrase.
    const BigCount& distinct() const { return distinct_; }
    double bits() const { return bits_; }
    // Every character a phrase may hold, each once.
    QString characters() const;

private:
    QStringList words_;
    PhraseShape shape_;
    std::vector<char32_t> digits_, symbols_; // the shape's, by code point
    RandomSource& random_;
    int maxUnits_ = 0;
    BigCount distinct_;
    double bits_ = 0;
};

} // namespace qv
