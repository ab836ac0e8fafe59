#include "engine/generation/CharacterExclusion.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(CharacterExclusion, RemovesWholeCharactersAndKeepsTheOrder)
{
    const QString grin = QStringLiteral("\U0001F600"), joy = QStringLiteral("\U0001F602");
    const QString high = QString(QChar(0xD83D)), low = QString(QChar(0xDE00));
    struct Row {
        QString set, excluded, kept;
    } rows[] = {
        {QStringLiteral("abcabc"), QStringLiteral("b"), QStringLiteral("acac")},
        {QStringLiteral("abc"), QString(), QStringLiteral("abc")},
        {QStringLiteral("abc"), QStringLiteral("cba"), QString()},
        // A pair is one character: excluding it leaves no half behind, and
        // excluding a lone half leaves the pair that contains it alone.
        {grin + u'a' + joy, grin, u'a' + joy},
        {grin + high + u'a', high, grin + u'a'},
        {grin + low, grin, low},
        {QStringLiteral("Il1|!iOo0QD5S2Z8B'\"`xyz"), kLookalikes.toString(), QStringLiteral("xyz")},
    };
    for (const Row& row : rows)
        EXPECT_EQ(withoutCharacters(row.set, row.excluded), row.kept) << row.set.toStdString();
}
