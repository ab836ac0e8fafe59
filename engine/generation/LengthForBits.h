#pragma once

// --bits: the shortest length (or word count) whose passwords reach a number
// of bits, from exact counts.

#include "engine/generation/BigCount.h"

#include <QStringView>

#include <algorithm>
#include <functional>

namespace qv {

// Whether count passwords, all equally likely, give at least bits bits:
// count >= 2^bits, exactly.
inline bool reachesBits(const BigCount& count, int bits) { return count.bitLength() > bits; }

// Whether passwords of set drawn as PasswordGenerator draws them reach bits
// bits of entropy (passwordEntropy's figure), decided on exact integers: the
// count of equally likely passwords when every character stands as often as
// the next, else the entropy's exact comparison. One case has no exact form
// and compares the computed entropy: without repeats, a character standing
// more often than another.
bool setReachesBits(QStringView set, int length, bool allowRepeats, int bits);

// The shortest n from `from` to `to` for which reaches(n) holds, or 0 when
// none does; reaches must never turn false as n grows. Steps that double
// from `from`, then halving: a long count is made only when a short one falls short.
inline int shortestLengthFor(int from, int to, const std::function<bool(int)>& reaches)
{
    if (from > to)
        return 0;
    int failed = from - 1, step = 1, at = from;
    for (;;) {
        if (reaches(at))
            break;
        if (at == to)
            return 0;
        failed = at;
        at = std::min(to, at + step);
        step *= 2;
    }
    while (failed + 1 < at) {
        const int middle = failed + (at - failed) / 2;
        if (reaches(middle))
            at = middle;
        else
            failed = middle;
    }
    return at;
}

} // namespace qv
