#include "engine/PasswordEntropy.h"
#include "engine/PasswordTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace qv;

namespace {

// Walks every password the generator can make. At each step a draw picks one
// of the set's positions uniformly; without repeats a draw of a character
// already taken is drawn again, so the next character is uniform over the
// positions still allowed.
void enumerate(const std::u16string& set, int length, bool repeats, std::u16string& prefix, double p,
               double& entropy)
{
    if (int(prefix.size()) == length) {
        entropy -= p * std::log2(p);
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
        enumerate(set, length, repeats, prefix, p * share, entropy);
        prefix.pop_back();
    }
}

double bruteForce(const std::u16string& set, int length, bool repeats)
{
    std::u16string prefix;
    double entropy = 0;
    enumerate(set, length, repeats, prefix, 1.0, entropy);
    return entropy;
}

} // namespace

TEST(PasswordEntropy, MatchesEveryPasswordCounted)
{
    struct Case {
        std::u16string set;
        int length;
        bool repeats;
    };
    const Case cases[] = {
        {u"ab?c?", 3, false}, {u"ab?c?", 3, true}, {u"ab?c?", 4, false}, {u"aab", 2, false},
        {u"abcd", 4, false},  {u"aaab", 5, true},  {u"xyzw", 1, false},
        // The specials block: the doubled question mark and the no-repeat rule.
        {passwordTypeSet(12).toString().toStdU16String(), 3, false},
        {passwordTypeSet(7).toString().toStdU16String(), 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromStdU16String(c.set).toStdString() + " length " + std::to_string(c.length));
        const double expected = bruteForce(c.set, c.length, c.repeats);
        EXPECT_NEAR(PasswordEntropy(QStringView(c.set), c.length, c.repeats), expected, 1e-9);
    }
}

TEST(PasswordEntropy, ClosedForms)
{
    // Ten digits without repeats: one of 10! arrangements, all equally likely.
    EXPECT_NEAR(PasswordEntropy(passwordTypeSet(3), 10, false), std::log2(3628800.0), 1e-9);
    EXPECT_NEAR(PasswordEntropy(passwordTypeSet(4), 10, true), 10 * std::log2(62.0), 1e-9);
    const double specials = -(30.0 / 32 * std::log2(1.0 / 32) + 2.0 / 32 * std::log2(2.0 / 32));
    EXPECT_NEAR(PasswordEntropy(passwordTypeSet(12), 7, true), 7 * specials, 1e-9);
    EXPECT_EQ(PasswordEntropy(u"q", 1, false), 0.0);
}
