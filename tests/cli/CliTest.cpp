/*
 * Runs the built command-line tool and checks its exit status, both output streams and the files
 * it leaves. RunCli passes arguments and, where given, standard input; RunShell runs a script that
 * finds the tool as $QV_CLI, for pipes, redirections and limits. Status 0 means done, 1 a failure
 * at run time and 2 a usage error. Each test gets a new temporary folder from CliFixture, so files
 * pass between the steps of one test but not between tests. Many tests loop over a table that
 * keeps a command line beside what it must give.
 */
#include "tests/cli/CliFixture.h"
#include "tests/support/CliRunner.h"
#include "tests/support/ListCipherOracle.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace {

// Text after the last separator counts as a line only if there is some, so "a\nb\n" and "a\nb"
// both give two lines and an empty text gives none. Empty lines in between are kept: "a\n\nb"
// gives three. The separator must not be empty, or the search would find the same place for ever.
std::vector<std::string> splitLines(const std::string& text, const std::string& separator)
{
    std::vector<std::string> lines;
    std::size_t start = 0, at;
    while ((at = text.find(separator, start)) != std::string::npos) {
        lines.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

class CliTest : public CliFixture {};

} // namespace

TEST_F(CliTest, HelpAndVersion)
{
    const CliResult version = RunCli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "quorvane-cli 1.0.0.0\n");
    const CliResult help = RunCli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("once, 119.04 bits."), std::string::npos);
    EXPECT_NE(help.out.find("each ending with LF"), std::string::npos);
    // A text that cannot be written is a failure, not a success.
    for (const char* script : {"\"$QV_CLI\" --help > /dev/full", "\"$QV_CLI\" --version > /dev/full"}) {
        // Every write to /dev/full fails with "No space left on device". A text this short can
        // wait in a buffer until the end, so the tool passes only if it also checks the last flush
        // before it picks its exit status.
        const CliResult full = RunShell(script);
        EXPECT_EQ(full.status, 1) << script;
        EXPECT_EQ(full.err, "quorvane-cli: standard output: No space left on device\n");
    }
}

TEST_F(CliTest, UsageErrorsExitWithTwoAndSaySo)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Options without a command belong to generate, as in the "-c x" row. In the --count -1 row,
    // -1 is taken as the value and found out of range, not read as an option; the upper limit is
    // 2^63 - 1. The emoji row tells characters from UTF-16 units: the four share their first
    // surrogate, which makes five distinct units, so counting units would accept length 5. decrypt
    // reads its list from standard input when no file is given, hence the clash with "-p -".
    const Case cases[] = {
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"generate", "--type", "14"}, "unknown password type '14'"},
        {{"generate", "--type", "Lowest"}, "unknown password type 'Lowest'"},
        {{"generate", "-t", "Numbers"}, "unknown password type 'Numbers'"},
        {{"generate", "--length", "3"}, "--length must be a whole number from 4 to 128, not '3'"},
        {{"generate", "--length", "129"}, "--length must be a whole number from 4 to 128"},
        {{"generate", "--count", "-1"}, "--count must be a whole number from 0 to 9223372036854775807"},
        {{"-c", "x"}, "--count must be a whole number"},
        {{"generate", "--count"}, "--count needs a value"},
        {{"generate", "--type", "digits", "--length", "11", "-u"},
         "length 11 exceeds the 10 distinct characters of type 3"},
        {{"generate", "--type", "special", "--length", "32", "--unique"},
         "length 32 exceeds the 31 distinct characters"},
        // --unique never shortens the default length to fit.
        {{"-t", "digits", "-u"}, "length 20 exceeds the 10 distinct characters of type 3 (digits)"},
        {{"--custom", "ab c", "-u", "-l", "4"}, "length 4 exceeds the 3 distinct characters of the custom set"},
        {{"--custom", "ab c", "-u"}, "length 20 exceeds the 3 distinct characters of the custom set"},
        // A surrogate pair is one character.
        {{"--custom", "😀😁😂😃", "-u", "-l", "5"}, "length 5 exceeds the 4 distinct characters of the custom set"},
        {{"generate", "--type", "custom"}, "the custom type needs --custom CHARS"},
        {{"generate", "--custom", "   "}, "the custom character set is empty"},
        {{"generate", "--type", "3", "--custom", "ab"}, "cannot be combined with --type 3"},
        {{"encrypt", "--passphrase", "x"}, "unknown option '--passphrase' for 'encrypt'"},
        {{"types", "alnum", "extra"}, "unexpected argument 'extra' for 'types'"},
        {{"types", "extra"}, "unknown password type 'extra'"},
        {{"generate", "-z"}, "unknown option '-z' for 'generate'"},
        {{"generate", "-x"}, "-x needs a value"},
        {{"decrypt", "-p", "-"}, "standard input cannot hold both the list and the passphrase"},
        {{"-", "-c", "1"}, "unknown command '-'"},
    };
    // The message is searched for as a part of standard error, so a row need not repeat the whole
    // line. Standard output must be empty: the command line is judged before anything is printed.
    for (const Case& c : cases) {
        const CliResult result = RunCli(c.args);
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(CliTest, TypesListsEveryType)
{
    const CliResult result = RunCli({"types"});
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> lines = splitLines(result.out, "\n");
    ASSERT_EQ(lines.size(), 18u); // the table, a blank line and two lines of notes
    EXPECT_NE(lines[6].find("all"), std::string::npos);
    // 94 counts the characters as the type holds them and 93 the distinct ones: 62 letters and
    // digits plus 32 specials, of which one, the question mark, is there twice.
    EXPECT_NE(lines[6].find("94       93  All Letters, numbers and special characters"), std::string::npos);
    EXPECT_NE(lines[14].find("custom"), std::string::npos);
    // Bits at the default length, repeats allowed: 20 * log2(10), 20 * log2(62)
    // with any class, 119.04 with every class.
    EXPECT_NE(lines[4].find(" 66.4 "), std::string::npos) << lines[4];
    // The first figure is for passwords that must hold every class, the second for any mixture.
    // Demanding each class rules some passwords out, so the first is slightly lower: 119.04
    // against 119.08 before rounding.
    EXPECT_NE(lines[5].find(" 119.0  119.1 "), std::string::npos) << lines[5];
    // At a chosen length: 8 * log2(62); unique, log2(62!/42!) at 20, and
    // digits cannot reach 11.
    const std::vector<std::string> eight = splitLines(RunCli({"types", "-l", "8", "--repeats"}).out, "\n");
    ASSERT_EQ(eight.size(), 18u);
    EXPECT_NE(eight[5].find(" 47.6 "), std::string::npos) << eight[5];
    const std::vector<std::string> unique = splitLines(RunCli({"types", "-u"}).out, "\n");
    ASSERT_EQ(unique.size(), 18u);
    EXPECT_NE(unique[5].find(" 114.1 "), std::string::npos) << unique[5];
    // Where generate stops with a usage error because the length exceeds the distinct characters,
    // the table still lists every type and puts a dash in place of the bits.
    const std::vector<std::string> eleven = splitLines(RunCli({"types", "--length=11", "--unique"}).out, "\n");
    ASSERT_EQ(eleven.size(), 18u);
    EXPECT_NE(eleven[4].find("digits                -"), std::string::npos) << eleven[4];
}

TEST_F(CliTest, CommandLinesAndWhatTheyPrint)
{
    // Output shape: number of lines, their length, and the characters they may hold.
    struct Case {
        // An empty list is a case too: the tool run with no arguments prints one password of 20
        // letters and digits. The alphabet only limits what may appear; a line need not use all of
        // it.
        std::vector<std::string> args;
        std::size_t lines;
        std::size_t length;
        const char* alphabet;
    };
    const char* alnum = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // The rows also cover the ways to spell an option: a value joined to a short one (-c5), a
    // value after "=", and "--" to end the options. A type may be given by number, short name or
    // full name, in any case and with spaces around it. With -u, lower-digits reaches length 36
    // because 26 + 10 characters are there, each used once. Spaces in a custom set are not drawn,
    // so "ab c" can only give a, b and c.
    const Case cases[] = {
        {{}, 1, 20, alnum},
        {{"generate"}, 1, 20, alnum},
        {{"-c5"}, 5, 20, alnum},
        {{"--count=3", "--length=8"}, 3, 8, alnum},
        // The default length with every type, and repeats allowed.
        {{"generate", "-t", "digits"}, 1, 20, "0123456789"},
        {{"-t", "lower"}, 1, 20, "abcdefghijklmnopqrstuvwxyz"},
        {{"-t", "lower-digits", "-u", "-l", "36"}, 1, 36, "abcdefghijklmnopqrstuvwxyz0123456789"},
        {{"generate", "-t", "Numbers only", "--repeats", "-l", "30"}, 1, 30, "0123456789"},
        {{"--custom", "ab c"}, 1, 20, "abc"},
        {{"generate", "--type=ALNUM", "-c", "2", "-o", "-"}, 2, 20, alnum},
        {{"generate", "-t", "lower-digits", "-l", "12"}, 1, 12, "abcdefghijklmnopqrstuvwxyz0123456789"},
        {{
             "generate",
             "-t",
             "CUSTOM",
             "--custom",
             "xy",
             "--repeats",
             "--",
         },
         1,
         20,
         "xy"},
        {{"generate", "-t", "  upper "}, 1, 20, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args)
            shown += " " + arg;
        const CliResult result = RunCli(c.args);
        ASSERT_EQ(result.status, 0) << shown << ": " << result.err;
        EXPECT_EQ(result.err, "") << shown;
        // splitLines accepts a last line without its line break, so the count below would not
        // notice a missing one; it has to be checked here.
        ASSERT_EQ(result.out.back(), '\n') << shown;
        const std::vector<std::string> lines = splitLines(result.out, "\n");
        ASSERT_EQ(lines.size(), c.lines) << shown;
        for (const std::string& line : lines) {
            // size() counts bytes, which equals characters here because every alphabet in the
            // table is ASCII.
            EXPECT_EQ(line.size(), c.length) << shown;
            EXPECT_EQ(line.find_first_not_of(c.alphabet), std::string::npos) << shown << ": " << line;
        }
    }
}

TEST_F(CliTest, GeneratedPasswordsKeepTheRules)
{
    // Ten different digits at length 10 make each password an order of all ten, so sorting one
    // must give 0123456789. That leaves 10! = 3,628,800 passwords, or 21.7911 bits. Fifty of them
    // form 50 * 49 / 2 = 1225 pairs, and 1225 / 3,628,800 is about 0.000338, the chance expected
    // below.
    const CliResult digits =
        RunCli({"generate", "--type", "3", "--length", "10", "--count", "50", "--entropy", "--unique"});
    ASSERT_EQ(digits.status, 0) << digits.err;
    const std::vector<std::string> lines = splitLines(digits.out, "\n");
    ASSERT_EQ(lines.size(), 50u);
    for (std::string line : lines) {
        std::sort(line.begin(), line.end());
        EXPECT_EQ(line, "0123456789");
    }
    // log2(10!); 50 of 10! equally likely passwords: 1 - prod(1 - k/10!).
    EXPECT_EQ(digits.err, "Entropy: 21.7911 bits per password\n"
                          "Chance that two of the 50 passwords are equal: 0.000338 (1 in 2.96e+03)\n");
    // With repeats every draw is independent: 2 of 26^4 passwords.
    const CliResult pair = RunCli({"generate", "-t", "lower", "-l", "4", "-c", "2", "-e"});
    // 26^4 is 456,976, so the bits are 4 * log2(26) = 18.8018 and a single pair is equal with
    // chance 1 / 456,976, about 2.19e-06.
    EXPECT_NE(pair.err.find("Entropy: 18.8018 bits per password\nChance that two of the 2 passwords are equal: "
                            "2.19e-06 (1 in 4.57e+05)\n"),
              std::string::npos)
        << pair.err;
    // More passwords than there are: certain.
    const CliResult many = RunCli({"generate", "-t", "digits", "-l", "4", "-c", "10001", "-e", "-o", path("many.txt")});
    // Four digits make 10,000 passwords, so among 10,001 two must be equal and the chance is
    // exactly 1, printed without a "1 in" part.
    EXPECT_NE(many.err.find("equal: 1\n"), std::string::npos) << many.err;

    // Spaces and second copies in the set do not count: "b a  cabd" comes down to a, b, c and d.
    // At length 4 without repeats every password uses all four, which is what the sorted text
    // shows.
    const CliResult custom = RunCli({"generate", "--custom", "b a  cabd", "--length", "4", "--count", "20", "-u"});
    ASSERT_EQ(custom.status, 0) << custom.err;
    for (std::string line : splitLines(custom.out, "\n")) {
        std::sort(line.begin(), line.end());
        EXPECT_EQ(line, "abcd");
    }
    const CliResult repeated =
        RunCli({"generate", "--custom", "\xC3\xA9 x", "--repeats", "--length", "128", "--count", "3"});
    ASSERT_EQ(repeated.status, 0) << repeated.err;
    for (const std::string& line : splitLines(repeated.out, "\n")) {
        const QString password = QString::fromStdString(line);
        EXPECT_EQ(password.size(), 128);
        EXPECT_TRUE(std::all_of(password.begin(), password.end(), [](QChar c) { return c == u'x' || c == u'\u00e9'; }));
    }
    // Zero is a valid count: the run succeeds and prints nothing, not even a line break.
    const CliResult none = RunCli({"generate", "--count", "0"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
}

// Characters beyond the BMP are whole characters: never half of a pair
// (which UTF-8 cannot hold, so it came out as "?"), and the length, the
// distinct count and the bits count them.
TEST_F(CliTest, CustomSetsBeyondTheBmpAreCharacters)
{
    const QString emoji = QStringLiteral("😀😁😂😃");
    // Checks one password. Bytes that are not valid UTF-8 decode to a replacement character, so
    // turning the text back into bytes would no longer give the same line. The length is taken in
    // code points, since each emoji is two QChars and size() would give twice the number.
    const auto characters = [&](const std::string& line, int length, bool unique) {
        const QString password = QString::fromStdString(line);
        EXPECT_EQ(password.toStdString(), line) << "not valid UTF-8: " << line;
        const QList<uint> points = password.toUcs4();
        EXPECT_EQ(points.size(), length) << line;
        for (uint c : points)
            EXPECT_TRUE(emoji.toUcs4().contains(c)) << line;
        if (unique) {
            EXPECT_EQ(std::set<uint>(points.begin(), points.end()).size(), std::size_t(length)) << line;
        }
    };
    const CliResult repeats = RunCli({"generate", "--custom", "😀😁😂😃", "-l", "6", "-c", "50", "-e"});
    ASSERT_EQ(repeats.status, 0) << repeats.err;
    const std::vector<std::string> lines = splitLines(repeats.out, "\n");
    ASSERT_EQ(lines.size(), 50u);
    for (const std::string& line : lines)
        characters(line, 6, false);
    // 6 * log2(4) bits; 4^6 equally likely passwords.
    EXPECT_NE(repeats.err.find("Entropy: 12.0000 bits per password\n"), std::string::npos) << repeats.err;

    // The space and the second copy of one emoji are dropped, which leaves four characters. Length
    // 4 with -u then uses each of them once.
    const CliResult unique = RunCli({"generate", "--custom", "😀 😁😂😃😁", "-u", "-l", "4", "-c", "20", "-e"});
    ASSERT_EQ(unique.status, 0) << unique.err;
    for (const std::string& line : splitLines(unique.out, "\n"))
        characters(line, 4, true);
    // log2(4!): the 24 orders of the four.
    EXPECT_NE(unique.err.find("Entropy: 4.5850 bits per password\n"), std::string::npos) << unique.err;

    // A saved list of such passwords is UTF-8: no lone surrogate can occur.
    const std::string file = path("emoji.txt");
    // The code page cannot hold the emoji, so --saved-list falls back to UTF-8, which the three
    // mark bytes show. Lines of a saved list end with CR LF, unlike those on standard output.
    ASSERT_EQ(RunCli({"generate", "--custom", "a😀", "-l", "5", "-c", "3", "--saved-list", "-o", file}).status, 0);
    const std::string saved = read(file);
    ASSERT_EQ(saved.substr(0, 3), "\xEF\xBB\xBF");
    for (const std::string& line : splitLines(saved.substr(3), "\r\n")) {
        QString password = QString::fromStdString(line);
        EXPECT_EQ(password.toStdString(), line);
        EXPECT_EQ(password.toUcs4().size(), 5);
        // remove() edits the string itself, so this check has to stay last. Nothing left over
        // means the line held only the two characters of the set.
        EXPECT_TRUE(password.remove(u'a').remove(QStringLiteral("😀")).isEmpty()) << line;
    }
}

TEST_F(CliTest, OutputFileIsASavedList)
{
    const std::string file = path("list.txt");
    // The later --type custom replaces --type alnum; otherwise --custom would be refused beside
    // another type. Four distinct characters at length 4 with -u put all of them in every
    // password, so each line has a known content in an unknown order.
    const CliResult result = RunCli({"generate", "--type", "alnum", "--length", "4", "--count", "4", "--output", file,
                                     "--custom", "\xC3\xA9\xC4\x80zy", "--type", "custom", "-u", "--saved-list"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    // The code page lacks Ā, so the list is saved as UTF-8 with its mark
    // rather than losing it.
    const std::string saved = read(file);
    ASSERT_EQ(saved.substr(0, 3), "\xEF\xBB\xBF");
    const std::vector<std::string> lines = splitLines(saved.substr(3), "\r\n");
    ASSERT_EQ(lines.size(), 4u);
    for (std::string line : lines) {
        std::sort(line.begin(), line.end());
        EXPECT_EQ(line, "\x80\xA9\xC3\xC4yz");
    }
    // A set the code page holds is written in it, one byte per character.
    const std::string codePage = path("code-page.txt");
    ASSERT_EQ(RunCli({"generate", "--custom", "\xC3\xA9", "-c", "2", "-l", "4", "--saved-list", "-o", codePage}).status,
              0);
    EXPECT_EQ(read(codePage), "\xE9\xE9\xE9\xE9\r\n\xE9\xE9\xE9\xE9\r\n");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The list holds passwords in plain text, so only its owner may read or write it. The mask
    // drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CliTest, AFullDeviceFailsCleanly)
{
    // 100,000 passwords of 20 characters and a line break are about 2.1 MB, so writes fail in the
    // middle of the work and not just at the end. The message names the path as it was given, or
    // "standard output" when there is none.
    const CliResult file = RunCli({"generate", "--count", "100000", "--output", "/dev/full"});
    EXPECT_EQ(file.status, 1);
    EXPECT_EQ(file.err, "quorvane-cli: /dev/full: No space left on device\n");
    const CliResult out = RunShell("\"$QV_CLI\" generate --count 100000 > /dev/full");
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.err, "quorvane-cli: standard output: No space left on device\n");
}

TEST_F(CliTest, PipesAndStandardStreams)
{
    write(path("pass.txt"), "pw\n");
    struct Case {
        std::string script;
        std::string out; // empty: only the status and a silent standard error count
    };
    const std::string pass = " -p '" + path("pass.txt") + "'";
    // The "ab\ncd" row has no final line break and must get none back. In the last two rows log
    // starts with one line: two passwords make 3 lines, and five spellings of the output with one
    // password each make 6. A tool that truncated the file or put a new one in its place would
    // lose "old" and earlier passwords, and the count would be short.
    const Case cases[] = {
        // A reader that closes early ends the tool quietly.
        {"\"$QV_CLI\" generate --count 1000000 | head -c 5 >/dev/null", ""},
        {"\"$QV_CLI\" generate -c 1000000 -l 128 | \"$QV_CLI\" encrypt" + pass + " | head -n 1 >/dev/null", ""},
        {"\"$QV_CLI\" types | head -c 1", "I"},
        // generate | encrypt | decrypt gives back exactly what generate wrote,
        // custom characters beyond the code page and outside the BMP included.
        {"\"$QV_CLI\" generate -c 300 -t all -l 17 > g; \"$QV_CLI\" encrypt" + pass + " < g | \"$QV_CLI\" decrypt" +
             pass + " | cmp - g && echo same",
         "same\n"},
        {"\"$QV_CLI\" generate -c 30 --custom 'a\xC3\xA9\xD0\x96\xF0\x9F\x94\x91z' > g; \"$QV_CLI\" encrypt" + pass +
             " < g | \"$QV_CLI\" decrypt" + pass + " | cmp - g && echo same",
         "same\n"},
        // "-" names standard input and output wherever a file is taken.
        {"printf 'ab\\ncd' | \"$QV_CLI\" encrypt - -o -" + pass + " | \"$QV_CLI\" decrypt -p '" + path("pass.txt") +
             "' --input=-",
         "ab\ncd"},
        {"a=$(printf 'pw\\n' | \"$QV_CLI\" encrypt -p - list.txt); b=$(\"$QV_CLI\" encrypt" + pass +
             " list.txt); [ -n \"$a\" ] && [ \"$a\" = \"$b\" ] && echo same",
         "same\n"},
        // A descriptor named as a path is written through, so ">>" appends,
        // however it is spelled.
        {"echo old > log; \"$QV_CLI\" generate -c 2 -l 4 --output /dev/stdout >> log; wc -l < log", "3\n"},
        {"echo old > log; ln -s /dev/stdout out; for o in //dev/stdout /dev/./stdout /dev/../dev/stdout out log; do "
         "\"$QV_CLI\" generate -c 1 -l 4 --output $o >> log; done; wc -l < log",
         "6\n"},
    };
    // Read by the row that takes its passphrase from standard input and its list from a file. It
    // compares that with a passphrase file and expects the same encrypted text.
    write(path("list.txt"), "ab\r\n");
    for (const Case& c : cases) {
        // The scripts use bare names such as g and log, so they have to run inside the temporary
        // folder.
        const CliResult result = RunShell("cd '" + dir.path().toStdString() + "' && " + c.script);
        EXPECT_EQ(result.status, 0) << c.script << "\n" << result.err;
        EXPECT_EQ(result.err, "") << c.script;
        if (!c.out.empty()) {
            EXPECT_EQ(result.out, c.out) << c.script;
        }
    }
}

TEST_F(CliTest, SavesHoldAgainstPlantedLinksFileSizeLimitsAndSignals)
{
    // Each script prints what is left; the list's old text must survive and
    // no temporary file (plaintext) may stay behind.
    if (geteuid() != 0)
        GTEST_SKIP() << "planting another user's link needs root";
    // The status is not a field because the last command of each script is ls; the script echoes
    // the tool's own status into out instead.
    struct Case {
        const char* name;
        std::string script;
        std::string out;
        std::string err;
    };
    const std::string dirName = dir.path().toStdString();
    // In the first script "precious" still standing in secret shows that the link was not
    // followed. ulimit -f 16 is far below the 2.1 MB of the new list. In the second script the
    // limit kills the tool with signal 25, which the shell reports as 128 + 25 = 153. In the third
    // an ignored signal stays ignored in the started tool, so the write fails with an error
    // instead; both names of the hard-linked file must then still match the copy.
    const Case cases[] = {
        {"a link planted in a sticky shared folder by another user",
         "mkdir -m 1777 shared; echo precious > secret; ln -s \"$PWD/secret\" shared/P.txt; chown -h 4001 "
         "shared/P.txt; "
         "\"$QV_CLI\" generate -c 2 -o shared/P.txt; echo $?; cat secret; ls -A shared",
         "1\nprecious\nP.txt\n",
         "quorvane-cli: shared/P.txt: Permission denied: \"P.txt\" belongs to another user, in a folder anyone may "
         "write to\n"},
        {"ulimit -f ends the save: no plaintext stays",
         "echo old > list.txt; { (ulimit -f 16; exec \"$QV_CLI\" generate -c 100000 -o list.txt); s=$?; } 2> "
         "/dev/null; "
         "echo $s; cat list.txt; ls -A",
         "153\nold\nlist.txt\n", ""},
        {"a hard-linked list under ulimit -f with SIGXFSZ ignored keeps its old text",
         "\"$QV_CLI\" generate -c 100 -o old.txt; ln old.txt other.txt; cp old.txt keep; "
         "(trap '' XFSZ; ulimit -f 16; \"$QV_CLI\" generate -c 100000 -o old.txt 2> err); echo $?; "
         "cmp old.txt keep && cmp other.txt keep && echo kept; cat err; ls -A",
         "1\nkept\nquorvane-cli: old.txt: File too large\nerr\nkeep\nold.txt\nother.txt\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scripts list their folder with ls -A, so nothing may stay from the case before,
        // hidden files included. Both calls are made for every name: the first takes folders with
        // their content, the second files and links.
        for (const QString& name : QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            QDir(dir.filePath(name)).removeRecursively(), QFile::remove(dir.filePath(name));
        const CliResult result = RunShell("cd '" + dirName + "' && " + c.script);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST_F(CliTest, GenerateEncryptDecryptRoundTrip)
{
    const std::string plain = path("plain.txt"), encrypted = path("encrypted.txt"), decrypted = path("decrypted.txt");
    const std::string passphraseFile = path("pass.txt");
    // Spaces count; the line break ends the passphrase.
    write(passphraseFile, "s3cret pass\xC3\xA9 \r\nsecond line");
    ASSERT_EQ(RunCli({"generate", "--type", "all", "--length", "10", "--count", "25", "--output", plain}).status, 0);
    const CliResult enc =
        RunCli({"encrypt", "--input", plain, "--output", encrypted, "--passphrase-file", passphraseFile});
    ASSERT_EQ(enc.status, 0) << enc.err;
    const CliResult dec =
        RunCli({"decrypt", "--input", encrypted, "--output", decrypted, "--passphrase-file", passphraseFile});
    ASSERT_EQ(dec.status, 0) << dec.err;
    // This alone would also pass for a wrong cipher that undoes itself, so the encrypted file is
    // compared below with text from a separate implementation.
    EXPECT_EQ(read(decrypted), read(plain));

    // The encrypted file, line by line, from an independent computation.
    std::vector<std::u16string> plainLines;
    // Type all is plain ASCII, so reading the bytes as Latin-1 gives the same characters as UTF-8
    // would.
    for (const std::string& line : splitLines(read(plain), "\n"))
        plainLines.push_back(QString::fromLatin1(line).toStdU16String());
    // The expected passphrase keeps the space at the end of the file's first line and drops the CR
    // LF and all that follows.
    const std::vector<std::u16string> expected = qvtest::OracleEncryptLines(u"s3cret pass\u00e9 ", plainLines);
    std::string expectedFile;
    for (const std::u16string& line : expected)
        expectedFile += QString::fromStdU16String(line).toStdString() + "\n";
    EXPECT_EQ(read(encrypted), expectedFile);
}

TEST_F(CliTest, StandardStreamsKeepTheEncoding)
{
    // The input below is 8 bytes: the mark FF FE and then a, b and a line break at two bytes each.
    // Its length is passed because the text holds zero bytes, where a plain C string would end.
    // The literal is split after \xFE since the letter a is a hex digit and would join the escape.
    write(path("pass.txt"), "pw");
    // UTF-16 little-endian in, the same out.
    const std::string utf16(std::string("\xFF\xFE"
                                        "a\0b\0\n\0",
                                        8));
    const CliResult enc = RunCli({"encrypt", "--passphrase-file", path("pass.txt")}, utf16);
    ASSERT_EQ(enc.status, 0) << enc.err;
    ASSERT_EQ(enc.out.substr(0, 2), "\xFF\xFE");
    // The encrypted bytes go back in unchanged, mark included, so decrypt has to recognise the
    // encoding by itself.
    const CliResult dec = RunCli({"decrypt", "--passphrase-file", path("pass.txt")}, enc.out);
    ASSERT_EQ(dec.status, 0) << dec.err;
    // Standard output ends lines with LF, in the encoding of the input's mark.
    EXPECT_EQ(dec.out, std::string("\xFF\xFE"
                                   "a\0b\0\n\0",
                                   8));
}

TEST_F(CliTest, RunTimeFailuresExitWithOne)
{
    // Only the first line is the passphrase and it is empty here; the second line must not be used
    // in its place.
    write(path("empty-pass.txt"), "\nnot this");
    write(path("list.txt"), "abc\r\n");
    const std::string missing = path("missing.txt");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The second row has two things wrong, a missing list and an empty passphrase, and the list is
    // the one reported. A missing folder in an output path is an error too: it is not created. In
    // the last row no passphrase option is given and the process has no terminal to ask on.
    const Case cases[] = {
        {{"encrypt", "--input", path("list.txt"), "--passphrase-file", path("empty-pass.txt")},
         "the passphrase is empty"},
        {{"encrypt", "--input", missing, "--passphrase-file", path("empty-pass.txt")},
         missing + ": No such file or directory"},
        {{"decrypt", "--input", path("list.txt"), "--passphrase-file", missing},
         missing + ": No such file or directory"},
        {{"generate", "--output", path("no/folder.txt")}, path("no/folder.txt") + ": No such file or directory"},
        // No terminal to ask on.
        {{"encrypt", "--input", path("list.txt")},
         "No terminal to read the passphrase from (No such device or address); use --passphrase-file"},
    };
    for (const Case& c : cases) {
        const CliResult result = RunCli(c.args);
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_EQ(result.err, "quorvane-cli: " + c.message + "\n");
    }
    EXPECT_EQ(read(path("list.txt")), "abc\r\n");
}

TEST_F(CliTest, DecryptRefusesWhatAWrongPassphraseMakes)
{
    write(path("right.txt"), "right\n");
    write(path("wrong.txt"), "wrong\n");
    // Forty passwords give the check plenty of text to judge by; the next test covers a list of
    // just one.
    const CliResult plain = RunCli({"generate", "-c", "40", "-t", "all"});
    const CliResult enc = RunCli({"encrypt", "-p", path("right.txt")}, plain.out);
    ASSERT_EQ(enc.status, 0) << enc.err;

    const CliResult wrong = RunCli({"decrypt", "-p", path("wrong.txt"), "-o", path("out.txt")}, enc.out);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("the passphrase is probably wrong"), std::string::npos) << wrong.err;
    // The whole text is judged before anything is written, so a refusal leaves no output file, and
    // nothing on standard output in the run after it.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("out.txt"))));
    const CliResult toStdout = RunCli({"decrypt", "-p", path("wrong.txt")}, enc.out);
    EXPECT_EQ(toStdout.status, 1);
    EXPECT_EQ(toStdout.out, "");

    // --force writes it (lone surrogates and all: as UTF-16 with its mark),
    // and encrypting that again with the same wrong passphrase gives back the
    // encrypted list.
    const CliResult forced = RunCli({"decrypt", "-p", path("wrong.txt"), "--force", "-o", path("forced.txt")}, enc.out);
    ASSERT_EQ(forced.status, 0) << forced.err;
    // Decrypting and encrypting with one passphrase undo each other even when it is the wrong one,
    // so a forced result loses nothing. That holds only if lone surrogates survive the file, which
    // is why it is UTF-16.
    const CliResult again = RunCli({"encrypt", "-p", path("wrong.txt"), path("forced.txt")});
    ASSERT_EQ(again.status, 0) << again.err;
    ASSERT_EQ(again.out.substr(0, 2), "\xFF\xFE");
    // The first two bytes are the mark; the rest is two bytes per unit, hence the offset and the
    // division. The text is then turned into UTF-8, because enc.out is in that encoding while this
    // run kept the UTF-16 of its input.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(again.out.data() + 2),
                                            qsizetype(again.out.size() - 2) / 2);
    EXPECT_EQ(text.toStdString(), enc.out);

    const CliResult right = RunCli({"decrypt", "-p", path("right.txt")}, enc.out);
    EXPECT_EQ(right.status, 0);
    EXPECT_EQ(right.out, plain.out);
}

// A list of one password is where a wrong passphrase slipped through most:
// nearly every one is refused now, the right one still decrypts.
TEST_F(CliTest, DecryptRefusesWrongPassphrasesForOnePassword)
{
    write(path("right.txt"), "right\n");
    const CliResult enc = RunCli({"encrypt", "-p", path("right.txt")}, "k3Jd9aQ1zz\n");
    ASSERT_EQ(enc.status, 0) << enc.err;
    int refused = 0;
    const int tries = 40;
    for (int i = 0; i < tries; ++i) {
        write(path("wrong.txt"), "wrong " + std::to_string(i) + "\n");
        const CliResult wrong = RunCli({"decrypt", "-p", path("wrong.txt")}, enc.out);
        // A try counts as refused only when the tool both fails and prints nothing; a failure
        // after some output would not count.
        if (wrong.status == 1 && wrong.out.empty())
            ++refused;
    }
    // In whole numbers 40 * 95 / 100 is 38, so at most two of the forty wrong passphrases may get
    // through. Multiplying first matters: 95 / 100 alone would be 0.
    EXPECT_GE(refused, tries * 95 / 100);
    const CliResult right = RunCli({"decrypt", "-p", path("right.txt")}, enc.out);
    EXPECT_EQ(right.status, 0) << right.err;
    EXPECT_EQ(right.out, "k3Jd9aQ1zz\n");
}

TEST_F(CliTest, PassphraseFilesAreStrictUtf8FirstLines)
{
    write(path("list.txt"), "abcd\r\n");
    // The bytes F8 and FF occur nowhere in valid UTF-8, so both files must be refused instead of
    // being read with replacement characters, which would make different files the same
    // passphrase.
    write(path("f8.txt"), std::string(32, '\xF8'));
    write(path("ff.txt"), std::string(32, '\xFF'));
    write(path("bom.txt"), "\xEF\xBB\xBFpw\nrest");
    write(path("plain.txt"), "pw");
    // The limit is 2^20 = 1,048,576 bytes. This file is one byte over it, while max.txt holds
    // exactly that many and a line break, which does not count.
    write(path("long.txt"), std::string((1 << 20) + 1, 'x'));
    write(path("max.txt"), std::string(1 << 20, 'x') + "\n");
    const std::string list = path("list.txt");
    struct Case {
        std::string file;
        int status;
        std::string message;
    };
    // /dev/zero never ends and has no line break, so reading must stop at the limit instead of
    // waiting for the end of the file.
    const Case cases[] = {
        {path("f8.txt"), 1, path("f8.txt") + ": the passphrase is not valid UTF-8"},
        {path("ff.txt"), 1, "the passphrase is not valid UTF-8"},
        {"/dev/zero", 1, "/dev/zero: the passphrase is longer than 1 MiB"},
        {path("long.txt"), 1, "the passphrase is longer than 1 MiB"},
        {path("max.txt"), 0, ""},
        {path("bom.txt"), 0, ""},
    };
    for (const Case& c : cases) {
        const CliResult result = RunCli({"encrypt", list, "-p", c.file});
        EXPECT_EQ(result.status, c.status) << c.file << ": " << result.err;
        // For the accepted files the message is empty, which is found in any text, so their status
        // is what counts.
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // The mark is not part of the passphrase.
    EXPECT_EQ(RunCli({"encrypt", list, "-p", path("bom.txt")}).out,
              RunCli({"encrypt", list, "-p", path("plain.txt")}).out);
}

// Every path of the CLI wipes what held a password or a plain line: a memory
// scan of the process just before it ends (under gdb) finds none of them.
TEST_F(CliTest, NoSecretLeftInMemoryAtExit)
{
    // Fifty different lines, from Sec100qwXz0 to Sec149qwXz343, unlikely to be in the process by
    // accident, so a hit means that one of them was left behind.
    std::string plain;
    for (int k = 0; k < 50; ++k)
        plain += "Sec" + std::to_string(100 + k) + "qwXz" + std::to_string(7 * k) + "\n";
    write(path("secrets.txt"), plain);
    write(path("small.txt"), plain);
    write(path("pass.txt"), "pw\n");
    const std::string pass = " -p '" + path("pass.txt") + "'";
    // The decrypt cases need this file, so the test stops here if it cannot be made.
    ASSERT_EQ(
        RunShell("\"$QV_CLI\" encrypt" + pass + " < '" + path("small.txt") + "' > '" + path("enc.txt") + "'").status,
        0);
    struct Case {
        std::string run;     // arguments and redirections for gdb's run
        std::string secrets; // the file whose lines must not stay
    };
    // Between them the rows read from a file and from standard input and write to both kinds of
    // output. generate makes its own secrets, so the file it writes is also the list to search
    // for.
    const Case cases[] = {
        {"encrypt '" + path("small.txt") + "'" + pass + " > /dev/null", path("secrets.txt")},
        {"encrypt" + pass + " < '" + path("small.txt") + "' > /dev/null", path("secrets.txt")},
        {"decrypt" + pass + " < '" + path("enc.txt") + "' > /dev/null", path("secrets.txt")},
        {"decrypt '" + path("enc.txt") + "'" + pass + " -o '" + path("dec.txt") + "'", path("secrets.txt")},
        {"generate -c 50 > '" + path("gen.txt") + "'", path("gen.txt")},
        {"generate -c 50 -o '" + path("gen-file.txt") + "'", path("gen-file.txt")},
    };
    for (const Case& c : cases) {
        // The word "scan" becomes $0, so the two fields arrive as $1 and $2. Passed this way, the
        // quotes inside them need no escaping in the script, and they reach gdb as environment
        // variables. grep keeps only the result line from all that gdb prints.
        const CliResult scan = RunProgram("/bin/bash",
                                          {"-c",
                                           "QV_RUN=\"$1\" QV_SECRETS=\"$2\" gdb -q -batch -x '" QV_SCAN_SCRIPT
                                           "' --args \"$QV_CLI\" 2>&1 | grep 'secrets in memory'",
                                           "scan", c.run, c.secrets},
                                          {});
        // The whole line is compared, so an empty output, as when gdb cannot run, fails the test
        // instead of passing for a scan that found nothing.
        EXPECT_EQ(scan.out, "secrets in memory: 0\n") << c.run << "\n" << scan.err;
    }
}
