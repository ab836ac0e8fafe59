#include "engine/generation/PasswordTypes.h"

#include <array>

namespace qv {
namespace {

#define QV_LOWER u"abcdefghijklmnopqrstuvwxyz"
#define QV_UPPER u"ABCDEFGHIJKLMNOPQRSTUVWXYZ"
#define QV_DIGITS u"0123456789"
// The question mark stands twice on purpose: it has a double share of draws.
#define QV_SPECIALS u"~!@#$%^&*()?<>:\"{}[]=+_-'/\\|;?.,"

struct PasswordType {
    const char16_t* entry;
    const char16_t* shortName;
    const char16_t* set;
};

constexpr std::array<PasswordType, kPasswordTypeCount> kTypes{{
    {u"All lowercase letters", u"lower", QV_LOWER},
    {u"All capital Letters", u"upper", QV_UPPER},
    {u"All letters (lowercase & capital)", u"letters", QV_LOWER QV_UPPER},
    {u"Numbers only", u"digits", QV_DIGITS},
    {u"All letters and numbers", u"alnum", QV_LOWER QV_UPPER QV_DIGITS},
    {u"All Letters, numbers and special characters", u"all", QV_LOWER QV_UPPER QV_DIGITS QV_SPECIALS},
    {u"All Letters and special characters", u"letters-special", QV_LOWER QV_UPPER QV_SPECIALS},
    {u"Numbers and special characters", u"digits-special", QV_DIGITS QV_SPECIALS},
    {u"Lowercase letters and numbers", u"lower-digits", QV_LOWER QV_DIGITS},
    {u"Capital letters and numbers", u"upper-digits", QV_UPPER QV_DIGITS},
    {u"Lowercase letters and special characters", u"lower-special", QV_LOWER QV_SPECIALS},
    {u"Capital letters and special characters", u"upper-special", QV_UPPER QV_SPECIALS},
    {u"Special characters only", u"special", QV_SPECIALS},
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

QStringView passwordTypeSet(int type) { return valid(type) ? QStringView(kTypes[type].set) : QStringView(); }

} // namespace qv
