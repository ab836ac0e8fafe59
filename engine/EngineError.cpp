/*
 * Turns an error code and its list of values into the sentence shown to the user. errorMessage
 * first picks a template by code, then fills its numbered markers from the values. The EngineError
 * constructor calls it once and keeps the result, so the values must be complete when the error is
 * made. systemReason supplies one such value, as in FileReader::fail, which passes the path and
 * then the system's text. The number and order of the values must follow the comments beside each
 * ErrorCode.
 */
#include "engine/EngineError.h"

#include <cstring>

namespace qv {

// values[0] fills %1, values[1] fills %2 and values[2] fills %3, wherever the markers stand in the
// text. A new code therefore needs its enumerator, a template here and throw sites that agree on
// the order. Numbers arrive already written as strings.
QString errorMessage(ErrorCode code, const QStringList& values)
{
    QString text;
    // There is no default, so a compiler that warns about unhandled enumerators can point at a
    // code added without a text. Such a code would leave the text empty.
    switch (code) {
    case ErrorCode::CapacityExceeded: text = QStringLiteral("Text exceeds memo capacity"); break;
    case ErrorCode::NotEnoughMemory: text = QStringLiteral("Not enough memory"); break;
    case ErrorCode::LineOutOfRange: text = QStringLiteral("Line index out of range"); break;
    case ErrorCode::CannotOpenFile: text = QStringLiteral("Cannot open file \"%1\". %2"); break;
    case ErrorCode::CannotCreateFile: text = QStringLiteral("Cannot create file \"%1\". %2"); break;
    // Here nothing came at all, while ReadingTooLong is for a file whose end did not come in time.
    case ErrorCode::NoDataArrived:
        text = QStringLiteral("Cannot open file \"%1\". No data arrived within %2 seconds");
        break;
    case ErrorCode::RandomSourceFailed: text = QStringLiteral("Cannot read the system's random source. %1"); break;
    case ErrorCode::EmptyCharacterSet: text = QStringLiteral("The character set is empty"); break;
    case ErrorCode::NegativeLength: text = QStringLiteral("The password length must not be negative"); break;
    case ErrorCode::TooFewDistinct:
        // The first count is of distinct characters, not of the set's length: the set "aab" asked
        // for 3 characters gives 2 and 3.
        text = QStringLiteral("The character set has only %1 distinct characters; a password of %2 "
                              "characters without repeated characters cannot be made");
        break;
    case ErrorCode::NotAnInteger: text = QStringLiteral("''%1'' is not a valid integer value"); break;
    case ErrorCode::CannotWriteOutput: text = QStringLiteral("Cannot write to standard output. %1"); break;
    case ErrorCode::CannotReadInput: text = QStringLiteral("Cannot read standard input. %1"); break;
    case ErrorCode::EmptyPassphrase: text = QStringLiteral("The passphrase is empty"); break;
    case ErrorCode::NoTerminal:
        text = QStringLiteral("No terminal to read the passphrase from (%1); use --passphrase-file");
        break;
    case ErrorCode::InputNotUtf8:
        // The markers stand out of order here: the input's name is still values[0] and the line
        // number values[1], as with LineTooLong.
        text = QStringLiteral("Not valid UTF-8 at line %2 of %1, though the lines before were");
        break;
    case ErrorCode::LineTooLong:
        text = QStringLiteral("%1: line %2 is longer than %3 characters; no password is that long");
        break;
    case ErrorCode::PassphraseNotUtf8: text = QStringLiteral("The passphrase in \"%1\" is not valid UTF-8"); break;
    case ErrorCode::PassphraseTooLong: text = QStringLiteral("The passphrase in \"%1\" is longer than 1 MiB"); break;
    case ErrorCode::NotTextAfterDecrypt:
        text = QStringLiteral("Line %1 does not decrypt to text: the passphrase is probably wrong. "
                              "Nothing was written; --force writes it anyway");
        break;
    case ErrorCode::NotSealedFile: text = QStringLiteral("The file is not a sealed list (age file)"); break;
    case ErrorCode::SealedWrongKey: text = QStringLiteral("Wrong passphrase, or the file is damaged"); break;
    case ErrorCode::SealedDamaged: text = QStringLiteral("The sealed file is damaged, cut short or was altered"); break;
    case ErrorCode::SealedNewerVersion:
        text = QStringLiteral("The sealed file uses a newer version of the age format");
        break;
    case ErrorCode::SealedWorkTooHigh:
        text = QStringLiteral("The sealed file's passphrase would take too long to check (its scrypt work "
                              "factor is too high)");
        break;
    case ErrorCode::InvalidRecipient: text = QStringLiteral("\"%1\" is not a valid age recipient (age1...)"); break;
    case ErrorCode::InvalidRecipientsFile:
        text = QStringLiteral("The recipients file \"%1\" must hold age recipients (age1...), one a line");
        break;
    case ErrorCode::InvalidIdentityFile:
        text = QStringLiteral("The identity file \"%1\" holds no valid age key (AGE-SECRET-KEY-1...)");
        break;
    case ErrorCode::SealingFailed: text = QStringLiteral("The age encryption failed: %1"); break;
    case ErrorCode::UnsealingFailed: text = QStringLiteral("Cannot open the sealed file: %1"); break;
    case ErrorCode::PassphrasesDiffer: text = QStringLiteral("The two passphrases differ"); break;
    // No quotes around %1, since the value brings its own when it is a path and has none for
    // standard input.
    case ErrorCode::InputChanged: text = QStringLiteral("%1 changed while it was being read"); break;
    case ErrorCode::SpoolFailed:
        text = QStringLiteral("Cannot keep a copy of the input in the temporary folder \"%1\". %2");
        break;
    case ErrorCode::KeyFileTooLong:
        text = QStringLiteral("%1 is longer than 16 MiB, more than any file of age keys");
        break;
    case ErrorCode::SealedToKeys:
        text = QStringLiteral("This list is sealed to age keys; open it with quorvane-cli unseal -i KEYFILE");
        break;
    case ErrorCode::SealedForPassphrase:
        text = QStringLiteral("This list is sealed with a passphrase, not to age keys: drop -i");
        break;
    case ErrorCode::SealedNoKeyMatched:
        text = QStringLiteral("None of the age keys given opens this list (it is sealed to other keys)");
        break;
    case ErrorCode::NotTextList:
        text = QStringLiteral("The file is not a text list: it holds NUL bytes, as programs and pictures do");
        break;
    case ErrorCode::ReadingTooLong:
        text = QStringLiteral("Cannot open file \"%1\". The file did not end within %2 seconds");
        break;
    case ErrorCode::SealedTooLarge:
        text = QStringLiteral("\"%1\" is larger than any sealed list the window can hold");
        break;
    case ErrorCode::BreachListUnusable:
        text = QStringLiteral("\"%1\" is not a breach list: a non-empty file of SHA-1 hashes ordered by hash, "
                              "or a folder of range files");
        break;
    case ErrorCode::BreachListMalformed:
        // The place is a byte offset and not a line number, here and in the two texts that follow.
        text = QStringLiteral("\"%1\": the line at byte %2 is not a hash, a colon and a count");
        break;
    case ErrorCode::BreachListOutOfOrder:
        text = QStringLiteral("\"%1\" is not ordered by hash (found at byte %2): a list ordered by count, "
                              "or a damaged one, cannot be searched");
        break;
    case ErrorCode::BreachListRepeated:
        text = QStringLiteral("\"%1\" holds a hash twice (the line at byte %2): each hash is one line with its "
                              "whole count, so a merged list needs its counts added up");
        break;
    case ErrorCode::BreachListNoRange:
        text = QStringLiteral("The breach list folder \"%1\" has no range file %2");
        break;
    }
    // One pass, so a value holding "%2" is not itself filled in.
    switch (values.size()) {
    case 0: return text;
    case 1: return text.arg(values[0]);
    case 2: return text.arg(values[0], values[1]);
    // LineTooLong is the text that needs this. At least three values are present here, as the
    // cases above take the shorter lists; a fourth would be ignored.
    default: return text.arg(values[0], values[1], values[2]);
    }
}

// strerror's text is in the locale's 8-bit encoding, hence the conversion, which also copies it
// out of a buffer that a later call may reuse. errno comes in as a parameter because another
// library call could change it first.
QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

} // namespace qv
