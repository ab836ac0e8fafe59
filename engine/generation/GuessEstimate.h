#pragma once

// How guessable a password is, by zxcvbn's estimate (the C library, Debian's
// libzxcvbn): it finds dictionary words, keyboard walks, sequences, repeats and
// dates, and counts the guesses an attacker who tries those first would need.

#include "engine/generation/KnownStructure.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace qv {

struct GuessEstimate {
    double bits = 0;      // log2 of the guesses
    double log10 = 0;     // log10 of the guesses
    QString pattern;      // "a dictionary word and a digit"; empty for random characters
    bool counted = false; // bits are the exact count of a structure of ours it fits, which pattern names
};

// Passwords longer than this are estimated on their first kMaxEstimated
// characters: the library's work grows fast with length, and past it every
// estimate is far beyond any attack.
constexpr qsizetype kMaxEstimated = 256;

// The library's estimate alone.
GuessEstimate estimateGuesses(QStringView password);

// The estimate knowing our word lists: the built-in one and any given. A
// password holding one of their words has them as the library's user
// dictionary; and no password is rated above the exact count of a structure
// it fits (KnownStructure.h), so a phrase or a password of ours never gets
// more bits than its generator printed. Random passwords may get fewer: the
// estimate is of guessing, which patterns make cheaper.
class GuessEstimator {
public:
    explicit GuessEstimator(std::vector<QStringList> lists = {});
    GuessEstimate estimate(QStringView password) const;

private:
    std::vector<KnownWordList> lists_; // the given ones first, the built-in last
    QByteArray utf8_;
    std::vector<const char*> dictionary_; // into utf8_, null last
};

} // namespace qv
