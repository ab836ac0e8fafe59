// How the CLI reads a list's bytes into lines when it cannot read them twice
// (a pipe): without a mark, the first line holding a byte above 127 settles
// UTF-8 (when it is) or Windows-1252, and a later line that is not UTF-8
// after UTF-8 was settled stops the tool, naming its line, once every line
// before it was handled.
#include "tests/cli/CliFixture.h"
#include "tests/support/CliRunner.h"

#include <gtest/gtest.h>

#include <string>

class LineReadingTest : public CliFixture {
protected:
    void SetUp() override { write(path("pass"), "pass phrase\n"); }

    // encrypt, then decrypt, each reading a pipe: the text the lines read as,
    // written as UTF-8.
    CliResult roundTrip(const std::string& input) const
    {
        return RunShell("\"$QV_CLI\" encrypt -p " + quoted("pass") + " | \"$QV_CLI\" decrypt -p " + quoted("pass"),
                        input);
    }
};

TEST_F(LineReadingTest, UnmarkedPipeSettlesItsEncodingAtTheFirstLineAbove127)
{
    const std::string many(80000, 'a'); // beyond one 64 KiB read
    struct Case {
        const char* name;
        std::string input;
        std::string read; // as UTF-8
    };
    const Case cases[] = {
        {"UTF-8", "a\nh\xC3\xA9\n", "a\nh\xC3\xA9\n"},
        {"code page", "a\ncaf\xE9\n\xC3\xA9\n", "a\ncaf\xC3\xA9\n\xC3\x83\xC2\xA9\n"},
        // The first such line is UTF-8 up to a byte that is not: all of it
        // is the code page's.
        {"code page after UTF-8 in the same line", "\xC3\xA9\xFF\nb", "\xC3\x83\xC2\xA9\xC3\xBF\nb"},
        {"code page, the line across a read", many + "\xC3\xA9" + many + "\xFF\n",
         many + "\xC3\x83\xC2\xA9" + many + "\xC3\xBF\n"},
        {"cut off at the end", "x\n\xE2\x82", "x\n\xC3\xA2\xE2\x80\x9A"},
        {"CR LF and lone CR", "a\r\nb\rc\xC3\xA9\r", "a\nb\nc\xC3\xA9\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult result = roundTrip(c.input);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.read);
    }
}

TEST_F(LineReadingTest, ALineThatIsNotUtf8AfterUtf8WasSettledIsNamed)
{
    const std::string many(70000, '\n'); // 70000 line breaks, across a 64 KiB read
    struct Case {
        const char* name;
        std::string input;
        bool fromFile; // else a pipe
        int line;
    };
    const Case cases[] = {
        {"unmarked pipe", "h\xC3\xA9\nx\xFF\n", false, 2},
        {"unmarked pipe, a cut-off sequence at the end", "\xC3\xA9\n\xC3", false, 2},
        {"unmarked pipe, after many lines", "a" + many + "\xC3\xA9\nb\nc\xC3\n", false, 70003},
        {"after a UTF-8 mark, a pipe", "\xEF\xBB\xBFok\nfine\n\xC3\x28\n", false, 3},
        {"after a UTF-8 mark, a file", "\xEF\xBB\xBF" + many + "\xFF", true, 70001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(path("list"), c.input);
        const CliResult result = c.fromFile ? RunCli({"encrypt", path("list"), "-p", path("pass")})
                                            : RunCli({"encrypt", "-p", path("pass")}, c.input);
        EXPECT_EQ(result.status, 1);
        const std::string name = c.fromFile ? '"' + path("list") + '"' : std::string("standard input");
        EXPECT_EQ(result.err, "quorvane-cli: " + name + ": line " + std::to_string(c.line) +
                                  ": not valid UTF-8, though the lines before were\n");
    }
}

// Every line before the one that is not UTF-8 is handled first: decrypt's
// check refuses the earlier line that decrypts to no text, and as no line
// is one encrypt makes, says the input is not an encrypted list.
TEST_F(LineReadingTest, LinesBeforeOneThatIsNotUtf8AreHandledFirst)
{
    const CliResult result = RunCli({"decrypt", "-p", path("pass")}, "d\xC3\xA9j\xC3\xA0 vu\n\xFF\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("the input is not an encrypted list"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("UTF-8"), std::string::npos) << result.err;
}
