// Pronounceable passwords: every word made one way only and counted exactly
// (all words of small lengths built from the table), and uniform samples.

#include "engine/generation/PasswordRules.h"
#include "engine/generation/PronounceableGenerator.h"
#include "tests/support/ChiSquare.h"
#include "tests/support/SeededRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

using namespace qv;

namespace {

// Every sequence of groups, kinds in turn, that fills letters exactly, as
// words with the number of sequences that make each.
std::map<QString, int> buildAll(int letters)
{
    std::map<QString, int> made;
    // A std::function because the lambda calls itself. It walks depth first and hands each branch
    // its own longer word, so nothing has to be undone on the way back.
    const std::function<void(const QString&, int)> grow = [&](const QString& word, int lastKind) {
        if (word.size() == letters) {
            ++made[word];
            return;
        }
        for (int kind = 0; kind < 2; ++kind) {
            // Two groups of one kind never stand side by side, so what one table entry spells
            // cannot also be made by joining two shorter entries of that kind.
            if (kind == lastKind)
                continue;
            for (const SoundGroup& g :
                 kind == 0 ? PronounceableGenerator::consonantGroups() : PronounceableGenerator::vowelGroups()) {
                const QString next = word + QString::fromLatin1(g.letters);
                // Overlong words stop here, so the equality test at the top is enough to end each
                // branch. mayBegin matters for the first group only.
                if (next.size() <= letters && (!word.isEmpty() || g.mayBegin))
                    grow(next, kind);
            }
        }
    };
    // -1 matches neither kind, so a word may open with either.
    grow(QString(), -1);
    return made;
}

TEST(Pronounceable, EveryWordIsMadeOneWayAndCounted)
{
    for (int letters = 1; letters <= 5; ++letters) {
        SCOPED_TRACE(letters);
        const auto made = buildAll(letters);
        // A second way would make the sequences outnumber the words, and made.size() below could
        // no longer stand for both.
        for (const auto& [word, ways] : made)
            ASSERT_EQ(ways, 1) << word.toStdString() << " is made " << ways << " ways";
        const PronounceableGenerator plain(letters, false);
        EXPECT_EQ(plain.count().toString().toStdString(), std::to_string(made.size()));
        EXPECT_DOUBLE_EQ(plain.bits(), std::log2(double(made.size())));
        // A capital on one of the letters and a digit after them.
        const PronounceableGenerator mixed(letters + 1, true);
        // With 3 letters that is 3 * 10 = 30 passwords for each word.
        EXPECT_EQ(mixed.count().toString().toStdString(), std::to_string(made.size() * std::size_t(letters) * 10));
    }
}

TEST(Pronounceable, SamplesUniformly)
{
    const std::uint64_t seed = 20261217;
    std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
    for (const auto& [length, mixed] : {std::pair{3, false}, std::pair{3, true}}) {
        SCOPED_TRACE(length);
        const int letters = mixed ? length - 1 : length;
        std::map<QString, int> index;
        for (const auto& [word, ways] : buildAll(letters)) {
            if (!mixed) {
                // size() is read before the insertion, so the passwords are numbered 0, 1, 2 and
                // on, ready to index seen.
                index.emplace(word, int(index.size()));
                continue;
            }
            for (int capital = 0; capital < letters; ++capital)
                for (char digit = '0'; digit <= '9'; ++digit) {
                    QString s = word;
                    s[capital] = s[capital].toUpper();
                    index.emplace(s + QLatin1Char(digit), int(index.size()));
                }
        }
        PronounceableGenerator generator(length, mixed);
        ASSERT_EQ(generator.count().toString().toStdString(), std::to_string(index.size()));
        test::SeededRandom random(seed);
        const int per = 20;
        std::vector<double> seen(index.size(), 0);
        // Holds exactly length units and no terminator, which is why fromUtf16 is told the length.
        std::vector<char16_t> out(static_cast<std::size_t>(length));
        for (std::size_t k = 0; k < per * index.size(); ++k) {
            generator.next(out.data(), random);
            const auto at = index.find(QString::fromUtf16(out.data(), length));
            ASSERT_NE(at, index.end()) << QString::fromUtf16(out.data(), length).toStdString();
            ++seen[std::size_t(at->second)];
        }
        double x = 0;
        // Pearson's sum: a password seen 25 times where 20 are expected adds 25 / 20 = 1.25.
        for (double n : seen)
            x += (n - per) * (n - per) / per;
        // One degree of freedom is lost because the total number of draws is fixed.
        EXPECT_GT(qv::test::chiSquaredP(x, double(index.size() - 1)), 1e-4) << "chi2 " << x;
    }
}

TEST(Pronounceable, RefusesLengthsWithNoRoom)
{
    EXPECT_THROW(PronounceableGenerator(0, false), RulesError);
    // The digit takes the only place and leaves none for a letter; length 2 has room for one of
    // each.
    EXPECT_THROW(PronounceableGenerator(1, true), RulesError);
    EXPECT_NO_THROW(PronounceableGenerator(2, true));
}

} // namespace
