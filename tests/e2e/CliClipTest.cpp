// quorvane-cli --clip on an X server of the test's own: the password reaches
// the clipboard marked secret and nowhere else, leaves it after its time with
// the earlier text put back, never clears a later copy, and a second --clip
// restarts the timer.

#include "tests/e2e/VirtualDisplay.h"
#include "tests/e2e/XDriver.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <string>
#include <thread>

using namespace e2e;
using namespace std::chrono_literals;

namespace {

struct CliRun {
    int status = -1;
    std::string output; // standard output and error
};

class CliClipTest : public ::testing::Test {
protected:
    CliClipTest() : x(display.environment()) {}

    CliRun cli(const std::string& arguments, std::vector<std::string> environment = {})
    {
        if (environment.empty())
            environment = display.environment();
        const qv::test::CommandResult r = qv::test::runCommand(
            {"/bin/sh", "-c", std::string("'") + QV_CLI_PATH + "' " + arguments + " 2>&1"}, environment, 30s);
        return {r.status.value_or(-1), r.output};
    }
    std::string file(const char* name, const std::string& text)
    {
        const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The clipboard as text, "" when nobody owns it.
    std::string text() const { return x.clipboard("UTF8_STRING").value_or(""); }
    static bool isPassword(const std::string& s)
    {
        return s.size() == 16 && s.find_first_not_of("0123456789") == std::string::npos;
    }

    VirtualDisplay display;
    XDriver x;
    QTemporaryDir dir;
};

} // namespace

TEST_F(CliClipTest, CopiedMarkedSecretThenTakenOffWithTheEarlierTextBack)
{
    x.ownClipboard(file("before", "what was copied before"));
    ASSERT_TRUE(XDriver::waitUntil([&] { return text() == "what was copied before"; }));

    const CliRun run = cli("generate -t digits -l 16 --clip --clip-seconds 3");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "quorvane-cli: the password is on the clipboard for 3 seconds\n");
    const std::string password = text();
    EXPECT_TRUE(isPassword(password)) << password;
    EXPECT_EQ(x.clipboard("x-kde-passwordManagerHint").value_or(""), "secret");
    EXPECT_NE(x.clipboard("TARGETS").value_or("").find("x-kde-passwordManagerHint"), std::string::npos);

    EXPECT_TRUE(XDriver::waitUntil([&] { return text() == "what was copied before"; }, 30s)) << text();
    EXPECT_EQ(x.clipboard("TARGETS").value_or("").find("x-kde-passwordManagerHint"), std::string::npos);
}

TEST_F(CliClipTest, LaterCopyIsNeverCleared)
{
    ASSERT_EQ(cli("generate -t digits -l 16 --clip --clip-seconds 2").status, 0);
    ASSERT_TRUE(isPassword(text()));
    x.ownClipboard(file("later", "copied later"));
    ASSERT_TRUE(XDriver::waitUntil([&] { return text() == "copied later"; }));
    // Past the password's time: the later copy stays.
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(text(), "copied later");
}

TEST_F(CliClipTest, SecondClipReplacesTheFirstAndRestartsTheTimer)
{
    ASSERT_EQ(cli("generate -t digits -l 16 --clip --clip-seconds 4").status, 0);
    const std::string first = text();
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(cli("generate -t digits -l 16 --clip --clip-seconds 4").status, 0);
    const std::string second = text();
    ASSERT_TRUE(isPassword(second));
    EXPECT_NE(second, first);
    // Past the first one's time, within the second's.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(text(), second);
    // Then taken off, and the first password is not what comes back.
    EXPECT_TRUE(XDriver::waitUntil([&] { return text().empty(); }, 30s)) << text();
}

TEST_F(CliClipTest, RefusedWithoutADisplayOrWithMoreThanOnePassword)
{
    const CliRun noDisplay = cli("--clip", {"PATH=/usr/bin:/bin"});
    EXPECT_EQ(noDisplay.status, 1);
    EXPECT_EQ(noDisplay.output,
              "quorvane-cli: --clip: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); nothing was copied "
              "or printed\n");
    const struct {
        const char* arguments;
        const char* message;
    } usage[] = {
        {"--clip -c 2", "--clip copies one password"},
        {"--clip --json", "--clip cannot be combined with --json"},
        {"--clip-seconds 5", "--clip-seconds needs --clip"},
        {"phrase --clip --clip-seconds 90000", "--clip-seconds"},
    };
    for (const auto& u : usage) {
        const CliRun run = cli(u.arguments);
        EXPECT_EQ(run.status, 2) << u.arguments;
        EXPECT_NE(run.output.find(u.message), std::string::npos) << run.output;
    }
    EXPECT_EQ(text(), "");
}
