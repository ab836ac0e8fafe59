// check: how guessable passwords are, and whether a breach list holds them,
// offline. Passwords come from a file or standard input, never from the
// command line, and are never printed.

#include "cli/commands/Commands.h"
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
#include <unistd.h>

namespace qv::cli {
namespace {

// For scripts: some password is in the breach list.
constexpr int kBreached = 3;

QString reportLine(qint64 number, const GuessEstimate& estimate, const BreachList* list, std::uint64_t seen, bool json)
{
    if (json) {
        QJsonObject object{{QStringLiteral("line"), number},
                           {QStringLiteral("bits"), std::round(estimate.bits * 100) / 100},
                           {QStringLiteral("log10"), std::round(estimate.log10 * 100) / 100},
                           {QStringLiteral("breached"), list ? QJsonValue(double(seen)) : QJsonValue()}};
        if (!estimate.pattern.isEmpty())
            object.insert(QStringLiteral("pattern"), estimate.pattern);
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + u'\n';
    }
    QString text = QStringLiteral("line %1: %2 bits, 10^%3 guesses")
                       .arg(number)
                       .arg(estimate.bits, 0, 'f', 1)
                       .arg(estimate.log10, 0, 'f', 1);
    if (!estimate.pattern.isEmpty())
        text += QStringLiteral(" (%1)").arg(estimate.pattern);
    if (list)
        text += seen == 0 ? QStringLiteral(", not in the breach list")
                          : QStringLiteral(", in the breach list %1 time%2").arg(seen).arg(seen == 1 ? "" : "s");
    return text + u'\n';
}

} // namespace

int check(const CheckRequest& request)
{
    const bool json = request.json;
    std::unique_ptr<BreachList> list;
    if (request.breachList)
        list = std::make_unique<BreachList>(*request.breachList);
    bool breached = false;
    const auto report = [&](qint64 number, QStringView password) {
        const GuessEstimate estimate = estimateGuesses(password);
        const std::uint64_t seen = list ? list->count(password) : 0;
        breached = breached || seen > 0;
        printOut(reportLine(number, estimate, list.get(), seen, json));
    };

    const QString& path = request.list;
    SecretText line;
    // A person at a terminal types one password, unseen.
    if (path == u"-" && isatty(STDIN_FILENO)) {
        readPassphraseFromTerminal(line, "Password to check: ");
        // An empty answer is skipped, as a blank line of a file is.
        if (!line.view().isEmpty())
            report(1, line.view());
        return breached ? kBreached : kSuccess;
    }
    Input input(path);
    LineReader reader(input);
    for (qint64 number = 1; reader.next(line); ++number)
        if (!line.view().isEmpty())
            report(number, line.view());
    return breached ? kBreached : kSuccess;
}

} // namespace qv::cli
