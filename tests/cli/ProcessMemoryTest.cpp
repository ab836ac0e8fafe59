// A running quorvane-cli holds passwords; another process of the same user
// must not read them, and a crash must not write them to a core file, even
// when the user's shell allows core files. Both run without capabilities, as
// an ordinary user's programs do (root's would guard the program by
// themselves).

#include "tests/support/MemoryExposure.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(ProcessMemory, TheCliIsUndumpableAndWritesNoCore)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit core{};
        getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = core.rlim_max;
        setrlimit(RLIMIT_CORE, &core);
        if (!qv::test::dropCapabilities().empty())
            _exit(126);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(QV_CLI_PATH, QV_CLI_PATH, "generate", "--count", "100000000", nullptr);
        _exit(127);
    }
    close(out[1]);
    // A password has come out, and the program is now stuck writing the rest
    // into the pipe that nobody reads.
    char first[64];
    ASSERT_GT(read(out[0], first, sizeof first), 0);

    EXPECT_EQ(qv::test::peerOpensMemoryOf(pid), "refused");
    EXPECT_EQ(qv::test::coreLimitOf(pid), "0 0");

    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(out[0]);
}

} // namespace
