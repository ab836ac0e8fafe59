/*
 * Forks and executes a program in its own process group, collects its stdout through a pipe and
 * reaps it. wait() alternates between drainOutput() and running() until the child has ended and
 * the pipe is at its end, or time is up. status_ is set once the child has been reaped, and outFd_
 * turns to -1 at the end of the output; the other methods go by these two.
 */
#include "tests/support/SpawnedProgram.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::test {

namespace {

int decodeStatus(int raw)
{
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    // A child ended by SIGTERM (15) gives 143, one ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return -1;
}

[[noreturn]] void execChild(const std::vector<std::string>& argv, const SpawnOptions& options, int outWrite)
{
    setpgid(0, 0);
    if (outWrite >= 0)
        dup2(outWrite, STDOUT_FILENO);
    else {
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
    }
    if (options.quiet) {
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDERR_FILENO);
    }
    // dup2() of 3 onto itself would change nothing and leave a close-on-exec flag set, so the flag
    // is cleared directly. In the other case the new descriptor 3 starts without it.
    if (options.inheritedFd == 3)
        fcntl(3, F_SETFD, 0);
    else if (options.inheritedFd >= 0)
        dup2(options.inheritedFd, 3);
    for (int fd = options.inheritedFd >= 0 ? 4 : 3; fd < 1024; ++fd)
        close(fd);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const auto& e : options.environment)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    // The program is looked up along the PATH of the calling process, not the one in env. It
    // returns only on failure, and _exit() then skips the exit handlers and buffered output copied
    // from the parent.
    execvpe(args[0], args.data(), env.data());
    _exit(127);
}

} // namespace

SpawnedProgram::SpawnedProgram(const std::vector<std::string>& argv, const SpawnOptions& options)
{
    int pipeFds[2] = {-1, -1};
    if (options.captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0)
        execChild(argv, options, pipeFds[1]);
    // Set the group from both sides so that a kill right after fork still
    // reaches the child.
    setpgid(pid_, pid_);
    if (options.captureOutput) {
        // While the parent held a write end, read() could never report the end of the output.
        close(pipeFds[1]);
        outFd_ = pipeFds[0];
    }
}

SpawnedProgram::~SpawnedProgram()
{
    killGroup();
    if (outFd_ >= 0)
        close(outFd_);
}

void SpawnedProgram::killGroup()
{
    if (pid_ <= 0 || status_)
        return;
    // SIGTERM first: an X server removes its socket and lock file then.
    ::kill(-pid_, SIGTERM);
    if (!wait(std::chrono::milliseconds(2000)))
        ::kill(-pid_, SIGKILL);
    ::kill(-pid_, SIGKILL); // whatever else is left in the group
    // After SIGKILL a blocking wait is enough to reap the child; a signal that interrupts it just
    // starts it again.
    if (!status_) {
        int raw = 0;
        while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
        status_ = decodeStatus(raw);
    }
}

void SpawnedProgram::drainOutput(int timeoutMs)
{
    if (outFd_ < 0)
        return;
    pollfd p{outFd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return;
    char buffer[65536];
    ssize_t n = read(outFd_, buffer, sizeof buffer);
    if (n > 0)
        output_.append(buffer, size_t(n));
    else if (n == 0) {
        close(outFd_);
        outFd_ = -1;
    }
}

bool SpawnedProgram::running()
{
    if (status_)
        return false;
    // Reaping works once per child, so the result is kept in status_ for later calls.
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = decodeStatus(raw);
        return false;
    }
    return true;
}

std::optional<int> SpawnedProgram::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // The pipe is read while waiting, so a child that writes much never blocks.
        drainOutput(10);
        if (!running() && outFd_ < 0)
            return status_;
        if (!running() && outFd_ >= 0) {
            // The child has ended, but output may still sit in the pipe: reading goes on until its
            // end or the deadline.
            drainOutput(0);
            if (outFd_ >= 0 && std::chrono::steady_clock::now() > deadline)
                return status_; // a grandchild keeps the pipe open
            continue;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        // Without a pipe drainOutput() returns at once, and the loop would spin.
        if (outFd_ < 0)
            usleep(10000);
    }
}

CommandResult runCommand(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                         std::chrono::milliseconds timeout)
{
    SpawnOptions options;
    options.environment = environment;
    options.captureOutput = true;
    options.quiet = true;
    SpawnedProgram child(argv, options);
    CommandResult result;
    // On timeout the status stays empty, and the destructor of child kills the group on return.
    result.status = child.wait(timeout);
    result.output = child.output();
    return result;
}

} // namespace qv::test
