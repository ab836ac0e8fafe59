// quorvane-cli phrase with the forms users bring: the EFF's dice-numbered
// file, a separator that looks like a digit.

#include "tests/cli/CliFixture.h"
#include "tests/support/CliRunner.h"

#include "engine/generation/WordList.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cmath>

namespace {

class PhraseFormTest : public CliFixture {};

} // namespace

// The EFF's own file gives the phrases and bits of the carried list; its dice
// numbers and tabs never reach a phrase.
TEST_F(PhraseFormTest, TheEffFileWithDiceNumbersIsTheCarriedList)
{
    const QStringList& eff = qv::effLargeWords();
    std::string file;
    for (qsizetype k = 0; k < eff.size(); ++k) {
        std::string number = "11111";
        for (qsizetype rest = k, at = 4; at >= 0; rest /= 6, --at)
            number[std::size_t(at)] = char('1' + rest % 6);
        file += number + "\t" + eff[k].toStdString() + "\n";
    }
    write(path("eff_large_wordlist.txt"), file);
    const CliResult result =
        RunCli({"phrase", "--wordlist", path("eff_large_wordlist.txt"), "-c", "100", "--json", "-e"});
    ASSERT_EQ(result.status, 0) << result.err;
    const QRegularExpression shape(QStringLiteral("^[a-z]+(-[a-z]+){7}$"));
    for (const QString& line : QString::fromStdString(result.out).split(u'\n', Qt::SkipEmptyParts)) {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        EXPECT_TRUE(shape.match(object[QStringLiteral("password")].toString()).hasMatch()) << line.toStdString();
        EXPECT_NEAR(object[QStringLiteral("bits")].toDouble(), 8 * std::log2(7772.0), 1e-9);
    }

    write(path("spaced.txt"), file + "66666\tice cream\n");
    const CliResult spaced = RunCli({"phrase", "--wordlist", path("spaced.txt")});
    EXPECT_EQ(spaced.status, 1);
    EXPECT_NE(spaced.err.find(path("spaced.txt") + ": line 7777 holds U+0020, a space"), std::string::npos)
        << spaced.err;
    EXPECT_EQ(spaced.out, "");
}

// "-s 1" is a diceware user's habit: the separator is no random digit, and
// -e and the help say so.
TEST_F(PhraseFormTest, TheSeparatorIsSaidToAddNoBits)
{
    const CliResult result = RunCli({"phrase", "-s", "1", "-w", "4", "-e"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("Separator \"1\": the same in every phrase, so it adds no bits\n"), std::string::npos)
        << result.err;
    // No word holds a 1, so all 7,776 can be used, 12.92 bits each.
    EXPECT_NE(result.err.find(QStringLiteral("Entropy: %1 bits").arg(4 * std::log2(7776.0), 0, 'f', 4).toStdString()),
              std::string::npos)
        << result.err;
    const QString help =
        QString::fromStdString(RunCli({"help", "phrase"}).out).simplified(); // the help wraps its lines
    EXPECT_TRUE(help.contains(u"(default -; may be empty; adds no bits)")) << help.toStdString();
}
