// quorvane-cli --clip on a Wayland session of the test's own: a weston on its
// X11 backend over a private Xvfb, the one weston with a seat, so clients may
// own the clipboard; the CLI sees only WAYLAND_DISPLAY. The password reaches
// the clipboard and no file in /tmp, leaves it after its time with the earlier
// text put back, never clears a later copy, and a second --clip restarts the
// timer. Weston keeps a copy of a selection whose owner has gone, so taking
// the password off must replace it, not merely end its owner.

#include "tests/e2e/VirtualDisplay.h"
#include "tests/e2e/XDriver.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <set>
#include <string>
#include <thread>

using namespace e2e;
using namespace std::chrono_literals;

namespace {

struct CliRun {
    int status = -1;
    std::string output; // standard output and error
};

// wl-copy's buffers in /tmp that were not there before.
std::set<std::string> newCopyBuffers(const std::set<std::string>& before = {})
{
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp"))
        if (entry.path().filename().string().starts_with("wl-copy-buffer-") && !before.contains(entry.path()))
            found.insert(entry.path().string());
    return found;
}

class CliClipWaylandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Under /tmp on purpose: the clipboard owner hides /tmp behind one of
        // its own and must keep the socket's folder in sight.
        ASSERT_TRUE(dir.isValid());
        runtime = dir.filePath(QStringLiteral("run")).toStdString();
        std::filesystem::create_directory(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        qv::test::SpawnOptions options;
        options.environment = {"PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + runtime, "HOME=" + dir.path().toStdString(),
                               "DISPLAY=" + display.name()};
        options.quiet = true;
        weston = std::make_unique<qv::test::SpawnedProgram>(
            std::vector<std::string>{QV_WESTON, "--no-config", "--backend=x11-backend.so", "--socket=" + socket,
                                     "--idle-time=0", "--shell=desktop-shell.so"},
            options);
        ASSERT_TRUE(XDriver::waitUntil([&] { return std::filesystem::exists(runtime + "/" + socket); }))
            << "weston did not start";
    }

    std::vector<std::string> session(const std::string& path = "/usr/bin:/bin") const
    {
        return {"PATH=" + path, "XDG_RUNTIME_DIR=" + runtime, "WAYLAND_DISPLAY=" + socket};
    }
    CliRun cli(const std::string& arguments, const std::string& path = "/usr/bin:/bin") const
    {
        const qv::test::CommandResult r = qv::test::runCommand(
            {"/bin/sh", "-c", std::string("'") + QV_CLI_PATH + "' " + arguments + " 2>&1"}, session(path), 30s);
        return {r.status.value_or(-1), r.output};
    }
    // The clipboard as text, "" when it holds none.
    std::string text() const
    {
        const qv::test::CommandResult r = qv::test::runCommand({"wl-paste", "-n", "-t", "text"}, session(), 10s);
        return r.ok() ? r.output : std::string();
    }
    void copy(const std::string& what) const
    {
        // From the command line: no buffer file.
        ASSERT_TRUE(qv::test::runCommand({"wl-copy", what}, session(), 10s).ok());
        ASSERT_TRUE(XDriver::waitUntil([&] { return text() == what; })) << text();
    }
    static bool isPassword(const std::string& s)
    {
        return s.size() == 16 && s.find_first_not_of("0123456789") == std::string::npos;
    }

    VirtualDisplay display;
    QTemporaryDir dir;
    std::string runtime;
    const std::string socket = "quorvane-clip-test";
    std::unique_ptr<qv::test::SpawnedProgram> weston;
};

} // namespace

TEST_F(CliClipWaylandTest, CopiedKeptOffTheDiskThenTakenOffWithTheEarlierTextBack)
{
    copy("what was copied before");
    const std::set<std::string> before = newCopyBuffers();

    const CliRun run = cli("generate -t digits -l 16 --clip --clip-seconds 3");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "quorvane-cli: the password is on the clipboard for 3 seconds\n");
    const std::string password = text();
    EXPECT_TRUE(isPassword(password)) << password;
    // wl-copy keeps what it serves in a file under /tmp: not in this one.
    EXPECT_EQ(newCopyBuffers(before), std::set<std::string>{});

    EXPECT_TRUE(XDriver::waitUntil([&] { return text() == "what was copied before"; }, 30s)) << text();
    EXPECT_EQ(newCopyBuffers(before), std::set<std::string>{});
}

TEST_F(CliClipWaylandTest, LaterCopyIsNeverCleared)
{
    ASSERT_EQ(cli("generate -t digits -l 16 --clip --clip-seconds 2").status, 0);
    ASSERT_TRUE(isPassword(text()));
    copy("copied later");
    // Past the password's time: the later copy stays.
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(text(), "copied later");
}

TEST_F(CliClipWaylandTest, SecondClipReplacesTheFirstAndRestartsTheTimer)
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

TEST_F(CliClipWaylandTest, WithoutWlClipboardNothingIsCopiedOrPrinted)
{
    copy("kept");
    const CliRun run = cli("generate --clip", "/nonexistent");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "quorvane-cli: --clip: wl-copy and wl-paste are needed on Wayland (Debian's package "
                          "wl-clipboard); nothing was printed\n");
    EXPECT_EQ(text(), "kept");
}
