// check: how guessable passwords are, and whether a breach list holds them,
// offline. Passwords come from a file or standard input, never from the
// command line, and are never printed.

#include "cli/commands/Commands.h"
#include "cli/commands/WordListFile.h"
#include "cli/io/Output.h"
#include "cli/io/Passphrase.h"
#include "cli/io/TextStream.h"
#include "engine/generation/GuessEstimate.h"
#include "engine/storage/BreachList.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <QStringList>

#include <cmath>
#include <memory>
#include <optional>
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

} // namespace

int check(const CheckRequest& request)
{
    const bool json = request.json;
    const std::optional<int> bar = request.minBits;
    const QString& path = request.list;
    std::vector<QStringList> lists;
    if (request.wordlist)
        lists.push_back(readWordListFile(*request.wordlist));
    std::unique_ptr<BreachList> list;
    if (request.breachList)
        list = std::make_unique<BreachList>(*request.breachList);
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

} // namespace qv::cli
