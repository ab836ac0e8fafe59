// Leaving characters out (--exclude, --no-lookalikes) and the JSON Lines a
// batch prints (--json): the bits follow the characters actually drawn.

#include "tests/support/CliRunner.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

namespace {

// Runs the command-line tool with characters left out and with JSON output, and compares what it
// prints with sets, bits and messages worked out by hand in tables of rows. The captured text goes
// through jsonLines, which gives one object per non-empty line; a line that does not parse fails
// the test but is still added, as an empty object. Tests therefore assert the number of objects
// before they index into them. Refused options or values give status 2, a message on standard
// error and nothing on standard output.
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
    // The bits follow from how many characters are left. Look-alikes take 15 of the 62 letters and
    // digits, so 47 remain and 20 free draws give 20 * log2(47); --any-class matters there, since
    // demanding every class would lower the figure. With -u each draw has one choice fewer: five
    // characters at length 4 give 5 * 4 * 3 * 2 = 120 passwords, about 6.91 bits.
    struct Row {
        std::vector<std::string> args;
        std::string drawnFrom; // every character left, once
        double bits;
    } rows[] = {
        {{"--no-lookalikes", "--any-class"}, "abcdefghjkmnpqrstuvwxyzACEFGHJKLMNPRTUVWXY34679", 20 * std::log2(47.0)},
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
        ASSERT_EQ(objects.size(), 300u);
        std::set<QChar> seen;
        // Both directions are checked: nothing outside the set is drawn, and every member of it
        // turns up. The second rests on chance, but a miss is negligible: in the -u row one
        // password lacks a given character with chance 1/5, so all 300 do with chance (1/5)^300.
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

// Every line of standard output is a password, so `jq -r .password` prints
// passwords only; the batch's figures go to standard error with -e.
TEST(ChoosingCharacters, JsonLinesHoldOnlyPasswordsAndTheBatchGoesToStandardError)
{
    // Without -e standard error has to stay empty; with it exactly one object is there, so each
    // stream can be parsed by itself.
    for (const bool entropy : {false, true}) {
        std::vector<std::string> args{"-t", "digits", "-l", "4", "-c", "3", "--json"};
        if (entropy)
            args.push_back("-e");
        const CliResult result = RunCli(args);
        ASSERT_EQ(result.status, 0) << result.err;
        const std::vector<QJsonObject> objects = jsonLines(result.out);
        ASSERT_EQ(objects.size(), 3u);
        for (const QJsonObject& object : objects) {
            EXPECT_EQ(object[QStringLiteral("password")].toString().size(), 4);
            EXPECT_EQ(object[QStringLiteral("type")].toString(), QStringLiteral("digits"));
            EXPECT_NEAR(object[QStringLiteral("bits")].toDouble(), 4 * std::log2(10.0), 1e-9);
        }
        if (!entropy) {
            EXPECT_EQ(result.err, "");
            continue;
        }
        const std::vector<QJsonObject> figures = jsonLines(result.err);
        ASSERT_EQ(figures.size(), 1u) << result.err;
        const QJsonObject batch = figures[0];
        EXPECT_FALSE(batch.contains(QStringLiteral("password")));
        EXPECT_EQ(batch[QStringLiteral("count")].toInteger(), 3);
        EXPECT_EQ(batch[QStringLiteral("type")].toString(), QStringLiteral("digits"));
        // Bits are per password here too, about 13.29, not summed over the three. The chance below
        // comes to 1 - 0.9999 * 0.9998, about 0.0003.
        EXPECT_NEAR(batch[QStringLiteral("bits")].toDouble(), 4 * std::log2(10.0), 1e-9);
        // Three of 10,000 equally likely passwords: 1 - (1 - 1/N)(1 - 2/N).
        EXPECT_NEAR(batch[QStringLiteral("collisionChance")].toDouble(), 1 - (1 - 1e-4) * (1 - 2e-4), 1e-9);
    }
}

TEST(ChoosingCharacters, TypesJsonCountsWhatIsLeft)
{
    // Leaving out a, b and c takes the lower-case letters of type 0 from 26 to 23. No length is
    // given, so the bits are for 20 characters: 20 * log2(23), about 90.5.
    const CliResult types = RunCli({"types", "--json", "-x", "abc"});
    ASSERT_EQ(types.status, 0) << types.err;
    const std::vector<QJsonObject> rows = jsonLines(types.out);
    // One object for each type, 0 to 13, without the heading and notes of the plain table.
    ASSERT_EQ(rows.size(), 14u);
    EXPECT_EQ(rows[0][QStringLiteral("distinct")].toInt(), 23);
    EXPECT_NEAR(rows[0][QStringLiteral("bits")].toDouble(), 20 * std::log2(23.0), 1e-9);
    EXPECT_FALSE(rows[13].contains(QStringLiteral("bits"))) << "the custom type has no set of its own";
}

TEST(ChoosingCharacters, WhatCannotBeMadeIsAUsageError)
{
    // The first three messages end with the line break, so an option that played no part cannot
    // follow unnoticed. In the third row neither option is enough alone: --exclude leaves 0, 5 and
    // 8, --no-lookalikes leaves 3, 4, 6, 7 and 9, and together nothing remains. The fourth leaves
    // 7, 8 and 9, too few for four without repeats.
    struct Row {
        std::vector<std::string> args;
        std::string says;
    } rows[] = {
        // The message names the options given, and only those.
        {{"--custom", "Il1", "--no-lookalikes"}, "no character of the custom set is left after --no-lookalikes\n"},
        {{"-t", "digits", "-x", "0123456789"}, "no character of type 3 (digits) is left after --exclude\n"},
        {{"-t", "digits", "-x", "1234679", "--no-lookalikes"},
         "no character of type 3 (digits) is left after --exclude and --no-lookalikes\n"},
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

// A control character in a custom set or a separator would split a password's
// line, or make the terminal show something else; it is refused, named.
// Joiners that some scripts' words need stay allowed.
TEST(ChoosingCharacters, ControlCharactersAreRefusedByName)
{
    // Every row is command, option, value in that order, because the trace below prints args[2].
    // Values are UTF-8 bytes while messages name code points: \xe2\x80\xae must be reported as
    // U+202E.
    const struct Case {
        std::vector<std::string> args;
        const char* message; // nullptr: accepted
    } cases[] = {
        {{"generate", "--custom", "\nab", "-c", "3"}, "--custom holds U+000A"},
        {{"generate", "--custom", "ab\r"}, "--custom holds U+000D"},
        {{"generate", "--custom", "a\tb"}, "--custom holds U+0009"},
        {{"generate", "--custom", "a\x7f"}, "--custom holds U+007F"},
        {{"generate", "--custom", "a\xc2\x85"}, "--custom holds U+0085"},
        {{"generate", "--custom", "a\xe2\x80\xa9"}, "--custom holds U+2029"},
        {{"generate", "--custom", "a\xe2\x80\xae"}, "--custom holds U+202E"},
        {{"phrase", "-s", "\n", "-c", "2"}, "--separator holds U+000A"},
        {{"phrase", "-s", "\x1b[2J"}, "--separator holds U+001B"},
        {{"phrase", "-s", "\xe2\x80\xa8"}, "--separator holds U+2028"},
        {{"generate", "--custom", "a\xe2\x80\x8d\xf0\x9f\x94\x91"}, nullptr}, // ZWJ and a key
        {{"phrase", "-s", "\xc2\xa0"}, nullptr},                              // no-break space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2]);
        const CliResult result = RunCli(c.args);
        if (!c.message) {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1);
            continue;
        }
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

// U+2028 and U+2029 end a line for some readers of JSON Lines: escaped in
// every string, and read back as they were (a rules text may hold them, and
// so may a word list's name).
TEST(ChoosingCharacters, JsonEscapesLineAndParagraphSeparators)
{
    QTemporaryDir dir;
    const std::string list = dir.filePath(QStringLiteral("one\u2028two\u2029three.txt")).toStdString();
    {
        // The inner block closes the stream, so all 4000 words are in the file before the tool
        // opens it.
        std::ofstream out(list);
        for (int k = 0; k < 4000; ++k)
            out << "w" << k << "\n";
    }
    // A hex escape swallows every hex digit after it, so the text behind \xa8 and \xa9 must not
    // start with a digit or a letter from a to f.
    const std::string rules = "allowed: [ab]; note: one\xe2\x80\xa8two\xe2\x80\xa9three";
    // The value with the separators has to stay at args[2]; key is the JSON member that must give
    // it back.
    const std::pair<std::vector<std::string>, const char*> runs[] = {
        {{"generate", "--rules", rules, "-c", "3", "--json"}, "rules"},
        {{"phrase", "--wordlist", list, "-w", "2", "--json"}, "wordlist"},
    };
    for (const auto& [args, key] : runs) {
        const CliResult result = RunCli(args);
        ASSERT_EQ(result.status, 0) << result.err;
        // The raw bytes must be gone and the escapes present. Parsing then has to restore the same
        // text, so a doubled backslash would fail as well.
        EXPECT_EQ(result.out.find("\xe2\x80\xa8"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("\xe2\x80\xa9"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("one\\u2028two\\u2029three"), std::string::npos) << result.out;
        for (const QJsonObject& o : jsonLines(result.out))
            EXPECT_EQ(o[QString::fromLatin1(key)].toString().toStdString(), args[2]);
    }
}
