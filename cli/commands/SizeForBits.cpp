/*
 * Finds the smallest size that reaches a number of bits, and words the refusal or the note.
 */
#include "cli/commands/SizeForBits.h"

#include "cli/commands/Requests.h"
#include "engine/generation/LengthForBits.h"

#include <cmath>

namespace qv::cli {

int sizeForBits(int bits, int from, int to, const std::function<bool(int)>& reaches,
                const std::function<double(int)>& bitsAt, const QString& what, const QString& unit)
{
    const int size = shortestLengthFor(from, to, reaches);
    // 0 means that no size reached the bits. The message cuts the bits to two decimals instead of
    // rounding: 127.999 shows as 127.99, not as the 128 that was missed.
    if (size == 0)
        throw UsageError{QStringLiteral("--bits %1 cannot be reached: %2 gives %3 bits at its longest %4, %5")
                             .arg(bits)
                             .arg(what)
                             .arg(std::floor(bitsAt(to) * 100) / 100, 0, 'f', 2)
                             .arg(unit)
                             .arg(to)};
    return size;
}

QString bitsNote(int bits, int size, const QString& unit)
{
    // Only the first letter is raised: "length" becomes "Length".
    return QStringLiteral("%1: %2, the shortest that reaches %3 bits\n")
        .arg(unit.left(1).toUpper() + unit.mid(1))
        .arg(size)
        .arg(bits);
}

} // namespace qv::cli
