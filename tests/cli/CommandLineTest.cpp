// The command line as a Unix user meets it: letters, operands, -o against >,
// help per command.

#include "age/Recipients.h"
#include "tests/support/AgeTool.h"
#include "tests/cli/CliFixture.h"
#include "tests/support/CliRunner.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// The letter, help and overview tests all loop over this list, so a command added here comes under
// those three checks at once, and one left out escapes them.
const char* const kCommands[] = {"types", "generate", "phrase", "encrypt", "decrypt", "seal", "unseal"};

// Gives each test a fresh key pair and two files in the test's directory: key.txt with the secret
// identity, for unsealing, and pass with a passphrase that holds a space. The recipient string is
// passed on command lines as it is.
class CommandLineTest : public CliFixture {
protected:
    void SetUp() override
    {
        key = qv::age::generateX25519();
        write(path("key.txt"), key.identity + "\n");
        write(path("pass"), "pass phrase\n");
    }

    qv::age::X25519KeyPair key;
};

// "-x, --long" pairs of a help text.
std::map<std::string, std::string> letters(const std::string& help)
{
    // Maps each letter to its long name, as read from the help text itself, so the tests follow
    // what a user is shown.
    std::map<std::string, std::string> pairs;
    // MultilineOption lets ^ match at the start of each line, not only of the whole text. The two
    // leading spaces are part of the pattern: options without a letter, or with another indent,
    // are passed over.
    static const QRegularExpression pair(QStringLiteral("^  -(\\w), --([\\w-]+)"), QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch& m : pair.globalMatch(QString::fromStdString(help)))
        pairs[m.captured(1).toStdString()] = m.captured(2).toStdString();
    return pairs;
}

} // namespace

// A letter means one thing in every command, and age's letters mean what they
// mean to age; the list to read is an operand.
TEST_F(CommandLineTest, OneLetterOneMeaningAndTheListAsOperand)
{
    // Shared by all the commands: the first one to list a letter sets the name that the later ones
    // must agree with.
    std::map<std::string, std::string> seen;
    for (const char* command : kCommands) {
        const CliResult help = RunCli({"help", command});
        ASSERT_EQ(help.status, 0) << command;
        for (const auto& [letter, name] : letters(help.out)) {
            // emplace leaves an entry that is already there untouched, so at->second is the name
            // met first, whether or not this insertion took place.
            const auto [at, fresh] = seen.emplace(letter, name);
            EXPECT_EQ(at->second, name) << "-" << letter << " in " << command;
        }
    }
    // seen[letter] makes an empty string for a letter no help text listed, so a missing letter
    // fails here as a wrong one does.
    for (const auto& [letter, name] : std::map<std::string, std::string>{
             {"r", "recipient"}, {"R", "recipients-file"}, {"i", "identity"}, {"a", "armor"}, {"o", "output"}})
        EXPECT_EQ(seen[letter], name) << "-" << letter;

    write(path("list.txt"), "one\ntwo\n");
    // Each piece begins with its own space and is quoted for the shell, so it can be appended
    // straight to a command.
    const std::string quoted = " '" + path("list.txt") + "'", pass = " -p '" + path("pass") + "'";
    const std::string key_ = " -i '" + path("key.txt") + "'";
    struct Case {
        std::string script;
        std::string out;
    };
    // A set of the one character x makes random output predictable: length 4, twice, is
    // "xxxx\nxxxx\n". The last two cases expect a usage error, for an operand beside --input and
    // for two operands; echo $? turns the exit status into output, so the same comparison serves
    // them.
    const Case cases[] = {
        {"\"$QV_CLI\" generate --seal -r " + key.recipient + " -a --custom x -l 4 -c 2 | \"$QV_CLI\" unseal" + key_,
         "xxxx\nxxxx\n"},
        {"\"$QV_CLI\" seal -r " + key.recipient + " -o s.age" + quoted + " && \"$QV_CLI\" unseal" + key_ + " s.age",
         "one\ntwo\n"},
        {"\"$QV_CLI\" encrypt" + pass + quoted + " > e && \"$QV_CLI\" decrypt e" + pass, "one\ntwo\n"},
        {"\"$QV_CLI\" encrypt" + pass + " --input" + quoted + " | \"$QV_CLI\" decrypt -" + pass, "one\ntwo\n"},
        {"\"$QV_CLI\" encrypt" + pass + quoted + " --input" + quoted + "; echo $?", "2\n"},
        {"\"$QV_CLI\" decrypt" + pass + " a b; echo $?", "2\n"},
    };
    for (const Case& c : cases) {
        // The scripts name s.age and e without a path, so they must run inside the test's
        // directory.
        const CliResult result = RunShell("cd '" + dir.path().toStdString() + "' && " + c.script);
        EXPECT_EQ(result.out, c.out) << c.script << "\n" << result.err;
    }
}

// Repeats are allowed by default, so every type gives the default length: no
// set is too small for 20 characters, and none is silently shortened.
TEST_F(CommandLineTest, EveryTypeGivesTheDefaultLength)
{
    // Types are given by number, 0 to 12. The bound is written out here, so a type added after
    // them is not tested until it is raised.
    for (int type = 0; type < 13; ++type) {
        const CliResult result = RunCli({"-t", std::to_string(type), "-c", "3"});
        ASSERT_EQ(result.status, 0) << type << ": " << result.err;
        // Skipping empty parts drops the piece after the final newline, which would otherwise
        // count as a fourth line.
        const QStringList lines = QString::fromStdString(result.out).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 3) << type;
        for (const QString& line : lines)
            EXPECT_EQ(line.size(), 20) << type << ": " << line.toStdString();
    }
}

// -o FILE gets the bytes standard output gets, for every command that writes
// a list; --saved-list gives the window's form to both alike.
TEST_F(CommandLineTest, OutputFileHoldsWhatStandardOutputGets)
{
    // The length, 8, must be given because the text holds zero bytes: FF FE, then two bytes each
    // for a, é and the newline. The literal is split after \xFE because a following "a" would be
    // read as another hex digit of the escape.
    write(path("utf16.txt"), std::string("\xFF\xFE"
                                         "a\0\xE9\0\n\0",
                                         8));
    // UTF-8 this time, with no newline after the last line, so both encodings and both endings go
    // through the commands below.
    write(path("plain.txt"), "caf\xC3\xA9\nb");
    const std::string pass = " -p '" + path("pass") + "'";
    ASSERT_EQ(RunShell("\"$QV_CLI\" encrypt" + pass + " '" + path("utf16.txt") + "' > '" + path("enc16") + "'").status,
              0);
    ASSERT_EQ(RunShell("\"$QV_CLI\" encrypt" + pass + " '" + path("plain.txt") + "' > '" + path("enc") + "'").status,
              0);
    ASSERT_EQ(
        RunShell("\"$QV_CLI\" seal -r " + key.recipient + " '" + path("plain.txt") + "' > '" + path("s.age") + "'")
            .status,
        0);
    // Each command runs four times per form and its outputs are compared, so it must give the same
    // bytes every time. That is why generate draws from a single character here.
    const std::string commands[] = {
        "generate --custom \xC3\xA9 -l 4 -c 3",
        "encrypt" + pass + " '" + path("utf16.txt") + "'",
        "encrypt" + pass + " '" + path("plain.txt") + "'",
        "decrypt" + pass + " '" + path("enc16") + "'",
        "decrypt" + pass + " '" + path("enc") + "'",
        "unseal -i '" + path("key.txt") + "' '" + path("s.age") + "'",
    };
    for (const std::string& command : commands) {
        for (const std::string& form : {std::string(), std::string(" --saved-list")}) {
            const std::string run = "\"$QV_CLI\" " + command + form;
            const CliResult out = RunShell(run);
            ASSERT_EQ(out.status, 0) << run << out.err;
            // The same file is written again on each round and not removed in between, so the
            // comparison below also needs the old contents to be replaced in full.
            const CliResult file = RunShell(run + " -o '" + path("out") + "'");
            ASSERT_EQ(file.status, 0) << run << file.err;
            EXPECT_EQ(read(path("out")), out.out) << run;
            EXPECT_EQ(RunShell(run + " -o /dev/stdout").out, out.out) << run;
            EXPECT_EQ(RunShell(run + " -o -").out, out.out) << run;
            // Compares two truths: the plain form must hold no carriage return, and the
            // --saved-list form must hold at least one.
            EXPECT_EQ(out.out.find('\r') == std::string::npos, form.empty()) << run;
        }
    }
}

// Each command has its own help, the same through --help and help COMMAND,
// naming its own options only.
TEST_F(CommandLineTest, HelpPerCommand)
{
    for (const char* command : kCommands) {
        const CliResult flag = RunCli({command, "--help"});
        const CliResult word = RunCli({"help", command});
        EXPECT_EQ(flag.status, 0) << command;
        EXPECT_EQ(flag.out, word.out) << command;
        // rfind with position 0 can match only at the very start, so this checks a prefix.
        EXPECT_EQ(flag.out.rfind(std::string("Usage: quorvane-cli ") + command + " [OPTIONS]", 0), 0u) << flag.out;
        // A screenful, with a line each for --clip and --clip-seconds.
        EXPECT_LT(std::count(flag.out.begin(), flag.out.end(), '\n'), 52) << command;
    }
    EXPECT_EQ(RunCli({"encrypt", "-h"}).out.find("--count"), std::string::npos);
    // simplified() turns each run of spaces and line breaks into one space, so the sentence is
    // found however the help wraps it.
    EXPECT_TRUE(QString::fromStdString(RunCli({"generate", "-h"}).out)
                    .simplified()
                    .contains(QStringLiteral("By default 20 letters and digits (alnum), each class at least once, "
                                             "119.04 bits.")));
    const CliResult overview = RunCli({"help"});
    EXPECT_EQ(overview.out, RunCli({"--help"}).out);
    // The line break and indent before the name keep "seal" from being found inside "unseal".
    for (const char* command : kCommands)
        EXPECT_NE(overview.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
    // No command is named, yet passwords are made. Free choice of 20 characters out of 62 gives 20
    // × log2(62) = 119.0839 bits, the --any-class figure below; requiring every class rules out
    // some strings and leaves 119.0404.
    EXPECT_EQ(RunCli({"-e"}).err, "Every password holds lowercase letters, capitals, digits\n"
                                  "Entropy: 119.0404 bits per password\n1 password, so no two can be equal\n");
    EXPECT_EQ(RunCli({"-e", "-c", "0", "--any-class"}).err,
              "Entropy: 119.0839 bits per password\nNo password, so no two can be equal\n");
    const CliResult unknown = RunCli({"help", "frob"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown command 'frob'"), std::string::npos);
}

// A command that succeeds says nothing on standard error, whichever of the
// shared options it takes or lacks (seal's output has no --saved-list).
TEST_F(CommandLineTest, SuccessSaysNothingOnStandardError)
{
    write(path("list.txt"), "one\ntwo\n");
    const std::string list = " '" + path("list.txt") + "'", pass = " -p '" + path("pass") + "'";
    const std::string keys = " -i '" + path("key.txt") + "'", to = " -r " + key.recipient;
    // Only standard output is sent away, so a message from either command of a pair still reaches
    // result.err. With && a failure of the first command also becomes the script's status.
    const std::string scripts[] = {
        "\"$QV_CLI\" types -x a --no-lookalikes > /dev/null",
        "\"$QV_CLI\" -c 2 -t all --saved-list -o out",
        "\"$QV_CLI\" --rules 'required: digit' --json > /dev/null",
        "\"$QV_CLI\" --seal -a" + pass + " > /dev/null",
        "\"$QV_CLI\" phrase -w 4 --digit --symbol --capitalize > /dev/null",
        "\"$QV_CLI\" phrase --seal -a" + to + " > /dev/null",
        "\"$QV_CLI\" encrypt" + pass + list + " > e && \"$QV_CLI\" decrypt -f --saved-list --input e" + pass +
            " > /dev/null",
        "\"$QV_CLI\" seal -a" + pass + list + " > p.age && \"$QV_CLI\" unseal p.age" + pass + " > /dev/null",
        "\"$QV_CLI\" seal" + to + " -o k.age" + list + " && \"$QV_CLI\" unseal --saved-list" + keys +
            " k.age > /dev/null",
    };
    for (const std::string& script : scripts) {
        const CliResult result = RunShell("cd '" + dir.path().toStdString() + "' && " + script);
        EXPECT_EQ(result.status, 0) << script << "\n" << result.err;
        EXPECT_EQ(result.err, "") << script;
    }
}

// Failures read as other Unix tools' do: the program, the file, the system's
// reason; a usage error points at the help of the command it was made in.
TEST_F(CommandLineTest, MessagesInTheUnixForm)
{
    struct Case {
        std::string script;
        int status;
        std::string err;
    };
    // This test never writes list.txt, and "no" and "nothing" do not exist either, while pass
    // comes from SetUp. Messages are compared whole, so a file must be named just as it was typed,
    // which is why the scripts use relative names.
    const Case cases[] = {
        {"\"$QV_CLI\" decrypt list.txt -p pass", 1, "quorvane-cli: list.txt: No such file or directory\n"},
        {"\"$QV_CLI\" generate -o no/list.txt", 1, "quorvane-cli: no/list.txt: No such file or directory\n"},
        {"\"$QV_CLI\" encrypt -p nothing < pass", 1, "quorvane-cli: nothing: No such file or directory\n"},
        {"\"$QV_CLI\" encrypt --bogus", 2,
         "quorvane-cli: unknown option '--bogus' for 'encrypt'\nTry 'quorvane-cli encrypt --help'.\n"},
        {"\"$QV_CLI\" -t digits -u", 2,
         "quorvane-cli: length 20 exceeds the 10 distinct characters of type 3 (digits); drop --unique or choose a "
         "shorter length\nTry 'quorvane-cli generate --help'.\n"},
        {"\"$QV_CLI\" frob", 2, "quorvane-cli: unknown command 'frob'\nTry 'quorvane-cli --help'.\n"},
    };
    for (const Case& c : cases) {
        const CliResult result = RunShell("cd '" + dir.path().toStdString() + "' && " + c.script);
        EXPECT_EQ(result.status, c.status) << c.script;
        EXPECT_EQ(result.err, c.err) << c.script;
        EXPECT_EQ(result.out, "") << c.script;
    }
}

// A passphrase that makes a file is asked twice on a terminal; a mismatch asks
// again, and the third ends with status 1 and no file.
TEST_F(CommandLineTest, NewPassphrasesAreAskedTwiceUpToThreeTimes)
{
    write(path("list.txt"), "one\ntwo\n");
    write(path("pw"), "pw\n");
    // The reference is made with the passphrase from a file. Equal bytes later show that the
    // terminal run used "pw" and not one of the mismatched answers.
    const std::string expected = RunCli({"encrypt", path("list.txt"), "-p", path("pw")}).out;
    struct Case {
        const char* command;
        std::vector<std::string> answers;
        int status;
        std::size_t asked;
    };
    // Answers are taken in pairs, and a lone one serves both prompts. With a, b, c, d, pw, pw two
    // rounds differ and the third agrees, so three repeats are asked. In the failing cases the
    // last "pw" is left over: it is there for a fourth round that must not come.
    const Case cases[] = {
        {"encrypt", {"pw"}, 0, 1},
        {"encrypt", {"pw", "wp", "pw", "pw"}, 0, 2},
        {"encrypt", {"a", "b", "c", "d", "pw", "pw"}, 0, 3},
        {"encrypt", {"a", "b", "c", "d", "e", "f", "pw"}, 1, 3},
        {"seal", {"a", "b", "c", "d", "e", "f", "pw"}, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " after " + std::to_string(c.answers.size()) + " answers");
        // Without this, a file left by an earlier case could pass for this one's output, or break
        // the check that a failure leaves none.
        std::filesystem::remove(path("out"));
        const qv::test::ToolResult result =
            qv::test::runOnTerminalAnswering({QV_CLI_PATH, c.command, path("list.txt"), "-o", path("out")}, c.answers);
        EXPECT_EQ(result.exitCode, c.status) << result.terminal;
        std::size_t repeats = 0;
        // Counts the repeat prompts, one for each round. The ++at steps past the start of the
        // match just found; without it the search would find the same one for ever.
        for (std::size_t at = 0; (at = result.terminal.find("Repeat passphrase: ", at)) != std::string::npos; ++at)
            ++repeats;
        EXPECT_EQ(repeats, c.asked) << result.terminal;
        if (c.status == 0) {
            EXPECT_EQ(read(path("out")), expected);
        } else {
            EXPECT_NE(result.terminal.find("quorvane-cli: The two passphrases differ"), std::string::npos);
            EXPECT_FALSE(std::filesystem::exists(path("out")));
        }
    }
}
