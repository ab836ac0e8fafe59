// Time per passphrase of quorvane-cli phrase against the word-passphrase
// tools Debian ships: xkcdpass makes a batch in one run like ours; diceware
// and keepassxc-cli make one a run, so runs are timed and divided. All make
// eight words of the EFF large list. Best of three for each.
#include "bench/support/ChildRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Seconds for one run with standard output to /dev/null; exits on failure,
// as a missing tool must not pass for a fast one.
double timeRun(const std::vector<std::string>& command)
{
    const ChildRun run = runChild(command);
    if (run.status != 0) {
        std::fprintf(stderr, "%s failed (status %d); install the Debian package\n", command[0].c_str(), run.status);
        std::exit(1);
    }
    return run.seconds;
}

// The best of three of runs runs in a row, per passphrase made.
double perPhrase(const std::vector<std::string>& command, int runs, int phrasesPerRun)
{
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        double total = 0;
        for (int k = 0; k < runs; ++k)
            total += timeRun(command);
        best = std::min(best, total);
    }
    return best / (double(runs) * phrasesPerRun);
}

} // namespace

int main()
{
    constexpr int kBatch = 100000, kSingleRuns = 20;
    const double ours = perPhrase({QV_CLI_PATH, "phrase", "-w", "8", "-c", std::to_string(kBatch)}, 1, kBatch);
    std::printf("%-42s %12.3f us per passphrase\n", "quorvane-cli phrase -c 100000", ours * 1e6);
    struct Peer {
        const char* name;
        std::vector<std::string> command;
        int runs, perRun;
    } peers[] = {
        {"xkcdpass -n 8 -c 100000", {"xkcdpass", "-w", "eff-long", "-n", "8", "-c", std::to_string(kBatch)}, 1, kBatch},
        {"diceware -n 8 (one a run)", {"diceware", "-n", "8", "-w", "en_eff"}, kSingleRuns, 1},
        {"keepassxc-cli diceware -W 8 (one a run)", {"keepassxc-cli", "diceware", "-W", "8"}, kSingleRuns, 1},
    };
    for (const Peer& peer : peers) {
        const double theirs = perPhrase(peer.command, peer.runs, peer.perRun);
        std::printf("%-42s %12.3f us per passphrase\n", peer.name, theirs * 1e6);
        std::printf("ratio %-42s time per passphrase / ours: %.0f\n", peer.name, theirs / ours);
    }
    return 0;
}
