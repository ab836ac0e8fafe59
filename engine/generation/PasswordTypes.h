#pragma once

// The fourteen password types, their character sets and the lengths.

#include <QString>
#include <QStringView>

namespace qv {

inline constexpr int kPasswordTypeCount = 14;
inline constexpr int kCustomType = 13;
inline constexpr int kMinLength = 4;
inline constexpr int kMaxLength = 10;

// The text of the type list's entry, e.g. "All lowercase letters".
QString passwordTypeEntry(int type);
// A short command-line name, e.g. "lower", "alnum", "custom".
QString passwordTypeShortName(int type);
// The type that name names, or -1: its index in decimal, its short name or
// its entry, in any case, blanks around it ignored.
int passwordTypeByName(QStringView name);
// The fixed character set of types 0 to 12 (the specials block holds "?" twice);
// empty for the custom type.
QStringView passwordTypeSet(int type);

} // namespace qv
