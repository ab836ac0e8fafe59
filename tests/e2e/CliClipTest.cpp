// quorvane-cli --clip on sessions of the test's own, X11 and Wayland alike:
// the password reaches the clipboard and nowhere else, leaves it after its
// time with the earlier text put back, never clears a later copy, and a second
// --clip restarts the timer. Owners started in one instant, or ended by a
// signal, leave the earlier text and no password behind, and no process.
//
// X11 is a private Xvfb; the password is marked secret there. Wayland is a
// weston on its X11 backend over a private Xvfb, the one weston with a seat,
// so clients may own the clipboard; the CLI sees only WAYLAND_DISPLAY. There
// wl-copy keeps what it serves in a file under /tmp, which must not be the
// real one, and weston keeps a copy of a selection whose owner has gone, so
// taking the password off must replace it, not merely end its owner.

#include "tests/e2e/VirtualDisplay.h"
#include "tests/e2e/XDriver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <csignal>
#include <dirent.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

using namespace e2e;
using namespace std::chrono_literals;

namespace {

struct CliRun {
    int status = -1;
    std::string output; // standard output and error
};

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A running process of the clipboard's (an owner, a restored text's, a
// wl-copy), not a zombie.
struct ClipProcess {
    pid_t pid = 0, parent = 0;
    std::string command; // its arguments, joined by spaces
    bool servesPassword() const
    {
        return command.find("--foreground") != std::string::npos ||
               (command.starts_with("quorvane-clip") && command != "quorvane-clip --plain");
    }
};

// The clipboard's processes whose environment holds the entry, which names
// the test's session. Other processes' environments are open to root alone.
std::vector<ClipProcess> clipProcesses(const std::string& entry)
{
    std::vector<ClipProcess> found;
    DIR* proc = opendir("/proc");
    while (const dirent* d = proc ? readdir(proc) : nullptr) {
        const std::string dir = std::string("/proc/") + d->d_name;
        const std::string comm = fileText(dir + "/comm");
        if (comm != "quorvane-clip\n" && comm != "wl-copy\n")
            continue;
        std::string environment(1, '\0'), wanted(1, '\0');
        environment.append(fileText(dir + "/environ")).push_back('\0');
        wanted.append(entry).push_back('\0');
        if (environment.find(wanted) == std::string::npos)
            continue;
        const std::string stat = fileText(dir + "/stat"); // pid (comm) state parent ...
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 > stat.size() || stat[close + 2] == 'Z')
            continue;
        ClipProcess p{pid_t(std::atoi(d->d_name)), pid_t(std::atoi(stat.c_str() + close + 4)), {}};
        for (char c : fileText(dir + "/cmdline"))
            p.command += c ? c : ' ';
        if (!p.command.empty())
            p.command.pop_back();
        p.command = p.command.substr(p.command.find_last_of('/', p.command.find(' ')) + 1);
        found.push_back(p);
    }
    if (proc)
        closedir(proc);
    return found;
}

// A minimal clipboard manager on the display, which takes over whatever an
// owner hands it at its end (SAVE_TARGETS) and logs it.
class ClipboardManager {
public:
    ClipboardManager(const std::vector<std::string>& environment, std::string log) : log_(std::move(log))
    {
        qv::test::SpawnOptions options;
        options.environment = environment;
        program_ =
            std::make_unique<qv::test::SpawnedProgram>(std::vector<std::string>{QV_CLIPBOARD_MANAGER, log_}, options);
        if (!XDriver::waitUntil([&] { return fileText(log_) == "ready\n"; }))
            throw std::runtime_error("the clipboard manager did not start");
    }
    std::string log() const { return fileText(log_); }

private:
    std::string log_;
    std::unique_ptr<qv::test::SpawnedProgram> program_;
};

class X11Session {
public:
    X11Session()
        : x(display.environment()),
          manager(display.environment(), dir.filePath(QStringLiteral("manager.log")).toStdString())
    {
    }

    std::vector<std::string> environment() const { return display.environment(); }
    std::string processMark() const { return "DISPLAY=" + display.name(); }
    // Nothing of ours was handed to the clipboard manager.
    void expectNothingHandedOn() const { EXPECT_EQ(manager.log(), "ready\n"); }
    // The clipboard as text, "" when nobody owns it.
    std::string text() const { return x.clipboard("UTF8_STRING").value_or(""); }
    // As another program copies.
    void copy(const std::string& what)
    {
        const std::string path = dir.filePath(QStringLiteral("copied")).toStdString();
        std::ofstream(path, std::ios::binary) << what;
        x.ownClipboard(path);
    }
    // The password marked secret while served, the earlier text not.
    void expectKeptSafe(bool password) const
    {
        const std::string targets = x.clipboard("TARGETS").value_or("");
        EXPECT_EQ(targets.find("x-kde-passwordManagerHint") != std::string::npos, password) << targets;
        if (password) {
            EXPECT_EQ(x.clipboard("x-kde-passwordManagerHint").value_or(""), "secret");
        }
    }

    VirtualDisplay display;
    XDriver x;
    QTemporaryDir dir;
    ClipboardManager manager;
};

class WaylandSession {
public:
    WaylandSession()
    {
        // Under /tmp on purpose: the clipboard owner hides /tmp behind one of
        // its own and must keep the socket's folder in sight.
        runtime_ = dir_.filePath(QStringLiteral("run")).toStdString();
        std::filesystem::create_directory(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        qv::test::SpawnOptions options;
        options.environment = {"PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + runtime_, "HOME=" + dir_.path().toStdString(),
                               "DISPLAY=" + display_.name()};
        options.quiet = true;
        weston_ = std::make_unique<qv::test::SpawnedProgram>(
            std::vector<std::string>{QV_WESTON, "--no-config", "--backend=x11-backend.so", "--socket=" + kSocket,
                                     "--idle-time=0", "--shell=desktop-shell.so"},
            options);
        if (!XDriver::waitUntil([&] { return std::filesystem::exists(runtime_ + "/" + kSocket); }))
            throw std::runtime_error("weston did not start");
        buffersBefore_ = copyBuffers();
    }

    std::vector<std::string> environment(const std::string& path = "/usr/bin:/bin") const
    {
        return {"PATH=" + path, "XDG_RUNTIME_DIR=" + runtime_, "WAYLAND_DISPLAY=" + kSocket};
    }
    std::string processMark() const { return "XDG_RUNTIME_DIR=" + runtime_; }
    void expectNothingHandedOn() const {}
    std::string text() const
    {
        const qv::test::CommandResult r = qv::test::runCommand({"wl-paste", "-n", "-t", "text"}, environment(), 10s);
        return r.ok() ? r.output : std::string();
    }
    // From the command line: no buffer file of the test's own.
    void copy(const std::string& what) const
    {
        EXPECT_TRUE(qv::test::runCommand({"wl-copy", what}, environment(), 10s).ok());
    }
    // No buffer of wl-copy's in the real /tmp, for the password or the
    // earlier text.
    void expectKeptSafe(bool) const
    {
        std::set<std::string> added = copyBuffers();
        for (const std::string& b : buffersBefore_)
            added.erase(b);
        EXPECT_EQ(added, std::set<std::string>{});
    }

private:
    static std::set<std::string> copyBuffers()
    {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator("/tmp"))
            if (entry.path().filename().string().starts_with("wl-copy-buffer-"))
                found.insert(entry.path().string());
        return found;
    }

    inline static const std::string kSocket = "quorvane-clip-test";
    VirtualDisplay display_;
    QTemporaryDir dir_;
    std::string runtime_;
    std::unique_ptr<qv::test::SpawnedProgram> weston_;
    std::set<std::string> buffersBefore_;
};

template <class Session>
class CliClipTest : public ::testing::Test {
protected:
    CliRun cli(const std::string& arguments, std::vector<std::string> environment = {}) const
    {
        if (environment.empty())
            environment = session.environment();
        const qv::test::CommandResult r = qv::test::runCommand(
            {"/bin/sh", "-c", std::string("'") + QV_CLI_PATH + "' " + arguments + " 2>&1"}, environment, 30s);
        return {r.status.value_or(-1), r.output};
    }
    std::string text() const { return session.text(); }
    void copy(const std::string& what)
    {
        session.copy(what);
        ASSERT_TRUE(XDriver::waitUntil([&] { return text() == what; })) << text();
    }
    static bool isPassword(const std::string& s)
    {
        return s.size() == 16 && s.find_first_not_of("0123456789") == std::string::npos;
    }
    static constexpr bool kWayland = std::is_same_v<Session, WaylandSession>;
    // The owner serving for seconds, not its guard (a child of it) or its
    // wl-copy; 0 when there is none. Takes root: the environments are closed.
    pid_t owner(int seconds) const
    {
        const std::vector<ClipProcess> ours = clipProcesses(session.processMark());
        for (const ClipProcess& p : ours)
            if (p.command == "quorvane-clip " + std::to_string(seconds) &&
                std::none_of(ours.begin(), ours.end(), [&](const ClipProcess& q) { return q.pid == p.parent; }))
                return p.pid;
        return 0;
    }
    // Every process of ours has ended but the one serving the earlier text
    // (on X11 a restored text's owner, on Wayland a wl-copy).
    void expectOnlyTheEarlierTextServed()
    {
        if (geteuid() != 0)
            return; // the processes' environments are closed
        std::vector<ClipProcess> left;
        const bool settled = XDriver::waitUntil([&] {
            left = clipProcesses(session.processMark());
            return left.size() <= 1 && (left.empty() || !left[0].servesPassword());
        });
        EXPECT_TRUE(settled) << left.size() << " processes, the first: " << (left.empty() ? "" : left[0].command);
    }

    Session session;
};

struct SessionNames {
    template <class Session>
    static std::string GetName(int)
    {
        return std::is_same_v<Session, X11Session> ? "X11" : "Wayland";
    }
};
using Sessions = ::testing::Types<X11Session, WaylandSession>;
TYPED_TEST_SUITE(CliClipTest, Sessions, SessionNames);

} // namespace

TYPED_TEST(CliClipTest, CopiedKeptSafeThenTakenOffWithTheEarlierTextBack)
{
    this->copy("what was copied before");

    const CliRun run = this->cli("generate -t digits -l 16 --clip --clip-seconds 3");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "quorvane-cli: the password is on the clipboard for 3 seconds\n");
    const std::string password = this->text();
    EXPECT_TRUE(this->isPassword(password)) << password;
    this->session.expectKeptSafe(true);

    EXPECT_TRUE(XDriver::waitUntil([&] { return this->text() == "what was copied before"; }, 30s)) << this->text();
    this->session.expectKeptSafe(false);
}

TYPED_TEST(CliClipTest, LaterCopyIsNeverCleared)
{
    ASSERT_EQ(this->cli("generate -t digits -l 16 --clip --clip-seconds 2").status, 0);
    ASSERT_TRUE(this->isPassword(this->text()));
    this->copy("copied later");
    // Past the password's time: the later copy stays.
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(this->text(), "copied later");
}

TYPED_TEST(CliClipTest, SecondClipReplacesTheFirstAndRestartsTheTimer)
{
    ASSERT_EQ(this->cli("generate -t digits -l 16 --clip --clip-seconds 4").status, 0);
    const std::string first = this->text();
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(this->cli("generate -t digits -l 16 --clip --clip-seconds 4").status, 0);
    const std::string second = this->text();
    ASSERT_TRUE(this->isPassword(second));
    EXPECT_NE(second, first);
    // Past the first one's time, within the second's.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(this->text(), second);
    // Then taken off, and the first password is not what comes back.
    EXPECT_TRUE(XDriver::waitUntil([&] { return this->text().empty(); }, 30s)) << this->text();
}

// Owners started in one instant (a hotkey pressed twice, or five times): one
// owner at a time, the text from before the first comes back, no password of
// ours is taken for it or handed to a clipboard manager, and no owner stays.
TYPED_TEST(CliClipTest, OwnersStartedTogetherLeaveTheEarlierTextAndNoOwnerBehind)
{
    int round = 0;
    for (const int together : {2, 2, 2, 2, 5}) {
        const std::string earlier = "copied before round " + std::to_string(++round);
        this->copy(earlier);
        const qv::test::CommandResult run =
            qv::test::runCommand({"/bin/sh", "-c",
                                  "for n in $(seq " + std::to_string(together) + "); do '" + QV_CLI_PATH +
                                      "' generate -t digits -l 16 --clip --clip-seconds 1 2>&1 & done; wait"},
                                 this->session.environment(), 60s);
        EXPECT_EQ(run.output, [&] {
            std::string each;
            for (int n = 0; n < together; ++n)
                each += "quorvane-cli: the password is on the clipboard for 1 seconds\n";
            return each;
        }());
        EXPECT_TRUE(XDriver::waitUntil([&] { return this->text() == earlier; }, 30s))
            << "round " << round << " (" << together << " at once): " << this->text();
        this->expectOnlyTheEarlierTextServed();
    }
    this->session.expectNothingHandedOn();
}

// TERM, HUP and INT (a logout, a closed terminal, Ctrl-C) take the password
// off with the earlier text back before the owner ends. KILL leaves nothing
// serving the password: on X11 it went with the owner's connection, on
// Wayland a guard puts the earlier text back over the compositor's copy.
TYPED_TEST(CliClipTest, SignalToTheOwnerTakesThePasswordOff)
{
    for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGKILL}) {
        const std::string earlier = std::string("copied before ") + strsignal(signal);
        this->copy(earlier);
        ASSERT_EQ(this->cli("generate -t digits -l 16 --clip --clip-seconds 60").status, 0);
        const std::string password = this->text();
        ASSERT_TRUE(this->isPassword(password)) << password;
        if (geteuid() != 0)
            GTEST_SKIP() << "finding the owner takes root (its environment is closed)";
        const pid_t owner = this->owner(60);
        ASSERT_NE(owner, 0);
        ASSERT_EQ(kill(owner, signal), 0);
        const std::string expected = signal == SIGKILL && !this->kWayland ? "" : earlier;
        EXPECT_TRUE(XDriver::waitUntil([&] { return this->text() == expected; }, 30s))
            << strsignal(signal) << ": " << this->text();
        this->expectOnlyTheEarlierTextServed();
    }
    this->session.expectNothingHandedOn();
}

namespace {
using CliClipX11Test = CliClipTest<X11Session>;
using CliClipWaylandTest = CliClipTest<WaylandSession>;
} // namespace

TEST_F(CliClipX11Test, RefusedWithoutADisplayOrWithMoreThanOnePassword)
{
    const CliRun noDisplay = cli("--clip", {"PATH=/usr/bin:/bin"});
    EXPECT_EQ(noDisplay.status, 1);
    EXPECT_EQ(noDisplay.output, "quorvane-cli: --clip: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                                "nothing was copied or printed\n");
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

// While its own wl-copy still serves, the owner knows the password is on the
// clipboard: a wl-paste that fails at time-out (a stalled compositor, say)
// must not leave it there.
TEST_F(CliClipWaylandTest, TakenOffWhenTheClipboardCannotBeReadAtTimeOut)
{
    copy("what was copied before");
    // The owner's wl-paste: the real one until the switch file exists. Not
    // under /tmp, which the owner replaces with its own.
    QTemporaryDir tools(QDir::currentPath() + QStringLiteral("/wl-tools-XXXXXX"));
    ASSERT_TRUE(tools.isValid());
    const std::string folder = tools.path().toStdString();
    const std::string broken = folder + "/broken";
    std::ofstream(folder + "/wl-paste") << "#!/bin/sh\n[ -e '" + broken + "' ] && exit 1\nexec " + QV_WL_PASTE +
                                               " \"$@\"\n";
    std::filesystem::permissions(folder + "/wl-paste", std::filesystem::perms::owner_all);

    const CliRun run =
        cli("generate -t digits -l 16 --clip --clip-seconds 3", session.environment(folder + ":/usr/bin:/bin"));
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_TRUE(isPassword(text()));
    std::ofstream(broken) << "";
    EXPECT_TRUE(XDriver::waitUntil([&] { return text() == "what was copied before"; }, 30s)) << text();
}

// weston's copy of a killed owner's password now and then answers a paste
// with nothing: the guard must not take that for another program's text.
TEST_F(CliClipWaylandTest, GuardOfAKilledOwnerReadsAnEmptyAnswerAgain)
{
    copy("copied before the kill");
    QTemporaryDir tools(QDir::currentPath() + QStringLiteral("/wl-tools-XXXXXX"));
    ASSERT_TRUE(tools.isValid());
    const std::string folder = tools.path().toStdString();
    const std::string empty = folder + "/empty-once";
    std::ofstream(folder + "/wl-paste") << "#!/bin/sh\n[ -e '" + empty + "' ] && rm '" + empty + "' && exit 0\nexec " +
                                               QV_WL_PASTE + " \"$@\"\n";
    std::filesystem::permissions(folder + "/wl-paste", std::filesystem::perms::owner_all);

    const CliRun run =
        cli("generate -t digits -l 16 --clip --clip-seconds 60", session.environment(folder + ":/usr/bin:/bin"));
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_TRUE(isPassword(text()));
    if (geteuid() != 0)
        GTEST_SKIP() << "finding the owner takes root (its environment is closed)";
    const pid_t killed = owner(60);
    ASSERT_NE(killed, 0);
    std::ofstream(empty) << "";
    ASSERT_EQ(kill(killed, SIGKILL), 0);
    EXPECT_TRUE(XDriver::waitUntil([&] { return text() == "copied before the kill"; }, 30s)) << text();
    expectOnlyTheEarlierTextServed();
}

// What the owner needs and may not find: wl-clipboard, and a user namespace
// for its own /tmp (refused here by a namespace that allows no more).
TEST_F(CliClipWaylandTest, WithoutWhatItNeedsNothingIsCopiedOrPrinted)
{
    copy("kept");
    const CliRun noTools = cli("generate --clip", session.environment("/nonexistent"));
    EXPECT_EQ(noTools.status, 1);
    EXPECT_EQ(noTools.output, "quorvane-cli: --clip: wl-copy and wl-paste are needed on Wayland (Debian's package "
                              "wl-clipboard); nothing was printed\n");

    const qv::test::CommandResult noNamespace = qv::test::runCommand(
        {"unshare", "--user", "--map-root-user", "/bin/sh", "-c",
         std::string("echo 0 > /proc/sys/user/max_user_namespaces && exec '") + QV_CLI_PATH + "' generate --clip 2>&1"},
        session.environment(), 30s);
    EXPECT_EQ(noNamespace.status, 1);
    EXPECT_EQ(noNamespace.output, "quorvane-cli: --clip: no /tmp of its own for wl-copy (user namespaces: No space "
                                  "left on device); nothing was printed\n");
    EXPECT_EQ(text(), "kept");
}
