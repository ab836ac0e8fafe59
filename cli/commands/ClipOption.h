#pragma once

#include "cli/commands/PasswordBatch.h"

namespace qv::cli {

// Usage errors for what --clip does not go with: more than one password, or
// an output of another kind.
void refuseWithClip(const PasswordOutput& output, qint64 count);

// Puts the one password of batch on the clipboard instead of standard
// output, through the background owner (quorvane-clip); says on standard
// error where it went and for how long.
int copyPassword(const PasswordOutput& output, qint64 count, const PasswordBatch& batch);

} // namespace qv::cli
