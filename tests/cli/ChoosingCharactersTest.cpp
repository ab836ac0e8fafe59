// Leaving characters out (--exclude, --no-lookalikes) and the JSON Lines a
// batch prints (--json): the bits follow the characters actually drawn.

#include "tests/support/CliRunner.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cmath>
#include <set>

namespace {

std::vector<QJsonObject> jsonLines(const std::string& out)
{
    std::vector<QJsonObject> objects;
    for (const QString& line : QString::fromStdString(out).split(u'\n', Qt::SkipEmptyParts)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        objects.push_back(document.object());
    }
    return objects;
}

} // namespace

TEST(ChoosingCharacters, LeftOutCharactersNeverAppearAndTheBitsCountWhatIsLeft)
{
    struct Row {
        std::vector<std::string> args;
        std::string drawnFrom; // every character left, once
        double bits;
    } rows[] = {
        {{"--no-lookalikes"}, "abcdefghjkmnpqrstuvwxyzACEFGHJKLMNPRTUVWXY34679", 20 * std::log2(47.0)},
        {{"--custom", "abcdef", "-x", "eca"}, "bdf", 20 * std::log2(3.0)},
        {{"--custom", "a b c d e f", "-x", "b", "-u", "-l", "4"}, "acdef", std::log2(5.0 * 4 * 3 * 2)},
        // The specials hold '?' twice; leaving it out takes both.
        {{"-t", "special", "-x", "?'\"`"}, "~!@#$%^&*()<>:{}[]=+_-/\\|;.,", 20 * std::log2(28.0)},
        {{"-t", "digits", "--no-lookalikes", "-x", "34"}, "679", 20 * std::log2(3.0)},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = row.args;
        for (const char* more : {"--json", "-c", "300"})
            args.push_back(more);
        const CliResult result = RunCli(args);
        ASSERT_EQ(result.status, 0) << result.err;
        const std::vector<QJsonObject> objects = jsonLines(result.out);
        ASSERT_EQ(objects.size(), 301u);
        std::set<QChar> seen;
        for (std::size_t k = 0; k < 300; ++k)
            for (QChar c : objects[k][QStringLiteral("password")].toString())
                seen.insert(c);
        const QString allowed = QString::fromStdString(row.drawnFrom);
        for (QChar c : seen)
            EXPECT_TRUE(allowed.contains(c)) << row.args[0] << ": drew " << QString(c).toStdString();
        EXPECT_EQ(seen.size(), std::size_t(allowed.size())) << row.args[0] << ": 300 passwords draw every one";
        EXPECT_NEAR(objects[0][QStringLiteral("bits")].toDouble(), row.bits, 1e-9) << row.args[0];
    }
    // The help names the look-alike set.
    EXPECT_NE(RunCli({"help", "generate"}).out.find("Il1|!iOo0QD5S2Z8B'\"`"), std::string::npos);
}

TEST(ChoosingCharacters, JsonLinesHoldEachPasswordThenTheBatch)
{
    const CliResult result = RunCli({"-t", "digits", "-l", "4", "-c", "3", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<QJsonObject> objects = jsonLines(result.out);
    ASSERT_EQ(objects.size(), 4u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(objects[k][QStringLiteral("password")].toString().size(), 4);
        EXPECT_EQ(objects[k][QStringLiteral("type")].toString(), QStringLiteral("digits"));
        EXPECT_NEAR(objects[k][QStringLiteral("bits")].toDouble(), 4 * std::log2(10.0), 1e-9);
    }
    const QJsonObject batch = objects[3];
    EXPECT_FALSE(batch.contains(QStringLiteral("password")));
    EXPECT_EQ(batch[QStringLiteral("count")].toInteger(), 3);
    // Three of 10,000 equally likely passwords: 1 - (1 - 1/N)(1 - 2/N).
    EXPECT_NEAR(batch[QStringLiteral("collisionChance")].toDouble(), 1 - (1 - 1e-4) * (1 - 2e-4), 1e-9);

    const CliResult types = RunCli({"types", "--json", "-x", "abc"});
    ASSERT_EQ(types.status, 0) << types.err;
    const std::vector<QJsonObject> rows = jsonLines(types.out);
    ASSERT_EQ(rows.size(), 14u);
    EXPECT_EQ(rows[0][QStringLiteral("distinct")].toInt(), 23);
    EXPECT_NEAR(rows[0][QStringLiteral("bits")].toDouble(), 20 * std::log2(23.0), 1e-9);
    EXPECT_FALSE(rows[13].contains(QStringLiteral("bits"))) << "the custom type has no set of its own";
}

TEST(ChoosingCharacters, WhatCannotBeMadeIsAUsageError)
{
    struct Row {
        std::vector<std::string> args;
        std::string says;
    } rows[] = {
        {{"--custom", "Il1", "--no-lookalikes"}, "leave no character of the custom set"},
        {{"-t", "digits", "-x", "0123456789"}, "leave no character of type 3 (digits)"},
        {{"-t", "digits", "-x", "0123456", "-u", "-l", "4"}, "exceeds the 3 distinct characters of type 3"},
        {{"--json", "--seal"}, "--json cannot be combined with --seal"},
        {{"--json", "--saved-list"}, "--json cannot be combined with --saved-list"},
    };
    for (const Row& row : rows) {
        const CliResult result = RunCli(row.args);
        EXPECT_EQ(result.status, 2) << row.says;
        EXPECT_NE(result.err.find(row.says), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty());
    }
}
