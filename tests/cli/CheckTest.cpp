// check: estimates and breach-list lookups as a script sees them, and that no
// password reaches the output.

#include "tests/cli/BreachListFiles.h"
#include "tests/cli/CliFixture.h"
#include "tests/support/CliRunner.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>
#include <string>

namespace {

// A list in hash order holding these passwords with their counts, among
// filler lines.
std::string breachList(const std::map<std::string, int>& passwords)
{
    std::map<std::string, int> lines;
    for (const auto& [password, count] : passwords)
        lines[sha1Hex(password)] = count;
    for (int k = 0; k < 300; ++k)
        lines[sha1Hex("filler" + std::to_string(k))] = k + 1;
    std::string text;
    for (const auto& [hex, count] : lines)
        text += hex + ':' + std::to_string(count) + "\r\n";
    return text;
}

const char* const kWeak = "password1";
const char* const kStrong = "x7Qm2Rv9Lk4Wp8Zt";

class CheckTest : public CliFixture {};

} // namespace

TEST_F(CheckTest, ReportsEachLineAndExitsThreeWhenOneIsBreached)
{
    write(path("list"), breachList({{kWeak, 2413945}}));
    const CliResult found = RunCli({"check", "--hibp", path("list")}, std::string(kWeak) + "\n\n" + kStrong + "\n");
    EXPECT_EQ(found.status, 3) << found.err;
    const QStringList lines = QString::fromStdString(found.out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << found.out;
    EXPECT_TRUE(lines[0].startsWith(u"line 1: ")) << found.out;
    EXPECT_TRUE(lines[0].contains(u"a dictionary word with a digit")) << found.out;
    EXPECT_TRUE(lines[0].endsWith(u"in the breach list 2413945 times")) << found.out;
    EXPECT_TRUE(lines[1].startsWith(u"line 3: ")) << found.out;
    EXPECT_TRUE(lines[1].endsWith(u"not in the breach list")) << found.out;
    for (const std::string& output : {found.out, found.err}) {
        EXPECT_EQ(output.find(kWeak), std::string::npos);
        EXPECT_EQ(output.find(kStrong), std::string::npos);
    }

    const CliResult clean = RunCli({"check", "--hibp", path("list")}, std::string(kStrong) + "\n");
    EXPECT_EQ(clean.status, 0) << clean.err;
}

TEST_F(CheckTest, JsonLinesCarryLineBitsLog10AndBreached)
{
    write(path("list"), breachList({{kWeak, 7}}));
    write(path("passwords"), std::string(kWeak) + "\r\n" + kStrong);
    const struct {
        std::vector<std::string> args;
        int status;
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
            EXPECT_NEAR(object.value(u"log10").toDouble(), object.value(u"bits").toDouble() * 0.30103, 0.01);
        }
        EXPECT_LT(QJsonDocument::fromJson(lines[0].toUtf8()).object().value(u"bits").toDouble(), 10);
        EXPECT_GT(QJsonDocument::fromJson(lines[1].toUtf8()).object().value(u"bits").toDouble(), 60);
    }
}

TEST_F(CheckTest, BrokenListsFailWithTheirOwnMessage)
{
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
    for (const auto& c : cases) {
        const CliResult result = RunCli({"check", "--hibp", path(c.list)}, passwords);
        EXPECT_EQ(result.status, 1) << c.list;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    EXPECT_EQ(RunCli({"check", path("a"), path("b")}).status, 2);
}
