// The clipboard and the window's memory on a real X server: a copied list
// stays copied through Clear All and Exit (a clipboard manager takes it over,
// told it is a secret), a paste leaves no copy in the window's memory once
// the clipboard has moved on, and no other process reads that memory.

#include "tests/e2e/QuorvaneSession.h"
#include "tests/support/MemoryExposure.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

using namespace e2e;

namespace {

void generate(QuorvaneSession& s, const std::string& count)
{
    s.choose(at::typeList, 5);
    s.choose(at::lengthList, 6);
    s.setCount(count);
    s.click(at::generate);
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// How many of the lines stand, as UTF-8, in the writable memory of pid.
// Reading another process's memory takes root here: the window is undumpable.
int linesInMemoryOf(pid_t pid, const std::vector<std::string>& lines)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
    if (mem < 0)
        return -1;
    std::string memory;
    for (std::string region; std::getline(maps, region);) {
        unsigned long long start = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(region.c_str(), "%llx-%llx %4s", &start, &end, perms) != 3 || perms[0] != 'r' ||
            perms[1] != 'w' || end - start > (1ULL << 30))
            continue;
        std::string bytes(end - start, '\0');
        const ssize_t got = pread(mem, bytes.data(), bytes.size(), off_t(start));
        if (got > 0)
            memory.append(bytes.data(), std::size_t(got)).push_back('\0');
    }
    close(mem);
    int found = 0;
    for (const std::string& line : lines)
        found += memory.find(line) != std::string::npos;
    return found;
}

// A clipboard manager of the test's own on the session's display.
class ClipboardManager {
public:
    explicit ClipboardManager(QuorvaneSession& s) : log_(s.folder() / "manager.log")
    {
        qv::test::SpawnOptions options;
        options.environment = {"DISPLAY=" + s.display()};
        program_ = std::make_unique<qv::test::SpawnedProgram>(
            std::vector<std::string>{QV_CLIPBOARD_MANAGER, log_.string()}, options);
        if (!XDriver::waitUntil([&] { return readFile(log_).find("ready\n") != std::string::npos; }))
            throw std::runtime_error("the clipboard manager did not start");
    }
    std::string log() const { return readFile(log_); }

private:
    std::filesystem::path log_;
    std::unique_ptr<qv::test::SpawnedProgram> program_;
};

TEST(Clipboard, CopyThenExitLeavesTheListWithTheClipboardManagerMarkedSecret)
{
    QuorvaneSession s;
    ClipboardManager manager(s);
    generate(s, "5");
    const std::string text = s.copy();
    ASSERT_EQ(linesOf(text).size(), 5u);
    s.click(at::exit);
    ASSERT_EQ(s.program().wait(std::chrono::seconds(20)), 0) << "the program did not end";
    EXPECT_EQ(s.x().clipboard("UTF8_STRING"), text);
    EXPECT_NE(manager.log().find("x-kde-passwordManagerHint: secret\n"), std::string::npos) << manager.log();
}

TEST(Clipboard, ClearAllLeavesTheClipboardAlone)
{
    QuorvaneSession s;
    generate(s, "5");
    const std::string text = s.copy();
    s.click(at::clearAll);
    EXPECT_EQ(s.x().clipboard("UTF8_STRING"), text);
    EXPECT_EQ(s.x().clipboard("x-kde-passwordManagerHint"), "secret");
}

// Pastes by other programs, another program taking the clipboard, Clear All:
// nothing of the list is left in the window's memory.
TEST(Clipboard, NoCopyOfAPasteStaysInTheWindowsMemory)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "reading the window's memory takes root (it is undumpable)";
    QuorvaneSession s;
    generate(s, "100");
    const std::string text = s.copy(); // pasted as UTF8_STRING
    const std::vector<std::string> lines = linesOf(text);
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_EQ(s.x().clipboard("text/plain"), text);
    EXPECT_EQ(s.x().clipboard("STRING"), text); // Latin-1, as old programs ask
    const auto theirs = s.folder() / "theirs.txt";
    std::ofstream(theirs) << "theirs";
    s.x().ownClipboard(theirs.string());
    ASSERT_TRUE(XDriver::waitUntil([&] { return s.x().clipboard("UTF8_STRING") == "theirs"; }));
    s.click(at::clearAll);
    // Copy's warning about an empty list: Clear All is done. Scanned at once,
    // before later work happens to reuse freed memory.
    s.click(at::copy);
    ASSERT_TRUE(s.x().findWindow("^Warning$"));
    EXPECT_EQ(linesInMemoryOf(s.program().pid(), lines), 0) << "of " << lines.size() << " passwords";
}

// Another process of the same user cannot open the window's memory, and a
// crash writes no core file though the limit allowed one. In a child without
// capabilities, so the window starts without them, as a user's would.
TEST(ProcessMemory, TheWindowIsUndumpableAndWritesNoCore)
{
    const qv::test::ForkedResult result = qv::test::runForked([] {
        if (std::string error = qv::test::runAsUsersProgram(); !error.empty())
            return error;
        QuorvaneSession s;
        return qv::test::peerOpensMemoryOf(s.program().pid()) + ", core " + qv::test::coreLimitOf(s.program().pid());
    });
    EXPECT_EQ(result.output, "refused, core 0 0");
}

} // namespace
