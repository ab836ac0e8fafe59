#pragma once

// Passwords of a type's set that hold every class of it (lowercase letters,
// capitals, digits, the rest) at least once: uniform over those strings of
// the set's distinct characters, and their exact number.

#include "engine/generation/BigCount.h"
#include "engine/generation/RandomSource.h"
#include "engine/generation/RulesGenerator.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace qv {

// The classes of set with a character in it, as the distinct characters of
// each in code order: lowercase letters, capitals, digits, then the rest.
QStringList characterClasses(QStringView set);
// "lowercase letters", "capitals", "digits", "special characters": class k of
// characterClasses for its first character.
QString characterClassName(QStringView characters);

class EveryClassGenerator {
public:
    // set: the characters a password may hold (a type's set after exclusions,
    // ASCII); a character standing twice counts once. Without repeats no
    // character stands twice in a password. Throws RulesError
    // (LengthOutside) naming the length and the classes when the length is
    // shorter than the number of classes, and (AcceptsNothing) when no
    // password exists.
    EveryClassGenerator(QStringView set, int length, bool repeats);

    int length() const { return length_; }
    const QStringList& classes() const { return classes_; }
    const BigCount& count() const { return count_; }
    double bits() const { return count_.log2(); }
    // Writes length() characters to out.
    void next(char16_t* out, RandomSource& random);

private:
    int length_;
    QStringList classes_;
    QString distinct_;
    std::vector<int> classOf_; // per character of distinct_
    BigCount count_;
    std::optional<RulesGenerator> rules_; // with repeats
};

// The number of strings of length characters, each distinct, from sets of
// these sizes, that hold one of every set.
BigCount everyClassWithoutRepeats(const std::vector<int>& sizes, int length);

} // namespace qv
