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

// The text goes in as one argument and must come back unchanged in each line's "rules" field. Its
// maxlength also sets the length: with no -l given, every password is expected to have 16
// characters.
const char* const kExample = "minlength: 8; maxlength: 16; required: lower; required: upper; required: digit; "
                             "required: [-().&@?#,/+]; max-consecutive: 2";

// A line that isn't a JSON object gives an empty one, so its fields read as an empty string or 0
// instead of stopping the test here.
QJsonObject jsonOf(const QString& line) { return QJsonDocument::fromJson(line.toUtf8()).object(); }

} // namespace

// The example: 16 characters, each class present, no run above 2.
TEST(SiteRules, TheExampleGivesPasswordsItsRulesAccept)
{
    // No command name is given, so this also covers --rules reaching generate by default. With
    // --json, each password is an object on its own line.
    const CliResult result = RunCli({"--rules", kExample, "-c", "300", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const QStringList lines = QString::fromStdString(result.out).split(u'\n', Qt::SkipEmptyParts);
    // An assertion, not an expectation, because the loop below indexes lines up to 299.
    ASSERT_EQ(lines.size(), 300);
    // The same characters as the bracketed set in kExample; the two must change together.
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
            // Two equal neighbours are allowed by max-consecutive: 2; a third is the failure.
            // "aab" passes and "aaa" does not. The first two positions have no pair before them to
            // compare.
            EXPECT_FALSE(i >= 2 && p[i] == p[i - 1] && p[i] == p[i - 2]) << p.toStdString();
        }
        EXPECT_TRUE(lower && upper && digit && symbol) << p.toStdString();
    }
}

// Bits by inclusion-exclusion, and the exclusions taken from every class.
TEST(SiteRules, BitsAreExactAfterExclusions)
{
    // count is how many passwords the rules accept, and the expected bits are its base-2
    // logarithm. In the first row, 2^6 strings lack a digit and 10^6 lack a or b. None lacks both,
    // so nothing is added back: 2985984 - 64 - 1000000 = 1985920, about 20.92 bits. The second row
    // leaves 46656 - 1 - 15625 = 31030.
    struct Row {
        std::vector<std::string> args;
        double count;
        QString leftOut;
    } rows[] = {
        // 12 characters, a digit and an a or b required: 12^6 - 2^6 - 10^6.
        {{"--rules", "required: digit; required: [ab]; maxlength: 6"},
         std::pow(12, 6) - std::pow(2, 6) - std::pow(10, 6),
         {}},
        // Look-alikes leave 3 4 6 7 9 and b.
        {{"--rules", "required: digit; required: [ab]; maxlength: 6", "--no-lookalikes", "-x", "a"},
         std::pow(6, 6) - 1 - std::pow(5, 6),
         QStringLiteral("0125a8")},
        {{"--rules", "allowed: digit", "-l", "5", "-x", "0123"}, std::pow(6, 5), QStringLiteral("0123")},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = row.args;
        // Appended after the row's own arguments, so args[1] stays the rules text that labels a
        // failure.
        for (const char* more : {"--json", "-c", "200"})
            args.push_back(more);
        const CliResult result = RunCli(args);
        ASSERT_EQ(result.status, 0) << result.err;
        const QStringList lines = QString::fromStdString(result.out).split(u'\n', Qt::SkipEmptyParts);
        // Bits depend on the rules and the length, not on the password drawn, so the first line is
        // enough.
        EXPECT_NEAR(jsonOf(lines[0])[QStringLiteral("bits")].toDouble(), std::log2(row.count), 1e-9) << args[1];
        for (int k = 0; k < 200; ++k)
            for (QChar c : jsonOf(lines[k])[QStringLiteral("password")].toString())
                EXPECT_FALSE(row.leftOut.contains(c)) << args[1];
    }
}

// A suite name of its own, since GoogleTest does not let TEST and TEST_F share one.
class SiteRulesFiles : public CliFixture {};

// -o and --seal take the rules' passwords as they take any batch.
TEST_F(SiteRulesFiles, WriteToAFileAndSeal)
{
    // The same passphrase file seals the batch and later opens it.
    write(path("pass"), "pass phrase\n");
    const std::vector<std::string> rules = {"generate", "--rules", "maxlength: 10; required: upper", "-c", "1000"};
    for (const char* how : {"plain", "sealed"}) {
        std::vector<std::string> args = rules;
        const bool sealed = std::string(how) == "sealed";
        // Both branches build a temporary vector, which the range-for keeps alive until the loop
        // ends.
        for (const std::string& more :
             sealed ? std::vector<std::string>{"--seal", "-p", path("pass"), "-o", path("out.age")}
                    : std::vector<std::string>{"-o", path("out.txt")})
            args.push_back(more);
        const CliResult made = RunCli(args);
        ASSERT_EQ(made.status, 0) << made.err;
        // The sealed batch is read back through unseal, so both runs are held to the same checks
        // on plain text.
        const std::string text =
            sealed ? RunCli({"unseal", "-p", path("pass"), path("out.age")}).out : read(path("out.txt"));
        std::istringstream in(text);
        std::string line;
        int lines = 0;
        while (std::getline(in, line)) {
            ++lines;
            EXPECT_EQ(line.size(), 10u) << how;
            EXPECT_TRUE(std::any_of(line.begin(), line.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) << line;
        }
        // The checks inside the loop would pass on an empty or shortened file; the count catches
        // that.
        EXPECT_EQ(lines, 1000) << how;
    }
}

TEST(SiteRules, MistakesAreUsageErrorsNamingTheRule)
{
    // Each message is a part of the expected error text. Positions in the rules count from 1: in
    // "required: [a-z]" the bracket is character 11, the a is 12 and the '-' is 13.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--rules", "minlength: 20; maxlength: 16"}, "\"minlength: 20\" is above \"maxlength: 16\""},
        {{"--rules", "required: [xy]", "-x", "yx"}, "\"required: [xy]\" has no character left"},
        {{"--rules", "maxlength: 2; required: upper; required: lower; required: digit"},
         "accept no password of length 2"},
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
        // A usage error must leave standard output empty, so a script never takes part of a
        // message for a password.
        EXPECT_EQ(result.out, "");
    }
}

// Rules whose exact count once took seconds and gigabytes. Under a 400 MB
// address-space limit each answers with a password its rules accept, or is a
// usage error naming what made it too large; never a failed allocation.
TEST(SiteRules, HostileRulesAnswerOrAreRefusedWithinMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory cannot run under an address-space limit";
#endif
    // Eight classes of one letter each, "required: [a]; " to "required: [h]; ". The trailing
    // separator lets a row append further rules directly.
    std::string eight;
    for (char c = 'a'; c <= 'h'; ++c)
        eight += std::string("required: [") + c + "]; ";
    std::string sixteen;
    for (char c = 'a'; c <= 'p'; ++c)
        sixteen += std::string("required: [") + c + "]; ";
    // A length of 0 means that -l is not passed and the rules decide. The same eight classes are
    // answered at length 1000 and refused at 2700, so the limit depends on length as well as on
    // the rules.
    const struct Row {
        std::string rules;
        int length;
        int status;
        const char* names; // in the message when refused
    } rows[] = {
        {"minlength: 4096; max-consecutive: 975", 0, 0, nullptr},
        {"required: upper; required: lower; required: digit; required: special; max-consecutive: 38", 4096, 0, nullptr},
        {eight + "max-consecutive: 1", 1000, 0, nullptr},
        {eight + "max-consecutive: 1", 2700, 2, "\"max-consecutive: 1\" and 8 required classes"},
        {sixteen + "allowed: upper; max-consecutive: 3000; minlength: 4000", 0, 2, "\"max-consecutive: 3000\""},
        {sixteen + "max-consecutive: 2", 4096, 2, "16 required classes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rules);
        // ulimit -v counts in KiB, so 409600 is 400 MiB. It is set in the child shell, and exec
        // hands it on to the program while the test process stays unlimited. The rules stand in
        // single quotes and so must not contain one.
        std::string command = "ulimit -v 409600; exec \"$QV_CLI\" generate --rules '" + row.rules + "'";
        if (row.length != 0)
            command += " -l " + std::to_string(row.length);
        const CliResult result = RunShell(command);
        EXPECT_EQ(result.status, row.status) << result.err;
        // With the wrong status, the output checks below would only repeat the failure.
        if (result.status != row.status)
            continue;
        if (row.status == 0) {
            // The extra 1 is the final newline. 4096 stands for the first row, where minlength
            // sets the length.
            EXPECT_EQ(result.out.size(), std::size_t(row.length != 0 ? row.length : 4096) + 1);
        } else {
            EXPECT_NE(result.err.find("too complex"), std::string::npos) << result.err;
            EXPECT_NE(result.err.find(row.names), std::string::npos) << result.err;
            EXPECT_EQ(result.out, "");
        }
    }
}
