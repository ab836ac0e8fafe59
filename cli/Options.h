#pragma once

// What every command shares: the table a command is described by, the
// options several commands take and their parsing.

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace qv::cli {

enum ExitStatus { kSuccess = 0, kFailure = 1, kUsage = 2 };

constexpr int kMaxCliLength = 128;
constexpr int kDefaultLength = 20;
constexpr int kDefaultType = 4; // alnum

// A mistake in the command line: exit status 2.
struct UsageError {
    QString message;
};

struct Option {
    QStringList names; // short name first when there is one
    QString valueName; // empty for a switch
    QString help;
};

// One command: its options, its help, and the function that runs it. A new
// command is one more row in its family's table.
struct Command {
    QString name;
    QString summary;
    std::vector<Option> options;
    int (*run)(const QCommandLineParser&);
    QString operand = {}; // "[FILE]" for a command that reads a list
    QString note = {};    // a paragraph of its help before the options
};

// The options several commands take, worded once.
struct SharedOptions {
    Option length, unique, repeats, input, output, savedList, passphraseFile, newPassphraseFile, recipient,
        recipientsFile, identity, armor;
    // The options of every command that makes passwords.
    Option count, entropy, seal, json, noLookalikes, exclude;
};
const SharedOptions& sharedOptions();

// The families' tables, in the order help lists them.
std::vector<Command> generateCommands(); // types, generate
std::vector<Command> phraseCommands();   // phrase
std::vector<Command> cipherCommands();   // encrypt, decrypt
std::vector<Command> sealCommands();     // seal, unseal

// A whole number from min to max, or a UsageError naming option.
qint64 parseNumber(const QString& option, const QString& text, qint64 min, qint64 max);
// The FILE argument or --input, "-" when neither is given.
QString inputPath(const QCommandLineParser& parser);
std::optional<QString> outputPath(const QCommandLineParser& parser);

} // namespace qv::cli
