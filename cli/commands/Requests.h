#pragma once

// What each command is asked to do: one typed request per command, every
// field decided from the command line (cli/commandline/) before anything is
// opened or read. The commands take these and never the parser.

#include "age/AgeFile.h"
#include "cli/io/Output.h"
#include "cli/io/Passphrase.h"
#include "engine/generation/PasswordRules.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace qv::cli {

enum ExitStatus { kSuccess = 0, kFailure = 1, kUsage = 2 };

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

constexpr int kMaxCliLength = 128;
constexpr int kDefaultLength = 20;
constexpr int kDefaultType = 4; // alnum
constexpr int kDefaultWords = 8;
constexpr int kDefaultClipSeconds = 45;
constexpr int kMaxWords = 100;
// Below these the bits per word are too few to trust a list, or worth a word.
constexpr int kMinListWords = 1000;
constexpr int kFewListWords = 4000;

// --exclude and --no-lookalikes.
struct Exclusions {
    QString named; // --exclude
    bool lookalikes = false;
    // Every character left out, as one set.
    QString all() const;
    // The options given, for a message: "--exclude", "--no-lookalikes" or
    // both joined by "and".
    QString given() const;
};

// Who a sealed list is for, and its form.
struct Sealing {
    QStringList recipients;      // -r
    QStringList recipientsFiles; // -R
    PassphraseSource passphrase; // when there are no keys
    age::Armor armor = age::Armor::No;
};

// Where and how passwords go: the options every password command shares.
struct PasswordOutput {
    ListOutput output;
    bool json = false;
    bool entropy = false; // the report on standard error
    bool seal = false;
    Sealing sealing;
    bool clip = false; // to the clipboard instead (ClipOption.h)
    int clipSeconds = kDefaultClipSeconds;
    std::optional<QString> breachList; // --check-hibp: its passwords are drawn again
};

// types: the table, or one type's characters.
struct TypesRequest {
    std::optional<int> type; // NAME: one type
    int length = kDefaultLength;
    bool repeats = true;
    bool everyClass = true;
    QString excluded;
    bool json = false;
};

// The characters of a password of a type or a custom set, settled.
struct CharacterChoice {
    int type = kDefaultType;
    int length = kDefaultLength;
    QString set;
    bool repeats = true;
    bool everyClass = true;  // every class of the type in each password
    std::optional<int> bits; // --bits, which chose the length
};

// generate by a type or a custom set.
struct GenerateRequest {
    qint64 count = 1;
    CharacterChoice characters;
    PasswordOutput output;
};

// generate --rules.
struct RulesRequest {
    qint64 count = 1;
    QString text; // the rules as given, for --json
    PasswordRules rules;
    QString excluded;
    int length = 0; // 0: the rules' own
    std::optional<int> bits;
    PasswordOutput output;
};

// generate --pronounceable.
struct PronounceableRequest {
    qint64 count = 1;
    int length = kDefaultLength;
    std::optional<int> bits;
    bool capitalDigit = false;
    PasswordOutput output;
};

// phrase.
struct PhraseRequest {
    qint64 count = 1;
    int words = kDefaultWords;
    std::optional<int> bits;
    QString separator = QStringLiteral("-");
    bool capitalize = false, digit = false, symbol = false;
    std::optional<QString> wordlist; // "-": standard input
    Exclusions exclusions;
    std::optional<PasswordRules> rules;
    PasswordOutput output;
};

// encrypt and decrypt.
struct CipherRequest {
    QString list; // "-": standard input
    PassphraseSource passphrase;
    ListOutput output;
    bool force = false; // decrypt
};

// seal.
struct SealRequest {
    QString list;
    Sealing sealing;
    ListOutput output;
};

// unseal.
struct UnsealRequest {
    QString list;
    PassphraseSource passphrase;
    QStringList identityFiles; // -i
    ListOutput output;
};

// check.
struct CheckRequest {
    QString list;
    std::optional<QString> breachList; // --hibp
    std::optional<QString> wordlist;   // --wordlist, known to the estimate
    std::optional<int> minBits;        // the bar: exit 4 below it
    bool json = false;
};

} // namespace qv::cli
