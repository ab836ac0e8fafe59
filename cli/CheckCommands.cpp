// check: how guessable passwords are, and whether a breach list holds them,
// offline. Passwords come from a file or standard input, never from the
// command line, and are never printed.

#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/ParsedOptions.h"
#include "cli/Passphrase.h"
#include "cli/TextStream.h"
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

int check(const ParsedOptions& given)
{
    const bool json = given.isSet(opt::checkJson);
    std::unique_ptr<BreachList> list;
    if (given.isSet(opt::hibp))
        list = std::make_unique<BreachList>(given.value(opt::hibp));
    bool breached = false;
    const auto report = [&](qint64 number, QStringView password) {
        const GuessEstimate estimate = estimateGuesses(password);
        const std::uint64_t seen = list ? list->count(password) : 0;
        breached = breached || seen > 0;
        printOut(reportLine(number, estimate, list.get(), seen, json));
    };

    // No passphrase is read here, so none can claim standard input.
    const QString path = inputPath(given.listSource(), PassphraseSource{});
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
    LineReader reader(input, {}, kMaxCheckedLine);
    for (qint64 number = 1; reader.next(line); ++number)
        if (!line.view().isEmpty())
            report(number, line.view());
    return breached ? kBreached : kSuccess;
}

} // namespace

std::vector<Command> checkCommands()
{
    return {
        {QStringLiteral("check"),
         QStringLiteral("estimate how guessable passwords are, and look them up in a breach list, offline"),
         {opt::hibp, opt::checkJson, opt::input},
         &check,
         QStringLiteral("[FILE]"),
         QStringLiteral("Reads passwords one a line from FILE or standard input (blank lines are skipped); on a "
                        "terminal it asks for one without echo. For each it prints the line number, zxcvbn's "
                        "estimate of the guesses needed (bits and log10) with the pattern it found, and with "
                        "--hibp how often the breach list holds it. The passwords are never printed. Exit "
                        "status 3 when some password is in the breach list, 0 when none is.")},
    };
}

} // namespace qv::cli
