// generate --rules: a site's rules through the one batch path, with the
// options every batch takes, and the mistakes a user can make with them.

#include "tests/cli/CliFixture.h"
#include "tests/support/CliRunner.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

const char* const kExample = "minlength: 8; maxlength: 16; required: lower; required: upper; required: digit; "
                             "required: [-().&@?#,/+]; max-consecutive: 2";

QJsonObject jsonOf(const QString& line)
{
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

} // namespace

// The example: 16 characters, each class present, no run above 2.
TEST(SiteRules, TheExampleGivesPasswordsItsRulesAccept)
{
    const CliResult result = RunCli({"--rules", kExample, "-c", "300", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const QStringList lines = QString::fromStdString(result.out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 301);
    const QString special = QStringLiteral("-().&@?#,/+");
    for (int k = 0; k < 300; ++k) {
        const QJsonObject o = jsonOf(lines[k]);
        const QString p = o[QStringLiteral("password")].toString();
        EXPECT_EQ(o[QStringLiteral("rules")].toString(), QString::fromUtf8(kExample));
        ASSERT_EQ(p.size(), 16) << p.toStdString();
        bool lower = false, upper = false, digit = false, symbol = false;
        for (int i = 0; i < p.size(); ++i) {
            const ushort c = p[i].unicode();
            lower |= c >= 'a' && c <= 'z';
            upper |= c >= 'A' && c <= 'Z';
            digit |= c >= '0' && c <= '9';
            symbol |= special.contains(p[i]);
            EXPECT_TRUE(p[i].isLetterOrNumber() || special.contains(p[i])) << p.toStdString();
            EXPECT_FALSE(i >= 2 && p[i] == p[i - 1] && p[i] == p[i - 2]) << p.toStdString();
        }
        EXPECT_TRUE(lower && upper && digit && symbol) << p.toStdString();
    }
    EXPECT_TRUE(jsonOf(lines[300]).contains(QStringLiteral("collisionChance")));
}

// Bits by inclusion-exclusion, and the exclusions taken from every class.
TEST(SiteRules, BitsAreExactAfterExclusions)
{
    struct Row {
        std::vector<std::string> args;
        double count;
        QString leftOut;
    } rows[] = {
        // 12 characters, a digit and an a or b required: 12^6 - 2^6 - 10^6.
        {{"--rules", "required: digit; required: [ab]; maxlength: 6"}, std::pow(12, 6) - std::pow(2, 6) - std::pow(10, 6), {}},
        // Look-alikes leave 3 4 6 7 9 and b.
        {{"--rules", "required: digit; required: [ab]; maxlength: 6", "--no-lookalikes", "-x", "a"},
         std::pow(6, 6) - 1 - std::pow(5, 6), QStringLiteral("0125a8")},
        {{"--rules", "allowed: digit", "-l", "5", "-x", "0123"}, std::pow(6, 5), QStringLiteral("0123")},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = row.args;
        for (const char* more : {"--json", "-c", "200"})
            args.push_back(more);
        const CliResult result = RunCli(args);
        ASSERT_EQ(result.status, 0) << result.err;
        const QStringList lines = QString::fromStdString(result.out).split(u'\n', Qt::SkipEmptyParts);
        EXPECT_NEAR(jsonOf(lines[0])[QStringLiteral("bits")].toDouble(), std::log2(row.count), 1e-9) << args[1];
        for (int k = 0; k < 200; ++k)
            for (QChar c : jsonOf(lines[k])[QStringLiteral("password")].toString())
                EXPECT_FALSE(row.leftOut.contains(c)) << args[1];
    }
}

class SiteRulesFiles : public CliFixture {};

// -o and --seal take the rules' passwords as they take any batch.
TEST_F(SiteRulesFiles, WriteToAFileAndSeal)
{
    write(path("pass"), "pass phrase\n");
    const std::vector<std::string> rules = {"generate", "--rules", "maxlength: 10; required: upper", "-c", "1000"};
    for (const char* how : {"plain", "sealed"}) {
        std::vector<std::string> args = rules;
        const bool sealed = std::string(how) == "sealed";
        for (const std::string& more : sealed ? std::vector<std::string>{"--seal", "-p", path("pass"), "-o", path("out.age")}
                                              : std::vector<std::string>{"-o", path("out.txt")})
            args.push_back(more);
        const CliResult made = RunCli(args);
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string text = sealed ? RunCli({"unseal", "-p", path("pass"), path("out.age")}).out : read(path("out.txt"));
        std::istringstream in(text);
        std::string line;
        int lines = 0;
        while (std::getline(in, line)) {
            ++lines;
            EXPECT_EQ(line.size(), 10u) << how;
            EXPECT_TRUE(std::any_of(line.begin(), line.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) << line;
        }
        EXPECT_EQ(lines, 1000) << how;
    }
}

TEST(SiteRules, MistakesAreUsageErrorsNamingTheRule)
{
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--rules", "minlength: 20; maxlength: 16"}, "\"minlength: 20\" is above \"maxlength: 16\""},
        {{"--rules", "required: [xy]", "-x", "yx"}, "\"required: [xy]\" has no character left"},
        {{"--rules", "maxlength: 2; required: upper; required: lower; required: digit"}, "accept no password of length 2"},
        {{"--rules", "minlength: 8; maxlength: 12", "-l", "13"}, "length 13 lies outside the rules' range 8 to 12"},
        {{"--rules", "minlength: 8; maxlength: 12", "-l", "7"}, "length 7 lies outside"},
        {{"--rules", "required: [a-z]"}, "at character 13 ('-'): a '-' may only stand first in a set"},
        {{"--rules", "required: upper", "-t", "alnum"}, "--rules cannot be combined with --type"},
        {{"--rules", "required: upper", "--custom", "abc"}, "--rules cannot be combined with --custom"},
        {{"--rules", "required: upper", "-u"}, "--rules cannot be combined with --unique"},
    };
    for (const auto& [args, message] : cases) {
        const CliResult result = RunCli(args);
        EXPECT_EQ(result.status, 2) << args[1];
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}
