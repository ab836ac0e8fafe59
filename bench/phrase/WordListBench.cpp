// Loading a --wordlist of 1,000,000 words: quorvane-cli phrase with it
// (wall and CPU time, peak memory; the least CPU time of three) against the same command
// with the list it carries, and against `sort -u` of the same file, the
// least a tool that keeps each word once must do. The engine's part
// (readWordList, phraseWords) is timed in this process too.
#include "bench/support/ChildRun.h"
#include "engine/generation/PhraseGenerator.h"
#include "engine/generation/WordList.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

ChildRun best(const std::vector<std::string>& command)
{
    ChildRun kept;
    kept.cpuSeconds = 1e9;
    for (int k = 0; k < 3; ++k) {
        const ChildRun run = runChild(command);
        if (run.status != 0) {
            std::fprintf(stderr, "%s failed (status %d)\n", command[0].c_str(), run.status);
            std::exit(1);
        }
        if (run.cpuSeconds < kept.cpuSeconds)
            kept = run;
    }
    return kept;
}

} // namespace

int main()
{
    // Words of the EFF list with a number after them: a million distinct
    // words of 4 to 16 letters, about 10 MB.
    const QStringList& eff = qv::effLargeWords();
    QByteArray text;
    constexpr int kWords = 1000000;
    for (int k = 0; k < kWords; ++k)
        text += eff[k % eff.size()].toUtf8() + QByteArray::number(k / eff.size()) + '\n';
    const std::string path = "/tmp/qv-wordlist-bench.txt";
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return 1;
    file.close();

    double engine = 1e9;
    for (int k = 0; k < 3; ++k) {
        const auto start = std::chrono::steady_clock::now();
        const QStringList words = qv::readWordList(text, QStringLiteral("bench"));
        const QStringList usable = qv::phraseWords(words, u"-", false, {});
        engine = std::min(engine, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (words.size() != kWords || usable.size() < kWords / 2)
            return 1;
    }
    const ChildRun own = best({QV_CLI_PATH, "phrase", "--wordlist", path});
    const ChildRun carried = best({QV_CLI_PATH, "phrase"});
    const ChildRun sorted = best({"sort", "-u", path});
    std::printf("readWordList + phraseWords, 1,000,000 words: %.3f s\n", engine);
    std::printf("phrase --wordlist (1,000,000 words): %.3f s wall, %.3f s CPU, %.1f MB peak\n", own.seconds,
                own.cpuSeconds, own.peakKiB / 1024.0);
    std::printf("phrase (carried list):               %.3f s wall, %.3f s CPU, %.1f MB peak\n", carried.seconds,
                carried.cpuSeconds, carried.peakKiB / 1024.0);
    std::printf("sort -u of the list:                 %.3f s wall, %.3f s CPU\n", sorted.seconds, sorted.cpuSeconds);
    std::printf("ratio wordlist load CPU (--wordlist - carried) / sort -u CPU: %.2f (goal <= 1)\n",
                (own.cpuSeconds - carried.cpuSeconds) / sorted.cpuSeconds);
    std::printf("ratio wordlist load CPU / 1 s: %.2f (goal well under 1)\n", own.cpuSeconds - carried.cpuSeconds);
    std::remove(path.c_str());
    return 0;
}
