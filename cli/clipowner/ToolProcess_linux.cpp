/*
 * Finds programs on PATH, starts them with redirected descriptors and collects their output and
 * exit status under time limits. ToolOutput::capture joins the parts: it starts a child on a pipe,
 * reads until end of file, the deadline or a full buffer, and then has waitFor reap the child. A
 * caller that uses start directly has to reap the child itself.
 */
#include "cli/clipowner/ToolProcess_linux.h"

#include "crypto/wipe.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::cli {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string findTool(const char* name)
{
    const std::string path = environment("PATH");
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string candidate = path.substr(start, end - start) + '/' + name;
        // Empty PATH entries are skipped, so "/bin::/usr/bin" never searches the current folder.
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

long long nowMs()
{
    // The monotonic clock keeps deadlines right when the wall clock is set.
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

void sleepMs(long long ms)
{
    // nanosleep needs the nanoseconds below one second: 1500 ms becomes 1 s and 500000000 ns.
    const timespec t{time_t(ms / 1000), long(ms % 1000) * 1000000};
    ::nanosleep(&t, nullptr);
}

pid_t start(const std::vector<std::string>& argv, int input, int output, bool outlives)
{
    // Built before fork, so the child need not allocate; the pointers borrow from argv, which must
    // stay unchanged until then.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The parent may die before prctl takes effect, and then no signal would come; a changed
        // parent id reveals that. The signal follows the thread that forked, not just the process.
        if (!outlives && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent))
            _exit(127);
        // dup2 clears close-on-exec on the copies, so just the three standard descriptors need to
        // survive exec.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(input >= 0 ? input : null, STDIN_FILENO);
        ::dup2(output >= 0 ? output : null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::signal(SIGPIPE, SIG_DFL);
        // Blocked and ignored signals are inherited across exec, so both are reset for the tool.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

int waitFor(pid_t pid, int milliseconds)
{
    const long long end = nowMs() + milliseconds;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR)
            return -1;
        // The status is polled before the clock, so even a zero limit notices a child that has
        // already ended. The blocking wait after SIGKILL leaves no zombie.
        if (nowMs() >= end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        sleepMs(10);
    }
}

ToolOutput::ToolOutput() : bytes_(new char[kMaxPaste]) {}

ToolOutput::~ToolOutput() { wipe(bytes_.get(), size_); }

bool ToolOutput::capture(const std::vector<std::string>& argv)
{
    // Earlier output is wiped first, so a failed capture leaves no old answer in view().
    wipe(bytes_.get(), size_);
    size_ = 0;
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return false;
    // The parent must close its own write end, or read would never report end of file.
    const pid_t pid = start(argv, -1, pipe[1]);
    ::close(pipe[1]);
    bool whole = pid > 0;
    const long long end = nowMs() + kToolMilliseconds;
    while (whole) {
        pollfd ready{pipe[0], POLLIN, 0};
        const long long left = end - nowMs();
        const int polled = left > 0 ? ::poll(&ready, 1, int(left)) : 0;
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0) {
            whole = false;
            break;
        }
        const ssize_t n = ::read(pipe[0], bytes_.get() + size_, kMaxPaste - size_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        size_ += std::size_t(n);
        // A completely full buffer counts as too much, because nothing shows whether more was to
        // come; the longest accepted answer is kMaxPaste - 1 bytes.
        if (size_ == kMaxPaste)
            whole = false;
    }
    ::close(pipe[0]);
    if (pid <= 0)
        return false;
    if (!whole)
        ::kill(pid, SIGKILL);
    // waitFor also reaps a child just killed. It starts a fresh limit, so a capture can take about
    // twice kToolMilliseconds.
    return waitFor(pid) == 0 && whole;
}

} // namespace qv::cli
