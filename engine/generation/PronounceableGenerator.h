#pragma once

// Pronounceable passwords: lowercase words of consonant groups and vowel
// groups in turn, from the small table below, every distinct word of the
// length equally likely, and their exact number.
//
// The table (kConsonantGroups, kVowelGroups): consonant letters and vowel
// letters never mix in a group, and groups of one kind never stand side by
// side, so the maximal runs of consonants and of vowels in a word are its
// groups: a word is made one way only, and distinct choices give distinct
// words. Some consonant groups ("ck", "ng", ...) never begin a word. The
// length counts characters: the groups fill it exactly, none is cut.
//
// With a capital and a digit: one letter of the word is a capital and one
// digit follows it, so a password of n characters is a word of n - 1 letters,
// a choice among those letters, and a digit: P(n - 1) * (n - 1) * 10 of them.

#include "engine/generation/BigCount.h"
#include "engine/generation/RandomSource.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace qv {

struct SoundGroup {
    const char* letters;
    bool mayBegin;
};

class PronounceableGenerator {
public:
    // Throws RulesError (LengthOutside) when length is below the shortest
    // password: 1 character, 2 with a capital and a digit.
    PronounceableGenerator(int length, bool capitalAndDigit);

    static const std::vector<SoundGroup>& consonantGroups();
    static const std::vector<SoundGroup>& vowelGroups();

    int length() const { return length_; }
    bool capitalAndDigit() const { return capitalAndDigit_; }
    const BigCount& count() const { return count_; }
    double bits() const { return count_.log2(); }
    // The distinct lowercase words of letters characters.
    static BigCount words(int letters);
    // Every character a password may hold.
    QString characters() const;
    // Writes length() characters to out.
    void next(char16_t* out, RandomSource& random) const;

private:
    int length_;
    bool capitalAndDigit_;
    int letters_;
    // after_[kind][n]: the ways to fill n letters beginning with a group of
    // kind (0 consonant, 1 vowel) that is not the word's first.
    std::vector<BigCount> after_[2];
    BigCount words_; // lowercase words of letters_
    BigCount count_;
};

} // namespace qv
