// generate --rules against plain generate of the same length, in one run:
// time per password of three real sites' rules, each over alnum passwords of
// its length (goal: at most 2x), and a rule rejection could not serve.
#include "bench/support/ChildRun.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Seconds of the CLI's run with its standard output into /dev/null; the best of three.
double runCli(std::vector<std::string> args)
{
    args.insert(args.begin(), QV_CLI_PATH);
    double best = 1e300;
    for (int k = 0; k < 3; ++k) {
        const ChildRun run = runChild(args);
        if (run.status != 0)
            std::printf("status %d for %s\n", run.status, args[3].c_str());
        best = std::min(best, run.seconds);
    }
    return best;
}

} // namespace

int main()
{
    const int count = 1000000;
    const std::string n = std::to_string(count);
    struct Rule {
        const char* site;
        const char* text;
        int length; // what the rules choose by default
    } rules[] = {
        {"apple.com",
         "minlength: 8; maxlength: 63; required: lower; required: upper; required: digit; allowed: ascii-printable;",
         20},
        {"activision.com", "minlength: 8; maxlength: 20; max-consecutive: 2; required: lower, upper; required: digit;",
         20},
        {"aeon.co.jp",
         "minlength: 8; maxlength: 8; max-consecutive: 3; required: digit; required: upper,lower,[#$+./:=?@[^_|~]];",
         8},
    };
    for (const Rule& rule : rules) {
        const double ours = runCli({"generate", "--rules", rule.text, "-c", n});
        const double plain = runCli({"generate", "-l", std::to_string(rule.length), "-c", n});
        std::printf("%-16s --rules %7.1f ns/password, plain generate -l %d %7.1f ns/password\n", rule.site,
                    ours / count * 1e9, rule.length, plain / count * 1e9);
        std::printf("ratio rules %-16s: %.2f (goal <= 2)\n", rule.site, ours / plain);
    }
    // Twelve single-character classes, twelve long, no repeats: 1 in 18,000
    // strings passes, so the passwords come exactly from the counts.
    std::string rare;
    for (char c = 'a'; c <= 'l'; ++c)
        rare += std::string("required: [") + c + "]; ";
    rare += "max-consecutive: 1; maxlength: 12";
    const int few = 10000;
    const double exact = runCli({"generate", "--rules", rare, "-c", std::to_string(few)});
    const double startup = runCli({"generate", "--rules", rare, "-c", "1"});
    std::printf("exact sampling (12 classes of 1, length 12): %.1f us/password, start with the count %.1f ms\n",
                (exact - startup) / (few - 1) * 1e6, startup * 1e3);

    // The costliest rules the bounds accept, one password each, and rules
    // past them, refused: CPU time and peak memory against the budget of
    // 1 s and 256 MB, the least CPU time of three runs.
    const auto classes = [](char first, char last) {
        std::string text;
        for (char c = first; c <= last; ++c)
            text += std::string("required: [") + c + "]; ";
        return text;
    };
    struct Costly {
        const char* what;
        std::string rules;
        int length;
        int status;
    } costly[] = {
        {"4 classes, runs of 38, length 4096",
         "required: upper; required: lower; required: digit; required: special; max-consecutive: 38", 4096, 0},
        {"runs of 975, length 4096", "minlength: 4096; max-consecutive: 975", 0, 0},
        {"8 one-character classes, runs of 1, length 1300", classes('a', 'h') + "max-consecutive: 1", 1300, 0},
        {"16 one-character classes, length 64", classes('a', 'p'), 64, 0},
        {"16 classes of 1 and lower, length 20 (table)", classes('A', 'P') + "allowed: lower", 20, 0},
        {"8 classes, runs of 1, length 2700 (refused)", classes('a', 'h') + "max-consecutive: 1", 2700, 2},
        {"16 classes, runs of 3000, length 4000 (refused)",
         classes('a', 'p') + "allowed: upper; max-consecutive: 3000; minlength: 4000", 0, 2},
    };
    double worstCpu = 0;
    long worstPeak = 0;
    for (const Costly& c : costly) {
        std::vector<std::string> args = {QV_CLI_PATH, "generate", "--rules", c.rules};
        if (c.length != 0)
            args.insert(args.end(), {"-l", std::to_string(c.length)});
        ChildRun kept;
        kept.cpuSeconds = 1e300;
        for (int k = 0; k < 3; ++k) {
            const ChildRun run = runChild(args);
            if (run.status != c.status)
                std::printf("status %d for %s\n", run.status, c.what);
            if (run.cpuSeconds < kept.cpuSeconds)
                kept = run;
        }
        std::printf("%-50s %6.3f s CPU %6.3f s wall %7.1f MB peak\n", c.what, kept.cpuSeconds, kept.seconds,
                    kept.peakKiB / 1024.0);
        worstCpu = std::max(worstCpu, kept.cpuSeconds);
        worstPeak = std::max(worstPeak, kept.peakKiB);
    }
    std::printf("ratio costliest rules CPU / 1 s: %.2f (goal < 1)\n", worstCpu);
    std::printf("ratio costliest rules peak / 256 MB: %.2f (goal < 1)\n", worstPeak / 1024.0 / 256);
    return 0;
}
