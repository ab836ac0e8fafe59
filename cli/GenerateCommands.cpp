// types and generate: passwords of a type or a custom set, streamed.

#include "cli/GenerationOptions.h"
#include "cli/Options.h"
#include "cli/PasswordBatch.h"
#include "cli/RulesOption.h"
#include "engine/generation/CharacterExclusion.h"
#include "engine/Characters.h"
#include "engine/generation/EveryClassGenerator.h"
#include "engine/generation/LengthForBits.h"
#include "engine/generation/PasswordEntropy.h"
#include "engine/generation/PasswordGenerator.h"
#include "engine/generation/PasswordTypes.h"
#include "engine/generation/RandomSource.h"

#include <QJsonObject>

#include <cmath>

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

// The bits of one password of set with every class, or none when no such
// password exists; a set of one class is made as with --any-class.
std::optional<double> everyClassBits(const QString& set, int length, bool repeats)
{
    if (characterClasses(set).size() <= 1)
        return passwordEntropy(set, length, repeats);
    try {
        return EveryClassGenerator(set, length, repeats).bits();
    } catch (const RulesError&) {
        return std::nullopt;
    }
}

// What set's entries mean when a character stands twice.
QString doubledNote(const QString& set, int distinct)
{
    if (set.size() == distinct)
        return {};
    return QStringLiteral("%1 entries, %2 distinct: \"?\" stands twice, so with --any-class it is drawn twice as "
                          "often; with every class each distinct string is equally likely")
        .arg(set.size())
        .arg(distinct);
}

// types NAME: one type's characters, by class.
int showType(const QCommandLineParser& parser, int type)
{
    const QString set = typeSet(type, excludedCharacters(parser));
    const int distinct = int(characterCount(RemoveDuplicates(set)));
    const QStringList classes = type == kCustomType ? QStringList() : characterClasses(set);
    if (parser.isSet(QStringLiteral("json"))) {
        QJsonObject row{{QStringLiteral("index"), type},
                        {QStringLiteral("name"), passwordTypeShortName(type)},
                        {QStringLiteral("type"), passwordTypeShortName(type)},
                        {QStringLiteral("entry"), passwordTypeEntry(type)},
                        {QStringLiteral("characters"), set}};
        QJsonObject byClass;
        for (const QString& c : classes)
            byClass.insert(characterClassName(c), c);
        row.insert(QStringLiteral("classes"), byClass);
        printOut(QString::fromUtf8(compactJson(row)) + u'\n');
        return kSuccess;
    }
    QString text = QStringLiteral("%1 %2: %3\n").arg(type).arg(passwordTypeShortName(type), passwordTypeEntry(type));
    if (type == kCustomType)
        text += QStringLiteral("The characters of --custom CHARS.\n");
    for (const QString& c : classes)
        text += QStringLiteral("  %1 %2\n").arg(characterClassName(c) + u':', -20).arg(c);
    if (!doubledNote(set, distinct).isEmpty())
        text += doubledNote(set, distinct) + QStringLiteral(".\n");
    printOut(text);
    return kSuccess;
}

int types(const QCommandLineParser& parser)
{
    const QStringList operands = parser.positionalArguments();
    if (!operands.isEmpty())
        return showType(parser, parseType(operands.first()));
    const int length = resolvedLength(requestedLength(parser));
    const bool repeats = repeatsOf(parser);
    const QString excluded = excludedCharacters(parser);
    const bool json = parser.isSet(QStringLiteral("json"));
    const bool every = everyClassAsked(parser);
    QString text = json ? QString() : QStringLiteral("INDEX NAME               BITS    ANY SIZE DISTINCT  ENTRY\n");
    for (int type = 0; type < kPasswordTypeCount; ++type) {
        const QString set = typeSet(type, excluded);
        const int distinct = int(characterCount(RemoveDuplicates(set)));
        const bool possible = type != kCustomType && distinct > 0 && (repeats || length <= distinct);
        const std::optional<double> anyBits =
            possible ? std::optional<double>(passwordEntropy(set, length, repeats)) : std::nullopt;
        const std::optional<double> everyBits = possible ? everyClassBits(set, length, repeats) : std::nullopt;
        const std::optional<double> bits = every ? everyBits : anyBits;
        const auto value = [](std::optional<double> v) { return v ? QJsonValue(*v) : QJsonValue(); };
        if (json) {
            QJsonObject row{{QStringLiteral("index"), type},
                            {QStringLiteral("name"), passwordTypeShortName(type)},
                            {QStringLiteral("type"), passwordTypeShortName(type)},
                            {QStringLiteral("entry"), passwordTypeEntry(type)},
                            {QStringLiteral("length"), length}};
            if (type != kCustomType) {
                row.insert(QStringLiteral("size"), set.size());
                row.insert(QStringLiteral("distinct"), distinct);
                row.insert(QStringLiteral("characters"), set);
                row.insert(QStringLiteral("bits"), value(bits));
                row.insert(QStringLiteral("everyClassBits"), value(everyBits));
                row.insert(QStringLiteral("anyClassBits"), value(anyBits));
            }
            text += QString::fromUtf8(compactJson(row)) + u'\n';
            continue;
        }
        const auto shown = [](std::optional<double> v) {
            return v ? QString::number(*v, 'f', 1) : QStringLiteral("-");
        };
        const QString size = type == kCustomType ? QStringLiteral("-") : QString::number(set.size());
        const QString distinctShown = type == kCustomType ? QStringLiteral("-") : QString::number(distinct);
        text += QStringLiteral("%1 %2 %3 %4 %5 %6  %7\n")
                    .arg(type, 5)
                    .arg(passwordTypeShortName(type), -16)
                    .arg(shown(everyBits), 6)
                    .arg(shown(anyBits), 6)
                    .arg(size, 4)
                    .arg(distinctShown, 8)
                    .arg(passwordTypeEntry(type));
    }
    if (!json) {
        const QString all = typeSet(5, excluded);
        text += QStringLiteral("\nBITS: every class of the type at least once (the default); ANY: with --any-class.\n"
                               "all: %1. 'quorvane-cli types NAME' shows a type's characters.\n")
                    .arg(doubledNote(all, int(characterCount(RemoveDuplicates(all)))));
    }
    printOut(text);
    return kSuccess;
}

// The type and the character set the options ask for.
struct Request {
    int type;
    int length;
    QString set;
    bool everyClass; // every class of the type in each password
    std::optional<int> bits;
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
    const std::optional<int> bits = bitsWanted(parser, "length");
    int length = resolvedLength(requestedLength(parser));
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
        throw UsageError{QStringLiteral("--exclude and --no-lookalikes leave no character of %1").arg(what)};
    const int distinct = int(characterCount(RemoveDuplicates(set)));
    // The custom type is one class: its set as given.
    const bool everyClass = type != kCustomType && everyClassAsked(parser) && characterClasses(set).size() > 1;
    if (bits) {
        const int longest = repeats ? kMaxCliLength : std::min(kMaxCliLength, distinct);
        const auto reaches = [&](int n) {
            if (everyClass)
                return reachesBits(EveryClassGenerator(set, n, repeats).count(), *bits);
            return passwordEntropy(set, n, repeats) >= *bits;
        };
        const auto bitsAt = [&](int n) {
            return everyClass ? EveryClassGenerator(set, n, repeats).bits() : passwordEntropy(set, n, repeats);
        };
        length = sizeForBits(*bits, kMinLength, std::max(kMinLength, longest), reaches, bitsAt, what,
                             QStringLiteral("length"));
    }
    if (!repeats && length > distinct)
        throw UsageError{QStringLiteral("length %1 exceeds the %2 distinct characters of %3; "
                                        "drop --unique or choose a shorter length")
                             .arg(length)
                             .arg(distinct)
                             .arg(what)};
    return {type, length, set, everyClass, bits};
}

int generate(const QCommandLineParser& parser)
{
    if (parser.isSet(QStringLiteral("pronounceable")))
        return generatePronounceable(parser);
    if (parser.isSet(QStringLiteral("capital-digit")))
        throw UsageError{QStringLiteral("--capital-digit needs --pronounceable")};
    if (parser.isSet(QStringLiteral("rules")))
        return generateByRules(parser);
    const qint64 count = countOf(parser);
    const bool repeats = repeatsOf(parser);
    const Request request = parseRequest(parser, repeats);

    SystemRandom random;
    PasswordBatch batch;
    batch.characters = request.set;
    batch.originKey = QStringLiteral("type");
    batch.originValue = passwordTypeShortName(request.type);
    if (request.bits)
        batch.entropyNote = bitsNote(*request.bits, request.length, QStringLiteral("length"));
    if (request.everyClass) {
        std::optional<EveryClassGenerator> generator;
        try {
            generator.emplace(request.set, request.length, repeats);
        } catch (const RulesError& e) {
            throw UsageError{e.message() + QStringLiteral("; --any-class allows passwords without some class")};
        }
        QStringList names;
        for (const QString& c : generator->classes())
            names << characterClassName(c);
        batch.entropyNote += QStringLiteral("Every password holds %1\n").arg(names.join(QStringLiteral(", ")));
        const int length = request.length;
        batch.maxUnits = length;
        batch.next = [&generator, &random, length](char16_t* out) {
            generator->next(out, random);
            return length;
        };
        batch.bits = generator->bits();
        batch.pairChance = std::exp2(-generator->bits()); // uniform over the passwords
        return writePasswords(parser, count, batch);
    }
    PasswordGenerator generator(request.set, request.length, repeats ? Repeats::Allowed : Repeats::Forbidden,
                                ShortSet::Refused, random);
    const int length = generator.passwordLength();
    batch.maxUnits = generator.maxUnits();
    batch.next = [&generator](char16_t* out) { return generator.next(out); };
    batch.bits = passwordEntropy(request.set, length, repeats);
    batch.pairChance = pairCollisionChance(request.set, length, repeats);
    return writePasswords(parser, count, batch);
}

} // namespace

std::vector<Command> generateCommands()
{
    const SharedOptions& o = sharedOptions();
    return {
        {QStringLiteral("types"),
         QStringLiteral("list the password types with the bits of one password at the length"),
         {o.length,
          o.unique,
          o.repeats,
          anyClassOption(),
          o.noLookalikes,
          o.exclude,
          {o.json.names,
           {},
           QStringLiteral("print JSON Lines, one object a type: index, name (also as type), entry, length, size, "
                          "distinct, characters, bits (as generate would give with these options), "
                          "everyClassBits, anyClassBits; null where no password exists. With NAME: index, name, "
                          "type, entry, characters, classes")}},
         &types,
         QStringLiteral("[NAME]"),
         QStringLiteral("BITS is the bits of one password holding every class of the type, as generate makes "
                        "them; ANY with --any-class. NAME shows one type's characters by class.")},
        {QStringLiteral("generate"),
         QStringLiteral("make passwords (the command when none is given)"),
         withPasswordOutput({
             {{QStringLiteral("t"), QStringLiteral("type")},
              QStringLiteral("TYPE"),
              QStringLiteral("a type's index, name or entry (default alnum)")},
             o.length,
             o.count,
             o.unique,
             o.repeats,
             {{QStringLiteral("custom")},
              QStringLiteral("CHARS"),
              QStringLiteral("a custom character set; spaces are removed")},
             anyClassOption(),
             pronounceableOptions()[0],
             pronounceableOptions()[1],
             bitsOption(QStringLiteral("shortest length")),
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
