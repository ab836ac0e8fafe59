#pragma once

// Every command, in the order help lists them.

#include "cli/commandline/Options.h"

#include <vector>

namespace qv::cli {

const std::vector<Command>& commands();

} // namespace qv::cli
