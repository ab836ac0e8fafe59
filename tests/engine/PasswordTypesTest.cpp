/*
 * Checks the table of password types: the entry text, character set and set size for each index,
 * and the lookup that turns a name back into an index. The expected sets are spelled out below and
 * joined from four blocks, so a change to the engine's sets shows up as a difference here.
 */
#include "engine/generation/PasswordGenerator.h"
#include "engine/generation/PasswordTypes.h"

#include <gtest/gtest.h>

#include <set>

using namespace qv;

namespace {

const QString kLower = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
const QString kUpper = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
const QString kDigits = QStringLiteral("0123456789");
const QString kSpecials = QStringLiteral("~!@#$%^&*()?<>:\"{}[]=+_-'/\\|;?.,");

} // namespace

TEST(PasswordTypes, SpecialsBlockHoldsTheQuestionMarkTwice)
{
    ASSERT_EQ(kSpecials.size(), 32);
    EXPECT_EQ(kSpecials.indexOf(u'?'), 11);
    EXPECT_EQ(kSpecials.lastIndexOf(u'?'), 29);
    EXPECT_EQ(passwordTypeSet(12), kSpecials);
}

TEST(PasswordTypes, EveryTypeHasItsEntrySetAndSizes)
{
    // Rows stand in the order of the type index. Where the specials take part, distinct is one
    // less than size because of the second question mark: 62 letters and digits plus 32 specials
    // make 94 characters, 93 of them distinct.
    struct Row {
        const char* entry;
        QString set;
        int size;
        int distinct;
    };
    const Row rows[] = {
        {"All lowercase letters", kLower, 26, 26},
        {"All capital Letters", kUpper, 26, 26},
        {"All letters (lowercase & capital)", kLower + kUpper, 52, 52},
        {"Numbers only", kDigits, 10, 10},
        {"All letters and numbers", kLower + kUpper + kDigits, 62, 62},
        {"All Letters, numbers and special characters", kLower + kUpper + kDigits + kSpecials, 94, 93},
        {"All Letters and special characters", kLower + kUpper + kSpecials, 84, 83},
        {"Numbers and special characters", kDigits + kSpecials, 42, 41},
        {"Lowercase letters and numbers", kLower + kDigits, 36, 36},
        {"Capital letters and numbers", kUpper + kDigits, 36, 36},
        {"Lowercase letters and special characters", kLower + kSpecials, 58, 57},
        {"Capital letters and special characters", kUpper + kSpecials, 58, 57},
        {"Special characters only", kSpecials, 32, 31},
        {"Custom", QString(), 0, 0},
    };
    // A type added without a row stops the build here, before the loop could read past the table.
    static_assert(std::size(rows) == kPasswordTypeCount);
    for (int type = 0; type < kPasswordTypeCount; ++type) {
        SCOPED_TRACE(type);
        EXPECT_EQ(passwordTypeEntry(type), QString::fromUtf8(rows[type].entry));
        EXPECT_EQ(passwordTypeSet(type), rows[type].set);
        EXPECT_EQ(passwordTypeSet(type).size(), rows[type].size);
        EXPECT_EQ(RemoveDuplicates(passwordTypeSet(type)).size(), rows[type].distinct);
    }
}

// A type is named by its short name, its entry or its index, in any case:
// the one lookup the CLI's --type uses.
TEST(PasswordTypes, NamesAreDistinctAndFindTheirType)
{
    std::set<QString> names;
    for (int type = 0; type < kPasswordTypeCount; ++type) {
        const QString name = passwordTypeShortName(type);
        EXPECT_FALSE(name.isEmpty());
        // insert reports false for a name already present, so two types sharing a short name fail
        // here.
        EXPECT_TRUE(names.insert(name).second) << name.toStdString();
        EXPECT_EQ(passwordTypeByName(name), type);
        EXPECT_EQ(passwordTypeByName(name.toUpper()), type);
        EXPECT_EQ(passwordTypeByName(passwordTypeEntry(type).toLower()), type);
        EXPECT_EQ(passwordTypeByName(QString::number(type)), type);
    }
    EXPECT_EQ(passwordTypeByName(u"custom"), kCustomType);
    EXPECT_EQ(passwordTypeByName(u" Lower "), passwordTypeByName(u"lower"));
    // The indices end at 13, so 14 is the first past the end. A number counts only as
    // QString::number writes it, without sign or leading zero, and the beginning of a name is not
    // enough.
    for (const char16_t* none : {u"", u"14", u"-1", u"+3", u"03", u"lowe"})
        EXPECT_EQ(passwordTypeByName(none), -1) << QString::fromUtf16(none).toStdString();
}
