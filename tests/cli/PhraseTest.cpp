// quorvane-cli phrase: the phrases' shape, their bits, one's own list's
// limits, and the common output path (--json, --seal).

#include "tests/cli/CliFixture.h"
#include "tests/support/CliRunner.h"
#include "tests/support/RulesCheck.h"

#include "engine/generation/WordList.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cmath>

namespace {

// Runs the phrase command with many options and word lists, and compares its exit status, standard
// output and standard error with what a user should see. Phrases are random, so the tests match
// patterns, counts and entropy figures instead of fixed text. Tables of rows drive many of the
// tests: each row's options are appended to a common command line, and SCOPED_TRACE or the
// streamed text names the row that failed. In these rows status 2 stands for options or lists that
// cannot give a phrase, and 1 for a file that cannot be read or breaks a limit.
class PhraseTest : public CliFixture {};

// Skipping empty parts drops the piece after the last line break, so the size of the result is the
// number of phrases. A blank line in the output would go uncounted too.
QStringList lines(const std::string& out) { return QString::fromStdString(out).split(u'\n', Qt::SkipEmptyParts); }

// count lines of n distinct words each, as a list file.
std::string wordFile(int count)
{
    // Numbering starts at w0 each time, so a shorter file repeats the start of a longer one:
    // wordFile(1200) + wordFile(600) still holds 1200 distinct words. The rows on repeated words
    // rely on this.
    std::string text;
    for (int k = 0; k < count; ++k)
        text += "w" + std::to_string(k) + "\n";
    return text;
}

QJsonObject lastJson(const std::string& out)
{
    const QStringList all = lines(out);
    // last() must not be called on an empty list. Without output, or with a line that is no JSON,
    // the object is empty and its fields read as 0 and "", so the caller's comparison fails
    // instead of the test crashing.
    return all.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(all.last().toUtf8()).object();
}

} // namespace

// Checks 200 phrases a row against a pattern, then splits them at the separator and looks each
// part up in the list. The hyphen matters: with "-" as separator the four hyphenated words of the
// list are left out, 7776 becoming 7772, as splitting would otherwise cut them in two. With
// another separator they stay, so those patterns allow a hyphen inside a word.
TEST_F(PhraseTest, PhrasesHaveTheAskedShapeAndSplitBackIntoListWords)
{
    const QStringList eff = qv::effLargeWords();
    const QSet<QString> words(eff.begin(), eff.end());
    struct Row {
        std::vector<std::string> args;
        QString pattern; // a whole phrase
        int words;
        QString separator;
        // 0 means the entropy and the word count are not checked for this row.
        double bits;
    } rows[] = {
        {{}, "[a-z]+(-[a-z]+){7}", 8, "-", 8 * std::log2(7772.0)},
        {{"-w", "3", "-s", " "}, "[a-z-]+( [a-z-]+){2}", 3, " ", 3 * std::log2(7776.0)},
        {{"-w", "4", "-s", "", "--capitalize"}, "([A-Z][a-z-]+){4}", 4, "", 4 * std::log2(7776.0)},
        {{"-w", "5", "-s", "_", "-x", "e"}, "[a-df-z-]+(_[a-df-z-]+){4}", 5, "_", 0},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args{"phrase", "-c", "200", "-e"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const CliResult result = RunCli(args);
        ASSERT_EQ(result.status, 0) << result.err;
        // Anchored at both ends, so a phrase with a word too many or a stray character fails
        // instead of matching in part.
        const QRegularExpression shape(QRegularExpression::anchoredPattern(row.pattern));
        const QStringList phrases = lines(result.out);
        ASSERT_EQ(phrases.size(), 200);
        for (const QString& phrase : phrases) {
            ASSERT_TRUE(shape.match(phrase).hasMatch()) << phrase.toStdString();
            // Without a separator there is nothing to split at; the pattern alone, by its
            // capitals, counts the words.
            if (row.separator.isEmpty())
                continue;
            const QStringList parts = phrase.split(row.separator);
            ASSERT_EQ(parts.size(), row.words) << phrase.toStdString();
            for (const QString& part : parts)
                ASSERT_TRUE(words.contains(part.toLower())) << part.toStdString();
        }
        if (row.bits > 0) {
            EXPECT_NE(result.err.find(QStringLiteral("Entropy: %1 bits").arg(row.bits, 0, 'f', 4).toStdString()),
                      std::string::npos)
                << result.err;
            // Works back from the bits to the words in use: 8 * log2(7772) over 8 words is
            // log2(7772), and exp2 gives 7772. Rounding is needed because the floating-point
            // result may land just below the whole number, which a plain cast would cut to 7771.
            const int kept = int(std::lround(std::exp2(row.bits / row.words)));
            EXPECT_NE(result.err.find(QStringLiteral("Words: %1 of the list's 7776").arg(kept).toStdString()),
                      std::string::npos)
                << result.err;
        }
    }
}

TEST_F(PhraseTest, JsonLinesCarryTheExactBitsAndTheList)
{
    const CliResult result = RunCli({"phrase", "-w", "6", "--digit", "--symbol", "-c", "200", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const QStringList all = lines(result.out);
    ASSERT_EQ(all.size(), 200);
    // Exactly one digit in the whole phrase, wherever it landed.
    const QRegularExpression insertedOnce(QStringLiteral("^[^0-9]*[0-9][^0-9]*$"));
    // The digit and the symbol stand at the end of a word, never inside one.
    const QRegularExpression atBoundary(QStringLiteral("^[a-z]+[0-9]?[!#$%&*+=?@^_]?$"));
    for (const QString& line : all) {
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        // log2 of 7772^6 phrases * (6 words * 10 digits) * (6 words * 12
        // symbols, not the separator).
        EXPECT_NEAR(object[QStringLiteral("bits")].toDouble(), 89.6212367105629, 1e-9);
        EXPECT_EQ(object[QStringLiteral("wordlist")].toString(), u"eff-large");
        const QString phrase = object[QStringLiteral("password")].toString();
        EXPECT_TRUE(insertedOnce.match(phrase).hasMatch()) << line.toStdString();
        // Gives six parts only because "-" is neither in a word nor among the symbols to insert.
        const QStringList parts = phrase.split(u'-');
        ASSERT_EQ(parts.size(), 6) << phrase.toStdString();
        for (const QString& part : parts)
            EXPECT_TRUE(atBoundary.match(part).hasMatch()) << phrase.toStdString();
    }
}

// Walks the limits from both sides: 999 words are refused and 1000 accepted with a warning, 3999
// still warn and 4000 pass in silence. The other rows show what counts as a word and which bytes
// make a list unreadable. The row with a NUL gives its length, 9, because a string built from the
// bare literal would end at that byte.
TEST_F(PhraseTest, OwnWordListsAreCheckedAndCountedByDistinctWords)
{
    struct Row {
        std::string file;
        int status;
        std::string err; // expected within standard error; "" when it must be empty
        double bits;
    } rows[] = {
        {wordFile(999), 2, "999 distinct words can be used with these options, fewer than 1000", 0},
        {wordFile(1000), 0, "warning: ", 8 * std::log2(1000.0)},
        {wordFile(3999), 0, "only 3999 distinct words can be used", 8 * std::log2(3999.0)},
        {wordFile(4000), 0, "", 8 * std::log2(4000.0)},
        // Repeated and blank lines add nothing.
        {wordFile(999) + wordFile(999) + "\n\n", 2, "999 distinct words", 0},
        {wordFile(1200) + wordFile(600) + " w5 \r\n", 0, "only 1200 distinct", 8 * std::log2(1200.0)},
        {"w1\nw2\nw\xC3(\n" + wordFile(2000), 1, "line 3: not valid UTF-8", 0},
        // Control characters inside a word; around it they go with the spaces.
        {"w1\nw\x1b[31mred\n" + wordFile(2000), 1, "line 2 holds U+001B, a control character", 0},
        {std::string("nul\0byte\n", 9) + wordFile(2000), 1, "line 1 holds U+0000", 0},
        {"carriage\rreturn\n" + wordFile(2000), 1, "line 1 holds U+000D", 0},
        {"vertical\vtab\n" + wordFile(2000), 1, "line 1 holds U+000B", 0},
        {"word\tcount\n" + wordFile(2000), 1, "line 1 holds U+0009", 0},
        {"line\xe2\x80\xa8separator\n" + wordFile(2000), 1, "line 1 holds U+2028", 0},
        {"\vw1\t\r\n" + wordFile(4000), 0, "", 8 * std::log2(4000.0)},
        {wordFile(2000) + std::string(1001, 'a') + "\n", 1, "line 2001 is longer than 1000 bytes", 0},
    };
    for (const Row& row : rows) {
        write(path("words.txt"), row.file);
        const CliResult result = RunCli({"phrase", "--wordlist", path("words.txt"), "--json"});
        ASSERT_EQ(result.status, row.status) << result.err;
        if (row.err.empty())
            EXPECT_EQ(result.err, "");
        else
            EXPECT_NE(result.err.find(row.err), std::string::npos) << result.err;
        if (row.status == 0) {
            // The bits prove which words were counted. The list of 1200 + 600 + 1 lines must give
            // 8 * log2(1200), about 81.83, so neither the repeats nor " w5 " with its spaces and
            // CR added a word.
            EXPECT_NEAR(lastJson(result.out)[QStringLiteral("bits")].toDouble(), row.bits, 1e-9);
            EXPECT_EQ(lastJson(result.out)[QStringLiteral("wordlist")].toString().toStdString(), path("words.txt"));
        }
    }
}

// A list is bounded in bytes, line length and words; beyond them it is
// refused with a message at once, not read into memory without end. Each runs
// under a 400 MB address-space limit.
TEST_F(PhraseTest, OwnWordListsAreBounded)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory cannot run under an address-space limit";
#endif
    std::string many;
    // The <= makes one word more than the limit, 0 to 1048576. The file comes to about 7.3 MB,
    // well under 32 MiB, so it is the bound on words that refuses it and not the one on bytes.
    for (qsizetype k = 0; k <= qv::kMaxWordListWords; ++k)
        many += std::to_string(k) + "\n";
    write(path("many.txt"), many);
    // The first string is pasted into a shell command as it stands, so it may carry quotes, a
    // redirection or a process substitution. The last case stays under 32 MiB with its 2,000,000
    // bytes and has no line break, which leaves the line bound to stop it.
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/zero", "/dev/zero: a word list may hold at most 32 MiB"},
        {"'" + path("many.txt") + "'", ": more than 1048576 distinct words"},
        {"- < /dev/zero", "standard input: a word list may hold at most 32 MiB"},
        {"<(head -c 2000000 /dev/zero | tr '\\0' a)", "line 1 is longer than 1000 bytes"},
    };
    for (const auto& [list, message] : cases) {
        SCOPED_TRACE(list);
        // ulimit counts in KiB: 409600 is 400 MiB. exec puts the tool in the shell's place under
        // that limit, so the status is the tool's own.
        const CliResult result = RunShell("ulimit -v 409600; exec \"$QV_CLI\" phrase --wordlist " + list);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

// "-" is standard input, as for every file the tool reads.
TEST_F(PhraseTest, WordListFromStandardInput)
{
    const CliResult result = RunCli({"phrase", "--wordlist", "-", "-w", "3", "-c", "50"}, wordFile(4000));
    ASSERT_EQ(result.status, 0) << result.err;
    const QRegularExpression phrase(QStringLiteral("^w\\d+-w\\d+-w\\d+$"));
    const QStringList out = lines(result.out);
    ASSERT_EQ(out.size(), 50);
    for (const QString& line : out)
        EXPECT_TRUE(phrase.match(line).hasMatch()) << line.toStdString();
    // Ten words are far below the 1000 needed; the message must name standard input, not "-".
    const CliResult few = RunCli({"phrase", "--wordlist", "-"}, wordFile(10));
    EXPECT_EQ(few.status, 2);
    EXPECT_NE(few.err.find("standard input: 10 distinct words"), std::string::npos) << few.err;
}

// The --symbol row needs both options to run out of symbols: -x takes all but "!", and "!" is the
// separator, which is never inserted as a symbol. Excluding the vowels leaves 8 words, too few for
// a phrase.
TEST_F(PhraseTest, MistakesAreUsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"-w", "0"}, 2, "--words must be a whole number from 1 to 100"},
        {{"-w", "101"}, 2, "--words must be a whole number from 1 to 100"},
        {{"-s"}, 2, "-s needs a value"},
        {{"--digit", "-x", "0123456789"}, 2, "no character of 0123456789 is left for --digit"},
        {{"--symbol", "-s", "!", "-x", "#$%&*+-=?@^_"}, 2, "is left for --symbol"},
        {{"-x", "aeiou"}, 2, "eff-large: 8 distinct words can be used"},
        {{"--wordlist", "/nonexistent/words"}, 1, "/nonexistent/words: "},
        {{"--json", "--seal"}, 2, "--json cannot be combined with --seal"},
        {{"-e", "--json", "--seal"}, 2, "--json cannot be combined with --seal"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"phrase"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult result = RunCli(args);
        EXPECT_EQ(result.status, c.status) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // rfind from position 0 can match only at the very start, so this is a prefix test. It
        // catches entropy lines or warnings printed before the options were found to clash, as -e
        // with --json and --seal might.
        EXPECT_EQ(result.err.rfind("quorvane-cli: ", 0), 0u) << "nothing before the error: " << result.err;
        EXPECT_EQ(result.out, "");
    }
}

// A sealed batch opens with unseal to the phrases and nothing else.
TEST_F(PhraseTest, SealedPhrasesOpenAgain)
{
    write(path("pass"), "pass phrase\n");
    const CliResult sealed = RunCli(
        {"phrase", "-w", "5", "-s", " ", "--digit", "-c", "50", "--seal", "-p", path("pass"), "-o", path("p.age")});
    ASSERT_EQ(sealed.status, 0) << sealed.err;
    const CliResult opened = RunCli({"unseal", path("p.age"), "-p", path("pass")});
    ASSERT_EQ(opened.status, 0) << opened.err;
    const QStringList phrases = lines(opened.out);
    ASSERT_EQ(phrases.size(), 50);
    // The separator is a space, so hyphenated words stay in use and the hyphen belongs to the
    // word. The pattern lets digits stand anywhere; the count below holds them to one a phrase.
    const QRegularExpression shape(QStringLiteral("^[a-z0-9-]+( [a-z0-9-]+){4}$"));
    for (const QString& phrase : phrases)
        EXPECT_TRUE(shape.match(phrase).hasMatch() && phrase.count(QRegularExpression(QStringLiteral("[0-9]"))) == 1)
            << phrase.toStdString();
}

// Every phrase made under a site's rules passes the test's own reading of them.
TEST_F(PhraseTest, PhrasesUnderRulesPassThem)
{
    // No --digit or --capitalize is given, so what the rules require beyond lower case must come
    // from the rules themselves. The third is tight: five words of 3 letters and four separators
    // make 19 characters, and the required digit brings them to 20.
    const char* const rules[] = {
        "minlength: 8; maxlength: 64; required: lower; required: upper; required: digit; "
        "required: [-().&@?#,/+]; max-consecutive: 2",
        "required: lower, upper; required: digit; required: [!#$]; allowed: [-]",
        "minlength: 20; required: [56789]; allowed: lower, [_]",
        "required: upper; required: lower; required: special; max-consecutive: 1",
    };
    for (const char* text : rules) {
        std::vector<std::string> args{"phrase", "-w", "5", "--rules", text, "-c", "300"};
        // This rule allows "_" but not the default "-", which would be refused as a separator.
        if (std::string(text).find("[_]") != std::string::npos)
            args.insert(args.end(), {"-s", "_"});
        const CliResult result = RunCli(args);
        ASSERT_EQ(result.status, 0) << text << "\n" << result.err;
        const qv::test::RulesCheck check{QString::fromUtf8(text)};
        const QStringList phrases = lines(result.out);
        ASSERT_EQ(phrases.size(), 300) << text;
        for (const QString& phrase : phrases)
            ASSERT_TRUE(check.fault(phrase).isEmpty())
                << text << ": " << phrase.toStdString() << " breaks " << check.fault(phrase).toStdString();
    }
}

// Capitals are added only for a class nothing else meets.
TEST_F(PhraseTest, RulesCapitalizeOnlyWhenTheyMust)
{
    // "upper, lower" in one requirement is met by either, so lower-case words satisfy it and the
    // output must equal its own lower case. As two requirements, below, each needs its own
    // character.
    const CliResult either = RunCli({"phrase", "--rules", "required: upper, lower; allowed: [-]", "-c", "20"});
    ASSERT_EQ(either.status, 0) << either.err;
    EXPECT_EQ(QString::fromStdString(either.out), QString::fromStdString(either.out).toLower());
    const CliResult both = RunCli({"phrase", "--rules", "required: upper; required: lower; allowed: [-]"});
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_TRUE(both.out.front() >= 'A' && both.out.front() <= 'Z') << both.out;
}

// Rules are judged on what a phrase could be, before one is made, so the refusal does not depend
// on the draw. Words run from 3 to 9 letters: eight of 9 with seven separators make 79, over a
// maximum of 30, and three of 3 with two separators make 11, short of 40. A required x that cannot
// be counted on in every phrase is refused likewise.
TEST_F(PhraseTest, RulesPhrasesCannotMeetAreNamed)
{
    struct Row {
        std::vector<std::string> args;
        std::string says;
    } rows[] = {
        {{"--rules", "maxlength: 30"}, "'maxlength: 30': a phrase of 8 words can be 79 characters long, over 30"},
        {{"-w", "3", "--rules", "minlength: 40"}, "'minlength: 40': a phrase of 3 words can be as short as 11"},
        {{"--rules", "allowed: lower"}, "the separator '-' holds a character it does not allow"},
        {{"-s", "", "--rules", "max-consecutive: 2"}, "runs across words need a separator"},
        {{"--digit", "--rules", "allowed: lower, [-]"}, "it allows none of the digits to insert"},
        {{"--rules", "required: [5]"}, "'required"},
        {{"--rules", "required: [x]; allowed: lower, [-]"}, "not every phrase holds one of its characters"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args{"phrase"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const CliResult result = RunCli(args);
        EXPECT_EQ(result.status, 2) << row.says;
        EXPECT_NE(result.err.find(row.says), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty()) << row.says;
    }
}
