// Inputs a shell hands over in awkward states: the output file is the input
// under another link, the input comes late through a pipe, a standard
// descriptor is closed, a name is not UTF-8.
#include "age/Recipients.h"
#include "tests/cli/CliFixture.h"
#include "tests/support/CliRunner.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

class AwkwardInputTest : public CliFixture {
protected:
    void SetUp() override
    {
        std::ofstream(path("pass")) << "pw\n";
        std::ofstream(path("list")) << "Zx9!Qw7#Lp\nk3Jd9aQ1\n";
    }
};

} // namespace

// The reader once read its own output for ever when the file had a second
// link; each command now ends, and both names hold the result.
TEST_F(AwkwardInputTest, OutputOntoTheInputUnderAnotherLinkEnds)
{
    const std::string original = read(path("list"));
    const std::string link = "ln -f " + quoted("list") + " " + quoted("other") + " && ";
    const CliResult encrypted = RunShell(link + "timeout 20 \"$QV_CLI\" encrypt -p " + quoted("pass") + " " +
                                         quoted("list") + " -o " + quoted("list"));
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    EXPECT_NE(read(path("list")), original);
    EXPECT_EQ(read(path("other")), read(path("list")));
    const CliResult decrypted = RunShell("timeout 20 \"$QV_CLI\" decrypt -p " + quoted("pass") + " " + quoted("other") +
                                         " -o " + quoted("other"));
    ASSERT_EQ(decrypted.status, 0) << decrypted.err;
    EXPECT_EQ(read(path("list")), original);
}

// A pipe whose writer takes its time is waited for, as other tools wait.
TEST_F(AwkwardInputTest, LateInputThroughPipesIsWaitedFor)
{
    const CliResult slow = RunShell("\"$QV_CLI\" encrypt -p <(sleep 3; echo pw) <(sleep 3; cat " + quoted("list") +
                                    ") | \"$QV_CLI\" decrypt -p " + quoted("pass"));
    ASSERT_EQ(slow.status, 0) << slow.err;
    EXPECT_EQ(slow.out, read(path("list")));
}

// With standard input closed, the first file opened took descriptor 0 and
// "-p -" read the list's first line as the passphrase.
TEST_F(AwkwardInputTest, ClosedStandardDescriptorsAreNotTakenForFiles)
{
    const CliResult closedInput =
        RunShell("\"$QV_CLI\" encrypt -p - " + quoted("list") + " -o " + quoted("out") + " <&-");
    EXPECT_EQ(closedInput.status, 1);
    EXPECT_EQ(closedInput.err, "quorvane-cli: standard input: Bad file descriptor\n");
    // Closed output: the passwords go nowhere, and no file is taken for it.
    const CliResult closedOutput = RunShell("\"$QV_CLI\" -c 3 -o " + quoted("out") + " >&-; echo $?");
    EXPECT_EQ(closedOutput.out, "0\n");
    EXPECT_EQ(read(path("out")).size(), 3 * 21u);
}

// A name that is not UTF-8 (a Latin-1 name, say) is the file used, byte for
// byte: it was written under U+FFFD with exit 0, and could not be read.
TEST_F(AwkwardInputTest, NamesThatAreNotUtf8AreUsedByteForByte)
{
    setenv("LC_ALL", "C.UTF-8", 1);
    const std::string folder = dir.path().toStdString();
    const auto bytePath = [&folder](const char* name) { return std::filesystem::path(folder).append(name).string(); };
    // QTemporaryDir cannot remove names that are not UTF-8.
    struct RemoveNames {
        std::string folder;
        ~RemoveNames()
        {
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                std::filesystem::remove(entry.path());
        }
    } removeNames{folder};
    const qv::age::X25519KeyPair key = qv::age::generateX25519();
    std::ofstream(bytePath("\xFD key")) << key.identity << "\n";
    std::ofstream(bytePath("\xFC recipients")) << key.recipient << "\n";
    std::ofstream(bytePath("\xFB pass")) << "pw\n";
    const auto names = [this] {
        std::set<std::string> all;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path().toStdString()))
            all.insert(entry.path().filename().string());
        return all;
    };
    const std::set<std::string> before = names();

    const CliResult made = RunCli({"generate", "-c", "3", "-o", bytePath("\xFF.txt")});
    ASSERT_EQ(made.status, 0) << made.err;
    std::set<std::string> after = names();
    for (const std::string& name : before)
        after.erase(name);
    EXPECT_EQ(after, std::set<std::string>{"\xFF.txt"});
    const std::string list = read(bytePath("\xFF.txt"));
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 3);

    // Every option that names a file, and the FILE operand.
    const std::vector<std::vector<std::string>> steps = {
        {"encrypt", "-p", bytePath("\xFB pass"), bytePath("\xFF.txt"), "-o", bytePath("\xFE.enc")},
        {"decrypt", "--passphrase-file", bytePath("\xFB pass"), "--input", bytePath("\xFE.enc"), "-o",
         bytePath("\xFE.txt")},
        {"seal", "-R", bytePath("\xFC recipients"), bytePath("\xFE.txt"), "--output", bytePath("\xFA.age")},
        {"unseal", "-i", bytePath("\xFD key"), bytePath("\xFA.age"), "-o", bytePath("\xF9.txt")},
        {"phrase", "--wordlist", bytePath("\xF8 words"), "-o", bytePath("\xF8.txt")},
    };
    std::string words;
    for (int k = 1000; k < 2000; ++k)
        words += "word" + std::to_string(k) + "\n";
    write(bytePath("\xF8 words"), words);
    for (const auto& step : steps) {
        const CliResult result = RunCli(step);
        EXPECT_EQ(result.status, 0) << step.front() << ": " << result.err;
    }
    EXPECT_EQ(read(bytePath("\xF9.txt")), list);
    EXPECT_FALSE(std::filesystem::exists(bytePath("\xEF\xBF\xBD.txt")));

    // As text, such bytes would be a guess.
    const CliResult custom = RunCli({"generate", "--custom", "ab\xFF"});
    EXPECT_EQ(custom.status, 2);
    EXPECT_NE(custom.err.find("--custom is not valid UTF-8"), std::string::npos) << custom.err;
}
