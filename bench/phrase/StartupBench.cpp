// Start-up of `quorvane-cli phrase` against `quorvane-cli generate`: one
// phrase or password a run, many runs interleaved so that both meet the same
// load; the least wall time and the least CPU time of each, and their
// ratios (goal: phrase within 1.5 times generate).
#include "bench/support/ChildRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Best {
    double seconds = 1e9, cpuSeconds = 1e9;
};

void take(Best& best, const std::vector<std::string>& command)
{
    const ChildRun run = runChild(command);
    if (run.status != 0) {
        std::fprintf(stderr, "%s %s failed (status %d)\n", command[0].c_str(), command[1].c_str(), run.status);
        std::exit(1);
    }
    best.seconds = std::min(best.seconds, run.seconds);
    best.cpuSeconds = std::min(best.cpuSeconds, run.cpuSeconds);
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 50;
    Best generate, phrase;
    for (int k = 0; k < runs; ++k) {
        take(generate, {QV_CLI_PATH, "generate"});
        take(phrase, {QV_CLI_PATH, "phrase"});
    }
    std::printf("%-24s %8.2f ms wall %8.2f ms CPU (least of %d)\n", "quorvane-cli generate", generate.seconds * 1e3,
                generate.cpuSeconds * 1e3, runs);
    std::printf("%-24s %8.2f ms wall %8.2f ms CPU\n", "quorvane-cli phrase", phrase.seconds * 1e3,
                phrase.cpuSeconds * 1e3);
    std::printf("ratio phrase / generate start-up, wall: %.2f (goal <= 1.5)\n", phrase.seconds / generate.seconds);
    std::printf("ratio phrase / generate start-up, CPU:  %.2f (goal <= 1.5)\n",
                phrase.cpuSeconds / generate.cpuSeconds);
    return 0;
}
