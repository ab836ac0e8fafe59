#pragma once

// What a command line may not hold: the one table of options that need
// another or cannot go with one, and the one claim each command may lay on
// standard input. Checked as a request is made, before anything is opened
// or read.

#include "cli/commands/Requests.h"

#include <QString>

namespace qv::cli {

class ParsedOptions;

// The table's rows fall in two parts, checked in the order a command line is
// read: what is made (a password's options), then where it goes (output,
// sealing, --clip); a command's own values are read in between.
enum class Stage { Making, Writing };

// A usage error for the first row of stage the line breaks; a row holds only
// for a command that takes every option it names.
void checkCombinations(const ParsedOptions& parsed, Stage stage);
// Both parts, for a command that makes nothing.
void checkCombinations(const ParsedOptions& parsed);

// Standard input is read once: a usage error when two of the list (when
// readsList), the passphrase, the keys (-R -, -i -), the word list and the
// breach list name it; listName is what the list is called ("the passwords"
// for check). Returns the list's path: the FILE argument or --input, "-" when
// neither is given; a usage error when both are.
QString claimStandardInput(const ParsedOptions& parsed, bool readsList,
                           const QString& listName = QStringLiteral("the list"));

// A sealed list is binary: standard output may be a terminal only when armored.
void refuseBinaryOnTerminal(const ListOutput& output, age::Armor armor);

} // namespace qv::cli
