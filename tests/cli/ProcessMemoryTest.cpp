// A running quorvane-cli holds passwords; another process of the same user
// must not read them, and a crash must not write them to a core file, even
// when the user's shell allows core files. Both run without capabilities, as
// an ordinary user's programs do (root's would guard the program by
// themselves).

#include "tests/support/MemoryExposure.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Where the program's passwords come from while it is looked at.
enum class Feed {
    Nothing,
    // Standard input: a pipe that got a few lines and stays open, so the
    // program waits for more with what it read still in hand.
    OpenPipe,
    // A long file of passwords, while the program is stuck writing.
    LongFile,
};

struct Stuck {
    const char* what;
    std::vector<std::string> arguments;
    Feed feed;
};

std::string longPasswordFile()
{
    char path[] = "/tmp/qv-check-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    close(fd);
    std::ofstream file(path);
    for (int k = 0; k < 20000; ++k)
        file << "secret-" << k << "-Xq\n";
    return path;
}

TEST(ProcessMemory, TheCliIsUndumpableAndWritesNoCore)
{
    const Stuck cases[] = {
        // Stuck writing the rest into a pipe that nobody reads.
        {"generate", {"generate", "--count", "100000000"}, Feed::Nothing},
        {"check reading an open pipe", {"check"}, Feed::OpenPipe},
        {"check writing to a full pipe", {"check", "@FILE"}, Feed::LongFile},
    };
    const std::string file = longPasswordFile();
    ASSERT_FALSE(file.empty());
    for (const Stuck& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments{QV_CLI_PATH};
        for (const std::string& a : c.arguments)
            arguments.push_back(a == "@FILE" ? file : a);
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (!qv::test::runAsUsersProgram().empty())
                _exit(126);
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            for (int fd : {in[0], in[1], out[0], out[1]})
                close(fd);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        if (c.feed == Feed::OpenPipe) {
            static const char lines[] = "hunter2-Xq\ncorrect horse battery\n";
            ASSERT_EQ(write(in[1], lines, sizeof lines - 1), ssize_t(sizeof lines - 1));
        }
        // Some output has come: the program runs and holds passwords.
        char first[64];
        ASSERT_GT(read(out[0], first, sizeof first), 0);

        EXPECT_EQ(qv::test::peerOpensMemoryOf(pid), "refused");
        EXPECT_EQ(qv::test::coreLimitOf(pid), "0 0");
        // Still running, so both were looked at while it held them.
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);

        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(in[1]);
        close(out[0]);
    }
    unlink(file.c_str());
}

} // namespace
