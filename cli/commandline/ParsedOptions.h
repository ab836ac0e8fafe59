#pragma once

// A command's parsed line, read only where its request is made
// (RequestReaders.cpp, Combinations.cpp). Options are looked up by their symbols in
// the option table (Options.h).

#include "cli/commandline/Options.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QCommandLineParser;

namespace qv::cli {

// An option the command does not take reads as not given, so one reader
// serves every command (seal's output has no --saved-list).
class ParsedOptions {
public:
    ParsedOptions(const QCommandLineParser& parser, const std::vector<Option>& taken) : parser_(parser), taken_(taken)
    {
    }

    // Whether the command takes the option: a row of the combination table
    // holds only for a command that takes every option it names.
    bool takes(const Option& option) const;
    bool isSet(const Option& option) const;
    // The last value given, empty when none.
    QString value(const Option& option) const;
    std::optional<QString> optional(const Option& option) const;
    QStringList values(const Option& option) const;
    // A whole number from min to max when given, else a UsageError.
    std::optional<qint64> number(const Option& option, qint64 min, qint64 max) const;
    // The words that are no option: the FILE or NAME.
    QStringList operands() const;

private:
    const QCommandLineParser& parser_;
    const std::vector<Option>& taken_;
};

} // namespace qv::cli
