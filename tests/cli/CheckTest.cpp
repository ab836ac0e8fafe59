// check: estimates and breach-list lookups as a script sees them, and that no
// password reaches the output.

#include "tests/cli/BreachListFiles.h"
#include "tests/cli/CliFixture.h"
#include "tests/support/CliRunner.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <map>
#include <string>

namespace {

// A list in hash order holding these passwords with their counts, among
// filler lines.
std::string breachList(const std::map<std::string, int>& passwords)
{
    // Keying by hash puts the lines in hash order, because sha1Hex gives 40 upper-case digits each
    // time and "0" to "9" sort before "A" to "F". The order of the passwords themselves does not
    // matter.
    std::map<std::string, int> lines;
    for (const auto& [password, count] : passwords)
        lines[sha1Hex(password)] = count;
    // Fillers are stored after the passwords asked for, so a password spelled like one, such as
    // "filler5", would lose its own count and get 6.
    for (int k = 0; k < 300; ++k)
        lines[sha1Hex("filler" + std::to_string(k))] = k + 1;
    std::string text;
    for (const auto& [hex, count] : lines)
        text += hex + ':' + std::to_string(count) + "\r\n";
    return text;
}

// The tests rely on this pair lying far apart: under 10 bits for the first and over 60 for the
// second. The lists built here hold the first at most, so the second stands for a password not
// found.
const char* const kWeak = "password1";
const char* const kStrong = "x7Qm2Rv9Lk4Wp8Zt";

// There is no shared set-up: each test writes the lists and password files it needs through
// path().
class CheckTest : public CliFixture {};

} // namespace

TEST_F(CheckTest, ReportsEachLineAndExitsThreeWhenOneIsBreached)
{
    write(path("list"), breachList({{kWeak, 2413945}}));
    // The empty line between the two passwords is counted but gets no report, so three input lines
    // give two reports, numbered 1 and 3.
    const CliResult found = RunCli({"check", "--hibp", path("list")}, std::string(kWeak) + "\n\n" + kStrong + "\n");
    EXPECT_EQ(found.status, 3) << found.err;
    const QStringList lines = QString::fromStdString(found.out).split(u'\n', Qt::SkipEmptyParts);
    // An ASSERT, because the checks below index both lines and must not run when one is lacking.
    ASSERT_EQ(lines.size(), 2) << found.out;
    EXPECT_TRUE(lines[0].startsWith(u"line 1: ")) << found.out;
    EXPECT_TRUE(lines[0].contains(u"(a dictionary word and a digit)")) << found.out;
    EXPECT_TRUE(lines[0].endsWith(u"in the breach list 2413945 times")) << found.out;
    EXPECT_TRUE(lines[1].startsWith(u"line 3: ")) << found.out;
    EXPECT_TRUE(lines[1].endsWith(u"not in the breach list")) << found.out;
    // Both streams are searched, as a password could leak through a message as easily as through a
    // report.
    for (const std::string& output : {found.out, found.err}) {
        EXPECT_EQ(output.find(kWeak), std::string::npos);
        EXPECT_EQ(output.find(kStrong), std::string::npos);
    }

    // The same list with only the absent password: exit status 3 comes from a match, not from the
    // use of --hibp.
    const CliResult clean = RunCli({"check", "--hibp", path("list")}, std::string(kStrong) + "\n");
    EXPECT_EQ(clean.status, 0) << clean.err;
}

TEST_F(CheckTest, JsonLinesCarryLineBitsLog10AndBreached)
{
    write(path("list"), breachList({{kWeak, 7}}));
    // The first line ends in CR LF and the last has no line end. Were the CR kept as part of the
    // password, its hash would not be in the list and "breached" would be 0 instead of 7.
    write(path("passwords"), std::string(kWeak) + "\r\n" + kStrong);
    const struct {
        std::vector<std::string> args;
        int status;
        // A default QJsonValue is null, while looking up a key that is not there gives undefined,
        // and the two are not equal. So without --hibp the key must still be written, with null; 0
        // would claim that a list was searched.
        QJsonValue breached[2];
    } cases[] = {
        {{"check", "--json", "--hibp", path("list"), path("passwords")}, 3, {QJsonValue(7), QJsonValue(0)}},
        {{"check", "--json", path("passwords")}, 0, {QJsonValue(), QJsonValue()}},
    };
    for (const auto& c : cases) {
        const CliResult result = RunCli(c.args);
        EXPECT_EQ(result.status, c.status) << result.err;
        const QStringList lines = QString::fromStdString(result.out).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << result.out;
        for (int k = 0; k < 2; ++k) {
            const QJsonObject object = QJsonDocument::fromJson(lines[k].toUtf8()).object();
            EXPECT_EQ(object.value(u"line").toInt(), k + 1);
            EXPECT_EQ(object.value(u"breached"), c.breached[k]) << lines[k].toStdString();
            // log10(2) is about 0.30103, so this ties the two figures together: 25.84 bits go with
            // a log10 of about 7.78. The tolerance leaves room for both having been shortened to a
            // few decimals.
            EXPECT_NEAR(object.value(u"log10").toDouble(), object.value(u"bits").toDouble() * 0.30103, 0.01);
        }
        EXPECT_LT(QJsonDocument::fromJson(lines[0].toUtf8()).object().value(u"bits").toDouble(), 10);
        EXPECT_GT(QJsonDocument::fromJson(lines[1].toUtf8()).object().value(u"bits").toDouble(), 60);
    }
}

TEST_F(CheckTest, BrokenListsFailWithTheirOwnMessage)
{
    // The lines follow k, so the counts rise from 1 to 2000 while the hashes come in no order.
    // Each line is well formed by itself; only the order is wrong.
    std::string shuffled;
    for (int k = 0; k < 2000; ++k)
        shuffled += sha1Hex("x" + std::to_string(k)) + ":" + std::to_string(k + 1) + "\r\n";
    write(path("by-count"), shuffled);
    write(path("not-a-list"), "hello\n");
    const struct {
        const char* list;
        const char* message;
    } cases[] = {
        {"by-count", "is not ordered by hash"},
        {"not-a-list", "is not a breach list"},
        {"absent", "No such file or directory"},
    };
    std::string passwords;
    for (int k = 0; k < 50; ++k)
        passwords += "guess" + std::to_string(k) + "\n";
    // An unusable list gives status 1 whatever is wrong with it, so the message is what tells the
    // three cases apart.
    for (const auto& c : cases) {
        const CliResult result = RunCli({"check", "--hibp", path(c.list)}, passwords);
        EXPECT_EQ(result.status, 1) << c.list;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // Neither file exists, yet the status is 2 and not 1: a second FILE is refused as a usage
    // error.
    EXPECT_EQ(RunCli({"check", path("a"), path("b")}).status, 2);
}

// The oracle is the generator's own figure: whatever check finds in a phrase
// or a password of ours, it never rates it above the exact bits it was made
// with (random ones may get fewer: the estimate is of guessing).
TEST_F(CheckTest, NoPasswordOfOursIsRatedAboveTheBitsItWasMadeWith)
{
    // A list of 1,200 made-up words of two syllables: a phrase of it is
    // counted only when check is given the list too.
    std::string list;
    const std::string consonants = "bdfgklmnprstvz", vowels = "aeiou";
    // The indexes are the digits of k in the mixed base 14, 5, 14, 5, which has 4900 values, so
    // the 1200 words are all different. For k = 1000 they are 6, 1, 0 and 1, which gives "mebe"
    // and, with the final letter, "mebex".
    for (int k = 0; k < 1200; ++k)
        list +=
            std::string{consonants[k % 14], vowels[k / 14 % 5], consonants[k / 70 % 14], vowels[k / 980 % 5]} + "x\n";
    write(path("words"), list);
    const std::vector<std::vector<std::string>> cases = {
        {"-t", "lower", "-l", "4"},
        {"-t", "upper", "-l", "10"},
        {"-t", "letters", "-l", "8"},
        {"-t", "digits", "-l", "6"},
        {"-t", "alnum"},
        {"-t", "all", "-l", "12"},
        {"-t", "all", "-l", "8", "--any-class"},
        {"-t", "letters-special", "-l", "16"},
        {"-t", "digits-special", "-l", "5"},
        {"-t", "lower-digits", "-l", "30"},
        {"-t", "upper-digits", "-l", "7", "-u"},
        {"-t", "lower-special", "-l", "9", "--any-class"},
        {"-t", "upper-special", "-l", "11"},
        {"-t", "special", "-l", "6"},
        {"-t", "all", "-l", "20", "--no-lookalikes"},
        {"-t", "alnum", "-l", "24", "-u", "--no-lookalikes"},
        {"--pronounceable", "-l", "8"},
        {"--pronounceable", "-l", "20", "--capital-digit"},
        {"phrase", "-w", "4"},
        {"phrase", "-w", "1"},
        {"phrase", "-w", "2"},
        {"phrase", "-w", "6", "-s", " ", "--capitalize", "--digit", "--symbol"},
        {"phrase", "-w", "3", "-s", ""},
        {"phrase", "-w", "5", "-s", ".", "--digit"},
        {"phrase", "-w", "8", "--symbol"},
        {"phrase", "-w", "5", "--digit", "--symbol", "--no-lookalikes"},
        {"phrase", "-w", "4", "-s", "_", "--wordlist", path("words")},
        {"phrase", "-w", "3", "-s", "", "--capitalize", "--wordlist", path("words")},
    };
    // Each round makes 20 passwords with one row's settings, feeds them to check on standard input
    // and compares the two figures for each password. Rows without "phrase" in front run the
    // command that makes random passwords.
    for (const auto& args : cases) {
        std::vector<std::string> made = args;
        made.insert(made.end(), {"-c", "20", "--json"});
        const CliResult generated = RunCli(made);
        ASSERT_EQ(generated.status, 0) << generated.err;
        // Figures and passwords are collected in the same order, one password to a line, so that
        // the k-th rating below belongs to the k-th entry here.
        std::vector<double> bits;
        std::string passwords;
        for (const QString& line : QString::fromStdString(generated.out).split(u'\n', Qt::SkipEmptyParts)) {
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            bits.push_back(object.value(u"bits").toDouble());
            passwords += object.value(u"password").toString().toStdString() + "\n";
        }
        std::vector<std::string> checking{"check", "--json"};
        // The option's value is taken from the element after it, so a row that names --wordlist
        // must have the path follow directly.
        if (const auto list = std::find(args.begin(), args.end(), "--wordlist"); list != args.end())
            checking.insert(checking.end(), {"--wordlist", *(list + 1)});
        const CliResult checked = RunCli(checking, passwords);
        ASSERT_EQ(checked.status, 0) << checked.err;
        const QStringList ratings = QString::fromStdString(checked.out).split(u'\n', Qt::SkipEmptyParts);
        // This must hold before bits[k] is read: a password skipped or split by check would pair
        // the later ratings with the wrong figures.
        ASSERT_EQ(ratings.size(), qsizetype(bits.size()));
        // There is no tolerance. A phrase that check counts exactly may equal the generator's
        // figure, but a rating rounded up past it would fail. The whole batch is printed, since
        // the next run draws other passwords.
        for (qsizetype k = 0; k < ratings.size(); ++k)
            EXPECT_LE(QJsonDocument::fromJson(ratings[k].toUtf8()).object().value(u"bits").toDouble(), bits[k])
                << made[0] << ' ' << made[1] << ' ' << made[2] << ": " << passwords << ratings[k].toStdString();
    }
}

// The verdict on each password, and the parts of its pattern counted.
TEST_F(CheckTest, TextReportCountsThePartsAndSaysWhetherEachMeetsTheBar)
{
    const CliResult result =
        RunCli({"check", "--min-bits", "40"}, "unchain-unfunded-islamist-clause\nhunter2\npassword961\n");
    // One password below the bar is enough for status 4, even though the first line meets it.
    EXPECT_EQ(result.status, 4) << result.err;
    const QStringList lines = QString::fromStdString(result.out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << result.out;
    // Four words from a list of 7772 give 4 × log2(7772) = 51.696 bits, cut to 51.6 where rounding
    // would show 51.7. The separators add nothing.
    EXPECT_TRUE(lines[0].startsWith(u"line 1: 51.6 bits")) << result.out;
    EXPECT_TRUE(lines[0].contains(u"(4 dictionary words and 3 separators, counted exactly)")) << result.out;
    EXPECT_TRUE(lines[0].endsWith(u", meets the bar of 40 bits")) << result.out;
    EXPECT_TRUE(lines[1].endsWith(u", below the bar of 40 bits")) << result.out;
    EXPECT_TRUE(lines[2].contains(u"(a dictionary word and 3 digits)")) << result.out;

    const CliResult json = RunCli({"check", "--json", "--min-bits", "12"}, "hunter2\n\nunchain-unfunded\n");
    EXPECT_EQ(json.status, 4) << json.err;
    const QStringList objects = QString::fromStdString(json.out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(objects.size(), 2) << json.out;
    const QJsonObject weak = QJsonDocument::fromJson(objects[0].toUtf8()).object();
    const QJsonObject phrase = QJsonDocument::fromJson(objects[1].toUtf8()).object();
    // "counted" is true only for the phrase, whose bits are an exact count; the figure for
    // "hunter2" is an estimate.
    EXPECT_TRUE(weak.value(u"belowMinBits").toBool());
    EXPECT_FALSE(weak.value(u"counted").toBool());
    EXPECT_FALSE(phrase.value(u"belowMinBits").toBool());
    EXPECT_TRUE(phrase.value(u"counted").toBool());
    EXPECT_EQ(phrase.value(u"bits").toDouble(), 25.84); // 2 × log2(7772), cut
    EXPECT_EQ(phrase.value(u"line").toInt(), 3);
}

// A breach found outranks a password below the bar, which outranks a
// failure after it; the failure is still reported.
TEST_F(CheckTest, ExitStatusPutsABreachFirstThenTheBarThenAFailure)
{
    write(path("list"), breachList({{"hunter2", 4}, {"m\xc3\xbcller1", 9}}));
    // UTF-8 settled at line 1, so line 3 is not text.
    const std::string brokenAfter = "m\xc3\xbcller1\nx7Qm2Rv9Lk4Wp8Zt\n\xff\xfe\nhunter2\n";
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        // 3 for a breach, 4 for a password below the bar, 1 for a failure and 0 for none of these.
        // When several apply, the first in that order wins: "hunter2" with both options is found
        // and below 60 bits, and gives 3.
        int status;
        // The number of passwords reported on standard output, including those before a failure.
        int lines;
        const char* err;
    } cases[] = {
        {"found, then a line not UTF-8", {"--hibp", path("list")}, brokenAfter, 3, 2, "line 3: not valid UTF-8"},
        {"below, then a line not UTF-8", {"--min-bits", "60"}, brokenAfter, 4, 2, "line 3: not valid UTF-8"},
        {"found and below", {"--hibp", path("list"), "--min-bits", "60"}, "x7Qm2Rv9Lk4Wp8Zt\nhunter2\n", 3, 2, ""},
        {"below only", {"--hibp", path("list"), "--min-bits", "60"}, "x7Qm2Rv9Lk4Wp8Zt\nhunter3\n", 4, 2, ""},
        {"a line not UTF-8, nothing found",
         {"--hibp", path("list")},
         "x7Qm2Rv9Lk4Wp8Zt\n\xc3\xbc\n\xff\n",
         1,
         2,
         "line 3: not valid UTF-8"},
        {"all strong and absent", {"--hibp", path("list"), "--min-bits", "60"}, "x7Qm2Rv9Lk4Wp8Zt\n", 0, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"check"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult result = RunCli(args, c.input);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(QString::fromStdString(result.out).split(u'\n', Qt::SkipEmptyParts).size(), c.lines) << result.out;
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    }
}

// A password given where FILE belongs is refused without being echoed.
TEST_F(CheckTest, MissingFileIsNotEchoedAndSaysPasswordsAreNeverArguments)
{
    const CliResult result = RunCli({"check", "Hunter2-typed-here"});
    EXPECT_EQ(result.status, 2);
    // Only the start of the argument is searched for, so an echo cut short after it would be
    // caught too.
    EXPECT_EQ(result.err.find("Hunter2"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("passwords are never taken from the command line"), std::string::npos) << result.err;
    // Without FILE the passwords come from standard input, so the word list cannot be read from
    // there as well; this is a usage error.
    EXPECT_EQ(RunCli({"check", "--wordlist", "-"}, "hunter2\n").status, 2);
}
