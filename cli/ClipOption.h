#pragma once

#include "cli/Options.h"
#include "cli/PasswordBatch.h"

#include <QCommandLineParser>

#include <vector>

namespace qv::cli {

// --clip and --clip-seconds, for every command that makes passwords.
std::vector<Option> clipOptions();
bool clipRequested(const QCommandLineParser& parser);
// Puts one password of batch on the clipboard instead of standard output,
// through the background owner (quorvane-clip); says on standard error where
// it went and for how long.
int copyPassword(const QCommandLineParser& parser, qint64 count, const PasswordBatch& batch);

} // namespace qv::cli
