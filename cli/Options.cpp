#include "cli/Options.h"

#include "engine/generation/CharacterExclusion.h"

#include <algorithm>

namespace qv::cli {
const SharedOptions& sharedOptions()
{
    static const SharedOptions shared = [] {
        SharedOptions o;
        o.length = {{QStringLiteral("l"), QStringLiteral("length")},
                    QStringLiteral("N"),
                    QStringLiteral("characters per password, 4 to 128 (default 20; with --unique at most the "
                                   "type's distinct characters)")};
        o.unique = {{QStringLiteral("u"), QStringLiteral("unique")},
                    {},
                    QStringLiteral("no character more than once in a password (default: repeats allowed)")};
        o.repeats = {
            {QStringLiteral("repeats")}, {}, QStringLiteral("accepted for older scripts; repeats are the default")};
        o.input = {{QStringLiteral("input")},
                   QStringLiteral("FILE"),
                   QStringLiteral("the same as the FILE argument: read the list from FILE (default and \"-\": "
                                  "standard input)")};
        o.output = {{QStringLiteral("o"), QStringLiteral("output")},
                    QStringLiteral("FILE"),
                    QStringLiteral("write to FILE what standard output would get, replaced only when "
                                   "complete (default and \"-\": standard output)")};
        o.savedList = {{QStringLiteral("saved-list")},
                       {},
                       QStringLiteral("write the list as the window saves it: CR LF, Windows-1252 when it holds the "
                                      "text, else UTF-8 with its mark")};
        o.passphraseFile = {{QStringLiteral("p"), QStringLiteral("passphrase-file")},
                            QStringLiteral("FILE"),
                            QStringLiteral("the passphrase is the first line of FILE (\"-\": standard input), "
                                           "UTF-8, at most 1 MiB; without it the terminal asks, echo off")};
        o.newPassphraseFile = {o.passphraseFile.names, o.passphraseFile.valueName,
                               o.passphraseFile.help + QStringLiteral(", twice (three tries)")};
        o.recipient = {{QStringLiteral("r"), QStringLiteral("recipient")},
                       QStringLiteral("AGE1KEY"),
                       QStringLiteral("seal to this age public key (age1...); repeatable; with keys no "
                                      "passphrase is asked")};
        o.recipientsFile = {{QStringLiteral("R"), QStringLiteral("recipients-file")},
                            QStringLiteral("FILE"),
                            QStringLiteral("seal to every age1... key in FILE, one a line, # comments; "
                                           "repeatable")};
        o.identity = {{QStringLiteral("i"), QStringLiteral("identity")},
                      QStringLiteral("FILE"),
                      QStringLiteral("open with the AGE-SECRET-KEY-1... keys in FILE, as age-keygen writes it; "
                                     "repeatable; without it the passphrase is asked")};
        o.armor = {{QStringLiteral("a"), QStringLiteral("armor")},
                   {},
                   QStringLiteral("write the sealed list as ASCII armor (PEM-style text)")};
        o.count = {{QStringLiteral("c"), QStringLiteral("count")},
                   QStringLiteral("N"),
                   QStringLiteral("number of passwords (default 1)")};
        o.entropy = {{QStringLiteral("e"), QStringLiteral("entropy")},
                     {},
                     QStringLiteral("print the bits of one password and the chance that two of the batch are equal "
                                    "to standard error")};
        o.seal = {{QStringLiteral("seal")},
                  {},
                  QStringLiteral("write the batch as a sealed list (age format) for a passphrase or the keys "
                                 "below; it never touches the disk in clear")};
        o.json = {{QStringLiteral("json")},
                  {},
                  QStringLiteral("print JSON Lines: one object a password with its exact bits and where it came "
                                 "from, then one with the count and the chance that two are equal")};
        o.noLookalikes = {{QStringLiteral("no-lookalikes")},
                          {},
                          QStringLiteral("leave out characters easily mistaken for others: %1").arg(kLookalikes)};
        o.exclude = {{QStringLiteral("x"), QStringLiteral("exclude")},
                     QStringLiteral("CHARS"),
                     QStringLiteral("leave out these characters; the bits are counted without them")};
        return o;
    }();
    return shared;
}

qint64 parseNumber(const QString& option, const QString& text, qint64 min, qint64 max)
{
    bool ok = !text.isEmpty() &&
              std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() && c.unicode() < 0x80; });
    const qint64 value = ok ? text.toLongLong(&ok) : 0;
    if (!ok || value < min || value > max)
        throw UsageError{QStringLiteral("%1 must be a whole number from %2 to %3, not '%4'")
                             .arg(option)
                             .arg(min)
                             .arg(max)
                             .arg(text)};
    return value;
}

QString inputPath(const QCommandLineParser& parser)
{
    const QStringList operands = parser.positionalArguments();
    if (!operands.isEmpty() && parser.isSet(QStringLiteral("input")))
        throw UsageError{QStringLiteral("the list is named twice: '%1' and --input '%2'")
                             .arg(operands.first(), parser.value(QStringLiteral("input")))};
    const QString path = !operands.isEmpty()                     ? operands.first()
                         : parser.isSet(QStringLiteral("input")) ? parser.value(QStringLiteral("input"))
                                                                 : QStringLiteral("-");
    if (path == u"-" && parser.value(QStringLiteral("passphrase-file")) == u"-")
        throw UsageError{QStringLiteral("standard input cannot hold both the list and the passphrase")};
    return path;
}

std::optional<QString> outputPath(const QCommandLineParser& parser)
{
    if (!parser.isSet(QStringLiteral("output")))
        return std::nullopt;
    return parser.value(QStringLiteral("output"));
}

} // namespace qv::cli
