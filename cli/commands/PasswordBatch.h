#pragma once

// The one path by which every password command hands out its passwords: to
// standard output or --output, as list lines or JSON Lines, in clear or
// sealed, streamed at any --count with flat memory.

#include "cli/commands/Requests.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace qv::cli {

// What a command makes and how strong it is; the passwords come one by one.
struct PasswordBatch {
    int maxUnits = 0;                   // UTF-16 code units of the longest password
    std::function<int(char16_t*)> next; // writes one password, returns its code units
    QString characters;                 // every character a password may hold
    double bits = 0;                    // of one password, exact
    double pairChance = 0;              // that two passwords made alike are equal
    QString entropyNote;                // lines --entropy prints before the bits
    QString originKey, originValue;     // for --json: "type" "alnum", "rules" "...", "wordlist" "..."
};

// Draws in a row that --check-hibp finds in its list before it gives up: the
// settings are too weak for the list. A chance of 1 in 2 of being found would
// reach it once in 2^1000 passwords.
constexpr int kMaxBreachedDraws = 1000;

// A usage error naming option ("--custom") and the first control character
// of text (engine/ControlCharacters.h): such a character would split a
// password's line or make a terminal show something else.
void refuseControlCharacters(const QString& option, QStringView text);

// object as one line of compact JSON without its line break. U+2028 and
// U+2029 are escaped, as readers that split lines at them would break a record.
QByteArray compactJson(const QJsonObject& object);

// Writes count passwords of batch as output says. With a breach list, opened before anything is
// written, a password it holds is dropped and drawn again; after
// kMaxBreachedDraws found in a row it fails, exit status 1.
int writePasswords(const PasswordOutput& output, qint64 count, const PasswordBatch& batch);

} // namespace qv::cli
