// Site rules: the language's corners, the real sites' corpus, exact counts
// against enumeration, and uniformity of both samplers.

#include "engine/generation/PasswordRules.h"
#include "engine/generation/RandomSource.h"
#include "engine/generation/RulesGenerator.h"
#include "tests/support/RulesCheck.h"
#include "tests/support/ChiSquare.h"
#include "tests/support/SeededRandom.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

using namespace qv;

namespace qv {
// Has to stand in BigCount's own namespace, where GoogleTest finds it by argument-dependent
// lookup; in the unnamed namespace below, failures would not print the number in decimal.
void PrintTo(const BigCount& count, std::ostream* out) { *out << count.toString().toStdString(); }
} // namespace qv

namespace {

using qv::test::RulesCheck;

using test::SeededRandom;

// Length 0 leaves the choice to the generator: "maxlength: 12" then gives 12. Sampling is fixed
// only by tests that want one particular sampler.
RulesGenerator generatorFor(const char* text, int length = 0,
                            RulesGenerator::Sampling sampling = RulesGenerator::Sampling::Auto)
{
    return RulesGenerator(parsePasswordRules(QString::fromUtf8(text)), {}, length, sampling);
}

TEST(PasswordRules, ReadsTheLanguagesCorners)
{
    // A null alphabet stands for all printable ASCII, and 0 in a number means that the rules set
    // no such limit.
    struct Case {
        const char* text;
        const char* alphabet;
        QStringList required;
        int minLength, maxLength, maxRun;
    };
    const QString special = QStringLiteral(" !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
    // Sets are expected in ASCII order, however the rule wrote them: [-_.!] comes back as "!-._".
    // The alphabet is the union of the required and allowed sets. Repeated limits keep the
    // strictest value, so minlength 8 and 10 give 10, maxlength 30 and 20 give 20. Repeated
    // required properties stay separate, while classes joined by a comma merge into one.
    const Case cases[] = {
        {"", nullptr, {}, 0, 0, 0},
        {"required: [-_.!]; allowed: [ab]", "!-._ab", {"!-._"}, 0, 0, 0},
        {"required: []]", "]", {"]"}, 0, 0, 0},
        {"allowed: [a]]; required: [-]", "-]a", {"-"}, 0, 0, 0},
        {"allowed: [ a]", " a", {}, 0, 0, 0},
        {"allowed: [a§b’]", "ab", {}, 0, 0, 0}, // the language's sets hold ASCII only
        {"allowed: [;,:]", ",:;", {}, 0, 0, 0}, // separators inside a set
        {"required: DIGIT, [x]", "0123456789x", {"0123456789x"}, 0, 0, 0},
        {"required: digit; required: digit,[x]", "0123456789x", {"0123456789", "0123456789x"}, 0, 0, 0},
        {"minlength: 8; minlength: 10; maxlength: 30; maxlength: 20;", nullptr, {}, 10, 20, 0},
        {"max-consecutive: 3; max-consecutive: 2", nullptr, {}, 0, 0, 2},
        {"minlength: 0; maxlength: ; required: ;", nullptr, {}, 0, 0, 0}, // 0 and empty set nothing
        {"colour: blue [; ; minlength : 4 ;;", nullptr, {}, 4, 0, 0},     // unknown properties ignored
        {"  \tminlength:\n5 ;allowed:lower,upper", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", {}, 5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const PasswordRules rules = parsePasswordRules(QString::fromUtf8(c.text));
        EXPECT_EQ(toCharacters(rules.alphabet()),
                  c.alphabet ? QString::fromUtf8(c.alphabet) : toCharacters(asciiPrintable()));
        // Compared as a list, so the classes must also keep the order in which the rule names
        // them.
        QStringList required;
        for (const auto& r : rules.required)
            required << toCharacters(r.characters);
        EXPECT_EQ(required, c.required);
        EXPECT_EQ(rules.minLength, c.minLength);
        EXPECT_EQ(rules.maxLength, c.maxLength);
        EXPECT_EQ(rules.maxConsecutive, c.maxRun);
    }
    // special is every printable non-alphanumeric, the space among them.
    EXPECT_EQ(toCharacters(parsePasswordRules(u"required: special").alphabet()), special);
    EXPECT_EQ(toCharacters(parsePasswordRules(u"allowed: unicode").alphabet()), toCharacters(asciiPrintable()));
}

TEST(PasswordRules, SyntaxErrorsNameThePlace)
{
    // Places count from 1: in "minlength 8" the nine letters and the space come first, so the 8 is
    // character 11. An error at the end of the text is placed one past the last character, 17 for
    // the sixteen of "required: upper,".
    const std::pair<const char*, const char*> cases[] = {
        {"minlength 8", "character 11 ('8'): expected ':' after \"minlength\""},
        {"minlength: eight", "character 12 ('e'): expected a number"},
        {"minlength: 8 9", "character 14 ('9'): expected ';' after the number"},
        {"required: upper lower", "character 17 ('l'): expected ',' or ';'"},
        {"required: upper,", "character 17 (the end): expected a character class after ','"},
        {"required: uper", "character 11 ('u'): unknown character class \"uper\""},
        {"required: [abc", "the set opened at character 11 has no closing ']'"},
        {"required: [a-z]", "character 13 ('-'): a '-' may only stand first in a set"},
        {"required: [ab]c]", "character 15 ('c'): expected ',' or ';'"},
        {"allowed: 5", "character 10 ('5'): expected a character class"},
        {"; 8", "character 3 ('8'): expected a property name"},
        {"minlength: 8 maxlength: 9", "character 14 ('m'): expected ';' after the number"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        try {
            parsePasswordRules(QString::fromUtf8(text));
            // Reached only when the parser threw nothing; without it, a wrongly accepted text
            // would pass unnoticed.
            ADD_FAILURE() << "parsed";
        } catch (const RulesError& e) {
            EXPECT_EQ(e.kind(), RulesError::Kind::Syntax);
            // Only a part of the message is compared, so it may carry other words around this one.
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(message))) << e.what();
        }
    }
}

TEST(RulesGenerator, RefusesRulesThatAcceptNothing)
{
    // names is a piece the message must contain, so that the error points to the rule at fault;
    // kind tells rules that cannot be met from a length that does not fit them.
    struct Case {
        const char* text;
        QString excluded;
        int length;
        RulesError::Kind kind;
        const char* names;
    };
    // Excluding a and b empties [ab] even though lower still has 24 letters, so one emptied class
    // is enough to refuse. Upper, lower and digit share no character, so they need three places
    // and length 2 cannot hold them. With a as the only character, length 8 is one run of 8, above
    // the limit of 2.
    const Case cases[] = {
        {"minlength: 20; maxlength: 16",
         {},
         0,
         RulesError::Kind::AcceptsNothing,
         "\"minlength: 20\" is above \"maxlength: 16\""},
        {"required: [ab]; allowed: lower", QStringLiteral("ba"), 0, RulesError::Kind::AcceptsNothing,
         "\"required: [ab]\" has no character left"},
        {"allowed: [0O]", QStringLiteral("O0"), 0, RulesError::Kind::AcceptsNothing, "no allowed character is left"},
        {"maxlength: 2; required: upper; required: lower; required: digit",
         {},
         0,
         RulesError::Kind::AcceptsNothing,
         "length 2: required: upper; required: lower; required: digit"},
        {"allowed: [a]; max-consecutive: 2", {}, 8, RulesError::Kind::AcceptsNothing, "max-consecutive: 2"},
        {"minlength: 8; maxlength: 12",
         {},
         13,
         RulesError::Kind::LengthOutside,
         "length 13 lies outside the rules' range 8 to 12"},
        {"minlength: 8", {}, 7, RulesError::Kind::LengthOutside, "range 8 to any"},
        // Sixteen classes, long runs, long passwords: beyond the exact count, refused at once.
        {"required: [a]; required: [b]; required: [c]; required: [d]; required: [e]; required: [f]; required: [g]; "
         "required: [h]; required: [i]; required: [j]; required: [k]; required: [l]; required: [m]; required: [n]; "
         "required: [o]; required: [p]; allowed: upper; max-consecutive: 3000; minlength: 4000",
         {},
         0,
         RulesError::Kind::TooComplex,
         "too complex to count exactly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // The object is built only to be dropped: the refusal must come from the parser or the
            // constructor, before any password is asked for.
            RulesGenerator(parsePasswordRules(QString::fromUtf8(c.text)), c.excluded, c.length);
            ADD_FAILURE() << "accepted";
        } catch (const RulesError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.names))) << e.what();
        }
    }
}

TEST(RulesGenerator, ChoosesTheLengthAndLeavesOutExcludedCharacters)
{
    EXPECT_EQ(generatorFor("").length(), 20);
    // With no length asked for, the rule's limits decide: a maximum of 12 gives 12 and a minimum
    // of 30 gives 30. A length asked for inside the range, such as 9 in 6 to 64, is taken as it
    // is.
    EXPECT_EQ(generatorFor("maxlength: 12").length(), 12);
    EXPECT_EQ(generatorFor("minlength: 30").length(), 30);
    EXPECT_EQ(generatorFor("minlength: 6; maxlength: 64", 9).length(), 9);
    // Exclusion cuts into both classes: the digits lose 0 and 1, and [ab] keeps only b, which
    // leaves 8 + 1 = 9 characters.
    const RulesGenerator g(parsePasswordRules(u"required: digit; allowed: [ab]"), u"01a", 6);
    EXPECT_EQ(g.alphabet(), QStringLiteral("23456789b"));
    // All strings over the 9 characters less those without a digit, which is the single string
    // bbbbbb: 531441 - 1 = 531440.
    EXPECT_EQ(g.count(), BigCount::power(9, 6) - BigCount::power(1, 6));
}

// Every real site's rule parses, and its passwords pass the test's own check.
TEST(RulesGenerator, RealSitesRules)
{
    QFile file(QStringLiteral(QV_RULES_CORPUS));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject corpus = QJsonDocument::fromJson(file.readAll()).object();
    // A file that fails to parse gives an empty object, and the loop below would then pass without
    // testing a single rule.
    ASSERT_GT(corpus.size(), 400);
    // One stream serves the whole corpus, so adding or removing a rule changes the passwords drawn
    // for those after it.
    SeededRandom random(17);
    int exact = 0;
    for (auto it = corpus.begin(); it != corpus.end(); ++it) {
        const QString text = it.value().toObject().value(QStringLiteral("password-rules")).toString();
        SCOPED_TRACE(it.key().toStdString() + ": " + text.toStdString());
        try {
            RulesGenerator generator(parsePasswordRules(text), {});
            // The comparison adds 0 or 1. The total is only printed, so a rule moving to another
            // sampler does not fail the test.
            exact += generator.sampler() != RulesGenerator::Sampler::Rejection;
            // Built from the text and not from the parsed rules, so a misreading by the parser can
            // show up as a fault.
            const RulesCheck check(text);
            for (int k = 0; k < 200; ++k) {
                const QString password = generator.next(random);
                ASSERT_EQ(check.fault(password), QString()) << password.toStdString();
            }
        } catch (const RulesError& e) {
            // Caught inside the loop, so a rule that throws is recorded and the rest still run. A
            // faulty password is different: ASSERT_EQ leaves the test at once.
            ADD_FAILURE() << e.what();
        }
    }
    std::printf("%lld rules, %d sampled exactly\n", static_cast<long long>(corpus.size()), exact);
}

// Every string over the alphabet at this length, checked by the test's reader.
std::map<QString, int> enumerate(const QString& text, const QString& alphabet, int length)
{
    const RulesCheck check(text);
    std::map<QString, int> accepted;
    // The digits work like an odometer in base alphabet.size(), the last place turning fastest.
    // The alphabet must not be empty, since the first string already reads alphabet[0].
    std::vector<int> digits(std::size_t(length), 0);
    for (;;) {
        QString s;
        for (int d : digits)
            s += alphabet[d];
        // Each accepted string gets the next free number from 0, which the sampling test uses as
        // its index.
        if (check.fault(s).isEmpty())
            accepted.emplace(s, int(accepted.size()));
        int k = length - 1;
        // Places that overflow go back to 0 and carry to the left. Over abcd, "add" has digits 0,
        // 3, 3: the last two wrap and the first becomes 1, giving "baa".
        while (k >= 0 && ++digits[std::size_t(k)] == alphabet.size())
            digits[std::size_t(k--)] = 0;
        // The carry ran past the first place, so the last string has been checked.
        if (k < 0)
            return accepted;
    }
}

TEST(RulesGenerator, CountsMatchEnumeration)
{
    // The classes are disjoint, overlapping or one inside the other, because a character in two
    // classes meets both at once and a count that treated them as independent would go wrong.
    const char* rules[] = {
        "allowed: [abcd]",
        "required: [ab]; required: [cd]",
        "required: [ab]; required: [bc]; allowed: [d]",
        "required: [a]; required: [abc]; allowed: [d]", // implied by the first
        "required: [a]; required: [b]; required: [c]; allowed: [de]",
        // A space never first or last.
        "allowed: [ ab]",
        "required: [ ]; allowed: [ab]",
        "required: [ a]; required: [b]; allowed: [c]",
    };
    for (const char* base : rules) {
        for (const char* run : {"", "; max-consecutive: 1", "; max-consecutive: 2", "; max-consecutive: 3"}) {
            const QString text = QString::fromUtf8(base) + QString::fromUtf8(run);
            // The largest alphabet here has 5 characters, so a full enumeration stays at or below
            // 5^7 = 78125 strings.
            for (int length = 4; length <= 7; ++length) {
                SCOPED_TRACE(text.toStdString() + " length " + std::to_string(length));
                const RulesGenerator generator(parsePasswordRules(text), {}, length);
                const std::size_t expected = enumerate(text, generator.alphabet(), length).size();
                // For "required: [ab]; required: [cd]" at length 4 with no run limit, both sides
                // are 4^4 - 2^4 - 2^4 = 224: all strings less those missing one class or the
                // other.
                EXPECT_EQ(generator.count(), BigCount(expected));
                EXPECT_DOUBLE_EQ(generator.bits(), std::log2(double(expected)));
            }
        }
    }
}

// Both samplers against the exact distribution: every accepted password
// equally likely, and so every (position, character) cell its share.
TEST(RulesGenerator, SamplesUniformly)
{
    const std::uint64_t seed = 20261215;
    std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
    // Short lengths and 4 or 5 characters keep the enumeration small, at most 5^6 = 15625 or 4^7 =
    // 16384 strings, so each password can be drawn often enough to test.
    const std::pair<const char*, int> rules[] = {
        {"required: [ab]; required: [cd]; allowed: [e]; max-consecutive: 2", 6},
        {"required: [a]; required: [bc]; allowed: [de]; max-consecutive: 1", 6},
        {"required: [ab]; required: [bc]; required: [d]; max-consecutive: 3", 7},
        {"required: [ ]; required: [a]; allowed: [bc]; max-consecutive: 2", 6},
    };
    for (const auto& [text, length] : rules) {
        using Sampler = RulesGenerator::Sampler;
        using Sampling = RulesGenerator::Sampling;
        // Each pair is the sampling asked for and the sampler that must result. Auto has to settle
        // on rejection for these rules, where accepted strings are common enough.
        for (const auto& [sampling, sampler] :
             {std::pair{Sampling::Auto, Sampler::Rejection}, std::pair{Sampling::Table, Sampler::Table},
              std::pair{Sampling::Runs, Sampler::Runs}}) {
            SCOPED_TRACE(std::string(text) + " sampler " + std::to_string(int(sampler)));
            // Seeded anew for each sampler, so a failure repeats without running the ones before
            // it.
            SeededRandom random(seed);
            RulesGenerator generator = generatorFor(text, length, sampling);
            // Stops here if another sampler was chosen, since the statistics below would then
            // vouch for the wrong one.
            ASSERT_EQ(generator.sampler(), sampler);
            const QString alphabet = generator.alphabet();
            const std::map<QString, int> accepted = enumerate(QString::fromUtf8(text), alphabet, length);
            // The 20 draws per password return as the expected value in the sum for whole; the two
            // must change together.
            const int draws = 20 * int(accepted.size());
            std::vector<double> whole(accepted.size(), 0);
            // Both tables are flat, one row per position: the cell for character c at position p
            // is p * alphabet.size() + c.
            std::vector<double> cells(std::size_t(length * alphabet.size()), 0), expected(cells.size(), 0);
            // Each accepted password adds its share of 20 draws to one cell in each row. Cells are
            // not equally likely: run limits and required classes favour some characters, so the
            // expected values have to come from the enumeration.
            for (const auto& [password, index] : accepted)
                for (int p = 0; p < length; ++p)
                    expected[std::size_t(p * alphabet.size() + alphabet.indexOf(password[p]))] +=
                        double(draws) / double(accepted.size());
            for (int k = 0; k < draws; ++k) {
                const QString password = generator.next(random);
                const auto found = accepted.find(password);
                // Must stop the test and not just record a failure, because the next line
                // dereferences the iterator.
                ASSERT_NE(found, accepted.end()) << password.toStdString();
                ++whole[std::size_t(found->second)];
                for (int p = 0; p < length; ++p)
                    ++cells[std::size_t(p * alphabet.size() + alphabet.indexOf(password[p]))];
            }
            double x = 0;
            for (double n : whole)
                x += (n - 20) * (n - 20) / 20;
            EXPECT_GT(qv::test::chiSquaredP(x, double(whole.size() - 1)), 1e-4) << "passwords chi2 " << x;
            // Each position's characters on their own.
            for (int p = 0; p < length; ++p) {
                double xp = 0;
                // Starts at -1 so that it ends as the number of possible characters less one: 5 of
                // them give 4. In the rule with a space, the first position allows only a, b and
                // c, which gives 2.
                int df = -1;
                for (int c = 0; c < alphabet.size(); ++c) {
                    const double e = expected[std::size_t(p * alphabet.size() + c)];
                    // No accepted password has this character here. The cell must stay at zero,
                    // and it is left out of the sum because it would divide by zero.
                    if (e == 0) {
                        EXPECT_EQ(cells[std::size_t(p * alphabet.size() + c)], 0);
                        continue;
                    }
                    const double n = cells[std::size_t(p * alphabet.size() + c)];
                    xp += (n - e) * (n - e) / e;
                    ++df;
                }
                // Tested apart from the whole passwords because a small lean at one position can
                // be spread too thinly over thousands of passwords to show there.
                EXPECT_GT(qv::test::chiSquaredP(xp, df), 1e-4) << "position " << p << " chi2 " << xp;
            }
        }
    }
}

// Twelve classes of one character each, twelve long, no repeats: 12! of
// 12^12 strings (1 in 18,000), too few for rejection. Each cell is 1/12.
TEST(RulesGenerator, RareRulesSampleExactlyAndUniformly)
{
    std::string text;
    for (char c : std::string("abcdefghijkl"))
        text += std::string("required: [") + c + "]; ";
    text += "max-consecutive: 1";
    RulesGenerator generator = generatorFor(text.c_str(), 12);
    const RulesCheck check{QString::fromStdString(text)};
    // Either exact sampler will do; rejection alone is ruled out, as it would need about 18,000
    // tries for each password.
    EXPECT_NE(generator.sampler(), RulesGenerator::Sampler::Rejection);
    EXPECT_EQ(generator.count(), BigCount(479001600));
    SeededRandom random(20261215);
    // 12000 draws over 12 letters put 1000 in each cell on average.
    const int draws = 12000;
    std::vector<double> cells(144, 0);
    for (int k = 0; k < draws; ++k) {
        const QString password = generator.next(random);
        // Comes before the counting because a letter outside a to l would give an index in the
        // wrong row or past the end of cells.
        ASSERT_EQ(check.fault(password), QString()) << password.toStdString();
        for (int p = 0; p < 12; ++p)
            ++cells[std::size_t(p * 12 + (password[p].unicode() - u'a'))];
    }
    for (int p = 0; p < 12; ++p) {
        double x = 0;
        // A cell with 1050 hits adds 50^2 / 1000 = 2.5. Each position is tested alone with 12 - 1
        // = 11 degrees of freedom.
        for (int c = 0; c < 12; ++c)
            x += std::pow(cells[std::size_t(p * 12 + c)] - draws / 12.0, 2) / (draws / 12.0);
        EXPECT_GT(qv::test::chiSquaredP(x, 11), 1e-4) << "position " << p;
    }
}

// Long passwords against closed forms: the counts' limbs grow with the
// length, and each sampler still gives only passwords the rules accept.
TEST(RulesGenerator, CountsLongPasswordsExactly)
{
    // Strings of a and b whose runs are 1 or 2 long: twice the compositions
    // of the length into 1s and 2s, a Fibonacci number.
    BigCount fibonacci[1002] = {BigCount(0), BigCount(1)};
    // Entry n + 1 counts the compositions of n, so length 1000 needs entry 1001, the last in the
    // array. Length 3 has 1+1+1, 1+2 and 2+1, which is entry 4 = 3; doubled for starting with a or
    // b, that is 6, all 8 strings but aaa and bbb.
    for (int k = 2; k < 1002; ++k)
        fibonacci[k] = fibonacci[k - 1] + fibonacci[k - 2];
    // The first count takes the strings of only a and b away from all strings over 12 characters.
    // With runs of 1, two letters can only alternate, which leaves 2 strings at any length. In the
    // last, the first place has 3 choices and each of the other 1999 has 2.
    const struct Case {
        const char* text;
        int length;
        BigCount count;
    } cases[] = {
        {"required: digit; allowed: [ab]", 300, BigCount::power(12, 300) - BigCount::power(2, 300)},
        {"allowed: [ab]; max-consecutive: 2", 1000, fibonacci[1001] * 2},
        {"allowed: [ab]; max-consecutive: 1", 4096, BigCount(2)},
        // No two alike in a row, an a among them: all such strings of a, b, c
        // but the two that alternate b and c.
        {"required: [a]; allowed: [bc]; max-consecutive: 1", 2000, BigCount::power(2, 1999) * 3 - BigCount(2)},
    };
    SeededRandom random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " length " + std::to_string(c.length));
        const RulesCheck check{QString::fromUtf8(c.text)};
        // The count must not depend on the sampling asked for, so the same closed form is compared
        // three times.
        for (const auto sampling :
             {RulesGenerator::Sampling::Auto, RulesGenerator::Sampling::Table, RulesGenerator::Sampling::Runs}) {
            RulesGenerator generator = generatorFor(c.text, c.length, sampling);
            EXPECT_EQ(generator.count(), c.count);
            // Three draws show only that long passwords come out valid and whole; the short rules
            // above test how evenly they are spread.
            for (int k = 0; k < 3; ++k) {
                const QString password = generator.next(random);
                ASSERT_EQ(password.size(), c.length);
                ASSERT_EQ(check.fault(password), QString()) << password.toStdString();
            }
        }
    }
}

TEST(BigCount, Arithmetic)
{
    const BigCount big = BigCount::power(95, 40); // 263 bits
    // Seven times less six times gives the number back, which takes multiplication and subtraction
    // through values wider than 64 bits.
    EXPECT_EQ((big * BigCount(7) - big * 6), big);
    EXPECT_NEAR(big.log2(), 40 * std::log2(95.0), 1e-9);
    EXPECT_EQ(BigCount::power(10, 30).toString(), QStringLiteral("1") + QString(30, u'0'));
    // Adding 1 to the largest 64-bit value carries into a new limb; the next line borrows back out
    // of it.
    EXPECT_EQ((BigCount(~0ull) + BigCount(1)).toString(), QStringLiteral("18446744073709551616"));
    EXPECT_EQ(BigCount::power(2, 64) - BigCount(1), BigCount(~0ull));
    SeededRandom random(1);
    // Just over 2^64, so the bound itself needs more than 64 bits while nearly every value below
    // it fits in them.
    const BigCount bound = BigCount::power(2, 64) + BigCount(3);
    bool high = false;
    for (int k = 0; k < 200; ++k) {
        const BigCount v = BigCount::below(bound, random);
        // The bound is exclusive: a draw equal to it would be a failure.
        EXPECT_LT(v, bound);
        high = high || !v.fitsUInt64();
    }
    EXPECT_FALSE(high); // 4 of 2^64+3 values lie above 64 bits
}

} // namespace
