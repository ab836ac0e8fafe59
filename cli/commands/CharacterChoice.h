#pragma once

// The characters a password of a type or a custom set is drawn from, after
// --exclude and --no-lookalikes, and the length --bits chooses for them.

#include "cli/commands/Requests.h"

#include <QString>

#include <optional>

namespace qv::cli {

// An index, a short name or the window's entry, in any case; a usage error
// for none of them.
int parseType(const QString& text);

// The set of a type without the excluded characters.
QString typeSet(int type, const QString& excluded);

// The bits of one password of set with every class, or none when no such
// password exists; a set of one class is made as with --any-class.
std::optional<double> everyClassBits(const QString& set, int length, bool repeats);

// What set's entries mean when a character stands twice; empty when none does.
QString doubledNote(const QString& set, int distinct);

// What the options of generate ask for, the set and the length settled:
// type (none: the default) or custom, --length or --bits, --unique,
// --any-class and the exclusions. Usage errors for a set left empty, a
// length it cannot fill without repeats, bits no length reaches.
struct CharacterOptions {
    std::optional<int> type;
    std::optional<QString> custom;
    std::optional<int> length;
    std::optional<int> bits;
    bool repeats = true;
    bool anyClass = false;
    Exclusions exclusions;
};
CharacterChoice settleCharacters(const CharacterOptions& options);

} // namespace qv::cli
