// check --hibp on a generated breach list of 100,000,000 lines
// (QV_BREACH_LINES changes it). First the first use of the list, which reads
// it whole to check its order, against a plain loop reading the same file
// once in 1 MiB reads: cold (the file's pages dropped first) and warm; then a
// later use, which the remembered check lets start at once. Then 1,000
// lookups, time per password, against a plain pread of as many random 4 KiB
// pages of the same file: cold, then the same reads again, warm. Then the
// whole command, quorvane-cli check --hibp with the zxcvbn estimate, per
// password. The list is written once into a temporary file and removed at
// the end; the remembered checks go to a temporary cache folder.

#include "bench/support/ChildRun.h"
#include "engine/storage/BreachList.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace qv;

namespace {

constexpr int kPasswords = 1000;

std::uint64_t splitmix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Line k's hash: the k-th of n even slots of the hash space, at a random
// place within it, so the file is in order and the hashes spread as SHA-1's
// do. Only the first 64 bits are placed; the rest is random.
void hashOf(std::uint64_t k, std::uint64_t n, char* hex)
{
    static const char digits[] = "0123456789ABCDEF";
    const unsigned __int128 slot = ((unsigned __int128)1 << 64) / n;
    const std::uint64_t top = std::uint64_t(slot * k + splitmix(k) % std::uint64_t(slot));
    for (int d = 0; d < 16; ++d)
        hex[d] = digits[top >> (60 - 4 * d) & 15];
    std::uint64_t rest = splitmix(k + 0x5DEECE66Dull);
    for (int d = 16; d < 40; ++d) {
        if (d == 32)
            rest = splitmix(rest);
        hex[d] = digits[rest & 15];
        rest >>= 4;
    }
}

BreachList::Digest digestOf(const char* hex)
{
    BreachList::Digest digest;
    for (int k = 0; k < 20; ++k) {
        const auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
        digest.bytes[std::size_t(k)] = std::uint8_t(nibble(hex[2 * k]) << 4 | nibble(hex[2 * k + 1]));
    }
    return digest;
}

bool writeList(int fd, std::uint64_t lines)
{
    std::string block;
    block.reserve(1 << 22);
    char line[64];
    std::mt19937_64 counts(9);
    for (std::uint64_t k = 0; k < lines; ++k) {
        hashOf(k, lines, line);
        const int n =
            std::snprintf(line + 40, sizeof line - 40, ":%llu\r\n", 1 + (unsigned long long)(counts() % 100000));
        block.append(line, std::size_t(40 + n));
        if (block.size() > (1 << 22) - 64 || k + 1 == lines) {
            if (::write(fd, block.data(), block.size()) != ssize_t(block.size()))
                return false;
            block.clear();
        }
    }
    return true;
}

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The reference for the first use: the file read once from end to end.
double readWhole(int fd)
{
    std::vector<char> buffer(1 << 20);
    const auto start = std::chrono::steady_clock::now();
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
        if (got <= 0)
            break;
        at += got;
    }
    return seconds(start);
}

// A new empty cache folder, so the next open is a first use.
void freshCache(const std::string& base, int round)
{
    const std::string folder = base + "/" + std::to_string(round);
    ::mkdir(folder.c_str(), 0700);
    ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
}

} // namespace

int main()
{
    const char* given = std::getenv("QV_BREACH_LINES");
    const std::uint64_t lines = given ? std::strtoull(given, nullptr, 10) : 100000000ull;
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/var/tmp") + "/qv-breach-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        std::perror("mkstemp");
        return 1;
    }
    struct Remove {
        std::string path;
        ~Remove() { ::unlink(path.c_str()); }
    } remove{path};

    auto start = std::chrono::steady_clock::now();
    if (!writeList(fd, lines)) {
        std::perror("writing the list");
        return 1;
    }
    const off_t size = ::lseek(fd, 0, SEEK_END);
    // Written back, so that dropping its pages drops them all.
    ::fdatasync(fd);
    std::printf("list: %llu lines, %.2f GB, written in %.1f s\n", (unsigned long long)lines, double(size) / 1e9,
                seconds(start));
    std::string cacheBase = std::string(tmp && *tmp ? tmp : "/var/tmp") + "/qv-breach-cache-XXXXXX";
    if (!::mkdtemp(cacheBase.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    struct RemoveCache {
        std::string path;
        ~RemoveCache() { std::filesystem::remove_all(path); }
    } removeCache{cacheBase};
    // A check is remembered only for a file unchanged for a few seconds.
    struct stat st {};
    ::fstat(fd, &st);
    const long aged = long(std::time(nullptr) - st.st_ctim.tv_sec);
    if (aged < 4)
        ::sleep(unsigned(4 - aged));

    // The first use reads the list whole; a later one starts at once.
    const QString listPath = QString::fromStdString(path);
    int round = 0;
    for (const bool cold : {true, false}) {
        // The best of three of each, on a machine that others share.
        double reading = 1e9, checking = 1e9;
        for (int run = 0; run < 3; ++run) {
            if (cold)
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            reading = std::min(reading, readWhole(fd));
            if (cold)
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            freshCache(cacheBase, round++);
            start = std::chrono::steady_clock::now();
            const BreachList first(listPath, {});
            checking = std::min(checking, seconds(start));
        }
        const char* name = cold ? "cold" : "warm";
        std::printf("%s: first use %.2f s (%.0f MB/s), reading the file once %.2f s (%.0f MB/s)\n", name, checking,
                    double(size) / checking / 1e6, reading, double(size) / reading / 1e6);
        std::printf("ratio %s first use / reading the file once: %.2f\n", name, checking / reading);
    }
    start = std::chrono::steady_clock::now();
    const BreachList later(listPath, {});
    std::printf("later use: %.3f ms, %llu bytes read\n", seconds(start) * 1e3, (unsigned long long)later.reads().bytes);

    // Half in the list, half random passwords (absent).
    std::vector<BreachList::Digest> present;
    std::mt19937_64 pick(4);
    char hex[40];
    for (int k = 0; k < kPasswords / 2; ++k) {
        hashOf(pick() % lines, lines, hex);
        present.push_back(digestOf(hex));
    }
    std::vector<QString> absent;
    for (int k = 0; k < kPasswords / 2; ++k)
        absent.push_back(QStringLiteral("guess-%1-%2").arg(k).arg(pick()));

    const BreachList list(listPath, {});
    std::vector<char> page(4096);
    std::vector<off_t> pages;
    for (int k = 0; k < kPasswords; ++k)
        pages.push_back(off_t((pick() % std::uint64_t(size / 4096)) * 4096));
    // Cold: the file's pages dropped first. Warm: the same reads again, so
    // both the lookups and the reference find their pages cached.
    for (const bool cold : {true, false}) {
        // The reference: as many random 4 KiB pages of the same file.
        if (cold)
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        start = std::chrono::steady_clock::now();
        for (const off_t at : pages)
            if (::pread(fd, page.data(), page.size(), at) < 0)
                return 1;
        const double pages = seconds(start);

        if (cold)
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        const BreachList::Reads before = list.reads();
        start = std::chrono::steady_clock::now();
        std::uint64_t found = 0;
        for (const BreachList::Digest& digest : present)
            found += list.count(digest) > 0;
        for (const QString& password : absent)
            found += list.count(password) > 0;
        const double lookups = seconds(start);
        if (found != present.size()) {
            std::printf("wrong answer: %llu of %zu found\n", (unsigned long long)found, present.size());
            return 1;
        }
        const char* name = cold ? "cold" : "warm";
        std::printf("%s: lookup %.1f us a password (%d: half present; %.1f reads, %.0f bytes), 4 KiB page %.1f us\n",
                    name, lookups / kPasswords * 1e6, kPasswords,
                    double(list.reads().calls - before.calls) / kPasswords,
                    double(list.reads().bytes - before.bytes) / kPasswords, pages / kPasswords * 1e6);
        std::printf("ratio %s lookup / one random 4 KiB page read: %.2f\n", name, lookups / pages);
    }

    // The whole command on 1,000 passwords, the zxcvbn estimate included.
    std::string input = path + ".in";
    {
        std::string text;
        for (int k = 0; k < kPasswords; ++k)
            text += "Guess" + std::to_string(pick() % 1000000) + "!\n";
        const int in = ::open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || ::write(in, text.data(), text.size()) != ssize_t(text.size()))
            return 1;
        ::close(in);
    }
    struct Remove removeInput {
        input
    };
    const ChildRun estimateOnly = runChild({QV_CLI_PATH, "check", input});
    const ChildRun withList = runChild({QV_CLI_PATH, "check", "--hibp", path, input});
    std::printf("quorvane-cli check: %.1f us a password; with --hibp %.1f us (status %d / %d)\n",
                estimateOnly.seconds / kPasswords * 1e6, withList.seconds / kPasswords * 1e6, estimateOnly.status,
                withList.status);
    std::printf("ratio check --hibp / check: %.2f\n", withList.seconds / estimateOnly.seconds);
    ::close(fd);
    return 0;
}
