// check: how guessable passwords are, and whether a breach list holds them,
// offline. Passwords come from a file or standard input, never from the
// command line, and are never printed.

#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/ParsedOptions.h"
#include "cli/Passphrase.h"
#include "cli/TextStream.h"
#include "engine/generation/GuessEstimate.h"
#include "engine/generation/WordList.h"
#include "engine/storage/BreachList.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <QStringList>

#include <cerrno>
#include <cmath>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::cli {
namespace {

// For scripts: some password is in the breach list; some falls below
// --min-bits. A breach outranks a weak password, and either outranks a
// failure after it: what was found stays true whatever fails later.
constexpr int kBreached = 3;
constexpr int kBelowBar = 4;

// Figures of strength are cut, never rounded up: a password is never shown
// stronger than it is.
double cut(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::floor(value * scale + 1e-9) / scale;
}

struct Verdict {
    std::optional<qint64> line; // none for a password typed at the terminal
    GuessEstimate estimate;
    const BreachList* list = nullptr;
    std::uint64_t seen = 0;
    std::optional<int> bar;
};

bool below(const Verdict& v) { return v.bar && v.estimate.bits < *v.bar; }

QString reportLine(const Verdict& v, bool json)
{
    if (json) {
        QJsonObject object{{QStringLiteral("line"), v.line ? QJsonValue(*v.line) : QJsonValue()},
                           {QStringLiteral("bits"), cut(v.estimate.bits, 2)},
                           {QStringLiteral("log10"), cut(v.estimate.log10, 2)},
                           {QStringLiteral("breached"), v.list ? QJsonValue(double(v.seen)) : QJsonValue()},
                           {QStringLiteral("counted"), v.estimate.counted}};
        if (!v.estimate.pattern.isEmpty())
            object.insert(QStringLiteral("pattern"), v.estimate.pattern);
        if (v.bar)
            object.insert(QStringLiteral("belowMinBits"), below(v));
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + u'\n';
    }
    QString text = (v.line ? QStringLiteral("line %1").arg(*v.line) : QStringLiteral("password")) +
                   QStringLiteral(": %1 bits, 10^%2 guesses")
                       .arg(cut(v.estimate.bits, 1), 0, 'f', 1)
                       .arg(cut(v.estimate.log10, 1), 0, 'f', 1);
    if (!v.estimate.pattern.isEmpty())
        text += QStringLiteral(" (%1%2)").arg(v.estimate.pattern,
                                              v.estimate.counted ? QStringLiteral(", counted exactly") : QString());
    if (v.list)
        text += v.seen == 0 ? QStringLiteral(", not in the breach list")
                            : QStringLiteral(", in the breach list %1 time%2").arg(v.seen).arg(v.seen == 1 ? "" : "s");
    if (v.bar)
        text += below(v) ? QStringLiteral(", below the bar of %1 bits").arg(*v.bar)
                         : QStringLiteral(", meets the bar of %1 bits").arg(*v.bar);
    return text + u'\n';
}

// A FILE that is not there is most likely a password typed where a file
// belongs: it is not echoed.
void refuseMissing(const QString& path)
{
    struct stat info {};
    if (path == u"-" || ::stat(QFile::encodeName(path).constData(), &info) == 0 || errno != ENOENT)
        return;
    throw UsageError{QStringLiteral("the FILE given does not exist (not shown, in case it is a password): "
                                    "passwords are never taken from the command line; give them one a line "
                                    "in a file or on standard input")};
}

// A --wordlist in phrase's form and bounds.
QStringList readList(const QString& path)
{
    const QString name = path == u"-" ? QStringLiteral("standard input") : path;
    Input input(path);
    QByteArray data;
    std::uint8_t buffer[65536];
    while (const qsizetype n = input.read(buffer, qsizetype(sizeof buffer))) {
        if (data.size() + n > kMaxWordListBytes)
            throw WordListError(
                QStringLiteral("%1: a word list may hold at most %2 MiB").arg(name).arg(kMaxWordListBytes >> 20));
        data.append(reinterpret_cast<const char*>(buffer), n);
    }
    return readWordList(data, name);
}

int check(const ParsedOptions& given)
{
    const bool json = given.isSet(opt::checkJson);
    std::optional<int> bar;
    if (const std::optional<qint64> n = given.number(opt::minBits, 1, 1024))
        bar = int(*n);
    // No passphrase is read here, so none can claim standard input.
    const QString path = inputPath(given.listSource(), PassphraseSource{});
    refuseMissing(path);
    std::vector<QStringList> lists;
    if (const std::optional<QString> wordlist = given.optional(opt::checkWordlist)) {
        if (*wordlist == u"-" && path == u"-")
            throw UsageError{QStringLiteral("standard input cannot hold both the word list and the passwords; "
                                            "name a FILE for one of them")};
        lists.push_back(readList(*wordlist));
    }
    std::unique_ptr<BreachList> list;
    if (given.isSet(opt::hibp))
        list = std::make_unique<BreachList>(given.value(opt::hibp));
    const GuessEstimator estimator(std::move(lists));

    bool breached = false, weak = false;
    const auto report = [&](std::optional<qint64> number, QStringView password) {
        Verdict verdict{number, estimator.estimate(password), list.get(), 0, bar};
        if (list)
            verdict.seen = list->count(password);
        breached = breached || verdict.seen > 0;
        weak = weak || below(verdict);
        printOut(reportLine(verdict, json));
    };
    const auto status = [&] { return breached ? kBreached : weak ? kBelowBar : kSuccess; };

    SecretText line;
    try {
        // A person at a terminal types one password, unseen.
        if (path == u"-" && isatty(STDIN_FILENO)) {
            readPassphraseFromTerminal(line, "Password to check: ");
            // An empty answer is skipped, as a blank line of a file is.
            if (!line.view().isEmpty())
                report(std::nullopt, line.view());
            return status();
        }
        Input input(path);
        LineReader reader(input, {}, kMaxCheckedLine);
        for (qint64 number = 1; reader.next(line); ++number)
            if (!line.view().isEmpty())
                report(number, line.view());
    } catch (...) {
        if (status() == kSuccess)
            throw;
        throw FailedAfterFindings{std::current_exception(), status()};
    }
    return status();
}

} // namespace

std::vector<Command> checkCommands()
{
    return {
        {QStringLiteral("check"),
         QStringLiteral("estimate how guessable passwords are, and look them up in a breach list, offline"),
         {opt::hibp, opt::minBits, opt::checkWordlist, opt::checkJson, opt::input},
         &check,
         QStringLiteral("[FILE]"),
         QStringLiteral("Reads passwords one a line from FILE or standard input (blank lines are skipped); on a "
                        "terminal it asks for one without echo. For each it prints the line number, zxcvbn's "
                        "estimate of the guesses needed (bits and log10) with the pattern it found, and with "
                        "--hibp how often the breach list holds it. The estimate knows the built-in word list "
                        "and the --wordlist's, and is never more than the exact count of a form of ours the "
                        "password fits (a phrase of a known list, one of the types at its length, a "
                        "pronounceable word). The passwords are never printed. Exit status 3 when some "
                        "password is in the breach list; otherwise 4 when some falls below --min-bits; "
                        "otherwise 1 on an error, 0 when none is found or below. A failure after a finding "
                        "is reported and the finding's status kept.")},
    };
}

} // namespace qv::cli
