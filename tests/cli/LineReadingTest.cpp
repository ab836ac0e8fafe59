// How the CLI reads a list's bytes into lines when it cannot read them twice
// (a pipe): without a mark, the first line holding a byte above 127 settles
// UTF-8 (when it is) or Windows-1252, and a later line that is not UTF-8
// after UTF-8 was settled stops the tool, naming its line, once every line
// before it was handled. A line has a bound; a pipe is waited for.
#include "age/Recipients.h"
#include "tests/cli/CliFixture.h"
#include "tests/support/CliRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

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

// A line of a list holds up to 1,048,576 characters (a pair of surrogates is
// one), and what encrypt makes of the longest decrypts again; check takes up
// to 4,096. One more is an error naming the line, after the lines before it.
TEST_F(LineReadingTest, ALineAtTheBoundIsReadAndOnePastItIsNamed)
{
    const auto repeated = [](const std::string& unit, std::size_t count) {
        std::string text;
        text.reserve(unit.size() * count);
        for (std::size_t k = 0; k < count; ++k)
            text += unit;
        return text;
    };
    const std::string emoji = "\xF0\x9F\x98\x80"; // U+1F600, two UTF-16 units
    for (const std::string& unit : {std::string("a"), emoji}) {
        SCOPED_TRACE(unit);
        const std::string longest = repeated(unit, 1048576);
        const CliResult back = roundTrip("first\n" + longest + "\n");
        ASSERT_EQ(back.status, 0) << back.err;
        EXPECT_TRUE(back.out == "first\n" + longest + "\n") << back.out.size();

        const CliResult past = RunCli({"encrypt", "-p", path("pass")}, "first\n" + longest + unit + "\nlast\n");
        EXPECT_EQ(past.status, 1);
        EXPECT_EQ(past.err, "quorvane-cli: standard input: line 2 is longer than 1048576 characters; no password is "
                            "that long\n");

        const CliResult checked = RunCli({"check"}, "first\n" + repeated(unit, 4096) + "\n");
        ASSERT_EQ(checked.status, 0) << checked.err;
        EXPECT_EQ(std::count(checked.out.begin(), checked.out.end(), '\n'), 2);
        const CliResult refused = RunCli({"check"}, "first\n" + repeated(unit, 4097) + "\n");
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "quorvane-cli: standard input: line 2 is longer than 4096 characters; no password is "
                               "that long\n");
        EXPECT_EQ(refused.out.rfind("line 1: ", 0), 0) << refused.out;
    }
}

// A file or key from a pipe whose writer takes its time (a program asking
// for a passphrase first) is waited for, as cat would.
TEST_F(LineReadingTest, PipesAreWaitedForAsLongAsTheirWritersTake)
{
    const qv::age::X25519KeyPair key = qv::age::generateX25519();
    write(path("key.txt"), key.identity + "\n");
    write(path("recipients.txt"), key.recipient + "\n");
    write(path("list"), "one\ntwo\n");
    ASSERT_EQ(RunCli({"seal", path("list"), "-r", key.recipient, "-o", path("sealed.age")}).status, 0);
    const auto late = [](const std::string& file) { return "<(sleep 3; cat '" + file + "')"; };
    const std::vector<std::string> scripts = {
        "\"$QV_CLI\" encrypt -p " + quoted("pass") + " " + late(path("list")) + " | \"$QV_CLI\" decrypt -p " +
            quoted("pass"),
        "\"$QV_CLI\" seal -R " + late(path("recipients.txt")) + " " + quoted("list") + " | \"$QV_CLI\" unseal -i " +
            quoted("key.txt"),
        "\"$QV_CLI\" unseal -i " + late(path("key.txt")) + " " + quoted("sealed.age"),
    };
    std::vector<std::future<CliResult>> runs;
    for (const std::string& script : scripts)
        runs.push_back(std::async(std::launch::async, [script] { return RunShell(script); }));
    for (std::size_t k = 0; k < runs.size(); ++k) {
        SCOPED_TRACE(scripts[k]);
        const CliResult result = runs[k].get();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "one\ntwo\n");
    }
}
