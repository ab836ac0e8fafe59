/*
 * Scans text one code point at a time, so a surrogate pair is tested as one character and the
 * index returned counts UTF-16 units.
 */
#include "engine/ControlCharacters.h"

#include "engine/Characters.h"

namespace qv {

bool isControlCharacter(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x061C || c == 0x200E ||
           c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

qsizetype firstControlCharacter(QStringView text)
{
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, units] = characterAt(text, i);
        if (isControlCharacter(c))
            return i;
        i += units;
    }
    return -1;
}

// Pads to four hex digits: 0xA gives U+000A, 0x1F600 gives U+1F600.
QString characterCode(char32_t c) { return QStringLiteral("U+%1").arg(uint(c), 4, 16, QChar(u'0')).toUpper(); }

} // namespace qv
