#include "cli/commandline/ParsedOptions.h"

#include <QCommandLineParser>

#include <algorithm>

namespace qv::cli {

// By name, as the variants of a row (newPassphraseFile, sealedOutput) share
// their names with it. The parser warns on standard error of a name it was
// not given.
bool ParsedOptions::takes(const Option& option) const
{
    return std::any_of(taken_.begin(), taken_.end(),
                       [&option](const Option& row) { return row.names == option.names; });
}

bool ParsedOptions::isSet(const Option& option) const { return takes(option) && parser_.isSet(option.names.first()); }

QString ParsedOptions::value(const Option& option) const
{
    return takes(option) ? parser_.value(option.names.first()) : QString();
}

std::optional<QString> ParsedOptions::optional(const Option& option) const
{
    if (!isSet(option))
        return std::nullopt;
    return value(option);
}

QStringList ParsedOptions::values(const Option& option) const
{
    return takes(option) ? parser_.values(option.names.first()) : QStringList();
}

std::optional<qint64> ParsedOptions::number(const Option& option, qint64 min, qint64 max) const
{
    if (!isSet(option))
        return std::nullopt;
    return parseNumber(flag(option), value(option), min, max);
}

QStringList ParsedOptions::operands() const { return parser_.positionalArguments(); }

} // namespace qv::cli
