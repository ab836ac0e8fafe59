#pragma once

#include <QString>
#include <QStringView>

namespace qv::cli {

// The chance that two passwords made independently from set at this (capped)
// length are equal: the sum of the squares of every password's probability,
// with the generator's weights (a character standing k times weighs k).
double pairCollisionChance(QStringView set, int length, bool allowRepeats);
// The chance that some two of count such passwords are equal.
double batchCollisionChance(double pairChance, qint64 count);
// The lines --entropy prints: the bits of one password and the batch's chance.
QString strengthReport(QStringView set, int length, bool allowRepeats, qint64 count);

} // namespace qv::cli
