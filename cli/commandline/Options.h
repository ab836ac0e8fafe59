#pragma once

// The option table: every option of every command is one symbol of opt::,
// so a misspelt name fails to compile instead of reading as not given. A new
// option is a row here (Options.cpp words its help), its symbol in the rows of
// the commands that take it (CommandTable.cpp), a field of the command's
// request (cli/commands/Requests.h) and a read of it where the request is
// made (RequestReaders.cpp); what it cannot go with is a row of Combinations.cpp.

#include "cli/commands/Requests.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace qv::cli {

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

class ParsedOptions;

// One command: its options, its help, and the function that reads its
// request and runs it. A new command is one more row of CommandTable.cpp.
struct Command {
    QString name;
    QString summary;
    std::vector<Option> options;
    int (*run)(const ParsedOptions&);
    QString operand = {}; // "[FILE]" for a command that reads a list
    QString note = {};    // a paragraph of its help before the options
};

// own, then the rows of every command that hands out passwords
// (writePasswords, PasswordBatch.h).
std::vector<Option> withPasswordOutput(std::vector<Option> own);

// A whole number from min to max, or a UsageError naming option.
qint64 parseNumber(const QString& option, const QString& text, qint64 min, qint64 max);

} // namespace qv::cli
