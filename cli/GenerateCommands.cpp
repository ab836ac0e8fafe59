// types and generate: passwords of a type or a custom set, streamed.

#include "cli/Options.h"
#include "cli/PasswordBatch.h"
#include "cli/RulesOption.h"
#include "engine/generation/CharacterExclusion.h"
#include "engine/Characters.h"
#include "engine/generation/PasswordEntropy.h"
#include "engine/generation/PasswordGenerator.h"
#include "engine/generation/PasswordTypes.h"
#include "engine/generation/RandomSource.h"

#include <QJsonObject>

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

std::optional<int> requestedLength(const QCommandLineParser& parser)
{
    if (!parser.isSet(QStringLiteral("length")))
        return std::nullopt;
    return int(
        parseNumber(QStringLiteral("--length"), parser.value(QStringLiteral("length")), kMinLength, kMaxCliLength));
}

// The length asked for, or the default; never shortened to fit a set, as a
// silently shorter password would be a wrong result.
int resolvedLength(std::optional<int> requested) { return requested.value_or(kDefaultLength); }

bool repeatsOf(const QCommandLineParser& parser) { return !parser.isSet(QStringLiteral("unique")); }

// The set of a type after --exclude and --no-lookalikes.
QString typeSet(int type, const QString& excluded)
{
    return excluded.isEmpty() ? passwordTypeSet(type).toString() : withoutCharacters(passwordTypeSet(type), excluded);
}

int types(const QCommandLineParser& parser)
{
    const int length = resolvedLength(requestedLength(parser));
    const bool repeats = repeatsOf(parser);
    const QString excluded = excludedCharacters(parser);
    const bool json = parser.isSet(QStringLiteral("json"));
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

Request parseRequest(const QCommandLineParser& parser, bool repeats)
{
    const bool typeGiven = parser.isSet(QStringLiteral("type"));
    int type = typeGiven ? parseType(parser.value(QStringLiteral("type"))) : kDefaultType;
    if (parser.isSet(QStringLiteral("custom"))) {
        if (typeGiven && type != kCustomType)
            throw UsageError{QStringLiteral("--custom makes type %1 (custom); it cannot be combined with --type %2")
                                 .arg(kCustomType)
                                 .arg(type)};
        type = kCustomType;
    } else if (type == kCustomType) {
        throw UsageError{QStringLiteral("the custom type needs --custom CHARS")};
    }
    const int length = resolvedLength(requestedLength(parser));
    const QString excluded = excludedCharacters(parser);
    const QString what = type == kCustomType
                             ? QStringLiteral("the custom set")
                             : QStringLiteral("type %1 (%2)").arg(type).arg(passwordTypeShortName(type));

    QString set;
    if (type == kCustomType) {
        refuseControlCharacters(QStringLiteral("--custom"), parser.value(QStringLiteral("custom")));
        set = RemoveSpaces(parser.value(QStringLiteral("custom")));
        if (set.isEmpty())
            throw UsageError{QStringLiteral("the custom character set is empty (spaces are removed)")};
        set = withoutCharacters(set, excluded);
        if (!repeats)
            set = RemoveDuplicates(set);
    } else {
        set = typeSet(type, excluded);
    }
    if (set.isEmpty())
        throw UsageError{QStringLiteral("no character of %1 is left after %2").arg(what, exclusionOptions(parser))};
    const int distinct = int(characterCount(RemoveDuplicates(set)));
    if (!repeats && length > distinct)
        throw UsageError{QStringLiteral("length %1 exceeds the %2 distinct characters of %3; "
                                        "drop --unique or choose a shorter length")
                             .arg(length)
                             .arg(distinct)
                             .arg(what)};
    return {type, length, set};
}

int generate(const QCommandLineParser& parser)
{
    if (parser.isSet(QStringLiteral("rules")))
        return generateByRules(parser);
    const qint64 count = countOf(parser);
    const bool repeats = repeatsOf(parser);
    const Request request = parseRequest(parser, repeats);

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
    return writePasswords(parser, count, batch);
}

} // namespace

std::vector<Command> generateCommands()
{
    const SharedOptions& o = sharedOptions();
    return {
        {QStringLiteral("types"),
         QStringLiteral("list the password types with the bits of one password at the length"),
         {o.length, o.unique, o.repeats, o.noLookalikes, o.exclude, o.json},
         &types},
        {QStringLiteral("generate"),
         QStringLiteral("make passwords (the command when none is given)"),
         withPasswordOutput({
             {{QStringLiteral("t"), QStringLiteral("type")},
              QStringLiteral("TYPE"),
              QStringLiteral("index, name or entry of a type, any case (default alnum; see 'types')")},
             o.length,
             o.count,
             o.unique,
             o.repeats,
             {{QStringLiteral("custom")},
              QStringLiteral("CHARS"),
              QStringLiteral("custom character set (type 13); spaces are removed, and repeated characters "
                             "with --unique")},
             rulesOption(),
             o.noLookalikes,
             o.exclude,
         }),
         &generate,
         {},
         QStringLiteral("By default %1.").arg(defaultPassword())},
    };
}

} // namespace qv::cli
