// check at a terminal: what the user types is never shown, and the terminal
// gets its echo back however the program ends. The test holds both ends of a
// pseudo-terminal, so it reads the terminal's mode after the program is gone.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// The program runs as a shell's job: in a process group of its own in the
// foreground of the terminal, under a parent that waits for it (so Ctrl-Z
// stops it, as in a real session). How the job ended comes back as the
// parent's exit status, 128 + the signal when a signal ended it.
class TerminalRun {
public:
    explicit TerminalRun(std::vector<std::string> arguments)
    {
        int job[2];
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0 || pipe(job) != 0)
            return;
        shell_ = fork();
        if (shell_ == 0) {
            // The terminal becomes the session's controlling one, its /dev/tty.
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            for (int fd : {0, 1, 2})
                dup2(slave_, fd);
            close(slave_);
            close(master_);
            close(job[0]);
            const pid_t program = fork();
            if (program == 0) {
                close(job[1]);
                setpgid(0, 0);
                signal(SIGTTOU, SIG_IGN);
                tcsetpgrp(0, getpid());
                signal(SIGTTOU, SIG_DFL);
                std::vector<char*> argv;
                for (std::string& a : arguments)
                    argv.push_back(a.data());
                argv.push_back(nullptr);
                execv(argv[0], argv.data());
                _exit(127);
            }
            [[maybe_unused]] ssize_t told = write(job[1], &program, sizeof program);
            int status = 0;
            waitpid(program, &status, 0);
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
        close(job[1]);
        if (shell_ < 0 || read(job[0], &program_, sizeof program_) != ssize_t(sizeof program_))
            program_ = -1;
        close(job[0]);
    }
    ~TerminalRun()
    {
        if (shell_ > 0 && !ended_) {
            kill(program_ > 0 ? program_ : shell_, SIGKILL);
            waitpid(shell_, nullptr, 0);
        }
        close(master_);
        close(slave_);
    }
    bool started() const { return program_ > 0; }
    pid_t program() const { return program_; }

    // Reads the screen until it shows text; false when it never does.
    bool waitFor(const std::string& text)
    {
        for (int k = 0; k < 300 && screen.find(text) == std::string::npos; ++k)
            drain(100);
        return screen.find(text) != std::string::npos;
    }
    void type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }
    // The job's exit status, 128 + the signal that ended it; the screen then
    // holds everything it wrote.
    int end()
    {
        int status = 0;
        waitpid(shell_, &status, 0);
        ended_ = true;
        drain(0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void echo(bool on) const
    {
        termios mode{};
        tcgetattr(slave_, &mode);
        mode.c_lflag = on ? (mode.c_lflag | ECHO) : (mode.c_lflag & ~tcflag_t(ECHO));
        tcsetattr(slave_, TCSANOW, &mode);
    }
    bool echoes() const
    {
        termios mode{};
        return tcgetattr(slave_, &mode) == 0 && (mode.c_lflag & ECHO);
    }

    std::string screen;

private:
    void drain(int waitMs)
    {
        pollfd p{master_, POLLIN, 0};
        while (poll(&p, 1, waitMs) > 0) {
            char buffer[4096];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0)
                return;
            screen.append(buffer, std::size_t(n));
            waitMs = 0;
        }
    }

    int master_ = -1, slave_ = -1;
    pid_t shell_ = -1, program_ = -1;
    bool ended_ = false;
};

const char kPrompt[] = "Password to check: ";
const char kTyped[] = "Unseen-9Kq2-typed";

// The state letter of /proc/PID/stat ('T' when stopped).
char stateOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

template <typename Pred>
bool eventually(Pred pred)
{
    for (int k = 0; k < 300 && !pred(); ++k)
        usleep(100000);
    return pred();
}

TEST(CheckPrompt, TypedPasswordIsNeverShownAndEchoComesBackHoweverItEnds)
{
    const struct {
        const char* what;
        std::string keys;
        int signal; // sent after the keys, or 0
        int status;
        bool reported;
        bool lineEnded; // the prompt's line, before anything else is shown
    } cases[] = {
        {"entered", kTyped + std::string("\r"), 0, 0, true, true},
        {"not UTF-8", kTyped + std::string("\xff\xfe\r"), 0, 1, false, true},
        {"Ctrl-C", kTyped + std::string("\x03"), 0, 128 + SIGINT, false, false},
        {"Ctrl-\\", kTyped + std::string("\x1c"), 0, 128 + SIGQUIT, false, false},
        {"terminated", kTyped, SIGTERM, 128 + SIGTERM, false, false},
        // Nothing to check, as a blank line of a file: no report of an
        // empty password.
        {"left empty", "\r", 0, 0, false, true},
        {"Ctrl-D", "\x04", 0, 0, false, true},
        {"Ctrl-D after typing", kTyped + std::string("\x04\x04"), 0, 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TerminalRun run({QV_CLI_PATH, "check"});
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitFor(kPrompt)) << run.screen;
        EXPECT_FALSE(run.echoes());
        run.type(c.keys);
        if (c.signal != 0)
            kill(run.program(), c.signal);
        EXPECT_EQ(run.end(), c.status) << run.screen;
        EXPECT_TRUE(run.echoes());
        EXPECT_EQ(run.screen.find("Unseen"), std::string::npos) << run.screen;
        EXPECT_EQ(run.screen.find("password: ") != std::string::npos, c.reported) << run.screen;
        EXPECT_EQ(run.screen.find("line 1"), std::string::npos) << run.screen;
        if (c.lineEnded)
            EXPECT_EQ(run.screen.substr(run.screen.find(kPrompt) + std::strlen(kPrompt), 2), "\r\n") << run.screen;
    }
}

// Ctrl-Z in the middle of the password: the shell gets the terminal back as
// it was, and after fg the rest is typed unseen again.
TEST(CheckPrompt, StoppedAtThePromptGivesEchoBackAndTakesItAgainWhenContinued)
{
    TerminalRun run({QV_CLI_PATH, "check"});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor(kPrompt)) << run.screen;
    run.type("Unseen-first-half");
    run.type("\x1a");
    ASSERT_TRUE(eventually([&] { return stateOf(run.program()) == 'T'; }));
    EXPECT_TRUE(run.echoes());

    // A shell puts back its own mode, echo on, when it takes the terminal.
    run.echo(true);
    kill(run.program(), SIGCONT);
    EXPECT_TRUE(eventually([&] { return !run.echoes(); }));
    run.type("Unseen-second-half\r");
    EXPECT_EQ(run.end(), 0) << run.screen;
    EXPECT_TRUE(run.echoes());
    EXPECT_EQ(run.screen.find("Unseen"), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("password: "), std::string::npos) << run.screen;
}

} // namespace
