// types and generate: passwords of a type or a custom set, streamed.

#include "cli/Options.h"
#include "cli/Sealing.h"
#include "cli/Strength.h"
#include "engine/Characters.h"
#include "engine/ListFile.h"
#include "engine/ListFileWriter.h"
#include "engine/PasswordEntropy.h"
#include "engine/PasswordGenerator.h"
#include "engine/PasswordTypes.h"
#include "engine/RandomSource.h"
#include "engine/SealedList.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace qv::cli {
namespace {

// An index, a short name or the window's entry; names in any case.
int parseType(const QString& text)
{
    const QString wanted = text.trimmed();
    for (int type = 0; type < kPasswordTypeCount; ++type)
        if (wanted.compare(passwordTypeShortName(type), Qt::CaseInsensitive) == 0 ||
            wanted.compare(passwordTypeEntry(type), Qt::CaseInsensitive) == 0)
            return type;
    bool ok = false;
    const int index = wanted.toInt(&ok);
    if (ok && index >= 0 && index < kPasswordTypeCount && wanted == QString::number(index))
        return index;
    throw UsageError{QStringLiteral("unknown password type '%1' (see 'quorvane-cli types')").arg(text)};
}

int distinctOf(int type) { return int(characterCount(RemoveDuplicates(passwordTypeSet(type)))); }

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

int types(const QCommandLineParser& parser)
{
    const std::optional<int> requested = requestedLength(parser);
    const bool repeats = repeatsOf(parser);
    QString text = QStringLiteral("INDEX NAME               BITS SIZE DISTINCT  ENTRY\n");
    for (int type = 0; type < kPasswordTypeCount; ++type) {
        const QStringView set = passwordTypeSet(type);
        const int length = resolvedLength(requested);
        const bool possible = type != kCustomType && (repeats || length <= distinctOf(type));
        const QString bits =
            possible ? QString::number(passwordEntropy(set, length, repeats), 'f', 1) : QStringLiteral("-");
        const QString size = type == kCustomType ? QStringLiteral("-") : QString::number(set.size());
        const QString distinct = type == kCustomType ? QStringLiteral("-") : QString::number(distinctOf(type));
        text += QStringLiteral("%1 %2 %3 %4 %5  %6\n")
                    .arg(type, 5)
                    .arg(passwordTypeShortName(type), -16)
                    .arg(bits, 6)
                    .arg(size, 4)
                    .arg(distinct, 8)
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

    if (type == kCustomType) {
        QString set = RemoveSpaces(parser.value(QStringLiteral("custom")));
        if (!repeats)
            set = RemoveDuplicates(set);
        if (set.isEmpty())
            throw UsageError{QStringLiteral("the custom character set is empty (spaces are removed)")};
        if (!repeats && length > characterCount(set))
            throw UsageError{QStringLiteral("length %1 exceeds the %2 distinct characters of the custom set; "
                                            "drop --unique or choose a shorter length")
                                 .arg(length)
                                 .arg(characterCount(set))};
        return {type, length, set};
    }
    if (!repeats && length > distinctOf(type))
        throw UsageError{QStringLiteral("length %1 exceeds the %2 distinct characters of type %3 (%4); "
                                        "drop --unique or choose a shorter length")
                             .arg(length)
                             .arg(distinctOf(type))
                             .arg(type)
                             .arg(passwordTypeShortName(type))};
    return {type, length, passwordTypeSet(type).toString()};
}

int generate(const QCommandLineParser& parser)
{
    const qint64 count = parser.isSet(QStringLiteral("count"))
                             ? parseNumber(QStringLiteral("--count"), parser.value(QStringLiteral("count")), 0,
                                           std::numeric_limits<qint64>::max())
                             : 1;
    const bool repeats = repeatsOf(parser);
    const Request request = parseRequest(parser, repeats);
    const bool sealed = parser.isSet(QStringLiteral("seal"));
    for (const char* name : {"recipient", "recipients-file", "armor", "passphrase-file"})
        if (!sealed && parser.isSet(QString::fromLatin1(name)))
            throw UsageError{QStringLiteral("--%1 needs --seal").arg(QString::fromLatin1(name))};
    const bool savedList = parser.isSet(QStringLiteral("saved-list"));
    if (sealed && savedList)
        throw UsageError{QStringLiteral("--saved-list is for lists in clear; a sealed list has its own form")};

    SystemRandom random;
    PasswordGenerator generator(request.set, request.length, repeats ? Repeats::Allowed : Repeats::Forbidden,
                                ShortSet::Refused, random);
    const int passwordLength = generator.passwordLength();
    if (parser.isSet(QStringLiteral("entropy"))) {
        const QByteArray report = strengthReport(request.set, passwordLength, repeats, count).toLocal8Bit();
        std::fputs(report.constData(), stderr);
    }

    // Passwords go straight to their destination, so memory stays flat at any
    // count; the format is settled by the set, before the first password.
    SecretText password;
    password.resize(generator.maxUnits());
    const auto writeAll = [&](ListFileWriter& writer) {
        for (qint64 n = 0; n < count; ++n) {
            const int units = generator.next(password.data());
            writer.line(password.view().first(units));
        }
        writer.finish(FinalBreak::Yes);
    };
    Output out(outputPath(parser));
    if (sealed) {
        refuseBinaryOnTerminal(out, armorOf(parser));
        SealedListWriter sealer(sealRecipients(parser), armorOf(parser), out.sink());
        const bool halves = saveEncodingForCharacters(request.set) == TextEncoding::Utf16LE;
        ListFileWriter writer(halves ? kSealedListWithLoneSurrogates : kSealedList,
                              [&sealer](QByteArrayView bytes) { sealer.write(bytes); });
        writeAll(writer);
        sealer.finish();
        out.commit();
        return kSuccess;
    }
    const ListFormat format = savedList ? ListFormat{saveEncodingForCharacters(request.set), LineBreak::CrLf}
                                        : ListFormat{TextEncoding::Utf8Unmarked, LineBreak::Lf};
    ListFileWriter writer(format, out.sink());
    writeAll(writer);
    out.commit();
    return kSuccess;
}

} // namespace

std::vector<Command> generateCommands()
{
    const SharedOptions& o = sharedOptions();
    return {
        {QStringLiteral("types"),
         QStringLiteral("list the password types with the bits of one password at the length"),
         {o.length, o.unique, o.repeats},
         &types},
        {QStringLiteral("generate"),
         QStringLiteral("make passwords (the command when none is given)"),
         {{{QStringLiteral("t"), QStringLiteral("type")},
           QStringLiteral("TYPE"),
           QStringLiteral("index, name or entry of a type, any case (default alnum; see 'types')")},
          o.length,
          {{QStringLiteral("c"), QStringLiteral("count")},
           QStringLiteral("N"),
           QStringLiteral("number of passwords (default 1)")},
          o.unique,
          o.repeats,
          {{QStringLiteral("custom")},
           QStringLiteral("CHARS"),
           QStringLiteral("custom character set (type 13); spaces are removed, and repeated characters "
                          "with --unique")},
          o.output,
          o.savedList,
          {{QStringLiteral("e"), QStringLiteral("entropy")},
           {},
           QStringLiteral("print the bits of one password and the chance that two of the batch are equal "
                          "to standard error")},
          {{QStringLiteral("seal")},
           {},
           QStringLiteral("write the batch as a sealed list (age format) for a passphrase or the keys "
                          "below; it never touches the disk in clear")},
          o.recipient,
          o.recipientsFile,
          o.armor,
          o.newPassphraseFile},
         &generate,
         {},
         QStringLiteral("By default %1.").arg(defaultPassword())},
    };
}

} // namespace qv::cli
