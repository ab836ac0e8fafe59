/*
 * Keeps a table with one row per password type, holding its list entry, short name and character
 * set, and looks rows up by index or name. The combined sets are joined at compile time into
 * static arrays, so the rows hold plain pointers. Lookups by index give an empty result outside
 * the table; passwordTypeByName() gives -1 when nothing matches.
 */
#include "engine/generation/PasswordTypes.h"

#include "engine/Characters.h"

#include <algorithm>
#include <array>

namespace qv {
namespace {

// The classes' characters one after another, as one NUL-terminated string.
template <std::size_t... N>
constexpr auto joined(const char16_t (&... parts)[N])
{
    // Each N counts its literal's NUL, so N - 1 characters are copied per part and one place is
    // added at the end: u"ab" and u"c" give 2 + 1 + 1 = 4. out{} zeroes the array, which leaves
    // that last place as the NUL.
    std::array<char16_t, ((N - 1) + ... + 1)> out{};
    // The comma fold runs left to right, so each part starts where the one before it ended.
    std::size_t at = 0;
    ((std::copy_n(parts, N - 1, out.begin() + std::ptrdiff_t(at)), at += N - 1), ...);
    return out;
}

constexpr auto kLetters = joined(kLowercaseLetters, kCapitals);
constexpr auto kAlnum = joined(kLowercaseLetters, kCapitals, kDigits);
constexpr auto kAll = joined(kLowercaseLetters, kCapitals, kDigits, kSpecials);
constexpr auto kLettersSpecial = joined(kLowercaseLetters, kCapitals, kSpecials);
constexpr auto kDigitsSpecial = joined(kDigits, kSpecials);
constexpr auto kLowerDigits = joined(kLowercaseLetters, kDigits);
constexpr auto kUpperDigits = joined(kCapitals, kDigits);
constexpr auto kLowerSpecial = joined(kLowercaseLetters, kSpecials);
constexpr auto kUpperSpecial = joined(kCapitals, kSpecials);

struct PasswordType {
    const char16_t* entry;
    const char16_t* shortName;
    const char16_t* set;
};

// A row's position is its type number, which callers pass and passwordTypeByName() accepts as
// text, so moving a row renumbers types; kCustomType must stay the index of the custom row.
constexpr std::array<PasswordType, kPasswordTypeCount> kTypes{{
    {u"All lowercase letters", u"lower", kLowercaseLetters},
    {u"All capital Letters", u"upper", kCapitals},
    {u"All letters (lowercase & capital)", u"letters", kLetters.data()},
    {u"Numbers only", u"digits", kDigits},
    {u"All letters and numbers", u"alnum", kAlnum.data()},
    {u"All Letters, numbers and special characters", u"all", kAll.data()},
    {u"All Letters and special characters", u"letters-special", kLettersSpecial.data()},
    {u"Numbers and special characters", u"digits-special", kDigitsSpecial.data()},
    {u"Lowercase letters and numbers", u"lower-digits", kLowerDigits.data()},
    {u"Capital letters and numbers", u"upper-digits", kUpperDigits.data()},
    {u"Lowercase letters and special characters", u"lower-special", kLowerSpecial.data()},
    {u"Capital letters and special characters", u"upper-special", kUpperSpecial.data()},
    {u"Special characters only", u"special", kSpecials},
    {u"Custom", u"custom", u""},
}};

bool valid(int type) { return type >= 0 && type < kPasswordTypeCount; }

} // namespace

QString passwordTypeEntry(int type) { return valid(type) ? QString::fromUtf16(kTypes[type].entry) : QString(); }

QString passwordTypeShortName(int type) { return valid(type) ? QString::fromUtf16(kTypes[type].shortName) : QString(); }

int passwordTypeByName(QStringView name)
{
    const QStringView wanted = name.trimmed();
    for (int type = 0; type < kPasswordTypeCount; ++type)
        if (wanted.compare(QStringView(kTypes[type].shortName), Qt::CaseInsensitive) == 0 ||
            wanted.compare(QStringView(kTypes[type].entry), Qt::CaseInsensitive) == 0)
            return type;
    bool ok = false;
    const int index = wanted.toInt(&ok);
    // Digits only: "+3" or "03" name no type.
    if (ok && index >= 0 && index < kPasswordTypeCount && wanted == QString::number(index))
        return index;
    return -1;
}

// The length is found by the NUL, hence joined() keeps one; the view points at static data and
// stays valid.
QStringView passwordTypeSet(int type) { return valid(type) ? QStringView(kTypes[type].set) : QStringView(); }

} // namespace qv
