// types and generate: passwords of a type, a custom set or a site's rules,
// streamed.

#include "cli/Help.h"
#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/ParsedOptions.h"
#include "cli/PasswordBatch.h"
#include "engine/generation/CharacterExclusion.h"
#include "engine/Characters.h"
#include "engine/generation/PasswordEntropy.h"
#include "engine/generation/PasswordGenerator.h"
#include "engine/generation/PasswordRules.h"
#include "engine/generation/PasswordTypes.h"
#include "engine/generation/RandomSource.h"
#include "engine/generation/RulesGenerator.h"

#include <QJsonObject>

#include <cmath>
#include <optional>

namespace qv::cli {
namespace {

// An index, a short name or the window's entry; names in any case.
int parseType(const QString& text)
{
    const int type = passwordTypeByName(text);
    if (type < 0)
        throw UsageError{QStringLiteral("unknown password type '%1' (see 'quorvane-cli types')").arg(text)};
    return type;
}

// The length asked for, or the default; never shortened to fit a set, as a
// silently shorter password would be a wrong result.
int lengthOf(const ParsedOptions& given)
{
    return int(given.number(opt::length, kMinLength, kMaxCliLength).value_or(kDefaultLength));
}

// The set of a type after --exclude and --no-lookalikes.
QString typeSet(int type, const QString& excluded)
{
    return excluded.isEmpty() ? passwordTypeSet(type).toString() : withoutCharacters(passwordTypeSet(type), excluded);
}

int types(const ParsedOptions& given)
{
    const int length = lengthOf(given);
    const bool repeats = !given.isSet(opt::unique);
    const QString excluded = given.exclusions().all();
    const bool json = given.isSet(opt::json);
    QString text = json ? QString() : QStringLiteral("INDEX NAME               BITS SIZE DISTINCT  ENTRY\n");
    for (int type = 0; type < kPasswordTypeCount; ++type) {
        const QString set = typeSet(type, excluded);
        const int distinct = int(characterCount(RemoveDuplicates(set)));
        const bool possible = type != kCustomType && distinct > 0 && (repeats || length <= distinct);
        const double bits = possible ? passwordEntropy(set, length, repeats) : 0;
        if (json) {
            QJsonObject row{{QStringLiteral("index"), type},
                            {QStringLiteral("type"), passwordTypeShortName(type)},
                            {QStringLiteral("entry"), passwordTypeEntry(type)},
                            {QStringLiteral("length"), length}};
            if (type != kCustomType) {
                row.insert(QStringLiteral("size"), set.size());
                row.insert(QStringLiteral("distinct"), distinct);
                row.insert(QStringLiteral("bits"), possible ? QJsonValue(bits) : QJsonValue());
            }
            text += QString::fromUtf8(compactJson(row)) + u'\n';
            continue;
        }
        const QString shown = possible ? QString::number(bits, 'f', 1) : QStringLiteral("-");
        const QString size = type == kCustomType ? QStringLiteral("-") : QString::number(set.size());
        const QString distinctShown = type == kCustomType ? QStringLiteral("-") : QString::number(distinct);
        text += QStringLiteral("%1 %2 %3 %4 %5  %6\n")
                    .arg(type, 5)
                    .arg(passwordTypeShortName(type), -16)
                    .arg(shown, 6)
                    .arg(size, 4)
                    .arg(distinctShown, 8)
                    .arg(passwordTypeEntry(type));
    }
    printOut(text);
    return kSuccess;
}

// The type and the character set the options ask for.
struct Request {
    int type;
    int length;
    QString set;
};

Request parseRequest(const ParsedOptions& given, bool repeats)
{
    const bool typeGiven = given.isSet(opt::type);
    int type = typeGiven ? parseType(given.value(opt::type)) : kDefaultType;
    const std::optional<QString> custom = given.optional(opt::custom);
    if (custom) {
        if (typeGiven && type != kCustomType)
            throw UsageError{QStringLiteral("--custom makes type %1 (custom); it cannot be combined with --type %2")
                                 .arg(kCustomType)
                                 .arg(type)};
        type = kCustomType;
    } else if (type == kCustomType) {
        throw UsageError{QStringLiteral("the custom type needs --custom CHARS")};
    }
    const int length = lengthOf(given);
    const QString excluded = given.exclusions().all();
    const QString what = type == kCustomType
                             ? QStringLiteral("the custom set")
                             : QStringLiteral("type %1 (%2)").arg(type).arg(passwordTypeShortName(type));

    QString set;
    if (type == kCustomType) {
        refuseControlCharacters(opt::custom, *custom);
        set = RemoveSpaces(*custom);
        if (set.isEmpty())
            throw UsageError{QStringLiteral("the custom character set is empty (spaces are removed)")};
        set = withoutCharacters(set, excluded);
        if (!repeats)
            set = RemoveDuplicates(set);
    } else {
        set = typeSet(type, excluded);
    }
    if (set.isEmpty())
        throw UsageError{QStringLiteral("no character of %1 is left after %2").arg(what, given.exclusions().given())};
    const int distinct = int(characterCount(RemoveDuplicates(set)));
    if (!repeats && length > distinct)
        throw UsageError{QStringLiteral("length %1 exceeds the %2 distinct characters of %3; "
                                        "drop --unique or choose a shorter length")
                             .arg(length)
                             .arg(distinct)
                             .arg(what)};
    return {type, length, set};
}

// generate --rules: passwords a site's rules accept, of the rules' own set
// and length unless --length is given.
int generateByRules(const ParsedOptions& given)
{
    for (const Option* other : {&opt::type, &opt::custom, &opt::unique})
        if (given.isSet(*other))
            throw UsageError{QStringLiteral("--rules cannot be combined with %1").arg(flag(*other))};
    const qint64 count = given.count();
    const int length = int(given.number(opt::length, 1, RulesGenerator::kMaxLength).value_or(0));
    const QString text = given.value(opt::rules);
    std::optional<RulesGenerator> generator;
    try {
        generator.emplace(parsePasswordRules(text), given.exclusions().all(), length);
    } catch (const RulesError& e) {
        throw UsageError{e.message()};
    }
    SystemRandom random;
    const int units = generator->length();
    PasswordBatch batch;
    batch.maxUnits = units;
    batch.next = [&generator, &random, units](char16_t* out) {
        generator->next(out, random);
        return units;
    };
    batch.characters = generator->alphabet();
    batch.bits = generator->bits();
    batch.pairChance = std::exp2(-generator->bits()); // uniform over the accepted passwords
    batch.originKey = QStringLiteral("rules");
    batch.originValue = text;
    return writePasswords(given.passwordOutput(), count, batch);
}

int generate(const ParsedOptions& given)
{
    if (given.isSet(opt::rules))
        return generateByRules(given);
    const qint64 count = given.count();
    const bool repeats = !given.isSet(opt::unique);
    const Request request = parseRequest(given, repeats);

    SystemRandom random;
    PasswordGenerator generator(request.set, request.length, repeats ? Repeats::Allowed : Repeats::Forbidden,
                                ShortSet::Refused, random);
    const int length = generator.passwordLength();
    PasswordBatch batch;
    batch.maxUnits = generator.maxUnits();
    batch.next = [&generator](char16_t* out) { return generator.next(out); };
    batch.characters = request.set;
    batch.bits = passwordEntropy(request.set, length, repeats);
    batch.pairChance = pairCollisionChance(request.set, length, repeats);
    batch.originKey = QStringLiteral("type");
    batch.originValue = passwordTypeShortName(request.type);
    return writePasswords(given.passwordOutput(), count, batch);
}

} // namespace

std::vector<Command> generateCommands()
{
    return {
        {QStringLiteral("types"),
         QStringLiteral("list the password types with the bits of one password at the length"),
         {opt::length, opt::unique, opt::repeats, opt::noLookalikes, opt::exclude, opt::json},
         &types},
        {QStringLiteral("generate"),
         QStringLiteral("make passwords (the command when none is given)"),
         withPasswordOutput({opt::type, opt::length, opt::count, opt::unique, opt::repeats, opt::custom, opt::rules,
                             opt::noLookalikes, opt::exclude}),
         &generate,
         {},
         QStringLiteral("By default %1.").arg(defaultPassword())},
    };
}

} // namespace qv::cli
