// types and generate: passwords of a type, a custom set or a site's rules,
// streamed.

#include "cli/GenerationOptions.h"
#include "cli/Help.h"
#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/ParsedOptions.h"
#include "cli/PasswordBatch.h"
#include "engine/generation/CharacterExclusion.h"
#include "engine/Characters.h"
#include "engine/generation/EveryClassGenerator.h"
#include "engine/generation/LengthForBits.h"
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
    // A negative index means no type has that name, so callers of parseType get an index they can
    // pass on without a check of their own.
    const int type = passwordTypeByName(text);
    if (type < 0)
        throw UsageError{QStringLiteral("unknown password type '%1' (see 'quorvane-cli types')").arg(text)};
    return type;
}

// The length asked for, or the default; never shortened to fit a set, as a
// silently shorter password would be a wrong result.
int lengthOf(const ParsedOptions& given)
{
    // A length outside kMinLength to kMaxCliLength is not clamped; the range goes to number() with
    // the option, and kDefaultLength stands in only when --length is absent.
    return int(given.number(opt::length, kMinLength, kMaxCliLength).value_or(kDefaultLength));
}

// The set of a type after --exclude and --no-lookalikes.
QString typeSet(int type, const QString& excluded)
{
    // Without exclusions the type's set is taken as it stands, doubled entries included, so its
    // size can be larger than its count of distinct characters.
    return excluded.isEmpty() ? passwordTypeSet(type).toString() : withoutCharacters(passwordTypeSet(type), excluded);
}

// The bits of one password of set with every class, or none when no such
// password exists; a set of one class is made as with --any-class.
std::optional<double> everyClassBits(const QString& set, int length, bool repeats)
{
    // With one class, or none left, holding every class asks nothing more of a password, so the
    // plain entropy is the right figure. parseRequest makes the same choice with its size() > 1
    // test; the two must agree, or types would list other bits than generate delivers.
    if (characterClasses(set).size() <= 1)
        return passwordEntropy(set, length, repeats);
    // The constructor throws when no password of this length can hold every class. Here that is an
    // answer and not an error: the caller shows a gap for this type and goes on with the rest of
    // the table.
    try {
        return EveryClassGenerator(set, length, repeats).bits();
    } catch (const RulesError&) {
        return std::nullopt;
    }
}

// What set's entries mean when a character stands twice.
QString doubledNote(const QString& set, int distinct)
{
    // Equal counts mean no entry stands twice, and the empty result tells showType to leave the
    // note out.
    if (set.size() == distinct)
        return {};
    return QStringLiteral("%1 entries, %2 distinct: \"?\" stands twice, so with --any-class it is drawn twice as "
                          "often; with every class each distinct string is equally likely")
        .arg(set.size())
        .arg(distinct);
}

// types NAME: one type's characters, by class.
int showType(const ParsedOptions& given, int type)
{
    const QString set = typeSet(type, given.exclusions().all());
    // Distinct characters are counted after the exclusions, so --exclude also changes the numbers
    // in the doubled note.
    const int distinct = int(characterCount(RemoveDuplicates(set)));
    // The custom type has no characters of its own to split, so it gets no classes and the loops
    // below print nothing for it.
    const QStringList classes = type == kCustomType ? QStringList() : characterClasses(set);
    if (given.isSet(opt::typesJson)) {
        QJsonObject row{{QStringLiteral("index"), type},
                        {QStringLiteral("name"), passwordTypeShortName(type)},
                        {QStringLiteral("type"), passwordTypeShortName(type)},
                        {QStringLiteral("entry"), passwordTypeEntry(type)},
                        {QStringLiteral("characters"), set}};
        QJsonObject byClass;
        // QJsonObject keeps its keys sorted, so the classes come out by name and not in the order
        // characterClasses gives them.
        for (const QString& c : classes)
            byClass.insert(characterClassName(c), c);
        row.insert(QStringLiteral("classes"), byClass);
        printOut(QString::fromUtf8(compactJson(row)) + u'\n');
        return kSuccess;
    }
    QString text = QStringLiteral("%1 %2: %3\n").arg(type).arg(passwordTypeShortName(type), passwordTypeEntry(type));
    if (type == kCustomType)
        text += QStringLiteral("The characters of --custom CHARS.\n");
    // The name is padded to 20 columns, flush left. The characters go in with the last arg call,
    // so a "%" followed by a digit among them is not taken for a place marker.
    for (const QString& c : classes)
        text += QStringLiteral("  %1 %2\n").arg(characterClassName(c) + u':', -20).arg(c);
    if (!doubledNote(set, distinct).isEmpty())
        text += doubledNote(set, distinct) + QStringLiteral(".\n");
    printOut(text);
    return kSuccess;
}

// With a NAME the work goes to showType. Otherwise one pass over the type indexes builds the whole
// text, as a table or as one JSON object per line, and prints it at the end, so an option error
// found on the way leaves no partial table.
int types(const ParsedOptions& given)
{
    if (const std::optional<QString> name = given.listSource().operand)
        return showType(given, parseType(*name));
    const int length = lengthOf(given);
    const bool repeats = !given.isSet(opt::unique);
    const QString excluded = given.exclusions().all();
    const bool json = given.isSet(opt::typesJson);
    // This picks which figure the JSON field "bits" repeats; the table shows both columns whatever
    // the option says.
    const bool every = everyClassAsked(given);
    QString text = json ? QString() : QStringLiteral("INDEX NAME               BITS    ANY SIZE DISTINCT  ENTRY\n");
    for (int type = 0; type < kPasswordTypeCount; ++type) {
        const QString set = typeSet(type, excluded);
        const int distinct = int(characterCount(RemoveDuplicates(set)));
        // The custom type has no set here, and an emptied set makes no password. With --unique the
        // length may not exceed the distinct characters: 10 distinct at length 12 is impossible,
        // while with repeats the same set is fine.
        const bool possible = type != kCustomType && distinct > 0 && (repeats || length <= distinct);
        const std::optional<double> anyBits =
            possible ? std::optional<double>(passwordEntropy(set, length, repeats)) : std::nullopt;
        // This can be missing where anyBits has a value, because the length may suffice for the
        // set but not for a password holding every class.
        const std::optional<double> everyBits = possible ? everyClassBits(set, length, repeats) : std::nullopt;
        const std::optional<double> bits = every ? everyBits : anyBits;
        // A default QJsonValue is null, so an impossible type keeps its bits keys and a reader of
        // the JSON can tell "no such password" from zero bits.
        const auto value = [](std::optional<double> v) { return v ? QJsonValue(*v) : QJsonValue(); };
        if (json) {
            QJsonObject row{{QStringLiteral("index"), type},
                            {QStringLiteral("name"), passwordTypeShortName(type)},
                            {QStringLiteral("type"), passwordTypeShortName(type)},
                            {QStringLiteral("entry"), passwordTypeEntry(type)},
                            {QStringLiteral("length"), length}};
            // The custom row leaves these keys out altogether, since its set is known only once
            // --custom is given.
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
        // Positive widths align right and negative ones left, matching the header line above the
        // loop. The entry comes last and unpadded, so its length cannot shift a column.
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
        // The footer's "all" is the type at index 5, taken after the exclusions, so its counts
        // match that row of the table.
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
    // The final length: where --bits was given, the one the search found.
    int length;
    // What is left after the exclusions, never empty. A doubled character may still be in it,
    // except in a custom set made with --unique.
    QString set;
    bool everyClass; // every class of the type in each password
    // Kept only so that generate can report the target next to the length it led to.
    std::optional<int> bits;
};

// Turns the options into a request the generators can work from. The order matters: the type
// decides the set, the exclusions shrink it, and only the final set can tell whether classes,
// --bits and --unique can be met.
Request parseRequest(const ParsedOptions& given, bool repeats)
{
    const bool typeGiven = given.isSet(opt::type);
    int type = typeGiven ? parseType(given.value(opt::type)) : kDefaultType;
    const std::optional<QString> custom = given.optional(opt::custom);
    if (custom) {
        // Naming the custom type together with --custom says the same thing twice and is allowed;
        // another type would contradict the set.
        if (typeGiven && type != kCustomType)
            throw UsageError{QStringLiteral("--custom makes type %1 (custom); it cannot be combined with --type %2")
                                 .arg(kCustomType)
                                 .arg(type)};
        type = kCustomType;
    } else if (type == kCustomType) {
        throw UsageError{QStringLiteral("the custom type needs --custom CHARS")};
    }
    const std::optional<int> bits = bitsWanted(given, opt::bits, opt::length);
    // With --bits this is only a starting value, which the search below replaces.
    int length = lengthOf(given);
    const QString excluded = given.exclusions().all();
    const QString what = type == kCustomType
                             ? QStringLiteral("the custom set")
                             : QStringLiteral("type %1 (%2)").arg(type).arg(passwordTypeShortName(type));

    QString set;
    if (type == kCustomType) {
        // The check sees the text as typed, before RemoveSpaces changes it.
        refuseControlCharacters(opt::custom, *custom);
        set = RemoveSpaces(*custom);
        if (set.isEmpty())
            throw UsageError{QStringLiteral("the custom character set is empty (spaces are removed)")};
        set = withoutCharacters(set, excluded);
        // With --unique a character can be used once, so a second entry adds nothing: "aab"
        // becomes "ab". With repeats it stays "aab", three entries and two distinct characters.
        if (!repeats)
            set = RemoveDuplicates(set);
    } else {
        set = typeSet(type, excluded);
    }
    // An empty custom set was refused above under its own message, so here the exclusions are to
    // blame and the message quotes them.
    if (set.isEmpty())
        throw UsageError{QStringLiteral("no character of %1 is left after %2").arg(what, given.exclusions().given())};
    const int distinct = int(characterCount(RemoveDuplicates(set)));
    // The custom type is one class: its set as given.
    const bool everyClass = type != kCustomType && everyClassAsked(given) && characterClasses(set).size() > 1;
    if (bits) {
        // Without repeats a password runs out of characters, so lengths beyond the distinct count
        // are not worth trying: 40 distinct characters cap the search at 40, or at kMaxCliLength
        // if that is smaller.
        const int longest = repeats ? kMaxCliLength : std::min(kMaxCliLength, distinct);
        // The search decides on the count of possible passwords, not on a rounded number of bits.
        // bitsAt serves only the message when the target is out of reach.
        const auto reaches = [&](int n) {
            if (everyClass)
                return reachesBits(EveryClassGenerator(set, n, repeats).count(), *bits);
            return setReachesBits(set, n, repeats, *bits);
        };
        const auto bitsAt = [&](int n) {
            return everyClass ? EveryClassGenerator(set, n, repeats).bits() : passwordEntropy(set, n, repeats);
        };
        // The max keeps the range from running backwards when the set has fewer distinct
        // characters than kMinLength.
        length = sizeForBits(*bits, kMinLength, std::max(kMinLength, longest), reaches, bitsAt, what,
                             QStringLiteral("length"));
    }
    // Tested after --bits has settled the length, so a typed, a default and a computed length all
    // pass through it. For example, length 70 from 62 distinct characters is refused with --unique
    // and accepted without.
    if (!repeats && length > distinct)
        throw UsageError{QStringLiteral("length %1 exceeds the %2 distinct characters of %3; "
                                        "drop --unique or choose a shorter length")
                             .arg(length)
                             .arg(distinct)
                             .arg(what)};
    return {type, length, set, everyClass, bits};
}

// generate --rules: passwords a site's rules accept, of the rules' own set
// and length unless --length is given.
int generateByRules(const ParsedOptions& given)
{
    for (const Option* other : {&opt::type, &opt::custom, &opt::unique})
        if (given.isSet(*other))
            throw UsageError{QStringLiteral("--rules cannot be combined with %1").arg(flag(*other))};
    const qint64 count = given.count();
    // Typed lengths start at 1, so 0 is free to mean that none was given and the rules' own length
    // applies.
    const int length = int(given.number(opt::length, 1, RulesGenerator::kMaxLength).value_or(0));
    const QString text = given.value(opt::rules);
    const std::optional<int> bits = bitsWanted(given, opt::bits, opt::length);
    // Optional because it is built inside the try, possibly twice, and used after it.
    std::optional<RulesGenerator> generator;
    int chosen = length;
    try {
        const PasswordRules rules = parsePasswordRules(text);
        const QString excluded = given.exclusions().all();
        // This first build also supplies the shortest and longest length the rules allow, which
        // bound the search for --bits.
        generator.emplace(rules, excluded, length);
        if (bits) {
            // A maxLength of 0 means the rules set no upper limit, so the generator's own limit
            // ends the search.
            const int longest = generator->maxLength() != 0 ? generator->maxLength() : RulesGenerator::kMaxLength;
            // A length that accepts nothing falls short; one too complex to count is refused.
            const auto countAt = [&](int n) -> std::optional<RulesGenerator> {
                try {
                    return RulesGenerator(rules, excluded, n);
                } catch (const RulesError& e) {
                    if (e.kind() == RulesError::Kind::AcceptsNothing)
                        return std::nullopt;
                    throw;
                }
            };
            chosen = sizeForBits(
                *bits, generator->minLength(), longest,
                [&](int n) {
                    const auto at = countAt(n);
                    return at && reachesBits(at->count(), *bits);
                },
                [&](int n) {
                    // If the longest length accepts nothing, the message reports 0 bits for it.
                    const auto at = countAt(n);
                    return at ? at->bits() : 0.0;
                },
                QStringLiteral("the rules"), QStringLiteral("length"));
            // The generator above was built for the rules' own length, so it is replaced by one
            // for the length found; everything below reads from this one.
            generator.emplace(rules, excluded, chosen);
        }
    } catch (const RulesError& e) {
        throw UsageError{e.message()};
    }
    SystemRandom random;
    const int units = generator->length();
    PasswordBatch batch;
    batch.maxUnits = units;
    // The callback holds references to generator and random, both locals declared before the
    // batch, so the batch must not be used after this function returns.
    batch.next = [&generator, &random, units](char16_t* out) {
        generator->next(out, random);
        return units;
    };
    batch.characters = generator->alphabet();
    batch.bits = generator->bits();
    // With N equally likely passwords two of them match with chance 1/N, which is 2 to the power
    // of minus bits: 10 bits give 1/1024.
    batch.pairChance = std::exp2(-generator->bits()); // uniform over the accepted passwords
    if (bits)
        batch.entropyNote = bitsNote(*bits, chosen, QStringLiteral("length"));
    batch.originKey = QStringLiteral("rules");
    batch.originValue = text;
    return writePasswords(given.passwordOutput(), count, batch);
}

// Picks one of three ways. The pronounceable and rules branches come first because they bring
// their own characters and must not reach parseRequest, which would fall back to the default type.
int generate(const ParsedOptions& given)
{
    if (given.isSet(opt::pronounceable))
        return generatePronounceable(given);
    if (given.isSet(opt::capitalDigit))
        throw UsageError{QStringLiteral("--capital-digit needs --pronounceable")};
    if (given.isSet(opt::rules))
        return generateByRules(given);
    const qint64 count = given.count();
    const bool repeats = !given.isSet(opt::unique);
    const Request request = parseRequest(given, repeats);

    SystemRandom random;
    PasswordBatch batch;
    batch.characters = request.set;
    batch.originKey = QStringLiteral("type");
    batch.originValue = passwordTypeShortName(request.type);
    if (request.bits)
        batch.entropyNote = bitsNote(*request.bits, request.length, QStringLiteral("length"));
    if (request.everyClass) {
        // Built inside the try so that a set and length that cannot hold every class end as a
        // usage error with a hint, before anything is written.
        std::optional<EveryClassGenerator> generator;
        try {
            generator.emplace(request.set, request.length, repeats);
        } catch (const RulesError& e) {
            throw UsageError{e.message() + QStringLiteral("; --any-class allows passwords without some class")};
        }
        QStringList names;
        for (const QString& c : generator->classes())
            names << characterClassName(c);
        // Appended, since the note may already hold the line about --bits.
        batch.entropyNote += QStringLiteral("Every password holds %1\n").arg(names.join(QStringLiteral(", ")));
        const int length = request.length;
        batch.maxUnits = length;
        batch.next = [&generator, &random, length](char16_t* out) {
            generator->next(out, random);
            return length;
        };
        batch.bits = generator->bits();
        batch.pairChance = std::exp2(-generator->bits()); // uniform over the passwords
        return writePasswords(given.passwordOutput(), count, batch);
    }
    // parseRequest has already refused a --unique length beyond the distinct characters, with a
    // message that names the options; ShortSet::Refused states the same rule to the generator.
    PasswordGenerator generator(request.set, request.length, repeats ? Repeats::Allowed : Repeats::Forbidden,
                                ShortSet::Refused, random);
    // Length counts characters while maxUnits counts char16_t units, and a character beyond the
    // basic plane takes two. The callback therefore returns the units of each password instead of
    // a fixed length.
    const int length = generator.passwordLength();
    batch.maxUnits = generator.maxUnits();
    batch.next = [&generator](char16_t* out) { return generator.next(out); };
    batch.bits = passwordEntropy(request.set, length, repeats);
    // The power of two used above holds only for equally likely passwords. A doubled entry breaks
    // that: from "aab" at length 1, two passwords match with chance 4/9 + 1/9 = 5/9, not 1/2.
    batch.pairChance = pairCollisionChance(request.set, length, repeats);
    return writePasswords(given.passwordOutput(), count, batch);
}

} // namespace

// Each row ties a name to its options and the function that runs it, so an option read by types or
// generate must also stand in its list here.
std::vector<Command> generateCommands()
{
    return {
        {QStringLiteral("types"),
         QStringLiteral("list the password types with the bits of one password at the length"),
         {opt::length, opt::unique, opt::repeats, opt::anyClass, opt::noLookalikes, opt::exclude, opt::typesJson},
         &types,
         QStringLiteral("[NAME]"),
         QStringLiteral("BITS is the bits of one password holding every class of the type, as generate makes "
                        "them; ANY with --any-class. NAME shows one type's characters by class.")},
        {QStringLiteral("generate"),
         QStringLiteral("make passwords (the command when none is given)"),
         withPasswordOutput({opt::type, opt::length, opt::count, opt::unique, opt::repeats, opt::custom, opt::anyClass,
                             opt::pronounceable, opt::capitalDigit, opt::bits, opt::rules, opt::noLookalikes,
                             opt::exclude}),
         &generate,
         {},
         QStringLiteral("By default %1.").arg(defaultPassword())},
    };
}

} // namespace qv::cli
