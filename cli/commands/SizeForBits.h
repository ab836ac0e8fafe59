#pragma once

// --bits: the shortest size whose exact bits reach a number.

#include <QString>

#include <functional>

namespace qv::cli {

// The shortest size from..to whose passwords reach bits (engine/generation/LengthForBits.h),
// or a usage error naming what and the bits at the longest, bitsAt(to).
int sizeForBits(int bits, int from, int to, const std::function<bool(int)>& reaches,
                const std::function<double(int)>& bitsAt, const QString& what, const QString& unit);
// The line --entropy prints for a size --bits chose.
QString bitsNote(int bits, int size, const QString& unit);

} // namespace qv::cli
