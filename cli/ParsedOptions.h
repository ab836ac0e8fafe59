#pragma once

// The edge of the CLI: a command turns its parsed command line into the
// values below once, as it starts, and hands on values, never the parser.
// Options are looked up by their symbols in the option table (Options.h).

#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/PasswordBatch.h"
#include "cli/Passphrase.h"
#include "cli/Sealing.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QCommandLineParser;

namespace qv::cli {

// --exclude and --no-lookalikes.
struct Exclusions {
    QString named; // --exclude
    bool lookalikes = false;
    // Every character left out, as one set.
    QString all() const;
    // The options given, for a message: "--exclude", "--no-lookalikes" or
    // both joined by "and".
    QString given() const;
};

// Where a list command reads: the FILE argument or --input.
struct ListSource {
    std::optional<QString> operand, input;
};

// The path to read, "-" when neither is given; usage errors for a list
// named twice, or on standard input with the passphrase.
QString inputPath(const ListSource& list, const PassphraseSource& passphrase);

// A command's parsed line. An option the command does not take reads as not
// given, so one reader serves every command (seal's output has no
// --saved-list).
class ParsedOptions {
public:
    // A UsageError for passwords in clear under a sealed list's name
    // (--output ending in .age without --seal), before any input is read.
    ParsedOptions(const QCommandLineParser& parser, const std::vector<Option>& taken);

    bool isSet(const Option& option) const;
    // The last value given, empty when none.
    QString value(const Option& option) const;
    std::optional<QString> optional(const Option& option) const;
    QStringList values(const Option& option) const;
    // A whole number from min to max when given, else a UsageError.
    std::optional<qint64> number(const Option& option, qint64 min, qint64 max) const;

    // --count, 1 when not given.
    qint64 count() const;
    Exclusions exclusions() const;
    ListSource listSource() const;
    PassphraseSource passphrase() const;
    ListOutput output() const;
    Sealing sealing() const;
    // The options of withPasswordOutput.
    PasswordOutput passwordOutput() const;

private:
    bool takes(const Option& option) const;

    const QCommandLineParser& parser_;
    const std::vector<Option>& taken_;
};

} // namespace qv::cli
