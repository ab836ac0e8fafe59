/*
 * Turns one command's parsed line into the plain values the command works with. Each option lookup
 * first asks takes() whether the command has that row and only then asks the parser; the readers
 * of grouped values, such as sealing() and passwordOutput(), are built from those lookups. The
 * object keeps references to the parser and the rows, so both must outlive it, while the values it
 * returns stand on their own.
 */
#include "cli/ParsedOptions.h"

#include "engine/generation/CharacterExclusion.h"

#include <QCommandLineParser>

#include <algorithm>
#include <limits>

namespace qv::cli {

QString Exclusions::all() const
{
    QString all = named;
    // A character both named and a look-alike appears twice in the result, which is harmless as
    // long as it is used as a set.
    if (lookalikes)
        all += kLookalikes;
    return all;
}

QString Exclusions::given() const
{
    // The order is fixed, whichever option was typed first.
    QStringList given;
    if (!named.isEmpty())
        given.append(QStringLiteral("--exclude"));
    if (lookalikes)
        given.append(QStringLiteral("--no-lookalikes"));
    return given.join(QStringLiteral(" and "));
}

QString inputPath(const ListSource& list, const PassphraseSource& passphrase)
{
    if (list.operand && list.input)
        throw UsageError{
            QStringLiteral("the list is named twice: '%1' and --input '%2'").arg(*list.operand, *list.input)};
    const QString path = list.operand ? *list.operand : list.input ? *list.input : QStringLiteral("-");
    if (path == u"-" && passphrase.fromStandardInput())
        throw UsageError{QStringLiteral("standard input cannot hold both the list and the passphrase")};
    return path;
}

ParsedOptions::ParsedOptions(const QCommandLineParser& parser, const std::vector<Option>& taken)
    : parser_(parser), taken_(taken)
{
    // The members are already set when the body runs, so the lookups work here. A command without
    // a --seal row passes, and the case of the ending does not matter: LIST.AGE is caught too.
    const std::optional<QString> path = optional(opt::output);
    if (path && path->endsWith(QStringLiteral(".age"), Qt::CaseInsensitive) && takes(opt::seal) && !isSet(opt::seal))
        throw UsageError{
            QStringLiteral("--output '%1' names a sealed list, but the passwords would be written in clear: add --seal")
                .arg(*path)};
}

// By name, as the variants of a row (newPassphraseFile, sealedOutput) share
// their names with it. The parser warns on standard error of a name it was
// not given.
bool ParsedOptions::takes(const Option& option) const
{
    return std::any_of(taken_.begin(), taken_.end(),
                       [&option](const Option& row) { return row.names == option.names; });
}

// One name is enough, as the parser treats all names of a row as the same option.
bool ParsedOptions::isSet(const Option& option) const { return takes(option) && parser_.isSet(option.names.first()); }

QString ParsedOptions::value(const Option& option) const
{
    return takes(option) ? parser_.value(option.names.first()) : QString();
}

// Keeps an option given with an empty value apart from one not given, which value() alone cannot
// do.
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

// The range applies only to a value that was typed; a default the caller adds with value_or is not
// checked.
std::optional<qint64> ParsedOptions::number(const Option& option, qint64 min, qint64 max) const
{
    if (!isSet(option))
        return std::nullopt;
    return parseNumber(flag(option), value(option), min, max);
}

// Zero is accepted and asks for no passwords.
qint64 ParsedOptions::count() const { return number(opt::count, 0, std::numeric_limits<qint64>::max()).value_or(1); }

Exclusions ParsedOptions::exclusions() const { return {value(opt::exclude), isSet(opt::noLookalikes)}; }

ListSource ParsedOptions::listSource() const
{
    // Both sources are kept, so that inputPath can refuse a list named twice.
    const QStringList operands = parser_.positionalArguments();
    return {operands.isEmpty() ? std::nullopt : std::optional<QString>(operands.first()), optional(opt::input)};
}

PassphraseSource ParsedOptions::passphrase() const { return {optional(opt::passphraseFile)}; }

ListOutput ParsedOptions::output() const { return {optional(opt::output), isSet(opt::savedList)}; }

Sealing ParsedOptions::sealing() const
{
    return {values(opt::recipient), values(opt::recipientsFile), passphrase(),
            isSet(opt::armor) ? age::Armor::Yes : age::Armor::No};
}

PasswordOutput ParsedOptions::passwordOutput() const
{
    if (isSet(opt::clipSeconds) && !isSet(opt::clip))
        throw UsageError{QStringLiteral("--clip-seconds needs --clip")};
    // A day at most: a password left longer is better left with no timer (0).
    const int clipSeconds = int(number(opt::clipSeconds, 0, 86400).value_or(kDefaultClipSeconds));
    // The values go in by position, and several neighbours are bool: two swapped ones would still
    // compile.
    return {output(),  isSet(opt::json), isSet(opt::entropy), isSet(opt::seal),
            sealing(), isSet(opt::clip), clipSeconds,         optional(opt::checkHibp)};
}

} // namespace qv::cli
