#pragma once

// What every command shares: the table a command is described by, the
// options several commands take, their parsing, where output goes, and the
// help text made from the table.

#include "cli/TextStream.h"
#include "engine/storage/ListFileWriter.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace qv {
class SafeFileWriter;
class SaveEncodingChooser;
} // namespace qv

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
std::vector<Command> checkCommands();    // check

// "one password of 20 letters and digits (alnum), repeats allowed, 119.1 bits"
QString defaultPassword();
// The overview: the commands, the default, the formats, the exit status.
QString helpText(const std::vector<Command>& commands);
// One command's usage and options.
QString commandHelp(const Command& command);

void printOut(const QString& text);
void printError(const QString& message);

// A whole number from min to max, or a UsageError naming option.
qint64 parseNumber(const QString& option, const QString& text, qint64 min, qint64 max);
// From --passphrase-file, else asked on the terminal; never empty.
void readPassphrase(const QCommandLineParser& parser, SecretText& passphrase);
// The same for a passphrase that makes a file: the terminal asks twice.
void readNewPassphrase(const QCommandLineParser& parser, SecretText& passphrase);
// The FILE argument or --input, "-" when neither is given.
QString inputPath(const QCommandLineParser& parser);
std::optional<QString> outputPath(const QCommandLineParser& parser);

// Where a command writes: a file named by --output, replaced only when
// complete, or standard output ("-" or none).
class Output {
public:
    explicit Output(const std::optional<QString>& path);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool toFile() const { return file_ != nullptr; }
    ListFileWriter::Sink sink();
    void commit();

private:
    std::unique_ptr<SafeFileWriter> file_;
};

// The form of a list a command read and writes back, the same for a file and
// standard output. With --saved-list, as the window saves: CR LF, in the
// encoding chooser settles on. Else LF, in the input's marked encoding when it
// had a mark, else UTF-8 without one; UTF-16 LE with its mark for a text with a
// lone surrogate that UTF-8 cannot hold.
ListFormat outputFormat(const QCommandLineParser& parser, const SaveEncodingChooser& chooser,
                        TextEncoding marked = TextEncoding::None);

} // namespace qv::cli
