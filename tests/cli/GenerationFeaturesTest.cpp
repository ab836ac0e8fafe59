// generate's every class by default, --pronounceable, --bits for every kind
// of password, a space never at an end under --rules, and what types shows.

#include "tests/support/CliRunner.h"

#include "engine/generation/EveryClassGenerator.h"
#include "engine/generation/PasswordTypes.h"
#include "engine/generation/PronounceableGenerator.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cmath>

namespace {

using namespace qv;

QStringList lines(const std::string& out) { return QString::fromStdString(out).split(u'\n', Qt::SkipEmptyParts); }

// The bits -e prints: "Entropy: 119.0404 bits per password".
double printedBits(const std::string& err)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Entropy: ([0-9.]+) bits")).match(QString::fromStdString(err));
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

int classesIn(const QString& password)
{
    int met = 0;
    for (QChar c : password)
        met |= c.isLower() ? 1 : c.isUpper() ? 2 : c.isDigit() ? 4 : 8;
    return met;
}

// Of 2,000 default passwords about 60 lack a class when classes are left to chance.
TEST(EveryClassCli, EachPasswordHoldsEveryClassOfItsType)
{
    struct Case {
        std::vector<std::string> args;
        int classes;
    };
    const Case cases[] = {
        {{"-c", "2000"}, 7},
        {{"-t", "all", "-l", "8", "-c", "1000"}, 15},
        {{"-t", "all", "-l", "4", "-u", "-c", "300"}, 15},
        {{"-t", "lower-digits", "-l", "4", "-c", "1000"}, 5},
        {{"-t", "alnum", "-x", "0123456789", "-l", "4", "-c", "1000"}, 3}, // an excluded class is not asked for
    };
    for (const Case& c : cases) {
        const CliResult result = RunCli(c.args);
        SCOPED_TRACE(result.err);
        ASSERT_EQ(result.status, 0);
        for (const QString& password : lines(result.out))
            ASSERT_EQ(classesIn(password), c.classes) << password.toStdString();
    }
    // --any-class leaves them to chance: at length 4 most miss one of four.
    int missing = 0;
    for (const QString& password : lines(RunCli({"-t", "all", "-l", "4", "-c", "200", "--any-class"}).out))
        missing += classesIn(password) != 15;
    EXPECT_GT(missing, 100);
}

TEST(EveryClassCli, PrintsTheExactBits)
{
    const CliResult result = RunCli({"-e"});
    EXPECT_EQ(result.err, "Every password holds lowercase letters, capitals, digits\n"
                          "Entropy: 119.0404 bits per password\n1 password, so no two can be equal\n");
    const EveryClassGenerator all(passwordTypeSet(5), 8, false);
    EXPECT_NEAR(printedBits(RunCli({"-e", "-t", "all", "-l", "8", "-u"}).err), all.bits(), 1e-4);
    EXPECT_NEAR(printedBits(RunCli({"-e", "--any-class"}).err), 20 * std::log2(62.0), 1e-4);
    const QJsonObject json = QJsonDocument::fromJson(lines(RunCli({"--json"}).out).first().toUtf8()).object();
    EXPECT_DOUBLE_EQ(json.value(QStringLiteral("bits")).toDouble(),
                     EveryClassGenerator(passwordTypeSet(4), 20, true).bits());
}

// The shortest length that reaches N bits, for each kind of password, against
// lengths worked out apart with exact integers: alnum with every class,
// 62^n - 2 36^n - 52^n + 2 26^n + 10^n; all without repeats, inclusion and
// exclusion over n-falling factorials of 93 characters in classes of 26, 26,
// 10 and 31; pronounceable words counted from the man page's groups (29.15
// bits at 8 letters, 71.47 at 20, as published), P(n - 1) (n - 1) 10 with a
// capital and a digit; a set with a doubled character by its entropy,
// n log2 n - sum w log2 w over n per character (all's "?" twice: 13 characters
// give 84.93 bits, though 93^13 strings exceed 2^85).
TEST(BitsOption, ChoosesTheShortestSizeThatReachesTheBits)
{
    struct Case {
        std::vector<std::string> args;
        int length;
    };
    const Case cases[] = {
        {{"--bits", "80"}, 14},
        {{"--bits", "90", "-t", "all", "-u"}, 15}, // 14 give 89.75 bits
        {{"--bits", "60", "--pronounceable"}, 17},
        {{"--bits", "71", "--pronounceable", "--capital-digit"}, 19},
        {{"--bits", "80", "-t", "lower-digits", "--any-class"}, 16},
        {{"--bits", "85", "-t", "all", "--any-class"}, 14},
        {{"--bits", "80", "--custom", "0123456789abcdef"}, 20}, // 2^80 itself reaches 80 bits
        {{"--bits", "40", "--custom", "0123456789abcdef", "-u"}, 13},
        {{"--bits", "30", "--custom", "aabc"}, 20}, // 1.5 bits a character, exactly
        {{"--bits", "77", "--rules", "allowed: lower; required: digit"}, 15},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("-e");
        const CliResult result = RunCli(args);
        SCOPED_TRACE(result.err);
        ASSERT_EQ(result.status, 0);
        EXPECT_EQ(lines(result.out).first().size(), c.length);
        EXPECT_NE(result.err.find("Length: " + std::to_string(c.length) + ", the shortest that reaches " + c.args[1] +
                                  " bits"),
                  std::string::npos);
    }
    // Phrases: 7,772 words give 12.92 bits a word, so 80 bits take 7 words.
    const CliResult phrase = RunCli({"phrase", "--bits", "80", "-e"});
    ASSERT_EQ(phrase.status, 0) << phrase.err;
    EXPECT_EQ(QString::fromStdString(phrase.out).trimmed().split(u'-').size(), 7);
    EXPECT_NE(phrase.err.find("Words: 7, the shortest that reaches 80 bits"), std::string::npos) << phrase.err;
}

TEST(GenerationUsageErrors, NameWhatIsWrong)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--bits", "80", "-l", "12"}, "--bits chooses the length; it cannot be combined with --length"},
        {{"--bits", "0"}, "--bits must be a whole number from 1 to 4096, not '0'"},
        {{"--bits", "800"}, "--bits 800 cannot be reached: type 4 (alnum) gives 762."},
        {{"--bits", "300", "-u", "-t", "digits"},
         "--bits 300 cannot be reached: type 3 (digits) gives 21.79 bits at "
         "its longest length, 10"},
        {{"phrase", "--bits", "2000"}, "--bits 2000 cannot be reached: eff-large (7772 words) gives 1292."},
        {{"phrase", "--bits", "80", "-w", "3"}, "--bits chooses the words; it cannot be combined with --words"},
        {{"--rules", "maxlength: 8", "--bits", "80"}, "--bits 80 cannot be reached: the rules gives"},
        {{"--pronounceable", "--bits", "900"}, "--bits 900 cannot be reached: --pronounceable gives"},
        {{"--capital-digit"}, "--capital-digit needs --pronounceable"},
        {{"--pronounceable", "-t", "all"}, "--pronounceable cannot be combined with --type"},
        {{"--pronounceable", "-x", "a"}, "--pronounceable cannot be combined with --exclude"},
    };
    for (const Case& c : cases) {
        const CliResult result = RunCli(c.args);
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

// Each password splits into maximal runs of consonants and vowels, each a
// group of the table, consonants and vowels in turn.
bool parsesAsGroups(const QString& word)
{
    const auto isVowel = [](QChar c) { return QStringLiteral("aeiou").contains(c); };
    int at = 0;
    while (at < word.size()) {
        int end = at;
        while (end < word.size() && isVowel(word[end]) == isVowel(word[at]))
            ++end;
        const QString run = word.mid(at, end - at);
        bool known = false;
        for (const SoundGroup& g :
             isVowel(word[at]) ? PronounceableGenerator::vowelGroups() : PronounceableGenerator::consonantGroups())
            known = known || (run == QLatin1String(g.letters) && (at > 0 || g.mayBegin));
        if (!known)
            return false;
        at = end;
    }
    return true;
}

TEST(PronounceableCli, WordsOfTheTableWithTheirBits)
{
    const CliResult plain = RunCli({"--pronounceable", "-l", "12", "-c", "300", "-e"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const QStringList words = lines(plain.out);
    ASSERT_EQ(words.size(), 300);
    for (const QString& word : words) {
        EXPECT_EQ(word.size(), 12);
        EXPECT_TRUE(parsesAsGroups(word)) << word.toStdString();
    }
    EXPECT_NEAR(printedBits(plain.err), PronounceableGenerator(12, false).bits(), 1e-4);

    const CliResult mixed = RunCli({"--pronounceable", "--capital-digit", "-c", "300", "--json"});
    ASSERT_EQ(mixed.status, 0) << mixed.err;
    for (const QString& line : lines(mixed.out)) {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        const QString password = object.value(QStringLiteral("password")).toString();
        if (password.isEmpty())
            continue; // the batch's summary
        EXPECT_EQ(password.size(), 20);
        EXPECT_TRUE(password.back().isDigit()) << password.toStdString();
        EXPECT_EQ(password.count(QRegularExpression(QStringLiteral("[A-Z]"))), 1) << password.toStdString();
        EXPECT_TRUE(parsesAsGroups(password.chopped(1).toLower())) << password.toStdString();
        EXPECT_DOUBLE_EQ(object.value(QStringLiteral("bits")).toDouble(), PronounceableGenerator(20, true).bits());
    }
}

// A space first or last is trimmed away by many forms.
TEST(RulesCli, NoSpaceAtEitherEnd)
{
    const CliResult result = RunCli({"--rules", "allowed: [ a]; required: [ ]", "-l", "3", "-c", "2000"});
    ASSERT_EQ(result.status, 0) << result.err;
    for (const QString& password : lines(result.out + "\n"))
        ASSERT_EQ(password, QStringLiteral("a a"));
}

TEST(TypesCli, ShowsCharactersNamesAndBothFigures)
{
    const QStringList table = lines(RunCli({"types"}).out);
    ASSERT_GE(table.size(), 15);
    EXPECT_NE(table[5].indexOf(QStringLiteral(" 119.0  119.1 ")), -1) << table[5].toStdString();
    EXPECT_TRUE(table.join(u'\n').contains(QStringLiteral("94 entries, 93 distinct")));

    const CliResult all = RunCli({"types", "all"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_NE(all.out.find("special characters:  !\"#$%&'()*+,-./:;<=>?@[\\]^_{|}~"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("94 entries, 93 distinct: \"?\" stands twice"), std::string::npos) << all.out;

    for (const QString& line : lines(RunCli({"types", "--json"}).out)) {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        EXPECT_EQ(object.value(QStringLiteral("name")), object.value(QStringLiteral("type")));
        if (object.value(QStringLiteral("name")) == QStringLiteral("alnum")) {
            EXPECT_DOUBLE_EQ(object.value(QStringLiteral("bits")).toDouble(),
                             EveryClassGenerator(passwordTypeSet(4), 20, true).bits());
            EXPECT_DOUBLE_EQ(object.value(QStringLiteral("anyClassBits")).toDouble(), 20 * std::log2(62.0));
            EXPECT_EQ(object.value(QStringLiteral("characters")).toString().size(), 62);
        }
    }
    const CliResult help = RunCli({"types", "--help"});
    EXPECT_TRUE(QString::fromStdString(help.out).simplified().contains(
        QStringLiteral("print JSON Lines, one object a type: index, name")));
}

} // namespace
