#pragma once

// The four classes of characters, and text taken as characters (code points)
// rather than UTF-16 code units: a valid surrogate pair is one character, and
// a lone surrogate stands for itself, one unit long, so that any text
// survives the trip unchanged.

#include <QChar>
#include <QStringView>

#include <utility>

namespace qv {

// Lowercase letters, capitals and digits are ASCII's; every other character
// is a special. The types, the every-class generator, site rules and phrase
// rules all sort characters by this one definition.
enum class CharacterClass { Lowercase, Capital, Digit, Special };
inline constexpr int kCharacterClassCount = 4;

constexpr CharacterClass characterClassOf(char32_t c)
{
    if (c >= U'a' && c <= U'z')
        return CharacterClass::Lowercase;
    if (c >= U'A' && c <= U'Z')
        return CharacterClass::Capital;
    if (c >= U'0' && c <= U'9')
        return CharacterClass::Digit;
    return CharacterClass::Special;
}

// As messages name a class: "lowercase letters", "capitals", "digits",
// "special characters".
constexpr const char* characterClassName(CharacterClass k)
{
    constexpr const char* names[kCharacterClassCount] = {"lowercase letters", "capitals", "digits",
                                                         "special characters"};
    return names[int(k)];
}

// The password types' characters, class by class. The question mark stands
// twice among the specials on purpose: the window's generator draws it twice
// as often.
inline constexpr char16_t kLowercaseLetters[] = u"abcdefghijklmnopqrstuvwxyz";
inline constexpr char16_t kCapitals[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr char16_t kDigits[] = u"0123456789";
inline constexpr char16_t kSpecials[] = u"~!@#$%^&*()?<>:\"{}[]=+_-'/\\|;?.,";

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
