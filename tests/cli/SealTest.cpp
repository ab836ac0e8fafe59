// quorvane-cli seal, unseal and generate --seal, with the age tool as the
// oracle for what they write.

#include "age/AgeFile.h"
#include "age/Recipients.h"
#include "engine/storage/PasswordList.h"
#include "engine/storage/SealedList.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/ListFiles.h"
#include "tests/support/AgeTool.h"
#include "tests/cli/CliFixture.h"
#include "tests/support/CliRunner.h"

#include <gtest/gtest.h>

#include <QFile>

#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

const std::string kBom = "\xEF\xBB\xBF";

class SealTest : public CliFixture {
protected:
    void SetUp() override
    {
        ASSERT_EQ(access(QV_AGE_TOOL, X_OK), 0) << QV_AGE_TOOL << " is missing: install the Debian package age";
        key = qv::age::generateX25519();
        write(path("key.txt"), "# created by the test\n" + key.identity + "\n");
        write(path("recipients.txt"), "# team\n" + key.recipient + "\n");
        write(path("pass"), "pass phrase\n");
    }

    // What the age tool opens file to, with the key or the passphrase.
    std::string ageOpens(const std::string& file, bool withKey)
    {
        std::filesystem::remove(path("age.out"));
        std::vector<std::string> argv{QV_AGE_TOOL, "-d", "-o", path("age.out")};
        if (withKey)
            argv.insert(argv.end(), {"-i", path("key.txt")});
        argv.push_back(file);
        const qv::test::ToolResult result = qv::test::runOnTerminal(argv, "pass phrase");
        EXPECT_EQ(result.exitCode, 0) << result.terminal;
        return read(path("age.out"));
    }

    qv::age::X25519KeyPair key;
};

} // namespace

// seal writes the list as Unix text (UTF-8, no mark, LF), what age -d gives
// back; unseal gives the lines back, for keys, key files and armor alike.
TEST_F(SealTest, SealAndUnsealRoundTrip)
{
    struct Case {
        const char* name;
        std::string list;
        std::string sealedText; // the list file inside
        std::string unsealed;   // unseal on standard output
    };
    const Case lists[] = {
        {"CR LF", "aB3$xYz9\r\nk\xC3\xA9y\r\n", "aB3$xYz9\nk\xC3\xA9y\n", "aB3$xYz9\nk\xC3\xA9y\n"},
        {"LF, no final break", "one\ntwo", "one\ntwo", "one\ntwo"},
        {"Windows-1252", "caf\xE9\r\n", "caf\xC3\xA9\n", "caf\xC3\xA9\n"},
        {"marked UTF-8", kBom + "x\r\n", "x\n", "x\n"},
        {"UTF-16 BE", std::string("\xFE\xFF\0\xE9\0\r\0\n", 8), "\xC3\xA9\n", "\xC3\xA9\n"},
        // Only a lone surrogate keeps UTF-16, with its mark: UTF-8 cannot hold it.
        {"lone surrogate",
         std::string("\xFF\xFE"
                     "a\0\x00\xD8\r\0\n\0",
                     10),
         std::string("\xFF\xFE"
                     "a\0\x00\xD8\n\0",
                     8),
         std::string("\xFF\xFE"
                     "a\0\x00\xD8\n\0",
                     8)},
        {"empty", "", "", ""},
    };
    struct Way {
        std::vector<std::string> seal;
        std::vector<std::string> unseal;
        bool armored;
    };
    const Way ways[] = {
        {{"-r", key.recipient}, {"-i", path("key.txt")}, false},
        {{"-R", path("recipients.txt"), "--armor"}, {"--identity", path("key.txt")}, true},
    };
    for (const Case& c : lists) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(c.name) + (way.armored ? ", armored" : ""));
            write(path("list.txt"), c.list);
            std::vector<std::string> seal{"seal", path("list.txt"), "--output", path("list.age")};
            seal.insert(seal.end(), way.seal.begin(), way.seal.end());
            const CliResult sealed = RunCli(seal);
            ASSERT_EQ(sealed.status, 0) << sealed.err;
            EXPECT_EQ(read(path("list.age"))
                          .rfind(way.armored ? "-----BEGIN AGE ENCRYPTED FILE-----" : "age-encryption.org/v1\n", 0),
                      0u);
            EXPECT_EQ(ageOpens(path("list.age"), true), c.sealedText);
            // Also when the list comes through a pipe.
            const CliResult piped = RunCli({"seal", "-r", key.recipient}, c.list);
            ASSERT_EQ(piped.status, 0) << piped.err;
            write(path("piped.age"), piped.out);
            EXPECT_EQ(ageOpens(path("piped.age"), true), c.sealedText);

            std::vector<std::string> unseal{"unseal"};
            unseal.insert(unseal.end(), way.unseal.begin(), way.unseal.end());
            const CliResult unsealed = RunCli(unseal, read(path("list.age")));
            EXPECT_EQ(unsealed.status, 0) << unsealed.err;
            EXPECT_EQ(unsealed.out, c.unsealed);
        }
    }
}

// A passphrase from a file; seal writes a new file owner-only, unseal writes
// to a file what it would write to standard output.
TEST_F(SealTest, PassphraseFilesSealAndUnsealFiles)
{
    write(path("list.txt"), "one\r\ntwo\r\n");
    const CliResult sealed = RunCli({"seal", path("list.txt"), "-o", path("list.age"), "-p", path("pass")});
    ASSERT_EQ(sealed.status, 0) << sealed.err;
    struct stat st {};
    ASSERT_EQ(stat(path("list.age").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ageOpens(path("list.age"), false), "one\ntwo\n");

    const CliResult unsealed = RunCli({"unseal", path("list.age"), "-o", path("back.txt"), "-p", path("pass")});
    ASSERT_EQ(unsealed.status, 0) << unsealed.err;
    EXPECT_EQ(read(path("back.txt")), "one\ntwo\n");
    const CliResult saved =
        RunCli({"unseal", path("list.age"), "-o", path("saved.txt"), "-p", path("pass"), "--saved-list"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(read(path("saved.txt")), "one\r\ntwo\r\n");
}

// The batch goes straight into the sealed file: the age tool opens it to the
// passwords as standard output would have them, and nothing in clear is left beside it.
TEST_F(SealTest, GenerateSealWritesABatchTheAgeToolOpens)
{
    const CliResult generated = RunCli(
        {"generate", "-c", "5", "-t", "digits", "-l", "6", "--seal", "-p", path("pass"), "-o", path("batch.age")});
    ASSERT_EQ(generated.status, 0) << generated.err;
    EXPECT_EQ(generated.out, "");
    const std::string text = ageOpens(path("batch.age"), false);
    // Unix text: no mark, no CR.
    ASSERT_EQ(text.size(), 5u * 7) << text;
    for (int i = 0; i < 5; ++i) {
        const std::string line = text.substr(7 * std::size_t(i), 7);
        EXPECT_EQ(line.find_first_not_of("0123456789"), 6u) << line;
        EXPECT_EQ(line.substr(6), "\n");
    }
    const CliResult toKey = RunCli({"generate", "-c", "2", "--seal", "--recipient", key.recipient, "-a"});
    ASSERT_EQ(toKey.status, 0) << toKey.err;
    const CliResult opened = RunCli({"unseal", "-i", path("key.txt")}, toKey.out);
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(std::count(opened.out.begin(), opened.out.end(), '\n'), 2);
}

// Without --passphrase-file the terminal asks, twice for sealing.
TEST_F(SealTest, TheTerminalAsksTwiceToSealAndOnceToUnseal)
{
    write(path("list.txt"), "pw\r\n");
    const qv::test::ToolResult sealed =
        qv::test::runOnTerminal({QV_CLI_PATH, "seal", path("list.txt"), "-o", path("list.age")}, "pass phrase");
    ASSERT_EQ(sealed.exitCode, 0) << sealed.terminal;
    EXPECT_NE(sealed.terminal.find("Enter passphrase: "), std::string::npos);
    EXPECT_NE(sealed.terminal.find("Repeat passphrase: "), std::string::npos);
    const qv::test::ToolResult unsealed =
        qv::test::runOnTerminal({QV_CLI_PATH, "unseal", path("list.age"), "-o", path("back.txt")}, "pass phrase");
    ASSERT_EQ(unsealed.exitCode, 0) << unsealed.terminal;
    EXPECT_EQ(read(path("back.txt")), "pw\n");
    EXPECT_EQ(unsealed.terminal.find("Repeat"), std::string::npos);
}

// Every failure says why; usage mistakes exit with 2, the rest with 1, and
// no output file is written or replaced.
TEST_F(SealTest, FailuresSayWhyAndWriteNothing)
{
    write(path("list.txt"), "pw\r\n");
    ASSERT_EQ(RunCli({"seal", path("list.txt"), "-o", path("good.age"), "-r", key.recipient}).status, 0);
    std::string damaged = read(path("good.age"));
    damaged.back() = char(damaged.back() ^ 1);
    write(path("damaged.age"), damaged);
    write(path("other-key.txt"), qv::age::generateX25519().identity + "\n");
    write(path("out.txt"), "old");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"seal", path("list.txt"), "-p", path("pass"), "-r", key.recipient},
         2,
         "a list is sealed to keys or to a passphrase, not both"},
        {{"generate", "--recipient", key.recipient}, 2, "--recipient needs --seal"},
        {{"generate", "-a"}, 2, "--armor needs --seal"},
        {{"unseal", "--armor"}, 2, "unknown option '--armor' for 'unseal'"},
        {{"seal", path("list.txt"), "-r", "age1nope"}, 1, "\"age1nope\" is not a valid age recipient (age1...)"},
        {{"seal", path("list.txt"), "-R", path("key.txt")}, 1, path("key.txt") + ": not a recipients file"},
        {{"unseal", path("good.age"), "-i", path("recipients.txt"), "-o", path("out.txt")},
         1,
         path("recipients.txt") + ": no valid age key"},
        {{"unseal", path("good.age"), "-i", path("other-key.txt"), "-o", path("out.txt")},
         1,
         "None of the age keys given opens this list (it is sealed to other keys)"},
        {{"unseal", path("damaged.age"), "-i", path("key.txt"), "-o", path("out.txt")},
         1,
         "The sealed file is damaged, cut short or was altered"},
        {{"unseal", path("list.txt"), "-i", path("key.txt"), "-o", path("out.txt")},
         1,
         "The file is not a sealed list (age file)"},
    };
    for (const Case& c : cases) {
        const CliResult result = RunCli(c.args);
        EXPECT_EQ(result.status, c.status) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(read(path("out.txt")), "old");
}

// The sealing options of a password command need --seal and each other; with
// two mistakes the one made first in reading is named: the batch's own before
// how it is written, the keys' before the list's.
TEST_F(SealTest, SealingOptionsOfABatchAreCheckedInOrder)
{
    write(path("list.txt"), "pw\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"generate", "-R", path("recipients.txt")}, "--recipients-file needs --seal"},
        {{"phrase", "-p", path("pass")}, "--passphrase-file needs --seal"},
        {{"generate", "--seal", "-r", key.recipient, "--saved-list"},
         "--saved-list is for lists in clear; a sealed list has its own form"},
        {{"phrase", "--seal", "-r", key.recipient, "-p", path("pass")},
         "a list is sealed to keys or to a passphrase, not both: drop --passphrase-file or the recipients"},
        {{"generate", "--seal", "-R", "-", "-R", "-"}, "standard input is read once: -R - is given twice"},
        {{"generate", "-t", "digits", "-u", "--armor"},
         "length 20 exceeds the 10 distinct characters of type 3 (digits); drop --unique or choose a shorter length"},
        {{"seal", path("list.txt"), "--input", path("list.txt"), "-R", "-", "-R", "-"},
         "standard input is read once: -R - is given twice"},
        {{"unseal", "-", "--input", path("list.txt"), "-i", "-"},
         "the list is named twice: '-' and --input '" + path("list.txt") + "'"},
    };
    for (const Case& c : cases) {
        const CliResult result = RunCli(c.args);
        EXPECT_EQ(result.status, 2) << c.err;
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), "quorvane-cli: " + c.err);
        EXPECT_EQ(result.out, "");
    }
}

// A name ending in .age says sealed: plain passwords are never written under
// it. The refusal comes before anything is read (a word list that is not
// there is never reached).
TEST_F(SealTest, PlainTextIsNeverWrittenUnderASealedName)
{
    const struct {
        std::vector<std::string> args;
        const char* output;
    } cases[] = {
        {{"generate", "-c", "3"}, "out.age"},
        {{"-t", "digits"}, "OUT.AGE"},
        {{"generate", "--pronounceable"}, "list.txt.age"},
        {{"phrase", "--wordlist", path("missing.txt")}, "out.age"},
        {{"generate", "--rules", "minlength: 8; required: digit"}, "out.Age"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", path(c.output)});
        SCOPED_TRACE(args.front() + " " + c.output);
        const CliResult result = RunCli(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
                  "quorvane-cli: --output '" + path(c.output) +
                      "' names a sealed list, but the passwords would be written in clear: add --seal");
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path(c.output))));
    }
}

// The header tells who a list is sealed for before anything is asked: a
// key-sealed list asks no passphrase, a passphrase-sealed one takes no -i,
// and a key or passphrase that does not match says which it was.
TEST_F(SealTest, UnsealSaysWhatOpensTheList)
{
    write(path("list.txt"), "pw\r\n");
    write(path("wrong"), "not it\n");
    ASSERT_EQ(RunCli({"seal", path("list.txt"), "-o", path("keys.age"), "-r", key.recipient, "-a"}).status, 0);
    ASSERT_EQ(RunCli({"seal", path("list.txt"), "-o", path("pass.age"), "-p", path("pass")}).status, 0);
    const std::string toKeys = "This list is sealed to age keys; open it with quorvane-cli unseal -i KEYFILE";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"unseal", path("keys.age"), "-p", path("pass")}, toKeys},
        {{"unseal", path("pass.age"), "-i", path("key.txt")},
         "This list is sealed with a passphrase, not to age keys: drop -i"},
        {{"unseal", path("pass.age"), "-i", path("key.txt"), "-p", path("pass")},
         "This list is sealed with a passphrase, not to age keys: drop -i"},
        {{"unseal", path("pass.age"), "-p", path("wrong")}, "Wrong passphrase, or the file is damaged"},
    };
    for (const auto& c : cases) {
        const CliResult result = RunCli(c.args);
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    // On a terminal the passphrase is not even asked for.
    const qv::test::ToolResult asked =
        qv::test::runOnTerminal({QV_CLI_PATH, "unseal", path("keys.age"), "-o", path("out.txt")}, "pass phrase");
    EXPECT_EQ(asked.exitCode, 1) << asked.terminal;
    EXPECT_NE(asked.terminal.find(toKeys), std::string::npos) << asked.terminal;
    EXPECT_EQ(asked.terminal.find("passphrase:"), std::string::npos) << asked.terminal;
}

// unseal streams: a sealed list beyond what the window holds opens in the
// CLI (the window still refuses it, saying why), through a pipe as well.
TEST_F(SealTest, UnsealOpensListsBeyondTheWindowsCapacity)
{
    // Every break counts two units in the list: one more than fits.
    const std::string plain(std::size_t(qv::PasswordList::Capacity / 2 + 1), '\n');
    const std::vector<qv::age::Recipient> recipients{qv::age::Recipient::x25519(key.recipient)};
    const std::vector<std::uint8_t> sealed =
        qv::age::seal({reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()}, recipients);
    write(path("big.age"), std::string(sealed.begin(), sealed.end()));

    const CliResult unsealed = RunCli({"unseal", path("big.age"), "-i", path("key.txt"), "-o", path("big.txt")});
    EXPECT_EQ(unsealed.status, 0) << unsealed.err;
    EXPECT_TRUE(read(path("big.txt")) == plain);

    qv::PasswordList list;
    const std::vector<qv::age::Identity> identities{qv::age::Identity::x25519(key.identity)};
    EXPECT_EQ(errorOf([&] { qv::test::openSealedList(list, QString::fromStdString(path("big.age")), identities); }),
              "Text exceeds memo capacity");
}

// A damaged last chunk is found before anything is written: the first
// chunks authenticate, yet neither standard output nor the -o file gets a byte.
TEST_F(SealTest, ADamagedLastChunkWritesNothing)
{
    std::string list;
    for (int i = 0; list.size() < 200000; ++i) // four chunks
        list += "password" + std::to_string(i) + "\n";
    write(path("list.txt"), list);
    ASSERT_EQ(RunCli({"seal", path("list.txt"), "-o", path("list.age"), "-r", key.recipient}).status, 0);
    std::string damaged = read(path("list.age"));
    damaged[damaged.size() - 20] ^= 1;
    write(path("damaged.age"), damaged);
    write(path("old.txt"), "old");
    for (const char* out : {"old.txt", "new.txt", "-"}) {
        SCOPED_TRACE(out);
        const CliResult result =
            RunCli({"unseal", "-i", path("key.txt"), "-o", out[0] == '-' ? out : path(out)}, damaged);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("The sealed file is damaged"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(read(path("old.txt")), "old");
    EXPECT_FALSE(std::filesystem::exists(path("new.txt")));
    const CliResult good = RunCli({"unseal", path("list.age"), "-i", path("key.txt")});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_TRUE(good.out == list);
}
