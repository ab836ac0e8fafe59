// generate and phrase with --check-hibp: a password the breach list holds is
// drawn again, so none reaches the output; a list too full for the settings,
// or one that cannot be used, fails without a password handed out.

#include "tests/cli/BreachListFiles.h"
#include "tests/cli/CliFixture.h"
#include "tests/support/CliRunner.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <set>
#include <string>
#include <vector>

namespace {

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
