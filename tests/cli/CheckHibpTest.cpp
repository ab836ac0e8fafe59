// generate and phrase with --check-hibp: a password the breach list holds is
// drawn again, so none reaches the output; a list too full for the settings,
// or one that cannot be used, fails without a password handed out.

#include "tests/cli/BreachListFiles.h"
#include "tests/cli/CliFixture.h"
#include "tests/support/CliRunner.h"
#include "tests/support/TestCacheHome.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const auto* const kTestCacheHome = ::testing::AddGlobalTestEnvironment(new TestCacheHome);

// Every string of length characters of set.
std::set<std::string> allStrings(const std::string& set, int length)
{
    std::set<std::string> all{""};
    for (int k = 0; k < length; ++k) {
        std::set<std::string> longer;
        for (const std::string& s : all)
            for (char c : set)
                longer.insert(s + c);
        all = longer;
    }
    return all;
}

std::set<std::string> without(std::set<std::string> all, const std::set<std::string>& left)
{
    for (const std::string& s : left)
        all.erase(s);
    return all;
}

std::vector<std::string> outputLines(const std::string& text)
{
    std::vector<std::string> lines;
    for (const QString& line : QString::fromStdString(text).split(u'\n', Qt::SkipEmptyParts))
        lines.push_back(line.toStdString());
    return lines;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Commands whose every password is one of candidates; the list holds all of
// them but a few (every other phrase), so each drawn password is likely found.
struct Settings {
    const char* name;
    std::vector<std::string> args;
    std::set<std::string> candidates;
    std::set<std::string> absent;
};

class CheckHibpTest : public CliFixture {
protected:
    void SetUp() override
    {
        std::string words;
        for (int k = 0; k < 1000; ++k) {
            const std::string word = "w" + std::to_string(k);
            words += word + '\n';
            phrases.insert(word);
            if (k % 2 == 0)
                oddPhrasesOut.insert(word);
        }
        write(path("words"), words);
        write(path("pass"), "correct horse\n");
    }

    std::vector<Settings> settings() const
    {
        const std::set<std::string> ab = allStrings("ab", 4);
        return {
            {"custom set", {"generate", "--custom", "ab", "-l", "4"}, ab, {"abba", "bbab"}},
            {"site rules", {"generate", "--rules", "allowed: [ab]", "-l", "4"}, ab, {"aaab"}},
            // Two classes left of a type, each in every password.
            {"every class",
             {"generate", "-t", "lower-digits", "-x", "bcdefghijklmnopqrstuvwxyz023456789", "-l", "4"},
             without(allStrings("a1", 4), {"aaaa", "1111"}),
             {"a1a1", "11a1"}},
            {"phrase", {"phrase", "--wordlist", path("words"), "-w", "1"}, phrases, oddPhrasesOut},
        };
    }

    std::set<std::string> phrases, oddPhrasesOut;
};

} // namespace

// Every password handed out is one the list lacks, in each form of list and
// each way out; the bits are marked as an upper bound.
TEST_F(CheckHibpTest, OnlyPasswordsOutsideTheListAreHandedOut)
{
    const std::vector<Settings> cases = settings();
    for (const Settings& s : cases) {
        const std::set<std::string> held = without(s.candidates, s.absent);
        writeBreachFile(path("list.txt"), held);
        writeBreachFolder(path("ranges"), held, s.candidates);
        for (const char* list : {"list.txt", "ranges"}) {
            SCOPED_TRACE(std::string(s.name) + " with " + list);
            const std::vector<std::string> common = s.args + std::vector<std::string>{"--check-hibp", path(list)};
            const CliResult plain = RunCli(common + std::vector<std::string>{"-c", "60", "-e"});
            ASSERT_EQ(plain.status, 0) << plain.err;
            EXPECT_NE(plain.err.find("drawn again"), std::string::npos) << plain.err;
            const CliResult json = RunCli(common + std::vector<std::string>{"-c", "20", "--json"});
            ASSERT_EQ(json.status, 0) << json.err;
            std::vector<std::string> all = outputLines(plain.out);
            EXPECT_EQ(all.size(), 60u);
            // A passphrase costs a second: sealed once for each form of list.
            if (&s == &cases.front()) {
                ASSERT_EQ(RunCli(common + std::vector<std::string>{"-c", "20", "--seal", "-p", path("pass"), "-o",
                                                                   path("sealed.age")})
                              .status,
                          0);
                const CliResult sealed = RunCli({"unseal", path("sealed.age"), "-p", path("pass")});
                ASSERT_EQ(sealed.status, 0) << sealed.err;
                EXPECT_EQ(outputLines(sealed.out).size(), 20u);
                all = all + outputLines(sealed.out);
            }
            const std::vector<std::string> objects = outputLines(json.out);
            EXPECT_EQ(objects.size(), 20u);
            for (const std::string& line : objects) {
                const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
                EXPECT_EQ(object.value(u"bitsUpperBound"), QJsonValue(true)) << line;
                all.push_back(object.value(u"password").toString().toStdString());
            }
            for (const std::string& password : all)
                EXPECT_TRUE(s.absent.count(password)) << password;
        }
    }
}

// A list holding every password the settings can make: a clear error after a
// bounded number of draws, never a hang, and no file left by --output.
TEST_F(CheckHibpTest, ListHoldingEveryPasswordFailsBounded)
{
    for (const Settings& s : settings()) {
        writeBreachFile(path("list.txt"), s.candidates);
        writeBreachFolder(path("ranges"), s.candidates, s.candidates);
        for (const char* list : {"list.txt", "ranges"}) {
            SCOPED_TRACE(std::string(s.name) + " with " + list);
            for (const std::vector<std::string>& out : {std::vector<std::string>{}, {"-c", "5", "-o", path("out")}}) {
                const CliResult result = RunCli(s.args + std::vector<std::string>{"--check-hibp", path(list)} + out);
                EXPECT_EQ(result.status, 1);
                EXPECT_NE(result.err.find("--check-hibp: 1000 passwords drawn in a row were all in the breach list; "
                                          "these settings are too weak for it"),
                          std::string::npos)
                    << result.err;
                EXPECT_EQ(result.out, "");
            }
            EXPECT_FALSE(QFile::exists(QString::fromStdString(path("out"))));
        }
    }
}

// A list that cannot be used fails with check's own message before any
// password is drawn or figure printed, whichever way the passwords would go;
// --clip keeps its rules.
TEST_F(CheckHibpTest, UnusableListFailsBeforeAnythingIsWritten)
{
    const std::set<std::string> ab = allStrings("ab", 4);
    std::string byCount;
    for (int k = 0; k < 2000; ++k)
        byCount += sha1Hex("x" + std::to_string(k)) + ":" + std::to_string(k + 1) + "\n";
    write(path("by-count"), byCount);
    write(path("not-a-list"), "hello\n");
    writeBreachFolder(path("no-ranges"), {}, {});
    writeBreachFile(path("good"), without(ab, {"abab"}));

    const std::vector<std::string> custom{"generate", "--custom", "ab", "-l", "4", "--check-hibp"};
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {custom + std::vector<std::string>{path("by-count"), "-e"}, 1, "is not ordered by hash"},
        {custom + std::vector<std::string>{path("not-a-list"), "--json", "-e"}, 1, "is not a breach list"},
        {custom + std::vector<std::string>{path("absent"), "-c", "0"}, 1, "No such file or directory"},
        {custom + std::vector<std::string>{path("no-ranges"), "-c", "50"}, 1, "has no range file"},
        {{"phrase", "--check-hibp", path("by-count"), "--seal", "-p", path("pass")}, 1, "is not ordered by hash"},
        {custom + std::vector<std::string>{path("by-count"), "--clip"}, 1, "is not ordered by hash"},
        {custom + std::vector<std::string>{path("good"), "--clip", "-c", "2"}, 2, "--clip copies one password"},
        // A usage error is told before the list is opened.
        {custom + std::vector<std::string>{path("by-count"), "--clip", "-c", "2"}, 2, "--clip copies one password"},
        {custom + std::vector<std::string>{path("good"), "--clip", "--json"}, 2,
         "--clip cannot be combined with --json"},
    };
    for (const auto& c : cases) {
        const CliResult result = RunCli(c.args);
        EXPECT_EQ(result.status, c.status) << c.args.at(c.args.size() - 2) << ' ' << c.args.back();
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.find("Entropy"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("\"bits\""), std::string::npos) << result.err;
    }
    // With a usable list --clip goes as far as the clipboard.
    const CliResult clip = RunShell(
        "DISPLAY= WAYLAND_DISPLAY= exec \"$QV_CLI\" --custom ab -l 4 --clip --check-hibp '" + path("good") + "'");
    EXPECT_EQ(clip.status, 1);
    EXPECT_NE(clip.err.find("--clip: no display"), std::string::npos) << clip.err;
}

// A list in order but for a few lines far from any sample: an update
// appended at its end, or 20 lines moved half the file away. Neither check
// nor --check-hibp may answer "not found" for the misplaced passwords.
TEST_F(CheckHibpTest, ListOutOfOrderAnywhereIsNeverAnsweredNotFound)
{
    constexpr int kLines = 200000;
    // Hash and password, in hash order.
    std::vector<std::pair<std::string, std::string>> sorted, update;
    for (int k = 0; k < kLines; ++k)
        sorted.emplace_back(sha1Hex("p" + std::to_string(k)), "p" + std::to_string(k));
    for (int k = 0; k < 10; ++k)
        update.emplace_back(sha1Hex("update" + std::to_string(k)), "update" + std::to_string(k));
    std::sort(sorted.begin(), sorted.end());
    std::sort(update.begin(), update.end());
    auto appended = sorted;
    appended.insert(appended.end(), update.begin(), update.end());
    auto moved = sorted;
    std::rotate(moved.begin() + 1000, moved.begin() + 1020, moved.begin() + 1020 + kLines / 2);
    const auto text = [](const auto& lines, std::size_t from, std::size_t to, bool passwords) {
        std::string out;
        for (std::size_t k = from; k < to; ++k)
            out += passwords ? lines[k].second + '\n' : lines[k].first + ":3\r\n";
        return out;
    };
    write(path("appended"), text(appended, 0, appended.size(), false));
    write(path("moved"), text(moved, 0, moved.size(), false));
    const struct {
        const char* list;
        std::string passwords;
    } cases[] = {
        {"appended", text(update, 0, update.size(), true)},
        {"moved", text(sorted, 1000, 1020, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        const CliResult checked = RunCli({"check", "--hibp", path(c.list)}, c.passwords);
        EXPECT_EQ(checked.status, 1) << checked.out;
        EXPECT_NE(checked.err.find("is not ordered by hash"), std::string::npos) << checked.err;
        EXPECT_EQ(checked.out.find("not in the breach list"), std::string::npos) << checked.out;
        const CliResult drawn = RunCli({"generate", "-c", "3", "--check-hibp", path(c.list)});
        EXPECT_EQ(drawn.status, 1) << drawn.out;
        EXPECT_EQ(drawn.out, "");
    }
}

// On a terminal the first use of a list shows how far its check has come and
// takes the line away after; the next use starts at once, silent. Without a
// terminal nothing is shown.
TEST_F(CheckHibpTest, FirstCheckOfAListShowsOnATerminalOnly)
{
    writeBreachFile(path("list"), allStrings("ab", 4));
    writeBreachFile(path("other"), allStrings("ab", 4));
    write(path("passwords"), "abba\nzzz\n");
    // A file changed within the resolution of its timestamps is not
    // remembered, so these must age first.
    ::sleep(3);
    const std::string run = "XDG_CACHE_HOME=" + quoted("cache") + " script -qec '\"$QV_CLI\" check --hibp " +
                            path("list") + " " + path("passwords") + "' /dev/null";
    const std::string shown = "Checking that the breach list is in hash order, once for this file: 0%";
    const CliResult first = RunShell(run);
    EXPECT_EQ(first.status, 3) << first.out;
    EXPECT_NE(first.out.find(shown), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("\r\033[K"), std::string::npos) << first.out;
    const CliResult second = RunShell(run);
    EXPECT_EQ(second.status, 3) << second.out;
    EXPECT_EQ(second.out.find("Checking"), std::string::npos) << second.out;
    EXPECT_EQ(second.out.substr(second.out.find("line 1")), first.out.substr(first.out.find("line 1")));
    const CliResult plain = RunCli({"check", "--hibp", path("other"), path("passwords")});
    EXPECT_EQ(plain.status, 3);
    EXPECT_EQ(plain.err, "");
}
