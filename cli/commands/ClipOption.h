#pragma once

#include "cli/commands/PasswordBatch.h"

namespace qv::cli {

// Puts the one password of batch on the clipboard instead of standard
// output, through the background owner (quorvane-clip); says on standard
// error where it went and for how long.
int copyPassword(const PasswordOutput& output, const PasswordBatch& batch);

} // namespace qv::cli
