#pragma once

#include <QStringList>

namespace qv::cli {

// quorvane-cli: finds the command in the command table (CommandTable.h),
// parses its options, runs it and turns every failure into a message and an
// exit status.
class CommandLine {
public:
    CommandLine(int argc, char** argv);
    int run();

private:
    int dispatch();

    QStringList args_;
    QString command_; // named in usage errors once known
};

} // namespace qv::cli
