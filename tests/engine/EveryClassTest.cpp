// Passwords holding every class of their type, and --bits' length search:
// counts against enumeration, the default's figure, uniform samples.

#include "engine/generation/EveryClassGenerator.h"
#include "engine/generation/LengthForBits.h"
#include "engine/generation/PasswordRules.h"
#include "engine/generation/PasswordTypes.h"
#include "tests/support/ChiSquare.h"
#include "tests/support/SeededRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>

using namespace qv;

namespace {

// Every string of length over the distinct characters of set that holds one
// of each class (lowercase, capitals, digits, the rest), each once without repeats.
std::map<QString, int> enumerate(const QString& set, int length, bool repeats)
{
    QString alphabet;
    for (QChar c : set)
        if (!alphabet.contains(c))
            alphabet += c;
    const auto classOf = [](QChar c) { return c.isLower() ? 1 : c.isUpper() ? 2 : c.isDigit() ? 4 : 8; };
    int wanted = 0;
    for (QChar c : alphabet)
        wanted |= classOf(c);
    std::map<QString, int> found;
    std::vector<int> digits(std::size_t(length), 0);
    for (;;) {
        QString s;
        int met = 0;
        for (int d : digits) {
            s += alphabet[d];
            met |= classOf(alphabet[d]);
        }
        const bool distinct = std::set<QChar>(s.begin(), s.end()).size() == std::size_t(length);
        if (met == wanted && (repeats || distinct))
            found.emplace(s, int(found.size()));
        int k = length - 1;
        while (k >= 0 && ++digits[std::size_t(k)] == alphabet.size())
            digits[std::size_t(k--)] = 0;
        if (k < 0)
            return found;
    }
}

TEST(EveryClass, CountsMatchEnumeration)
{
    // A doubled character counts once, as in the type `all`.
    const char* sets[] = {"ab", "a1", "aB1", "ab1?", "aB1??", "abc1", "aA1-"};
    for (const char* set : sets)
        for (bool repeats : {true, false})
            for (int length = 1; length <= 5; ++length) {
                SCOPED_TRACE(std::string(set) + " length " + std::to_string(length) + (repeats ? "" : " unique"));
                const QString characters = QString::fromLatin1(set);
                const auto found = enumerate(characters, length, repeats);
                try {
                    const EveryClassGenerator generator(characters, length, repeats);
                    EXPECT_EQ(generator.count().toString().toStdString(), std::to_string(found.size()));
                    EXPECT_DOUBLE_EQ(generator.bits(), std::log2(double(found.size())));
                } catch (const RulesError& e) {
                    EXPECT_TRUE(found.empty()) << e.what();
                }
            }
}

// 62^20 less the strings without lowercase, capitals or digits, by
// inclusion and exclusion: 119.04 bits where any string gives 119.08.
TEST(EveryClass, TheDefaultsFigure)
{
    const EveryClassGenerator generator(passwordTypeSet(4), 20, true);
    const BigCount all = BigCount::power(62, 20) + BigCount::power(26, 20) * 2 + BigCount::power(10, 20);
    const BigCount missing = BigCount::power(36, 20) * 2 + BigCount::power(52, 20);
    EXPECT_EQ(generator.count(), all - missing);
    EXPECT_EQ(QString::number(generator.bits(), 'f', 2), QStringLiteral("119.04"));
    // The type `all`: 94 entries, 93 distinct, four classes.
    const QStringList classes = characterClasses(passwordTypeSet(5));
    ASSERT_EQ(classes.size(), 4);
    EXPECT_EQ(classes[3].size(), 31);
}

TEST(EveryClass, ALengthBelowTheClassesNamesBoth)
{
    try {
        EveryClassGenerator(QStringLiteral("aB1"), 2, true);
        FAIL() << "no error";
    } catch (const RulesError& e) {
        EXPECT_EQ(e.kind(), RulesError::Kind::LengthOutside);
        EXPECT_EQ(e.message(), QStringLiteral("length 2 is shorter than the 3 classes each password holds "
                                              "(lowercase letters, capitals, digits)"));
    }
}

TEST(EveryClass, SamplesUniformly)
{
    const std::uint64_t seed = 20261216;
    std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
    for (bool repeats : {true, false}) {
        SCOPED_TRACE(repeats ? "repeats" : "unique");
        // Five characters for four places and three classes: a shuffle that
        // favours some orders shows here, where at a length equal to the
        // number of classes (as "abC1?" at 4) it comes out even.
        const QString set = QStringLiteral("abC12");
        const auto found = enumerate(set, 4, repeats);
        EveryClassGenerator generator(set, 4, repeats);
        test::SeededRandom random(seed);
        const int per = 40;
        std::vector<double> seen(found.size(), 0);
        char16_t out[4];
        for (std::size_t k = 0; k < per * found.size(); ++k) {
            generator.next(out, random);
            const auto at = found.find(QString::fromUtf16(out, 4));
            ASSERT_NE(at, found.end());
            ++seen[std::size_t(at->second)];
        }
        double x = 0;
        for (double n : seen)
            x += (n - per) * (n - per) / per;
        EXPECT_GT(qv::test::chiSquaredP(x, double(found.size() - 1)), 1e-4) << "chi2 " << x;
    }
}

// The shortest length whose count reaches 2^N, against the counts of
// enumeration at each length.
TEST(LengthForBits, ShortestLengthMatchesEnumeration)
{
    const QString set = QStringLiteral("aB1");
    std::vector<std::size_t> counts{0};
    for (int length = 1; length <= 7; ++length)
        counts.push_back(enumerate(set, length, true).size());
    for (int bits = 1; bits <= 12; ++bits) {
        SCOPED_TRACE(bits);
        int expected = 0;
        for (int length = 1; length <= 7 && expected == 0; ++length)
            if (double(counts[std::size_t(length)]) >= std::exp2(bits))
                expected = length;
        const int found = shortestLengthFor(
            3, 7, [&](int length) { return reachesBits(EveryClassGenerator(set, length, true).count(), bits); });
        EXPECT_EQ(found, expected);
    }
    // 2^N itself reaches N bits; one less does not.
    EXPECT_TRUE(reachesBits(BigCount::power(2, 80), 80));
    EXPECT_FALSE(reachesBits(BigCount::power(2, 80) - BigCount(1), 80));
}

} // namespace
