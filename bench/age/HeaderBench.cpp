// Hostile headers: files with a large header and almost no payload, opened
// by qv_age and by the age tool. One row per header size up to the limit and
// per shape (one huge stanza body, many small stanzas, or many stanzas
// without a body, the most stanzas a size holds; binary or armored, and ours
// also fed 48 bytes at a time as armor hands them on), then
//   ratio <name>: X.XX   (our time / age's time; below 1 is faster)
// Then the empty stanzas at the limit as a list's opening reads them (the
// CLI's unseal: who the list is for, then the key; the window: the opening),
// refused as sealed to another key. The budget: every header up to the limit
// opens or is refused in under 50 ms of CPU time, or the program ends with
// status 1. A header just beyond the limit must be refused.

#include "tests/support/AgeTool.h"

#include "age/AgeFile.h"
#include "age/Armor.h"
#include "age/Header.h"
#include "age/Stream.h"
#include "engine/EngineError.h"
#include "engine/storage/SealedList.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace qv::age;
using qv::test::runOnTerminal;
using qv::test::writeFile;

namespace {

constexpr double kBudgetSeconds = 0.050;
constexpr int kRuns = 3;

double threadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The least wall time of kRuns runs, and in *cpu the least user + system
// time of this thread.
double bestSeconds(const std::function<void()>& f, double* cpu = nullptr)
{
    double best = 1e9, bestCpu = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        const double c0 = threadCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        bestCpu = std::min(bestCpu, threadCpuSeconds() - c0);
    }
    if (cpu)
        *cpu = bestCpu;
    return best;
}

using Bytes = std::vector<std::uint8_t>;

enum class Shape { One, Many, Empty };

// The header: one stanza of an unknown type with a body of `body` bytes,
// `body` / 32 stanzas of 32 bytes each, or `body` / 6 stanzas "-> a" without
// a body; then the real X25519 stanza.
std::string headerOf(const Recipient& recipient, const FileKey& fileKey, std::size_t body, Shape shape)
{
    std::vector<Stanza> stanzas;
    if (shape == Shape::Many)
        stanzas.assign(body / 32, Stanza{{"junk", "arg"}, Bytes(32, 0x5a)});
    else if (shape == Shape::Empty)
        stanzas.assign(body / 6, Stanza{{"a"}, {}});
    else
        stanzas.push_back(Stanza{{"junk"}, Bytes(body, 0x5a)});
    stanzas.push_back(recipient.wrap(fileKey));
    return serializeHeader(stanzas, fileKey);
}

// The largest junk that keeps the header within size.
std::size_t junkFor(const Recipient& recipient, std::size_t size, Shape shape)
{
    const FileKey fileKey{};
    std::size_t low = 0, high = size;
    while (low + 1 < high) {
        const std::size_t middle = (low + high) / 2;
        (headerOf(recipient, fileKey, middle, shape).size() <= size ? low : high) = middle;
    }
    return low;
}

Bytes fileOf(const Recipient& recipient, std::size_t junk, Shape shape, bool armored, std::size_t* headerSize)
{
    FileKey fileKey;
    randomBytes(std::span(fileKey.data(), fileKey.size()));
    const std::string header = headerOf(recipient, fileKey, junk, shape);
    *headerSize = header.size();
    Bytes file(header.begin(), header.end());
    StreamEncryptor stream(fileKey,
                           [&](std::span<const std::uint8_t> b) { file.insert(file.end(), b.begin(), b.end()); });
    stream.write(Bytes(100, 'p'));
    stream.finish();
    return armored ? armor(file) : file;
}

// Opens file fed in pieces of `piece` bytes; true when it opened.
bool openInPieces(const Bytes& file, const std::vector<Identity>& ids, std::size_t piece)
{
    std::size_t total = 0;
    try {
        Opener opener(ids, [&](std::span<const std::uint8_t> b) { total += b.size(); });
        for (std::size_t at = 0; at < file.size(); at += piece)
            opener.write(std::span(file).subspan(at, std::min(piece, file.size() - at)));
        opener.finish();
    } catch (const AgeError&) {
        return false;
    }
    return total == 100;
}

} // namespace

int main()
{
    if (access(QV_AGE_TOOL, X_OK) != 0) {
        std::fprintf(stderr, "%s is missing: install the Debian package age\n", QV_AGE_TOOL);
        return 1;
    }
    char templ[] = "/tmp/qv_header_bench_XXXXXX";
    if (!mkdtemp(templ))
        return 1;
    const std::string dir = templ;
    const X25519KeyPair key = generateX25519();
    writeFile(dir + "/key.txt", key.identity + "\n");
    const Recipient recipient = Recipient::x25519(key.recipient);
    const std::vector<Identity> ids = {Identity::x25519(key.identity)};

    // The budget holds for the CPU time: on a loaded machine the wall time
    // also measures the neighbours.
    bool withinBudget = true;
    double worst = 0, worstWall = 0;
    std::printf("%-10s %-6s %-8s %10s %12s %12s %10s %10s %7s\n", "header", "shape", "form", "bytes", "ours whole",
                "ours 48 B", "ours CPU", "age -d", "ratio");
    for (std::size_t size : {std::size_t(64) << 10, std::size_t(256) << 10, std::size_t(512) << 10, kMaxHeaderSize}) {
        for (Shape shape : {Shape::One, Shape::Many, Shape::Empty}) {
            const std::size_t junk = junkFor(recipient, size, shape);
            for (bool armored : {false, true}) {
                std::size_t headerSize = 0;
                const Bytes file = fileOf(recipient, junk, shape, armored, &headerSize);
                const std::string path = dir + "/file.age";
                writeFile(path, std::string(file.begin(), file.end()));
                bool opened = true;
                double wholeCpu = 0, piecesCpu = 0;
                const double whole =
                    bestSeconds([&] { opened = opened && openInPieces(file, ids, file.size()); }, &wholeCpu);
                const double pieces = bestSeconds([&] { opened = opened && openInPieces(file, ids, 48); }, &piecesCpu);
                int ageStatus = 0;
                const double age = bestSeconds([&] {
                    ageStatus =
                        runOnTerminal({QV_AGE_TOOL, "-d", "-i", dir + "/key.txt", "-o", "/dev/null", path}).exitCode;
                });
                const double ours = std::max(whole, pieces), oursCpu = std::max(wholeCpu, piecesCpu);
                worst = std::max(worst, oursCpu);
                worstWall = std::max(worstWall, ours);
                withinBudget = withinBudget && opened && oursCpu < kBudgetSeconds;
                std::printf("%-10zu %-6s %-8s %10zu %10.1f ms %9.1f ms %7.1f ms %7.1f ms %7.2f%s%s\n", size,
                            shape == Shape::One    ? "one"
                            : shape == Shape::Many ? "many"
                                                   : "empty",
                            armored ? "armored" : "binary", headerSize, whole * 1e3, pieces * 1e3, oursCpu * 1e3,
                            age * 1e3, ours / age, opened ? "" : "  NOT OPENED",
                            ageStatus == 0 ? "" : "  (age refused it)");
            }
        }
    }
    // Empty stanzas at the limit, opened as a list is, with a key they are not for.
    const std::vector<Identity> other = {Identity::x25519(generateX25519().identity)};
    for (bool armored : {false, true}) {
        std::size_t headerSize = 0;
        const Bytes file =
            fileOf(recipient, junkFor(recipient, kMaxHeaderSize, Shape::Empty), Shape::Empty, armored, &headerSize);
        bool refused = true;
        const auto refusedBy = [&](const std::function<void()>& open) {
            try {
                open();
                refused = false;
            } catch (const qv::EngineError& error) {
                refused = refused && error.code() == qv::ErrorCode::SealedNoKeyMatched;
            }
        };
        double unsealCpu = 0, windowCpu = 0;
        const double unseal = bestSeconds(
            [&] {
                refusedBy([&] {
                    std::size_t at = 0;
                    qv::SealedListReader reader({[&](char* buffer, qsizetype count) {
                                                     const std::size_t n =
                                                         std::min(std::size_t(count), file.size() - at);
                                                     std::copy_n(file.begin() + std::ptrdiff_t(at), n, buffer);
                                                     at += n;
                                                     return qsizetype(n);
                                                 },
                                                 [&] { at = 0; }},
                                                other);
                });
            },
            &unsealCpu);
        const double window = bestSeconds(
            [&] {
                refusedBy([&] {
                    qv::unsealListFile(
                        QByteArrayView(reinterpret_cast<const char*>(file.data()), qsizetype(file.size())), other);
                });
            },
            &windowCpu);
        worst = std::max({worst, unsealCpu, windowCpu});
        worstWall = std::max({worstWall, unseal, window});
        withinBudget = withinBudget && refused && std::max(unsealCpu, windowCpu) < kBudgetSeconds;
        std::printf("empty stanzas as a list opens them, %s (%zu bytes): unseal %.1f ms (CPU %.1f ms), the window "
                    "%.1f ms (CPU %.1f ms)%s\n",
                    armored ? "armored" : "binary", headerSize, unseal * 1e3, unsealCpu * 1e3, window * 1e3,
                    windowCpu * 1e3, refused ? ", refused" : "  NOT REFUSED AS ANOTHER KEY'S");
    }
    // Just beyond the limit: refused, and as fast.
    std::size_t headerSize = 0;
    const Bytes beyond =
        fileOf(recipient, junkFor(recipient, kMaxHeaderSize, Shape::One) + 64, Shape::One, false, &headerSize);
    bool refused = true;
    const double refusal = bestSeconds([&] { refused = refused && !openInPieces(beyond, ids, 48); });
    std::printf("beyond the limit (%zu bytes): %s in %.1f ms\n", headerSize, refused ? "refused" : "OPENED",
                refusal * 1e3);
    std::filesystem::remove_all(dir);
    std::printf("slowest ours: %.1f ms CPU, %.1f ms wall\n", worst * 1e3, worstWall * 1e3);
    std::printf("ratio header limit worst CPU vs budget %.0f ms: %.2f\n", kBudgetSeconds * 1e3, worst / kBudgetSeconds);
    if (!withinBudget || !refused || refusal >= kBudgetSeconds) {
        std::printf("budget EXCEEDED\n");
        return 1;
    }
    std::printf("budget held\n");
    return 0;
}
