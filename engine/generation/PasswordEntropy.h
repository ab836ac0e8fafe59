#pragma once

#include <QStringView>
#include <QtGlobal>

namespace qv {

// The Shannon entropy in bits of one password as PasswordGenerator makes it
// from set at this (already capped) length: every draw picks a set position
// uniformly, and without repeats a character already taken is drawn again.
// A character standing k times in the set weighs k. Characters are code
// points, as the generator takes them (engine/Characters.h).
double passwordEntropy(QStringView set, int length, bool allowRepeats);

// The chance that two passwords made independently in the same way are equal:
// the sum of the squares of every password's probability.
double pairCollisionChance(QStringView set, int length, bool allowRepeats);
// The chance that some two of count such passwords are equal.
double batchCollisionChance(double pairChance, qint64 count);

} // namespace qv
