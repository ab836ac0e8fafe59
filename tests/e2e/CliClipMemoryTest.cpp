// quorvane-clip, the process that serves a --clip password on a private X
// server: while it serves, another process of the same user cannot read its
// memory and a crash writes no core file; once the password is taken off, no
// process on the display holds it any more. The CLI runs without
// capabilities and with core files allowed, as an ordinary user's shell may.

#include "tests/e2e/VirtualDisplay.h"
#include "tests/e2e/XDriver.h"
#include "tests/support/MemoryExposure.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace e2e;
using namespace std::chrono_literals;

namespace {

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Alive, not a zombie that holds no memory.
bool running(pid_t pid)
{
    const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Every running process whose environment names this display (and, when
// given, whose command is comm): the CLI's owners and the test's own clients,
// never the X server.
std::vector<pid_t> processesOn(const std::string& display, const std::string& comm = {})
{
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc)
        return found;
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = pid_t(std::atoi(entry->d_name));
        if (pid <= 0 || pid == getpid())
            continue;
        const std::string dir = "/proc/" + std::to_string(pid);
        const std::string environment = '\0' + fileText(dir + "/environ");
        if (environment.find(std::string("\0DISPLAY=", 9) + display + '\0') == std::string::npos)
            continue;
        if ((comm.empty() || fileText(dir + "/comm") == comm + "\n") && running(pid))
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

std::size_t occurrences(const std::string& haystack, const std::string& needle)
{
    std::size_t count = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        ++count;
    return count;
}

std::string utf16(const std::string& ascii)
{
    std::string wide;
    for (char c : ascii)
        wide += {c, '\0'};
    return wide;
}

// pid's writable memory, read as root through /proc/PID/mem as only a
// debugger could: where a text the program made can stand.
std::vector<std::string> writableMemoryOf(pid_t pid)
{
    std::vector<std::string> regions;
    const std::string dir = "/proc/" + std::to_string(pid);
    const int mem = open((dir + "/mem").c_str(), O_RDONLY);
    if (mem < 0)
        return regions;
    std::ifstream maps(dir + "/maps");
    for (std::string line; std::getline(maps, line);) {
        unsigned long long start = 0, end = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &start, &end, permissions) != 3 || permissions[1] != 'w')
            continue;
        std::string bytes(end - start, '\0');
        const ssize_t got = pread(mem, bytes.data(), bytes.size(), off_t(start));
        if (got > 0)
            regions.push_back(bytes.substr(0, std::size_t(got)));
    }
    close(mem);
    return regions;
}

// How often the text stands in the memory, as UTF-8 and as UTF-16.
struct Copies {
    std::size_t utf8 = 0, utf16 = 0;
    bool operator==(const Copies&) const = default;
};
Copies copiesIn(const std::vector<std::string>& memory, const std::string& text)
{
    Copies copies;
    for (const std::string& region : memory) {
        copies.utf8 += occurrences(region, text);
        copies.utf16 += occurrences(region, utf16(text));
    }
    return copies;
}

std::ostream& operator<<(std::ostream& out, const Copies& c)
{
    return out << c.utf8 << " as UTF-8, " << c.utf16 << " as UTF-16";
}

class CliClipMemoryTest : public ::testing::Test {
protected:
    CliClipMemoryTest() : x(display.environment()) {}
    ~CliClipMemoryTest() override
    {
        for (const std::string& path : files)
            unlink(path.c_str());
    }
    void SetUp() override
    {
        // The owner's environment and memory are open to root alone.
        if (geteuid() != 0)
            GTEST_SKIP() << "reading another process's memory needs root";
    }

    // Runs quorvane-cli generate --clip as a user's program: no capabilities,
    // core files allowed. Returns the one owner it left serving, or -1.
    pid_t clip(int seconds)
    {
        const std::vector<pid_t> before = processesOn(display.name(), "quorvane-clip");
        std::vector<std::string> environment = display.environment();
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string secondsText = std::to_string(seconds);
        const pid_t pid = fork();
        if (pid == 0) {
            if (!qv::test::runAsUsersProgram().empty())
                _exit(126);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            execle(QV_CLI_PATH, QV_CLI_PATH, "generate", "-t", "digits", "-l", "16", "--clip", "--clip-seconds",
                   secondsText.c_str(), static_cast<char*>(nullptr), envp.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return -1;
        std::vector<pid_t> started;
        for (const pid_t owner : processesOn(display.name(), "quorvane-clip"))
            if (std::find(before.begin(), before.end(), owner) == before.end())
                started.push_back(owner);
        return started.size() == 1 ? started.front() : -1;
    }
    std::string text() const { return x.clipboard("UTF8_STRING").value_or(""); }
    std::string file(const char* name, const std::string& content)
    {
        const std::string path = ::testing::TempDir() + "qv-clip-memory-" + std::to_string(getpid()) + "-" + name;
        std::ofstream(path, std::ios::binary) << content;
        files.push_back(path);
        return path;
    }

    VirtualDisplay display;
    XDriver x;
    std::vector<std::string> files;
};

} // namespace

TEST_F(CliClipMemoryTest, ServingOwnerIsUndumpableWritesNoCoreAndHoldsThePasswordOnlyWhereItServes)
{
    const pid_t pid = clip(30);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(qv::test::peerOpensMemoryOf(pid), "refused");
    EXPECT_EQ(qv::test::coreLimitOf(pid), "0 0");

    // Read before anyone pastes: a paste leaves the password in the X
    // connection's send buffer too, as the bytes of the reply.
    const std::vector<std::string> memory = writableMemoryOf(pid);
    ASSERT_FALSE(memory.empty());
    const std::string password = text();
    ASSERT_EQ(password.size(), 16u) << password;
    // The bytes it serves and their text, nothing else: no copy of what it
    // read from the CLI is left behind.
    EXPECT_EQ(copiesIn(memory, password), (Copies{1, 1}));
}

TEST_F(CliClipMemoryTest, OnceTakenOffNoProcessOnTheDisplayHoldsThePassword)
{
    enum class End { Time, TimeWithEarlierTextBack, AnotherCopy };
    const struct {
        const char* what;
        End end;
    } cases[] = {
        {"its time ran out", End::Time},
        {"its time ran out, the earlier text put back", End::TimeWithEarlierTextBack},
        {"another program copied", End::AnotherCopy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string expected;
        if (c.end == End::TimeWithEarlierTextBack) {
            expected = "what was copied before";
            x.ownClipboard(file("before", expected));
            ASSERT_TRUE(XDriver::waitUntil([&] { return text() == expected; }));
        }
        const pid_t pid = clip(c.end == End::AnotherCopy ? 60 : 2);
        ASSERT_GT(pid, 0);
        const std::string password = text();
        ASSERT_EQ(password.size(), 16u) << password;
        if (c.end == End::AnotherCopy) {
            expected = "copied later";
            x.ownClipboard(file("later", expected));
        }
        EXPECT_TRUE(XDriver::waitUntil([&] { return text() == expected; }, 30s)) << text();
        EXPECT_TRUE(XDriver::waitUntil([&] { return !running(pid); }, 30s));
        for (const pid_t left : processesOn(display.name()))
            EXPECT_EQ(copiesIn(writableMemoryOf(left), password), (Copies{0, 0}))
                << fileText("/proc/" + std::to_string(left) + "/comm");
    }
}

// A paste asked for while the owner hands the earlier text over to a fresh
// --plain owner is answered: the owner waits for the new one inside its timer,
// and once it quit there with the request pending, leaving the pasting
// program waiting for ever (xclip). Pastes 50 ms apart, over five handovers.
TEST_F(CliClipMemoryTest, EveryPasteDuringTheHandOverIsAnswered)
{
    const std::string before = "what was copied before";
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        x.ownClipboard(file("before", before));
        ASSERT_TRUE(XDriver::waitUntil([&] { return text() == before; }));
        ASSERT_GT(clip(1), 0);
        int unanswered = 0;
        EXPECT_TRUE(XDriver::waitUntil(
            [&] {
                const qv::test::CommandResult paste = qv::test::runCommand(
                    {"xclip", "-selection", "clipboard", "-o", "-t", "UTF8_STRING"}, display.environment(), 5s);
                unanswered += paste.status ? 0 : 1;
                return paste.output == before;
            },
            60s));
        EXPECT_EQ(unanswered, 0);
    }
}
