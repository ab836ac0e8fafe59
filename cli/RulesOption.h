#pragma once

// generate --rules: passwords a site's rules accept, through the one batch path.

#include <QCommandLineParser>

namespace qv::cli {

struct Option;
// The --rules row of generate's table.
Option rulesOption();
// Runs generate when --rules is given; usage errors for what cannot go with it.
int generateByRules(const QCommandLineParser& parser);

} // namespace qv::cli
