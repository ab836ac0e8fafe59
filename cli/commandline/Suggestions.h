#pragma once

// The nearest spelling for a word the command line does not know, as
// "; did you mean '...'?" to follow the message, or empty when nothing is
// near enough to be a likely slip.

#include "cli/commandline/Options.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace qv::cli {

// name: an option without its dashes, unknown to command: the nearest option
// of command, or the command that takes it ("phrase -w").
QString optionSuggestion(const QString& name, const Command& command, const std::vector<Command>& all);

// words: the command line, its first word no command: the nearest command,
// or for numbers the -l and -c they were meant for.
QString commandSuggestion(const QStringList& words, const std::vector<Command>& all);

} // namespace qv::cli
