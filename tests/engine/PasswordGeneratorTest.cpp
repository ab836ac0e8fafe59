#include "engine/Characters.h"
#include "engine/EngineError.h"
#include "engine/generation/PasswordGenerator.h"
#include "engine/generation/PasswordTypes.h"
#include "tests/engine/ScriptedRandom.h"
#include "tests/support/ErrorOf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace qv;

namespace {

struct LoopCase {
    const char16_t* set;
    int length;
    Repeats repeats;
    ShortSet shortSet;
    std::vector<std::uint32_t> script;
    std::vector<const char16_t*> passwords; // made in turn from the script
};

} // namespace

// The scripted draws pin the loop down: which draws are dropped, that the
// length test follows every draw, and where the next password begins.
TEST(PasswordGenerator, LoopConsumesExactlyTheDrawsItNeeds)
{
    const LoopCase cases[] = {
        // a, a dropped, b, a and b dropped, c; then c b a without a rejection.
        {u"abc", 3, Repeats::Forbidden, ShortSet::Refused, {0, 0, 1, 0, 1, 2, 2, 1, 0}, {u"abc", u"cba"}},
        // With repeats every draw is kept.
        {u"abc", 4, Repeats::Allowed, ShortSet::Refused, {0, 0, 0, 2, 1, 1, 1, 1}, {u"aaac", u"bbbb"}},
        // The second "?" of the specials is the same character and is dropped.
        {u"~!@#$%^&*()?<>:\"{}[]=+_-'/\\|;?.,", 3, Repeats::Forbidden, ShortSet::Refused, {11, 29, 0, 1}, {u"?~!"}},
        // A letter and its capital are different characters.
        {u"aA", 2, Repeats::Forbidden, ShortSet::Refused, {0, 0, 1, 1, 0}, {u"aA", u"Aa"}},
        // Custom cap: three characters at length 8 without repeats.
        {u"xyz", 8, Repeats::Forbidden, ShortSet::CapsLength, {2, 2, 1, 2, 0}, {u"zyx"}},
        // One character: without repeats a password of that one character.
        {u"q", 6, Repeats::Forbidden, ShortSet::CapsLength, {0, 0}, {u"q", u"q"}},
        {u"q", 6, Repeats::Allowed, ShortSet::CapsLength, {0, 0, 0, 0, 0, 0}, {u"qqqqqq"}},
        // A character standing twice without cap and repeats allowed.
        {u"aab", 2, Repeats::Allowed, ShortSet::Refused, {1, 2}, {u"ab"}},
        // A surrogate pair is one character: one position, drawn whole, and
        // dropped whole when taken (two emoji sharing their high surrogate).
        {u"a😀b😁", 3, Repeats::Forbidden, ShortSet::Refused, {1, 1, 3, 0}, {u"😀😁a"}},
        {u"😀😁😂😃", 5, Repeats::Allowed, ShortSet::Refused, {3, 0, 0, 2, 1}, {u"😃😀😀😂😁"}},
        {u"😀😁😂😃", 6, Repeats::Forbidden, ShortSet::CapsLength, {2, 2, 0, 3, 1}, {u"😂😀😃😁"}},
        // A lone surrogate is a character of its own, as it stood in the set.
        {u"x😀\xD83D", 3, Repeats::Forbidden, ShortSet::Refused, {2, 1, 2, 0}, {u"\xD83D😀x"}},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.set).toStdString() + " length " + std::to_string(c.length));
        ScriptedRandom random(c.script);
        PasswordGenerator generator(QString::fromUtf16(c.set), c.length, c.repeats, c.shortSet, random);
        for (const char16_t* expected : c.passwords)
            EXPECT_EQ(generator.next(), QString::fromUtf16(expected));
        EXPECT_EQ(random.drawn(), c.script.size());
        for (std::uint32_t n : random.ranges)
            EXPECT_EQ(n, characterCount(QStringView(c.set)));
    }
}

TEST(PasswordGenerator, CustomCapAppliesOnlyWithoutRepeats)
{
    ScriptedRandom random({});
    EXPECT_EQ(
        PasswordGenerator(QStringLiteral("xyz"), 8, Repeats::Forbidden, ShortSet::CapsLength, random).passwordLength(),
        3);
    EXPECT_EQ(
        PasswordGenerator(QStringLiteral("xyz"), 8, Repeats::Allowed, ShortSet::CapsLength, random).passwordLength(),
        8);
    EXPECT_EQ(PasswordGenerator(QStringLiteral("0123456789"), 10, Repeats::Forbidden, ShortSet::Refused, random)
                  .passwordLength(),
              10);
    // A custom set entered while repeats were allowed can repeat a character:
    // the cap counts distinct characters, or the loop could never end.
    EXPECT_EQ(
        PasswordGenerator(QStringLiteral("aab"), 3, Repeats::Forbidden, ShortSet::CapsLength, random).passwordLength(),
        2);
    EXPECT_EQ(PasswordGenerator(QStringLiteral("aabbc"), 4, Repeats::Forbidden, ShortSet::CapsLength, random)
                  .passwordLength(),
              3);
}

// Lengths, limits and buffers count characters; a pair takes two units.
TEST(PasswordGenerator, PairsCountAsOneCharacter)
{
    struct Case {
        const char16_t* set;
        int length;
        Repeats repeats;
        ShortSet shortSet;
        int passwordLength, maxUnits, distinct;
    };
    const Case cases[] = {
        {u"😀😁😂😃", 6, Repeats::Allowed, ShortSet::Refused, 6, 12, 4},
        {u"😀😁😂😃", 6, Repeats::Forbidden, ShortSet::CapsLength, 4, 8, 4},
        {u"😀😀😁", 3, Repeats::Forbidden, ShortSet::CapsLength, 2, 4, 2},
        // Without repeats each of the two pairs stands once at most.
        {u"abc😀😁de", 5, Repeats::Forbidden, ShortSet::Refused, 5, 7, 7},
        {u"abc😀😁de", 5, Repeats::Allowed, ShortSet::Refused, 5, 10, 7},
        {u"abcdefgh", 5, Repeats::Allowed, ShortSet::Refused, 5, 5, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.set).toStdString() + " length " + std::to_string(c.length));
        SystemRandom random;
        const QString set = QString::fromUtf16(c.set);
        PasswordGenerator generator(set, c.length, c.repeats, c.shortSet, random);
        EXPECT_EQ(generator.passwordLength(), c.passwordLength);
        EXPECT_EQ(generator.maxUnits(), c.maxUnits);
        EXPECT_EQ(generator.distinctCount(), c.distinct);
        std::set<char32_t> characters;
        for (qsizetype i = 0; i < set.size(); i += characterAt(set, i).second)
            characters.insert(characterAt(set, i).first);
        for (int k = 0; k < 2000; ++k) {
            std::vector<char16_t> out(std::size_t(generator.maxUnits()) + 1, u'#');
            const int units = generator.next(out.data());
            ASSERT_LE(units, generator.maxUnits());
            ASSERT_EQ(out[std::size_t(units)], u'#');
            // Whole characters of the set only (half a pair is none of them),
            // as many as the length.
            const QStringView password(out.data(), units);
            qsizetype count = 0;
            for (qsizetype i = 0; i < password.size(); ++count) {
                const auto [ch, width] = characterAt(password, i);
                ASSERT_TRUE(characters.contains(ch)) << "unit " << i;
                i += width;
            }
            ASSERT_EQ(count, generator.passwordLength());
            if (c.repeats == Repeats::Forbidden) {
                ASSERT_EQ(RemoveDuplicates(password), password);
            }
        }
    }
}

TEST(PasswordGenerator, RefusesSetsThatCouldNeverFinish)
{
    ScriptedRandom random({});
    const auto message = [&](const QString& set, int length, Repeats repeats, ShortSet shortSet) {
        return errorOf([&] { PasswordGenerator generator(set, length, repeats, shortSet, random); });
    };
    EXPECT_EQ(message(QString(), 4, Repeats::Allowed, ShortSet::CapsLength), "The character set is empty");
    EXPECT_EQ(message(QString(), 4, Repeats::Forbidden, ShortSet::Refused), "The character set is empty");
    // Fewer distinct characters than the length, without repeats.
    EXPECT_NE(message(QStringLiteral("0123456789"), 11, Repeats::Forbidden, ShortSet::Refused).find("only 10 distinct"),
              std::string::npos);
    // Without the custom cap a repeated character does not count twice either.
    EXPECT_NE(message(QStringLiteral("aab"), 3, Repeats::Forbidden, ShortSet::Refused).find("only 2 distinct"),
              std::string::npos);
    EXPECT_EQ(random.drawn(), 0u);
}

TEST(PasswordGenerator, AFailingSourceLeavesTheNextPasswordFree)
{
    // Fails on its third draw, then scripted: the characters of the broken
    // password must not be barred from the next one.
    struct FailingOnce final : qv::RandomSource {
        ScriptedRandom script{{0, 1, 0, 1, 2}};
        int calls = 0;
        std::uint32_t below(std::uint32_t n) override
        {
            if (++calls == 3 || script.drawn() == 5)
                throw EngineError(ErrorCode::RandomSourceFailed, {QStringLiteral("source failed")});
            return script.below(n);
        }
    } random;
    PasswordGenerator generator(QStringLiteral("abc"), 3, Repeats::Forbidden, ShortSet::Refused, random);
    EXPECT_THROW(generator.next(), EngineError);
    QString next;
    EXPECT_NO_THROW(next = generator.next());
    EXPECT_EQ(next, QStringLiteral("abc"));
}

TEST(PasswordGenerator, SystemSourceKeepsTheRules)
{
    SystemRandom random;
    PasswordGenerator digits(passwordTypeSet(3).toString(), 10, Repeats::Forbidden, ShortSet::Refused, random);
    for (int k = 0; k < 200; ++k) {
        QString password = digits.next();
        std::sort(password.begin(), password.end());
        ASSERT_EQ(password, QStringLiteral("0123456789"));
    }
    for (int type = 0; type < kCustomType; ++type) {
        PasswordGenerator generator(passwordTypeSet(type).toString(), 10, Repeats::Forbidden, ShortSet::Refused,
                                    random);
        for (int k = 0; k < 200; ++k) {
            const QString password = generator.next();
            ASSERT_EQ(password.size(), 10);
            ASSERT_EQ(RemoveDuplicates(password), password) << "type " << type;
            for (QChar c : password)
                ASSERT_TRUE(passwordTypeSet(type).contains(c));
        }
    }
}

namespace {

// Chi-square thresholds at p = 1e-6 for the degrees of freedom used below: a
// correct source fails about once in a million runs. The source is the
// operating system's, so there is no seed to print; a failure prints the counts.
double threshold(int degrees)
{
    switch (degrees) {
    case 2: return 27.63;
    case 30: return 82.04;
    case 92: return 171.40;
    case 300: return 431.14;
    }
    ADD_FAILURE() << "no threshold for " << degrees << " degrees of freedom";
    return 0;
}

double chiSquare(const std::vector<double>& observed, const std::vector<double>& expected)
{
    double sum = 0;
    for (std::size_t k = 0; k < observed.size(); ++k)
        sum += (observed[k] - expected[k]) * (observed[k] - expected[k]) / expected[k];
    return sum;
}

} // namespace

TEST(PasswordGenerator, CharacterFrequenciesFollowTheSet)
{
    SystemRandom random;
    for (int type : {12, 5}) {
        const QString set = passwordTypeSet(type).toString();
        PasswordGenerator generator(set, 10, Repeats::Allowed, ShortSet::Refused, random);
        std::map<char16_t, double> counts;
        const int passwords = 100000;
        for (int k = 0; k < passwords; ++k)
            for (QChar c : generator.next())
                ++counts[c.unicode()];
        std::vector<double> observed, expected;
        for (const auto& [c, count] : counts) {
            observed.push_back(count);
            // The doubled question mark has twice the share.
            expected.push_back(10.0 * passwords * set.count(QChar(c)) / set.size());
        }
        ASSERT_EQ(observed.size(), std::size_t(RemoveDuplicates(set).size()));
        const double statistic = chiSquare(observed, expected);
        EXPECT_LT(statistic, threshold(int(observed.size()) - 1)) << "type " << type;
        EXPECT_NEAR(counts[u'?'] / counts[u'~'], 2.0, 0.1);
    }
}

TEST(SystemRandom, IndicesAreUniformInEveryWidth)
{
    SystemRandom random;
    // One, two and four bytes per draw, each range with a rejected remainder.
    struct Case {
        std::uint32_t n;
        std::uint32_t buckets;
    };
    for (const Case c : {Case{3, 3}, Case{301, 301}, Case{131073, 3}}) {
        const int draws = 600000;
        std::vector<double> observed(c.buckets, 0);
        for (int k = 0; k < draws; ++k) {
            const std::uint32_t value = random.below(c.n);
            ASSERT_LT(value, c.n);
            ++observed[value / (c.n / c.buckets)];
        }
        const std::vector<double> expected(c.buckets, double(draws) / c.buckets);
        EXPECT_LT(chiSquare(observed, expected), threshold(int(c.buckets) - 1)) << "n = " << c.n;
    }
    EXPECT_EQ(random.below(1), 0u);
}

TEST(CustomSetCleaning, SpacesAndDuplicatesGo)
{
    struct Case {
        const char16_t* input;
        const char16_t* withoutSpaces;
        const char16_t* withoutDuplicates;
    };
    const Case cases[] = {
        {u"a b  c", u"abc", u"a bc"},
        {u"   ", u"", u" "},
        {u"", u"", u""},
        {u"a\tb\u00a0c", u"a\tb\u00a0c", u"a\tb\u00a0c"},
        {u"banana", u"banana", u"ban"},
        {u"aAaA", u"aAaA", u"aA"},
        {u" ?? ", u"??", u" ?"},
        // Pairs are characters: two emoji that share their high surrogate both
        // stay, and a repeated one goes whole.
        {u"😀 😁😀a😁", u"😀😁😀a😁", u"😀 😁a"},
        // A lone surrogate is a character too, another than the pair it starts.
        {u"\xD83D\xD83D😀\xDE00\xDE00", u"\xD83D\xD83D😀\xDE00\xDE00", u"\xD83D😀\xDE00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RemoveSpaces(QStringView(c.input)), QString::fromUtf16(c.withoutSpaces));
        EXPECT_EQ(RemoveDuplicates(QStringView(c.input)), QString::fromUtf16(c.withoutDuplicates));
    }
}
