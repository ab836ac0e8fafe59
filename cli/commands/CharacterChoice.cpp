/*
 * Settles which characters a password is drawn from and how long it is, turning what cannot be met
 * into usage errors. settleCharacters() fixes the type first, then the set less the exclusions,
 * then the length, since each step rests on the one before. Sets with more than one character
 * class go through EveryClassGenerator unless --any-class is given or the set is custom; the
 * others are measured with passwordEntropy().
 */
#include "cli/commands/CharacterChoice.h"

#include "cli/commands/PasswordBatch.h"
#include "cli/commands/SizeForBits.h"
#include "engine/Characters.h"
#include "engine/generation/CharacterExclusion.h"
#include "engine/generation/EveryClassGenerator.h"
#include "engine/generation/LengthForBits.h"
#include "engine/generation/PasswordEntropy.h"
#include "engine/generation/PasswordGenerator.h"
#include "engine/generation/PasswordRules.h"
#include "engine/generation/PasswordTypes.h"

#include <algorithm>

namespace qv::cli {

QString Exclusions::all() const
{
    QString all = named;
    if (lookalikes)
        all += kLookalikes;
    return all;
}

// Names the options behind the exclusions, for the message about a set they emptied; with both in
// use it reads "--exclude and --no-lookalikes".
QString Exclusions::given() const
{
    QStringList given;
    if (!named.isEmpty())
        given.append(QStringLiteral("--exclude"));
    if (lookalikes)
        given.append(QStringLiteral("--no-lookalikes"));
    return given.join(QStringLiteral(" and "));
}

int parseType(const QString& text)
{
    const int type = passwordTypeByName(text);
    if (type < 0)
        throw UsageError{QStringLiteral("unknown password type '%1' (see 'quorvane-cli types')").arg(text)};
    return type;
}

QString typeSet(int type, const QString& excluded)
{
    return excluded.isEmpty() ? passwordTypeSet(type).toString() : withoutCharacters(passwordTypeSet(type), excluded);
}

std::optional<double> everyClassBits(const QString& set, int length, bool repeats)
{
    if (characterClasses(set).size() <= 1)
        return passwordEntropy(set, length, repeats);
    // The generator throws RulesError when no password can hold every class at this length; that
    // becomes "none" here, not an error.
    try {
        return EveryClassGenerator(set, length, repeats).bits();
    } catch (const RulesError&) {
        return std::nullopt;
    }
}

QString doubledNote(const QString& set, int distinct)
{
    // Equal counts mean that no entry is doubled. A set of 4 entries with 3 distinct gets the
    // note.
    if (set.size() == distinct)
        return {};
    return QStringLiteral("%1 entries, %2 distinct: \"?\" stands twice, so with --any-class it is drawn twice as "
                          "often; with every class each distinct string is equally likely")
        .arg(set.size())
        .arg(distinct);
}

CharacterChoice settleCharacters(const CharacterOptions& options)
{
    const bool repeats = options.repeats;
    int type = options.type.value_or(kDefaultType);
    // --type custom beside --custom is accepted, as both say the same; any other explicit type is
    // refused, while the default type simply gives way.
    if (options.custom) {
        if (options.type && type != kCustomType)
            throw UsageError{QStringLiteral("--custom makes type %1 (custom); it cannot be combined with --type %2")
                                 .arg(kCustomType)
                                 .arg(type)};
        type = kCustomType;
    } else if (type == kCustomType) {
        throw UsageError{QStringLiteral("the custom type needs --custom CHARS")};
    }
    // Never shortened to fit a set, as a silently shorter password would be
    // a wrong result.
    int length = options.length.value_or(kDefaultLength);
    const QString excluded = options.exclusions.all();
    const QString what = type == kCustomType
                             ? QStringLiteral("the custom set")
                             : QStringLiteral("type %1 (%2)").arg(type).arg(passwordTypeShortName(type));

    QString set;
    if (type == kCustomType) {
        refuseControlCharacters(QStringLiteral("--custom"), *options.custom);
        set = RemoveSpaces(*options.custom);
        // Told apart from a set emptied by exclusions, so that the later message always has an
        // option to name for a custom set.
        if (set.isEmpty())
            throw UsageError{QStringLiteral("the custom character set is empty (spaces are removed)")};
        set = withoutCharacters(set, excluded);
        // Without repeats each character can be drawn only once, so doubles go; with repeats they
        // stay in the set.
        if (!repeats)
            set = RemoveDuplicates(set);
    } else {
        set = typeSet(type, excluded);
    }
    if (set.isEmpty())
        throw UsageError{QStringLiteral("no character of %1 is left after %2").arg(what, options.exclusions.given())};
    const int distinct = int(characterCount(RemoveDuplicates(set)));
    // The custom type is one class: its set as given.
    const bool everyClass = type != kCustomType && !options.anyClass && characterClasses(set).size() > 1;
    if (options.bits) {
        const int bits = *options.bits;
        // Without repeats a password cannot outgrow its set: ten distinct digits allow at most ten
        // characters, whatever kMaxCliLength permits.
        const int longest = repeats ? kMaxCliLength : std::min(kMaxCliLength, distinct);
        // Both lambdas follow the same split as the generation: a length is judged by the
        // passwords that hold every class when that is required, which are fewer than all strings
        // over the set.
        const auto reaches = [&](int n) {
            if (everyClass)
                return reachesBits(EveryClassGenerator(set, n, repeats).count(), bits);
            return setReachesBits(set, n, repeats, bits);
        };
        const auto bitsAt = [&](int n) {
            return everyClass ? EveryClassGenerator(set, n, repeats).bits() : passwordEntropy(set, n, repeats);
        };
        // Replaces the length taken from --length or the default. The std::max keeps the range
        // from ending below kMinLength when the set is smaller than that; the check that follows
        // still applies to the result.
        length = sizeForBits(bits, kMinLength, std::max(kMinLength, longest), reaches, bitsAt, what,
                             QStringLiteral("length"));
    }
    if (!repeats && length > distinct)
        throw UsageError{QStringLiteral("length %1 exceeds the %2 distinct characters of %3; "
                                        "drop --unique or choose a shorter length")
                             .arg(length)
                             .arg(distinct)
                             .arg(what)};
    // Built only for its exception and then dropped: a length that cannot hold every class is
    // refused here, with the way out named, before any password is made.
    if (everyClass) {
        try {
            EveryClassGenerator(set, length, repeats);
        } catch (const RulesError& e) {
            throw UsageError{e.message() + QStringLiteral("; --any-class allows passwords without some class")};
        }
    }
    return {type, length, set, repeats, everyClass, options.bits};
}

} // namespace qv::cli
