#pragma once

// The option table: every option of every command is one symbol of opt::,
// so a misspelt name fails to compile instead of reading as not given. A new
// option is a row here (Options.cpp words its help), its symbol in the rows of
// the commands that take it, and a read of it where the command turns its
// command line into values (ParsedOptions.h).

#include <QString>
#include <QStringList>

#include <exception>
#include <vector>

namespace qv::cli {

class ParsedOptions;

enum ExitStatus { kSuccess = 0, kFailure = 1, kUsage = 2 };

constexpr int kMaxCliLength = 128;
constexpr int kDefaultLength = 20;
constexpr int kDefaultType = 4; // alnum
constexpr int kDefaultWords = 8;
constexpr int kDefaultClipSeconds = 45;
constexpr int kMaxWords = 100;
// Below these the bits per word are too few to trust a list, or worth a word.
constexpr int kMinListWords = 1000;
constexpr int kFewListWords = 4000;

// A mistake in the command line: exit status 2.
struct UsageError {
    QString message;
};

// A command whose findings stand although it failed after them (check: a
// password found in a breach list): the failure is reported as any other,
// and the exit status is the findings'.
struct FailedAfterFindings {
    std::exception_ptr failure;
    int status;
};

struct Option {
    QStringList names; // short name first when there is one
    QString valueName; // empty for a switch
    QString help;
};

// "--length": the name messages call an option by.
QString flag(const Option& option);

namespace opt {
// Taken by several commands.
extern const Option length, unique, repeats, input, output, savedList, passphraseFile, recipient, recipientsFile,
    identity, armor, count, entropy, seal, json, noLookalikes, exclude, rules;
// The same names, worded for a command that makes a file: its passphrase is
// asked twice, and seal's output is the sealed list.
extern const Option newPassphraseFile, sealedOutput;
// types: --json worded for the table of types
extern const Option typesJson;
// generate
extern const Option type, custom, anyClass, pronounceable, capitalDigit, bits;
// phrase
extern const Option words, separator, capitalize, digit, symbol, wordlist, phraseBits;
// decrypt
extern const Option force;
// check; --json worded for its objects
extern const Option hibp, checkJson, minBits, checkWordlist;
// --clip and --clip-seconds, for every command that makes passwords
extern const Option clip, clipSeconds;
// --check-hibp, for every command that makes passwords
extern const Option checkHibp;
} // namespace opt

// One command: its options, its help, and the function that runs it. A new
// command is one more row in its family's table.
struct Command {
    QString name;
    QString summary;
    std::vector<Option> options;
    int (*run)(const ParsedOptions&);
    QString operand = {}; // "[FILE]" for a command that reads a list
    QString note = {};    // a paragraph of its help before the options
};

// The families' tables, in the order help lists them.
std::vector<Command> generateCommands(); // types, generate
std::vector<Command> phraseCommands();   // phrase
std::vector<Command> cipherCommands();   // encrypt, decrypt
std::vector<Command> sealCommands();     // seal, unseal
std::vector<Command> checkCommands();    // check

// own, then the rows of every command that hands out passwords
// (writePasswords, PasswordBatch.h).
std::vector<Option> withPasswordOutput(std::vector<Option> own);

// A whole number from min to max, or a UsageError naming option.
qint64 parseNumber(const QString& option, const QString& text, qint64 min, qint64 max);

} // namespace qv::cli
