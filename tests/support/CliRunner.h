#pragma once

// Runs the built quorvane-cli, or a bash script that calls it as "$QV_CLI", in
// a new session (so it has no terminal) and collects its exit status and both
// outputs.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <string>
#include <vector>

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline CliResult RunProgram(const char* program, const std::vector<std::string>& args, const std::string& input)
{
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err))
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        setenv("QV_CLI", QV_CLI_PATH, 1);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    // Input is written while the outputs are read: a streaming command fills
    // its output pipe long before it has read a large input.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    if (input.empty()) {
        close(in[1]);
        in[1] = -1;
    }

    CliResult result;
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    std::size_t written = 0;
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[k].fd);
                fds[k].fd = -1;
            } else {
                sinks[k]->append(buffer, std::size_t(n));
            }
        }
        if (fds[2].fd >= 0 && fds[2].revents) {
            const bool writable = fds[2].revents & POLLOUT;
            const ssize_t n = writable ? write(fds[2].fd, input.data() + written, input.size() - written) : -1;
            if (n > 0)
                written += std::size_t(n);
            // Done, or the command closed its input early.
            if (written == input.size() || (n < 0 && (!writable || errno != EAGAIN))) {
                close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
    }
    if (fds[2].fd >= 0)
        close(fds[2].fd);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

inline CliResult RunCli(const std::vector<std::string>& args, const std::string& input = {})
{
    return RunProgram(QV_CLI_PATH, args, input);
}

// pipefail is on, so a pipeline's status is that of its last failing part.
inline CliResult RunShell(const std::string& script, const std::string& input = {})
{
    return RunProgram("/bin/bash", {"-c", "set -o pipefail\n" + script}, input);
}
