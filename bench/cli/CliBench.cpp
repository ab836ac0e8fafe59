// Peak memory and time of quorvane-cli streaming large counts, against a run
// of one password in the same process: a ratio near 1 means memory stays
// flat whatever the count. Figures come from wait4's rusage of each child.
#include "bench/support/ChildRun.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Run = ChildRun;

// The CLI with its standard output into /dev/null (or its input from a file).
Run runCli(std::vector<std::string> args, const char* input = nullptr)
{
    args.insert(args.begin(), QV_CLI_PATH);
    return runChild(args, input);
}

void report(const char* name, const Run& run, const Run& reference)
{
    std::printf("%-40s peak %7.1f MB  %6.2f s  status %d\n", name, run.peakKiB / 1024.0, run.seconds, run.status);
    std::printf("ratio %-34s peak memory / one password: %.2f\n", name,
                double(run.peakKiB) / double(reference.peakKiB));
}

} // namespace

int main()
{
    const Run one = runCli({"generate", "--count", "1"});
    std::printf("%-40s peak %7.1f MB\n", "generate --count 1 (reference)", one.peakKiB / 1024.0);
    report("generate --count 10000000", runCli({"generate", "--count", "10000000"}), one);
    report("phrase --count 10000000", runCli({"phrase", "--count", "10000000"}), one);
    report("generate --rules --count 10000000",
           runCli({"generate", "--rules",
                   "minlength: 8; required: lower; required: upper; required: digit; "
                   "required: [-().&@?#,/+]; max-consecutive: 2",
                   "--count", "10000000"}),
           one);

    char list[] = "/tmp/qv_cli_bench_XXXXXX";
    const int fd = mkstemp(list);
    close(fd);
    const Run made = runCli({"generate", "--count", "10000000", "--output", list});
    report("generate --count 10000000 --output FILE", made, one);
    char pass[] = "/tmp/qv_cli_bench_pass_XXXXXX";
    const int passFd = mkstemp(pass);
    [[maybe_unused]] ssize_t put = write(passFd, "bench\n", 6);
    close(passFd);
    report("encrypt of 10000000 lines", runCli({"encrypt", "--passphrase-file", pass}, list), one);

    // A key, not a passphrase: scrypt's own 256 MiB would hide the list's share.
    char key[] = "/tmp/qv_cli_bench_key_XXXXXX";
    const int keyFd = mkstemp(key);
    const std::string identity = "AGE-SECRET-KEY-1G0QPLRFDXA7ET30XPCV0VEPTM0HS66P5RWAPAYDMM8LRG75KUMDST8K5GD\n";
    put = write(keyFd, identity.data(), identity.size());
    close(keyFd);
    const Run sealed = runCli({"generate", "--count", "10000000", "--seal", "--recipient",
                               "age1vpj7xklagrvzcwft8wg7en4ztytgjptpvvklawyvs4zyy9984s4sw86957", "--output", list});
    if (sealed.status != 0)
        std::printf("generate --seal failed: status %d\n", sealed.status);
    report("unseal of 10000000 sealed passwords", runCli({"unseal", "--identity", key, list}), one);
    unlink(list);
    unlink(pass);
    unlink(key);
    return 0;
}
