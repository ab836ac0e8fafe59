#pragma once

#include <QStringView>

namespace qv {

// The Shannon entropy in bits of one password as PasswordGenerator makes it
// from set at this (already capped) length: every draw picks a set position
// uniformly, and without repeats a character already taken is drawn again.
// A character standing k times in the set weighs k.
double PasswordEntropy(QStringView set, int length, bool allowRepeats);

} // namespace qv
