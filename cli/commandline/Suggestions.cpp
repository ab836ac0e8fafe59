/*
 * Measures a mistyped word against the known names and turns the closest one into a hint. Both
 * public functions gather candidates, let nearest() pick by prefix or edit distance, and wrap the
 * pick with didYouMean(). An empty string stands for "no hint" at each step.
 */
#include "cli/commandline/Suggestions.h"

#include <algorithm>
#include <vector>

namespace qv::cli {
namespace {

// Edits between a and b, a swap of neighbours counting as one.
qsizetype distance(const QString& a, const QString& b)
{
    // d[i][j] holds the edits between the first i characters of a and the first j of b; the extra
    // row and column stand for the empty prefix.
    std::vector<std::vector<qsizetype>> d(std::size_t(a.size() + 1), std::vector<qsizetype>(std::size_t(b.size() + 1)));
    for (qsizetype i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (qsizetype j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (qsizetype i = 1; i <= a.size(); ++i)
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Turning "tpye" into "type" takes two replacements, but as a swap it costs one more
            // than the cell two back in both words.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The one candidate word starts, or the nearest within a slip: one edit in a
// short word, two in a longer one.
QString nearest(const QString& word, const QStringList& candidates)
{
    // A sole match wins however far off it is: "gen" finds "generate", five edits away. Two or
    // more matches leave the choice to the distance.
    QStringList starting;
    for (const QString& candidate : candidates)
        if (word.size() >= 3 && candidate.startsWith(word))
            starting << candidate;
    if (starting.size() == 1)
        return starting.first();
    const qsizetype allowed = word.size() >= 6 ? 2 : 1;
    QString best;
    // Starting one above the limit leaves best empty when every candidate is too far; the strict
    // comparison below keeps the first of equals.
    qsizetype bestDistance = allowed + 1;
    for (const QString& candidate : candidates) {
        const qsizetype d = distance(word, candidate);
        if (d < bestDistance) {
            best = candidate;
            bestDistance = d;
        }
    }
    return best;
}

QString dashed(const QString& name) { return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name; }

QString didYouMean(const QString& text) { return QStringLiteral("; did you mean '%1'?").arg(text); }

bool isNumber(const QString& word)
{
    // all_of holds for an empty word, and isDigit also accepts digits of other scripts, so both
    // are ruled out here.
    return !word.isEmpty() &&
           std::all_of(word.begin(), word.end(), [](QChar c) { return c.isDigit() && c.unicode() < 0x80; });
}

} // namespace

QString optionSuggestion(const QString& name, const Command& command, const std::vector<Command>& all)
{
    // One edit turns any letter into any other, so one-letter names are left out on both sides.
    if (name.size() > 1) {
        QStringList own;
        for (const Option& option : command.options)
            for (const QString& candidate : option.names)
                if (candidate.size() > 1)
                    own << candidate;
        const QString near = nearest(name, own);
        if (!near.isEmpty())
            return didYouMean(dashed(near));
    }
    for (const Command& other : all)
        for (const Option& option : other.options)
            if (option.names.contains(name))
                return didYouMean(QStringLiteral("%1 %2").arg(other.name, dashed(name)));
    return {};
}

QString commandSuggestion(const QStringList& words, const std::vector<Command>& all)
{
    if (words.isEmpty())
        return {};
    // "20 5" becomes "quorvane-cli -l 20 -c 5"; a second word that is no number is dropped.
    if (isNumber(words.first())) {
        QString meant = QStringLiteral("quorvane-cli -l %1").arg(words.first());
        if (words.size() > 1 && isNumber(words.at(1)))
            meant += QStringLiteral(" -c %1").arg(words.at(1));
        return didYouMean(meant);
    }
    QStringList names{QStringLiteral("help")};
    for (const Command& command : all)
        names << command.name;
    const QString near = nearest(words.first(), names);
    return near.isEmpty() ? QString() : didYouMean(near);
}

} // namespace qv::cli
