// Megabytes through the streaming commands over pipes, as a shell pipeline
// feeds them: the tool writes while it reads, and so must the runner. A list
// read twice is the same version of the file both times, and a line without
// end is refused at its bound.
#include "age/Recipients.h"
#include "tests/cli/CliFixture.h"
#include "tests/support/CliRunner.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

TEST(CliLargeStream, EncryptAndDecryptStreamMegabytesBothWays)
{
    QTemporaryDir dir;
    const std::string pass = dir.filePath(QStringLiteral("pass.txt")).toStdString();
    std::ofstream(pass) << "pw\n";
    std::string plain;
    for (int k = 0; k < 250000; ++k) // 6 MB, far beyond any pipe's buffer
        plain += "line " + std::to_string(k * 7919L % 1000003) + " of the list\n";

    const CliResult encrypted = RunCli({"encrypt", "-p", pass}, plain);
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    EXPECT_GT(encrypted.out.size(), plain.size());
    const CliResult decrypted = RunCli({"decrypt", "-p", pass}, encrypted.out);
    ASSERT_EQ(decrypted.status, 0) << decrypted.err;
    // Not EXPECT_EQ: a diff of megabytes would take minutes to print.
    EXPECT_TRUE(decrypted.out == plain) << decrypted.out.size() << " bytes back of " << plain.size();
}

namespace {

class CliLargeInput : public CliFixture {};

// The address space a command may take in ALineWithoutEndIsRefusedInFlatMemory:
// what the program needs at start with room to spare, far below the hundreds
// of megabytes a line of 100 MB took.
constexpr long kMemoryLimitKiB = 400 * 1024;

} // namespace

// decrypt, seal and unseal read a list twice. A file rewritten in place
// during the second reading, to the same size and with its modification time
// put back as `touch -r` and `rsync -t` do, is still a change: the output
// would splice the old text to the new.
TEST_F(CliLargeInput, ARewriteWithItsTimeSetBackIsAChange)
{
    write(path("pass"), "pass phrase\n");
    std::string plain, other;
    for (int k = 0; k < 100000; ++k) { // 2 MB: the output fills a pipe long before the input ends
        const std::string number = std::to_string(1000000 + k);
        plain += "line " + number + " of the list\n";
        other += "LINE " + number + " OF THE LIST\n";
    }
    const auto made = [&](const char* command, const std::string& text) {
        const CliResult result = RunCli({command, "-p", path("pass")}, text);
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    };
    struct Case {
        const char* command;
        std::string first, rewritten; // of one size
    };
    const Case cases[] = {
        {"decrypt", made("encrypt", plain), made("encrypt", other)},
        {"seal", plain, other},
        {"unseal", made("seal", plain), made("seal", other)},
    };
    const std::string list = path("list"), fifo = path("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(c.first.size(), c.rewritten.size());
        write(list, c.first);
        struct stat before {};
        ASSERT_EQ(stat(list.c_str(), &before), 0);
        auto run = std::async(std::launch::async, [&] {
            return RunCli({c.command, list, "-p", path("pass"), "-o", fifo});
        });
        // Not waiting for the writer: a command that fails before opening
        // its output would leave the test waiting for good.
        const int out = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(out, 0);
        // Output comes from the second reading only; a pipe that stays full
        // holds the command in the middle of it.
        const int capacity = fcntl(out, F_GETPIPE_SZ);
        int queued = 0, steady = 0;
        for (int wait = 0; wait < 600 && steady < 5; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const int before = queued;
            ioctl(out, FIONREAD, &queued);
            steady = queued > capacity / 2 && queued == before ? steady + 1 : 0;
        }
        EXPECT_EQ(steady, 5) << queued << " bytes in the pipe";
        {
            std::fstream inPlace(list, std::ios::in | std::ios::out | std::ios::binary);
            inPlace.write(c.rewritten.data(), std::streamsize(c.rewritten.size()));
        }
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, list.c_str(), times, 0), 0);
        fcntl(out, F_SETFL, fcntl(out, F_GETFL) & ~O_NONBLOCK);
        char drain[65536];
        while (::read(out, drain, sizeof drain) > 0) {
        }
        close(out);
        const CliResult result = run.get();
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "quorvane-cli: \"" + list + "\" changed while it was being read\n");
    }
}

// A line without end (/dev/zero, or a file of 100 MB without a break) is
// refused once it passes the bound, and so is a key file without end: in flat
// memory, under a limit far below what the line would take, with nothing
// written.
TEST_F(CliLargeInput, ALineWithoutEndIsRefusedInFlatMemory)
{
    write(path("pass"), "pass phrase\n");
    {
        std::ofstream(path("zeros"));
    }
    ASSERT_EQ(truncate(path("zeros").c_str(), 100'000'000), 0); // sparse: no disk taken
    write(path("list"), "one\n");
    const CliResult sealed =
        RunCli({"seal", path("list"), "-r", qv::age::generateX25519().recipient, "-o", path("sealed.age")});
    ASSERT_EQ(sealed.status, 0) << sealed.err;
    const std::string zeros = quoted("zeros"), pass = " -p " + quoted("pass"), out = " -o " + quoted("out");
    struct Case {
        std::string arguments;
        std::string error; // after "quorvane-cli: "
    };
    const auto line = [](const std::string& name, const char* bound) {
        return name + ": line 1 is longer than " + bound + " characters; no password is that long";
    };
    const std::string file = '"' + path("zeros") + '"';
    const Case cases[] = {
        {"check </dev/zero", line("standard input", "4096")},
        {"check " + zeros, line(file, "4096")},
        {"encrypt" + pass + out + " </dev/zero", line("standard input", "1048576")},
        {"encrypt" + pass + out + " " + zeros, line(file, "1048576")},
        {"decrypt" + pass + out + " </dev/zero", line("standard input", "5592408")},
        {"decrypt" + pass + out + " " + zeros, line(file, "5592408")},
        {"seal" + pass + out + " </dev/zero", line("standard input", "1048576")},
        {"seal" + pass + out + " " + zeros, line(file, "1048576")},
        {"seal -R /dev/zero" + out + " " + quoted("pass"),
         "\"/dev/zero\" is longer than 16 MiB, more than any file of age keys"},
        {"unseal -i /dev/zero" + out + " " + quoted("sealed.age"),
         "\"/dev/zero\" is longer than 16 MiB, more than any file of age keys"},
    };
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's shadow memory cannot run under an address-space
    // limit: the bound and its message are still checked, the memory not.
    const std::string limit;
#else
    const std::string limit = "ulimit -v " + std::to_string(kMemoryLimitKiB) + "; ";
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::filesystem::remove(path("out"));
        const CliResult result = RunShell(limit + "exec \"$QV_CLI\" " + c.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "quorvane-cli: " + c.error + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(std::filesystem::exists(path("out")));
    }
}
