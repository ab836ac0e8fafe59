#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <vector>

namespace qv::cli {

enum ExitStatus { kSuccess = 0, kFailure = 1, kUsage = 2 };

// quorvane-cli: types, generate, encrypt, decrypt, seal and unseal on the engine.
class CommandLine {
public:
    CommandLine(int argc, char** argv);
    int run();

    struct Option {
        QStringList names; // short name first when there is one
        QString valueName; // empty for a switch
        QString help;
    };
    // One command: its options, its help, and the member that runs it. A new
    // command is one more row of commands().
    struct Command {
        QString name;
        QString summary;
        std::vector<Option> options;
        int (CommandLine::*run)(const QCommandLineParser&);
    };
    static const std::vector<Command>& commands();
    static QString helpText();

private:
    int dispatch();
    int types(const QCommandLineParser& parser);
    int generate(const QCommandLineParser& parser);
    int encrypt(const QCommandLineParser& parser);
    int decrypt(const QCommandLineParser& parser);
    int seal(const QCommandLineParser& parser);
    int unseal(const QCommandLineParser& parser);

    QStringList args_;
};

} // namespace qv::cli
