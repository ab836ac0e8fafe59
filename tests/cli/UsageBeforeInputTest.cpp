// A mistake in the command line is told before any input is touched: with
// standard input closed and every file named absent, a usage error still
// exits 2 and names nothing it read. Standard input is claimed once, and an
// unknown word gets the spelling it was likely meant to be.

#include "tests/cli/CliFixture.h"
#include "tests/support/CliRunner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class UsageBeforeInputTest : public CliFixture {
protected:
    // args run with standard input closed (<&-), not merely empty.
    static CliResult runWithoutInput(const std::vector<std::string>& args)
    {
        std::string line = "\"$QV_CLI\"";
        for (const std::string& arg : args)
            line += " '" + arg + "'";
        return RunShell(line + " <&-");
    }
};

} // namespace

// Each line breaks a rule of the command line and names an input beside it:
// "-" (standard input, closed) or a file that does not exist (root reads any
// file, so an absent one stands for one that cannot be read). Opening either
// would fail with status 1.
TEST_F(UsageBeforeInputTest, EveryUsageErrorComesBeforeAnyInput)
{
    const std::string absent = path("absent");
    const std::string key = "age1qyqszqgpqyqszqgpqyqszqgpqyqszqgpqyqszqgpqyqszqgpqyqs3290gq";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"types", "-l", "3", "-x", "-"}, "--length must be a whole number from 4 to 128"},
        {{"generate", "--check-hibp", absent, "--seal", "-p", absent, "-r", key},
         "a list is sealed to keys or to a passphrase, not both"},
        {{"generate", "--check-hibp", absent, "--clip", "--json"}, "--clip cannot be combined with --json"},
        {{"generate", "--check-hibp", absent, "--clip", "-c", "0"}, "--clip copies one password: drop --count"},
        {{"generate", "--check-hibp", absent, "--clip", "-o", absent}, "--clip cannot be combined with --output"},
        {{"generate", "--check-hibp", absent, "--clip-seconds", "5"}, "--clip-seconds needs --clip"},
        {{"generate", "--check-hibp", absent, "--clip", "--seal"}, "--clip cannot be combined with --seal"},
        {{"generate", "--check-hibp", absent, "--clip", "--saved-list"}, "--clip cannot be combined with --saved-list"},
        {{"generate", "--check-hibp", absent, "-t", "digits", "-u"}, "length 20 exceeds the 10 distinct"},
        {{"generate", "--seal", "-R", absent, "--saved-list"}, "--saved-list is for lists in clear"},
        {{"generate", "--seal", "-p", "-", "--check-hibp", "-"},
         "standard input cannot hold both the breach list and the passphrase"},
        {{"generate", "--check-hibp", absent, "--rules", "minlength: 8", "-t", "digits"},
         "--rules cannot be combined with --type"},
        {{"phrase", "--wordlist", "-", "--clip-seconds", "5"}, "--clip-seconds needs --clip"},
        {{"phrase", "--wordlist", absent, "--bits", "40", "-w", "5"},
         "--bits chooses the words; it cannot be combined with --words"},
        {{"phrase", "--wordlist", absent, "--rules", "minlength: abc"},
         "rules: at character 12 ('a'): expected a number"},
        {{"phrase", "--wordlist", absent, "--json", "--seal"}, "--json cannot be combined with --seal"},
        {{"phrase", "--wordlist", "-", "--seal", "-R", "-"},
         "standard input cannot hold both the word list and the keys (-R -)"},
        {{"phrase", "--wordlist", absent, "-s", "\t"}, "--separator holds U+0009"},
        {{"encrypt", absent, "--input", absent}, "the list is named twice"},
        {{"encrypt", "-p", absent, "--passphrase", absent}, "unknown option '--passphrase' for 'encrypt'"},
        {{"decrypt", "-p", "-"}, "standard input cannot hold both the list and the passphrase"},
        {{"seal", absent, "-p", absent, "-r", key}, "a list is sealed to keys or to a passphrase, not both"},
        {{"seal", absent, "-R", "-", "-R", "-"}, "standard input is read once: -R - is given twice"},
        {{"unseal", "-", "--input", absent, "-i", absent}, "the list is named twice"},
        {{"unseal", absent, "-i", "-", "-p", "-"},
         "standard input cannot hold both the passphrase and the keys (-i -)"},
        {{"check", absent, "--input", absent, "--hibp", absent}, "the list is named twice"},
        {{"check", "--wordlist", "-", "--min-bits", "40"},
         "standard input cannot hold both the word list and the passwords; name a FILE for one of them"},
        {{"check", "--hibp", "-"},
         "standard input cannot hold both the breach list and the passwords; name a FILE for one of them"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + ": " + c.message);
        const CliResult result = runWithoutInput(c.args);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("No such file or directory"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("Bad file descriptor"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

// Every two options of a command that would both read standard input are a
// usage error, whatever standard input holds.
TEST_F(UsageBeforeInputTest, StandardInputIsClaimedOnce)
{
    write(path("list.txt"), "pw\n");
    using Args = std::vector<std::string>;
    struct Command {
        Args head;                // the command and what its claims need
        std::vector<Args> claims; // each would read standard input
    };
    const Args list{"-"}, passphrase{"-p", "-"}, recipients{"-R", "-"}, identities{"-i", "-"};
    const Command commands[] = {
        {{"generate", "--seal"}, {passphrase, recipients, {"--check-hibp", "-"}, recipients}},
        {{"phrase", "--seal"}, {passphrase, recipients, {"--check-hibp", "-"}, {"--wordlist", "-"}}},
        {{"encrypt"}, {list, passphrase}},
        {{"decrypt"}, {list, passphrase}},
        {{"seal"}, {list, passphrase, recipients, recipients}},
        {{"unseal"}, {list, passphrase, identities, identities}},
        {{"check"}, {list, {"--hibp", "-"}}},
    };
    for (const Command& command : commands)
        for (std::size_t i = 0; i < command.claims.size(); ++i)
            for (std::size_t j = i + 1; j < command.claims.size(); ++j) {
                Args args = command.head;
                const bool listClaimed = command.claims[i] == list || command.claims[j] == list;
                // A list command reads standard input unless its list is named.
                if (!listClaimed && command.head.front() != "generate" && command.head.front() != "phrase")
                    args.push_back(path("list.txt"));
                for (const Args* claim : {&command.claims[i], &command.claims[j]})
                    args.insert(args.end(), claim->begin(), claim->end());
                std::string line;
                for (const std::string& arg : args)
                    line += arg + " ";
                SCOPED_TRACE(line);
                const CliResult result = RunCli(args, "pw\n");
                EXPECT_EQ(result.status, 2) << result.err;
                EXPECT_EQ(result.out, "");
            }
}

// An unknown option or command gets the nearest spelling, an option of
// another command that command's name, and bare numbers the options they
// were meant for; a word far from every name gets no guess.
TEST_F(UsageBeforeInputTest, UnknownWordsGetTheNearestSpelling)
{
    struct Case {
        std::vector<std::string> args;
        std::string firstLine;
    };
    const Case cases[] = {
        {{"--pronouncable"}, "unknown option '--pronouncable' for 'generate'; did you mean '--pronounceable'?"},
        {{"generate", "-w", "5"}, "unknown option '-w' for 'generate'; did you mean 'phrase -w'?"},
        {{"16", "5"}, "unknown command '16'; did you mean 'quorvane-cli -l 16 -c 5'?"},
        {{"16"}, "unknown command '16'; did you mean 'quorvane-cli -l 16'?"},
        {{"genrate", "-c", "2"}, "unknown command 'genrate'; did you mean 'generate'?"},
        {{"phrase", "--wordlsit", "x"}, "unknown option '--wordlsit' for 'phrase'; did you mean '--wordlist'?"},
        {{"encrypt", "--passphrase", "x"},
         "unknown option '--passphrase' for 'encrypt'; did you mean '--passphrase-file'?"},
        {{"unseal", "--armor"}, "unknown option '--armor' for 'unseal'; did you mean 'generate --armor'?"},
        {{"help", "sael"}, "unknown command 'sael'; did you mean 'seal'?"},
        {{"frob"}, "unknown command 'frob'"},
        {{"encrypt", "--bogus"}, "unknown option '--bogus' for 'encrypt'"},
    };
    for (const Case& c : cases) {
        const CliResult result = RunCli(c.args);
        EXPECT_EQ(result.status, 2) << c.firstLine;
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), "quorvane-cli: " + c.firstLine);
    }

    const CliResult help = RunCli({"help", "help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: quorvane-cli help [COMMAND]\n", 0), 0u) << help.out;
}
