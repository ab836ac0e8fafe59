// Where the commands' files come from and go to: a list read twice is the
// same file both times, "-" names standard input for keys too, a file that
// another user planted in a shared folder never receives passwords, and a
// temporary folder that fails is named.

#include "age/Recipients.h"
#include "tests/cli/CliFixture.h"
#include "tests/support/AgeTool.h"
#include "tests/support/CliRunner.h"
#include "tests/support/ForkedFunction.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

class StorageTest : public CliFixture {
protected:
    void SetUp() override { write(path("pass"), "pass phrase\n"); }

    // Runs args with the passphrase coming through a FIFO: between the
    // command's opening of its list and its first reading of it, which
    // follows the passphrase, betweenReadings runs.
    CliResult runWithSwap(std::vector<std::string> args, const std::function<void()>& betweenReadings,
                          const std::string& shellRedirect = {})
    {
        const std::string fifo = path("pass.fifo");
        std::filesystem::remove(fifo);
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] {
            // Opens once the command has opened the FIFO, its list before.
            const int fd = open(fifo.c_str(), O_WRONLY);
            betweenReadings();
            EXPECT_EQ(::write(fd, "pass phrase\n", 12), 12);
            close(fd);
        });
        args.insert(args.end(), {"-p", fifo});
        CliResult result;
        if (shellRedirect.empty()) {
            result = RunCli(args);
        } else {
            std::string script = "\"$QV_CLI\"";
            for (const std::string& arg : args)
                script += " '" + arg + "'";
            result = RunShell(script + " " + shellRedirect);
        }
        // A command that failed before opening the FIFO leaves the writer waiting.
        const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        writer.join();
        close(unblock);
        return result;
    }

    CliResult cli(const std::vector<std::string>& args, const std::string& input = {})
    {
        CliResult result = RunCli(args, input);
        EXPECT_EQ(result.status, 0) << result.err;
        return result;
    }
};

// decrypt, seal and unseal read a file twice (a check, then the writing):
// the second reading is the file the first read, and a file rewritten in
// place between the two is an error that writes nothing.
TEST_F(StorageTest, TheSecondReadingReadsTheFileTheFirstRead)
{
    const auto encrypted = [&](const std::string& list, const char* passFile) {
        write(path("plain"), list);
        return cli({"encrypt", path("plain"), "-p", path(passFile)}).out;
    };
    const auto sealed = [&](const std::string& list) { return cli({"seal", "-p", path("pass")}, list).out; };
    write(path("other-pass"), "another phrase\n");
    struct Case {
        const char* name;
        const char* command;
        std::string first;    // the list when opened
        std::string replaced; // what is renamed over it, or written into it
        std::string expected; // the output from the first (checked by unseal for seal)
    };
    const Case cases[] = {
        // A list another passphrase encrypted: decrypted unchecked, garbage.
        {"decrypt", "decrypt", encrypted("one\ntwo\n", "pass"), encrypted("one\ntwo\nthree\n", "other-pass"),
         "one\ntwo\n"},
        // The first reading decides Windows-1252; the second reads UTF-8.
        {"seal", "seal", "caf\xE9\n", "caf\xC3\xA9 au lait\n", "caf\xC3\xA9\n"},
        {"unseal", "unseal", sealed("one\n"), sealed("one\ntwo\n"), "one\n"},
    };
    const std::string list = path("list"), out = path("out");
    for (const Case& c : cases) {
        for (const bool inPlace : {false, true}) {
            for (const bool fromStdin : {false, true}) {
                if (fromStdin && !inPlace)
                    continue; // standard input is the file it was, whatever its name now
                SCOPED_TRACE(std::string(c.name) + (inPlace ? ", rewritten in place" : ", renamed over") +
                             (fromStdin ? ", from standard input" : ""));
                std::filesystem::remove(out);
                write(list, c.first);
                const auto swap = [&] {
                    if (inPlace) {
                        write(list, c.replaced);
                    } else {
                        write(path("next"), c.replaced);
                        std::filesystem::rename(path("next"), list);
                    }
                };
                const CliResult result = fromStdin ? runWithSwap({c.command, "-o", out}, swap, "< '" + list + "'")
                                                   : runWithSwap({c.command, list, "-o", out}, swap);
                if (inPlace) {
                    EXPECT_EQ(result.status, 1) << result.err;
                    EXPECT_EQ(result.err,
                              "quorvane-cli: " + (fromStdin ? std::string("standard input") : '"' + list + '"') +
                                  " changed while it was being read\n");
                    EXPECT_FALSE(std::filesystem::exists(out));
                    continue;
                }
                ASSERT_EQ(result.status, 0) << result.err;
                const std::string written = read(out);
                EXPECT_EQ(c.command == std::string("seal") ? cli({"unseal", "-p", path("pass")}, written).out : written,
                          c.expected);
            }
        }
    }
}

// -i - and -R - read the keys from standard input; standard input holds one
// thing only.
TEST_F(StorageTest, KeysComeFromStandardInput)
{
    const qv::age::X25519KeyPair key = qv::age::generateX25519();
    write(path("key.txt"), key.identity + "\n");
    write(path("list.txt"), "one\ntwo\n");
    // Sealed to the keys of standard input: the age tool opens it with the key file.
    const CliResult sealed =
        RunCli({"seal", path("list.txt"), "-R", "-", "-o", path("list.age")}, "# team\n" + key.recipient + "\n");
    ASSERT_EQ(sealed.status, 0) << sealed.err;
    write(path("age.out"), "");
    const qv::test::ToolResult age =
        qv::test::runOnTerminal({QV_AGE_TOOL, "-d", "-i", path("key.txt"), "-o", path("age.out"), path("list.age")});
    EXPECT_EQ(age.exitCode, 0) << age.terminal;
    EXPECT_EQ(read(path("age.out")), "one\ntwo\n");
    // Opened with the key of standard input, no passphrase asked (there is no terminal).
    const CliResult unsealed = RunCli({"unseal", path("list.age"), "-i", "-"}, key.identity + "\n");
    EXPECT_EQ(unsealed.status, 0) << unsealed.err;
    EXPECT_EQ(unsealed.out, "one\ntwo\n");
    // generate --seal takes them the same way.
    const CliResult generated = RunCli({"generate", "-c", "2", "--seal", "-R", "-", "-a"}, key.recipient + "\n");
    ASSERT_EQ(generated.status, 0) << generated.err;
    write(path("batch.age"), generated.out);
    const CliResult batch = RunCli({"unseal", path("batch.age"), "-i", path("key.txt")});
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(std::count(batch.out.begin(), batch.out.end(), '\n'), 2);

    const CliResult notKeys = RunCli({"unseal", path("list.age"), "-i", "-"}, "no key here\n");
    EXPECT_EQ(notKeys.status, 1);
    EXPECT_EQ(notKeys.err, "quorvane-cli: standard input: no valid age key (AGE-SECRET-KEY-1...) in this file\n");

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case usage[] = {
        {{"unseal", "-i", "-"}, "standard input cannot hold both the list and the keys (-i -): name the list's file"},
        {{"seal", "-R", "-"}, "standard input cannot hold both the list and the keys (-R -): name the list's file"},
        {{"unseal", path("list.age"), "-i", "-", "-i", "-"}, "standard input is read once: -i - is given twice"},
        {{"seal", path("list.txt"), "-R", "-", "-R", "-"}, "standard input is read once: -R - is given twice"},
        {{"unseal", path("list.age"), "-i", "-", "-p", "-"},
         "standard input cannot hold both the passphrase and the keys (-i -)"},
    };
    for (const Case& c : usage) {
        SCOPED_TRACE(c.message);
        const CliResult result = RunCli(c.args, key.identity + "\n");
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

// A sealed list from a pipe is kept in $TMPDIR for the second reading; a
// folder that is missing or full is named.
TEST_F(StorageTest, AFailingTemporaryFolderIsNamed)
{
    const std::string sealed = cli({"seal", "-p", path("pass")}, std::string(200000, 'x') + "\n").out;
    const std::string missing = path("missing");
    const CliResult result = RunShell("TMPDIR='" + missing + "' \"$QV_CLI\" unseal -p '" + path("pass") + "'", sealed);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quorvane-cli: Cannot keep a copy of the input in the temporary folder \"" + missing +
                              "\". No such file or directory\n");

    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    const std::string full = path("full");
    std::filesystem::create_directory(full);
    const qv::test::ForkedResult child = qv::test::runForked([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k") != 0)
            return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        return RunShell("TMPDIR='" + full + "' \"$QV_CLI\" unseal -p '" + path("pass") + "'", sealed).err;
    });
    EXPECT_EQ(child.output, "quorvane-cli: Cannot keep a copy of the input in the temporary folder \"" + full +
                                "\". No space left on device\n");
}

// A file or folder that another user planted in a shared folder (/tmp)
// never receives what -o writes.
TEST_F(StorageTest, OutputPlantedByAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const std::string shared = path("shared"), secret = path("secret");
    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
    std::filesystem::create_directory(shared);
    std::filesystem::create_directory(secret);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(secret.c_str(), 0700), 0);
    const qv::test::ForkedResult planted = qv::test::runForked(
        [&] {
            umask(0);
            const int fd = open((shared + "/pw.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            const bool ok = fd >= 0 && ::write(fd, "old", 3) == 3 && close(fd) == 0 &&
                            symlink(secret.c_str(), (shared + "/d").c_str()) == 0;
            return std::string(ok ? "planted" : std::strerror(errno));
        },
        qv::test::ForkedUser::Nobody);
    ASSERT_EQ(planted.output, "planted");
    write(path("list.txt"), "one\n");
    const std::string list = cli({"seal", path("list.txt"), "-p", path("pass"), "-o", path("list.age")}).out;

    struct Case {
        std::vector<std::string> args;
        std::string target;
        const char* refused;
    };
    const Case cases[] = {
        {{"generate", "-c", "3"}, shared + "/pw.txt", "pw.txt"},
        {{"unseal", path("list.age"), "-p", path("pass")}, shared + "/pw.txt", "pw.txt"},
        {{"generate", "-c", "3"}, shared + "/d/pw.txt", "d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + " " + c.args.front());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", c.target});
        const CliResult result = RunCli(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "quorvane-cli: " + c.target + ": Permission denied: \"" + c.refused +
                                  "\" belongs to another user, in a folder anyone may write to\n");
        EXPECT_EQ(read(shared + "/pw.txt"), "old");
        EXPECT_FALSE(std::filesystem::exists(secret + "/pw.txt"));
        EXPECT_EQ(QDir(QString::fromStdString(shared))
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  (QStringList{"d", "pw.txt"}));
    }
}

} // namespace
