#pragma once

// The error type of the engine and the tools on it, but for site rules
// (RulesError) and word lists (WordListError), whose messages point into the
// text they read. A failure carries a code and the values its message needs;
// the message texts stand in one table (EngineError.cpp), which the window
// and the CLI both show.

#include <QString>
#include <QStringList>

#include <exception>
#include <string>
#include <utility>

namespace qv {

enum class ErrorCode {
    CapacityExceeded,   // the list would outgrow its capacity
    NotEnoughMemory,    // an allocation failed
    LineOutOfRange,     // a line index past the end
    CannotOpenFile,     // path, system reason
    CannotCreateFile,   // path, system reason
    NoDataArrived,      // path, seconds waited
    RandomSourceFailed, // system reason
    EmptyCharacterSet,
    NegativeLength,
    TooFewDistinct,    // distinct characters, length
    NotAnInteger,      // the text
    CannotWriteOutput, // system reason
    CannotReadInput,   // system reason
    EmptyPassphrase,
    NoTerminal,          // system reason
    InputNotUtf8,        // input name, line number
    LineTooLong,         // input name, line number, the most characters a line may hold
    PassphraseNotUtf8,   // path
    PassphraseTooLong,   // path
    NotTextAfterDecrypt, // line number
    NotSealedFile,
    SealedWrongKey,
    SealedDamaged,
    SealedNewerVersion,
    SealedWorkTooHigh,
    InvalidRecipient,      // the text
    InvalidRecipientsFile, // path
    InvalidIdentityFile,   // path
    SealingFailed,         // the age library's reason
    PassphrasesDiffer,
    UnsealingFailed,     // the reason
    InputChanged,        // the input's name: "path" in quotes, or standard input
    SpoolFailed,         // the temporary folder, system reason
    KeyFileTooLong,      // the file's name
    SealedToKeys,        // a key-sealed list opened without keys
    SealedForPassphrase, // a passphrase-sealed list given keys
    SealedNoKeyMatched,  // no key given opens a key-sealed list
    NotTextList,
    ReadingTooLong,       // path, seconds allowed
    SealedTooLarge,       // path
    BreachListUnusable,   // path: neither a list file nor a folder of range files
    BreachListMalformed,  // path, byte offset of the line
    BreachListOutOfOrder, // path, byte offset of the line
    BreachListRepeated,   // path, byte offset of the line
    BreachListNoRange,    // folder, range file's name
};

// The user-facing text of code with its values filled in.
QString errorMessage(ErrorCode code, const QStringList& values = {});
// The system's text for an errno value.
QString systemReason(int error);

class EngineError : public std::exception {
public:
    explicit EngineError(ErrorCode code, QStringList values = {})
        : code_(code), values_(std::move(values)), message_(errorMessage(code_, values_)), utf8_(message_.toStdString())
    {
    }
    ErrorCode code() const { return code_; }
    // The values the message was made from, for a tool that words it its own way.
    const QStringList& values() const { return values_; }
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    ErrorCode code_;
    QStringList values_;
    QString message_;
    std::string utf8_;
};

} // namespace qv
