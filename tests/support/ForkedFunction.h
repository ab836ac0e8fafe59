#pragma once

// Runs a function of a test in a forked child (no new program): for what
// changes the process for good (signals, resource limits, dropping root) or
// ends it. Programs are started by SpawnedProgram.h instead.

#include <cstdio>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::test {

// How the forked function ended: the text it returned, or how the child died.
struct ForkedResult {
    std::string output;
    int exitCode = -1; // -1 when killed by a signal
    int signal = 0;
};

enum class ForkedUser {
    Same,
    // A root process drops to the unprivileged user 65534 first: what CI runs
    // as root must also see what an ordinary user sees.
    Nobody,
};

// body runs in the child; its returned text comes back through a pipe.
inline ForkedResult runForked(const std::function<std::string()>& body, ForkedUser user = ForkedUser::Same)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {"pipe failed"};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        std::string out;
        if (user == ForkedUser::Nobody && geteuid() == 0 &&
            (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
            out = "cannot drop to nobody";
        else
            out = body();
        const ssize_t written = write(pipeFds[1], out.data(), out.size());
        _exit(written == ssize_t(out.size()) ? 0 : 3);
    }
    close(pipeFds[1]);
    ForkedResult result;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, std::size_t(got));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

} // namespace qv::test
