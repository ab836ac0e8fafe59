#pragma once

#include <QString>

namespace qv::cli {

// The lines --entropy prints: the bits of one password and the batch's chance.
QString strengthReport(double bits, double pairChance, qint64 count);

} // namespace qv::cli
