#pragma once

#include <QStringList>

#include <exception>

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
    // Prints the failure as the tool words it; its exit status.
    int reportFailure(const std::exception_ptr& failure) const;

    QStringList args_;
    QString command_; // named in usage errors once known
};

} // namespace qv::cli
