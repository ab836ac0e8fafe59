// types: the password types with the bits of one password, or one type's
// characters by class.

#include "cli/commands/CharacterChoice.h"
#include "cli/commands/Commands.h"
#include "cli/commands/PasswordBatch.h"
#include "cli/io/Output.h"
#include "engine/Characters.h"
#include "engine/generation/CharacterExclusion.h"
#include "engine/generation/EveryClassGenerator.h"
#include "engine/generation/PasswordEntropy.h"
#include "engine/generation/PasswordGenerator.h"
#include "engine/generation/PasswordTypes.h"

#include <QJsonObject>

#include <optional>

namespace qv::cli {
namespace {

// types NAME: one type's characters, by class.
int showType(const TypesRequest& request, int type)
{
    // Taken with the request's exclusions, so the classes, the count and the output below all
    // describe this set.
    const QString set = typeSet(type, request.excluded);
    // Duplicates go before the count: "aab" gives 2.
    const int distinct = int(characterCount(RemoveDuplicates(set)));
    // The custom type gets no classes: its JSON has an empty object there, its text a line
    // pointing to --custom.
    const QStringList classes = type == kCustomType ? QStringList() : characterClasses(set);
    if (request.json) {
        QJsonObject row{{QStringLiteral("index"), type},
                        {QStringLiteral("name"), passwordTypeShortName(type)},
                        {QStringLiteral("type"), passwordTypeShortName(type)},
                        {QStringLiteral("entry"), passwordTypeEntry(type)},
                        {QStringLiteral("characters"), set}};
        // QJsonObject sorts its keys, so the order of characterClasses does not carry over to the
        // JSON.
        QJsonObject byClass;
        for (const QString& c : classes)
            byClass.insert(characterClassName(c), c);
        row.insert(QStringLiteral("classes"), byClass);
        printOut(QString::fromUtf8(compactJson(row)) + u'\n');
        return kSuccess;
    }
    // Name and entry go into one arg call, so a percent sign and digit in the name is not taken
    // for the entry's placeholder.
    QString text = QStringLiteral("%1 %2: %3\n").arg(type).arg(passwordTypeShortName(type), passwordTypeEntry(type));
    if (type == kCustomType)
        text += QStringLiteral("The characters of --custom CHARS.\n");
    // Name and colon are padded to 20 columns to line the characters up. The characters go in
    // last, because a later arg would replace a "%1" found among them.
    for (const QString& c : classes)
        text += QStringLiteral("  %1 %2\n").arg(characterClassName(c) + u':', -20).arg(c);
    if (!doubledNote(set, distinct).isEmpty())
        text += doubledNote(set, distinct) + QStringLiteral(".\n");
    printOut(text);
    return kSuccess;
}

} // namespace

// With a type given, shows that one and leaves length, repeats and everyClass unused. Otherwise it
// gathers a row for each type and prints the whole text once at the end, so an exception on the
// way leaves no half table.
int types(const TypesRequest& request)
{
    // Asks whether a type was given, not what it is: index 0 is a type too.
    if (request.type)
        return showType(request, *request.type);
    const int length = request.length;
    const bool repeats = request.repeats;
    const QString& excluded = request.excluded;
    const bool json = request.json;
    const bool every = request.everyClass;
    // JSON has no heading, as each type is one object on its own line.
    QString text = json ? QString() : QStringLiteral("INDEX NAME               BITS    ANY SIZE DISTINCT  ENTRY\n");
    for (int type = 0; type < kPasswordTypeCount; ++type) {
        const QString set = typeSet(type, excluded);
        const int distinct = int(characterCount(RemoveDuplicates(set)));
        // Bits need a known set that is not empty and, without repeats, enough different
        // characters: 10 distinct ones allow length 10 but not 11. With repeats the length is not
        // limited here.
        const bool possible = type != kCustomType && distinct > 0 && (repeats || length <= distinct);
        const std::optional<double> anyBits =
            possible ? std::optional<double>(passwordEntropy(set, length, repeats)) : std::nullopt;
        // everyClassBits answers with an optional of its own, so this can be empty where anyBits
        // has a value.
        const std::optional<double> everyBits = possible ? everyClassBits(set, length, repeats) : std::nullopt;
        // Only the JSON rows use this choice; the table shows both numbers whatever was asked.
        const std::optional<double> bits = every ? everyBits : anyBits;
        // A default QJsonValue is null, so bits that cannot be had stay in the row as null.
        const auto value = [](std::optional<double> v) { return v ? QJsonValue(*v) : QJsonValue(); };
        if (json) {
            QJsonObject row{{QStringLiteral("index"), type},
                            {QStringLiteral("name"), passwordTypeShortName(type)},
                            {QStringLiteral("type"), passwordTypeShortName(type)},
                            {QStringLiteral("entry"), passwordTypeEntry(type)},
                            {QStringLiteral("length"), length}};
            // A custom row ends at the length, as its characters are not known here.
            if (type != kCustomType) {
                // Counts UTF-16 units with duplicates included, unlike distinct.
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
        // The widths must match the heading: 5 for the index, 16 for the name (negative aligns
        // left), then 6, 6, 4 and 8 for the numbers.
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
        // The footer calls this type "all", so the index must follow if the types are ever
        // reordered.
        const QString all = typeSet(5, excluded);
        text += QStringLiteral("\nBITS: every class of the type at least once (the default); ANY: with --any-class.\n"
                               "all: %1. 'quorvane-cli types NAME' shows a type's characters.\n")
                    .arg(doubledNote(all, int(characterCount(RemoveDuplicates(all)))));
    }
    printOut(text);
    return kSuccess;
}

} // namespace qv::cli
