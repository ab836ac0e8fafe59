// Opening a 100 MB age file with qv_age next to the reference age tool, in the
// same run on the same files. Prints the times, then one line per pair:
//   ratio <name>: X.XX   (our time / age's time; below 1 is faster)
// The payload pair uses an X25519 file (key unwrapping is negligible); the
// scrypt pair times our scrypt alone against age opening an empty file with
// the same passphrase and work factor (age's time includes its start-up).

#include "tests/support/AgeTool.h"

#include "age/AgeFile.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

using namespace qv::age;
using qv::test::readFile;
using qv::test::runOnTerminal;
using qv::test::writeFile;

namespace {

constexpr std::size_t kSize = 100u << 20;
constexpr int kWorkFactor = kDefaultWorkFactor;
constexpr int kRuns = 3;
const char* const kPassphrase = "benchmark passphrase";

double bestSeconds(const std::function<void()>& f)
{
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Best user + system CPU time of f, counted for this process (RUSAGE_SELF)
// or for the children it waited for (RUSAGE_CHILDREN): steadier than wall
// time on a machine that others load. Also the page faults of the best run.
struct Cpu {
    double seconds = 1e9;
    long faults = 0;
};
Cpu bestCpu(int who, const std::function<void()>& f)
{
    const auto sample = [who] {
        rusage u{};
        getrusage(who, &u);
        return u;
    };
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    Cpu best;
    for (int i = 0; i < kRuns; ++i) {
        const rusage a = sample();
        f();
        const rusage b = sample();
        const double used = seconds(b.ru_utime) - seconds(a.ru_utime) + seconds(b.ru_stime) - seconds(a.ru_stime);
        if (used < best.seconds)
            best = {used, b.ru_minflt - a.ru_minflt};
    }
    return best;
}

std::string asText(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

void runAge(const std::vector<std::string>& argv, const std::string& passphrase = {})
{
    const auto r = runOnTerminal(argv, passphrase, 600);
    if (r.exitCode != 0) {
        std::fprintf(stderr, "age failed (%d): %s\n", r.exitCode, r.terminal.c_str());
        std::exit(1);
    }
}

} // namespace

int main()
{
    if (access(QV_AGE_TOOL, X_OK) != 0) {
        std::fprintf(stderr, "%s is missing: install the Debian package age\n", QV_AGE_TOOL);
        return 1;
    }
    char templ[] = "/tmp/qv_age_bench_XXXXXX";
    if (!mkdtemp(templ))
        return 1;
    const std::string dir = templ;

    std::vector<std::uint8_t> plain(kSize);
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i < plain.size(); i += 8) {
        const std::uint64_t v = rng();
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&v), 8, plain.begin() + static_cast<std::ptrdiff_t>(i));
    }
    const X25519KeyPair key = generateX25519();
    writeFile(dir + "/key.txt", key.identity + "\n");
    writeFile(dir + "/x25519.age", asText(seal(plain, std::vector{Recipient::x25519(key.recipient)})));
    writeFile(dir + "/scrypt.age", asText(seal(plain, std::vector{Recipient::passphrase(kPassphrase, kWorkFactor)})));
    writeFile(dir + "/scrypt0.age", asText(seal({}, std::vector{Recipient::passphrase(kPassphrase, kWorkFactor)})));
    plain.clear();
    plain.shrink_to_fit();

    const std::vector<Identity> keyId = {Identity::x25519(key.identity)};
    const std::vector<Identity> passId = {Identity::passphrase(kPassphrase)};
    auto openFile = [](const std::string& path, const std::vector<Identity>& ids) {
        const std::string file = readFile(path);
        const qv::SecretVector s =
            open(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), ids);
        if (s.size() != kSize && path.find("scrypt0") == std::string::npos)
            std::exit(2);
    };

    // Like age -o /dev/null: the file read in 1 MiB pieces through the
    // streaming Opener, plaintext discarded after it verified.
    auto streamFile = [](const std::string& path, const std::vector<Identity>& ids) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> buf(1 << 20);
        std::size_t total = 0;
        Opener opener(ids, [&](std::span<const std::uint8_t> b) { total += b.size(); });
        while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
            opener.write(
                std::span(reinterpret_cast<const std::uint8_t*>(buf.data()), static_cast<std::size_t>(in.gcount())));
        opener.finish();
        if (total != kSize)
            std::exit(2);
    };
    const double oursPayload = bestSeconds([&] { streamFile(dir + "/x25519.age", keyId); });
    // Whole-buffer open: adds reading 100 MB into memory and a fresh 100 MB result.
    const double oursWhole = bestSeconds([&] { openFile(dir + "/x25519.age", keyId); });
    const double agePayload = bestSeconds([&] {
        runAge({QV_AGE_TOOL, "-d", "-i", dir + "/key.txt", "-o", "/dev/null", dir + "/x25519.age"});
    });

    const std::vector<std::uint8_t> salt(44, 7);
    const double oursScrypt = bestSeconds([&] {
        Key32 out;
        scrypt(kPassphrase, salt, kWorkFactor, out);
    });
    const double ageScrypt = bestSeconds([&] {
        runAge({QV_AGE_TOOL, "-d", "-o", "/dev/null", dir + "/scrypt0.age"}, kPassphrase);
    });

    const Cpu oursScryptCpu = bestCpu(RUSAGE_SELF, [&] {
        Key32 out;
        scrypt(kPassphrase, salt, kWorkFactor, out);
    });
    const Cpu ageScryptCpu = bestCpu(RUSAGE_CHILDREN, [&] {
        runAge({QV_AGE_TOOL, "-d", "-o", "/dev/null", dir + "/scrypt0.age"}, kPassphrase);
    });

    const double oursTotal = bestSeconds([&] { openFile(dir + "/scrypt.age", passId); });
    const double ageTotal = bestSeconds([&] {
        runAge({QV_AGE_TOOL, "-d", "-o", "/dev/null", dir + "/scrypt.age"}, kPassphrase);
    });

    std::filesystem::remove_all(dir);

    std::printf("100 MB payload, X25519 file:     ours %.3f s streaming (%.3f s whole-buffer open), age %.3f s\n",
                oursPayload, oursWhole, agePayload);
    std::printf("scrypt at work factor %d:         ours %.3f s (scrypt alone), age %.3f s (empty file)\n", kWorkFactor,
                oursScrypt, ageScrypt);
    std::printf("scrypt CPU time (user + system):  ours %.3f s (%ld page faults), age %.3f s (%ld page faults)\n",
                oursScryptCpu.seconds, oursScryptCpu.faults, ageScryptCpu.seconds, ageScryptCpu.faults);
    std::printf("100 MB passphrase file, whole:   ours %.3f s, age %.3f s\n", oursTotal, ageTotal);
    std::printf("ratio age payload (goal <= 1.0): %.2f\n", oursPayload / agePayload);
    std::printf("ratio age scrypt (goal <= 1.2): %.2f\n", oursScrypt / ageScrypt);
    std::printf("ratio age scrypt CPU (goal <= 1.2): %.2f\n", oursScryptCpu.seconds / ageScryptCpu.seconds);
    std::printf("ratio age passphrase file: %.2f\n", oursTotal / ageTotal);
    return 0;
}
