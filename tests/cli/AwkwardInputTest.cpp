// Inputs a shell hands over in awkward states: the output file is the input
// under another link, the input comes late through a pipe, a standard
// descriptor is closed.
#include "tests/cli/CliFixture.h"
#include "tests/support/CliRunner.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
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
