#pragma once

// How guessable a password is, by zxcvbn's estimate (the C library, Debian's
// libzxcvbn): it finds dictionary words, keyboard walks, sequences, repeats and
// dates, and counts the guesses an attacker who tries those first would need.

#include <QString>
#include <QStringView>

namespace qv {

struct GuessEstimate {
    double bits = 0;  // log2 of the guesses
    double log10 = 0; // log10 of the guesses
    QString pattern;  // "a dictionary word with a digit"; empty for random characters
};

// Passwords longer than this are estimated on their first kMaxEstimated
// characters: the library's work grows fast with length, and past it every
// estimate is far beyond any attack.
constexpr qsizetype kMaxEstimated = 256;

GuessEstimate estimateGuesses(QStringView password);

} // namespace qv
