#pragma once

// The help texts, made from the command table.

#include "cli/commandline/Options.h"

#include <QString>

#include <vector>

namespace qv::cli {

// "20 letters and digits (alnum), each class at least once, 119.04 bits"
QString defaultPassword();
// The overview: the commands, the default, the formats, the exit status.
QString helpText(const std::vector<Command>& commands);
// help's own usage, for 'help help'.
QString helpHelp();
// One command's usage and options.
QString commandHelp(const Command& command);

} // namespace qv::cli
