// The four classes of characters, against Unicode's own categories, and the
// types' strings of each class.

#include "engine/Characters.h"

#include <gtest/gtest.h>

#include <QChar>
#include <QString>

#include <utility>

using namespace qv;

namespace {

TEST(CharacterClasses, AsciiLettersAndDigitsAndEverythingElseSpecial)
{
    for (char32_t c = 0; c < 0x80; ++c) {
        const QChar q(c);
        const CharacterClass expected = q.isLower()   ? CharacterClass::Lowercase
                                        : q.isUpper() ? CharacterClass::Capital
                                        : q.isDigit() ? CharacterClass::Digit
                                                      : CharacterClass::Special;
        EXPECT_EQ(characterClassOf(c), expected) << "U+" << std::hex << unsigned(c);
    }
    // Letters and digits beyond ASCII are no lowercase, capital or digit of ours.
    for (char32_t c : {U'\u00e9', U'\u00c4', U'\u0663', U'\uff21', U'\U0001d400'})
        EXPECT_EQ(characterClassOf(c), CharacterClass::Special) << "U+" << std::hex << unsigned(c);
    EXPECT_STREQ(characterClassName(CharacterClass::Capital), "capitals");
}

// The types' strings (their exact text is PasswordTypesTest's) each hold
// their own class only, so a type's classes are the strings it joins.
TEST(CharacterClasses, EachOfTheTypesStringsHoldsItsClassOnly)
{
    const std::pair<const char16_t*, CharacterClass> strings[] = {
        {kLowercaseLetters, CharacterClass::Lowercase},
        {kCapitals, CharacterClass::Capital},
        {kDigits, CharacterClass::Digit},
        {kSpecials, CharacterClass::Special},
    };
    for (const auto& [characters, k] : strings)
        for (const char16_t* c = characters; *c != 0; ++c)
            EXPECT_EQ(characterClassOf(*c), k) << QString(QChar(*c)).toStdString();
}

} // namespace
