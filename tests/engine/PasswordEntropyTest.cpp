#include "engine/generation/PasswordEntropy.h"
#include "engine/generation/PasswordTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace qv;

namespace {

// Walks every password the generator can make. At each step a draw picks one
// of the set's positions uniformly; without repeats a draw of a character
// already taken is drawn again, so the next character is uniform over the
// positions still allowed.
struct Counted {
    double entropy = 0;
    double squares = 0; // the chance that two passwords are equal
};

void enumerate(const std::u16string& set, int length, bool repeats, std::u16string& prefix, double p, Counted& counted)
{
    if (int(prefix.size()) == length) {
        counted.entropy -= p * std::log2(p);
        counted.squares += p * p;
        return;
    }
    int allowed = 0;
    for (char16_t c : set)
        allowed += repeats || prefix.find(c) == std::u16string::npos;
    std::u16string tried;
    for (char16_t c : set) {
        if (tried.find(c) != std::u16string::npos || (!repeats && prefix.find(c) != std::u16string::npos))
            continue;
        tried += c;
        const double share = double(std::count(set.begin(), set.end(), c)) / allowed;
        prefix += c;
        enumerate(set, length, repeats, prefix, p * share, counted);
        prefix.pop_back();
    }
}

Counted bruteForce(const std::u16string& set, int length, bool repeats)
{
    std::u16string prefix;
    Counted counted;
    enumerate(set, length, repeats, prefix, 1.0, counted);
    return counted;
}

} // namespace

TEST(PasswordEntropy, EntropyAndCollisionChanceMatchEveryPasswordCounted)
{
    struct Case {
        std::u16string set;
        int length;
        bool repeats;
    };
    const Case cases[] = {
        {u"ab?c?", 3, false},
        {u"ab?c?", 3, true},
        {u"ab?c?", 4, false},
        {u"aab", 2, false},
        {u"abcd", 4, false},
        {u"aaab", 5, true},
        {u"xyzw", 1, false},
        // The specials block: the doubled question mark and the no-repeat rule.
        {passwordTypeSet(12).toString().toStdU16String(), 3, false},
        {passwordTypeSet(7).toString().toStdU16String(), 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromStdU16String(c.set).toStdString() + " length " + std::to_string(c.length));
        const Counted expected = bruteForce(c.set, c.length, c.repeats);
        EXPECT_NEAR(passwordEntropy(QStringView(c.set), c.length, c.repeats), expected.entropy, 1e-9);
        EXPECT_NEAR(pairCollisionChance(QStringView(c.set), c.length, c.repeats), expected.squares, 1e-12);
    }
}

TEST(PasswordEntropy, ClosedForms)
{
    // Ten digits without repeats: one of 10! arrangements, all equally likely.
    EXPECT_NEAR(passwordEntropy(passwordTypeSet(3), 10, false), std::log2(3628800.0), 1e-9);
    EXPECT_NEAR(passwordEntropy(passwordTypeSet(4), 10, true), 10 * std::log2(62.0), 1e-9);
    const double specials = -(30.0 / 32 * std::log2(1.0 / 32) + 2.0 / 32 * std::log2(2.0 / 32));
    EXPECT_NEAR(passwordEntropy(passwordTypeSet(12), 7, true), 7 * specials, 1e-9);
    EXPECT_EQ(passwordEntropy(u"q", 1, false), 0.0);
}

// Bits and chances count characters: a pair is one character, so four emoji
// give two bits a character, not the figures of eight units.
TEST(PasswordEntropy, PairsAreOneCharacter)
{
    const QStringView emoji = u"😀😁😂😃";
    EXPECT_NEAR(passwordEntropy(emoji, 6, true), 6 * std::log2(4.0), 1e-9);
    EXPECT_NEAR(pairCollisionChance(emoji, 6, true), std::pow(0.25, 6), 1e-15);
    EXPECT_NEAR(passwordEntropy(emoji, 4, false), std::log2(24.0), 1e-9);
    EXPECT_NEAR(pairCollisionChance(emoji, 4, false), 1.0 / 24, 1e-12);
    // A repeated pair weighs two, as a repeated letter does.
    EXPECT_NEAR(passwordEntropy(u"😀😀😁", 3, true), passwordEntropy(u"aab", 3, true), 1e-12);
    EXPECT_NEAR(passwordEntropy(u"😀😀😁😂z", 3, false), passwordEntropy(u"aabcz", 3, false), 1e-12);
    EXPECT_NEAR(pairCollisionChance(u"x😀😀😁", 2, false), pairCollisionChance(u"xaab", 2, false), 1e-12);
}

TEST(PasswordEntropy, BatchCollisionChanceFollowsTheBirthdayProblem)
{
    // 23 people, 365 equally likely days: 0.5072972 (the classic figure).
    EXPECT_NEAR(batchCollisionChance(1.0 / 365, 23), 0.5072972, 1e-6);
    EXPECT_DOUBLE_EQ(batchCollisionChance(1.0 / 365, 366), 1.0); // more people than days
    EXPECT_DOUBLE_EQ(batchCollisionChance(1.0 / 365, 1), 0.0);
    // Past a million the approximation 1 - exp(-pairs * p) takes over.
    const double p = 1e-15;
    EXPECT_NEAR(batchCollisionChance(p, 10000000), -std::expm1(-(1e7 * (1e7 - 1) / 2) * p), 1e-12);
}
