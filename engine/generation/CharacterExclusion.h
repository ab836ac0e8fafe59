#pragma once

// Characters a user asks to leave out of passwords: any they name, and the
// look-alikes, which are easily mistaken for one another on paper and screen.

#include <QString>
#include <QStringView>

namespace qv {

// I l 1 | ! i, O o 0 Q D, 5 S, 2 Z, 8 B, and the quotes and backtick.
inline constexpr QStringView kLookalikes = u"Il1|!iOo0QD5S2Z8B'\"`";

// set without any character of excluded, the rest in their order. Both are
// taken as code points: a surrogate pair is one character, and a lone
// surrogate stands for itself.
QString withoutCharacters(QStringView set, QStringView excluded);

} // namespace qv
