#pragma once

// Text taken as characters (code points) rather than UTF-16 code units: a
// valid surrogate pair is one character, and a lone surrogate stands for
// itself, one unit long, so that any text survives the trip unchanged.

#include <QChar>
#include <QStringView>

#include <utility>

namespace qv {

// The character starting at text[i] and its length in code units.
inline std::pair<char32_t, qsizetype> characterAt(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text[i + 1]), 2};
    return {c.unicode(), 1};
}

// The number of characters in text.
inline qsizetype characterCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++count)
        i += characterAt(text, i).second;
    return count;
}

// Whether text holds a surrogate pair.
inline bool holdsPair(QStringView text) { return characterCount(text) != text.size(); }

// Appends the character c as characterAt gave it.
inline void appendCharacter(char16_t*& out, char32_t c)
{
    if (c > 0xFFFF) {
        *out++ = QChar::highSurrogate(c);
        *out++ = QChar::lowSurrogate(c);
    } else {
        *out++ = char16_t(c);
    }
}

} // namespace qv
