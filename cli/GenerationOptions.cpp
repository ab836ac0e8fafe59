/*
 * Supplies the options that steer password generation, the search for a size that reaches a wanted
 * number of bits, and the whole run of --pronounceable. bitsWanted reads the target, sizeForBits
 * finds the smallest size that meets it or refuses, and bitsNote words the result for the user.
 * The search knows nothing of passwords: callers hand it one function that tests a size and one
 * that gives its bits. generatePronounceable uses all three and then fills a PasswordBatch for
 * writePasswords.
 */
#include "cli/GenerationOptions.h"

#include "cli/Options.h"
#include "cli/PasswordBatch.h"
#include "engine/generation/LengthForBits.h"
#include "engine/generation/PasswordRules.h"
#include "engine/generation/PasswordTypes.h"
#include "engine/generation/PronounceableGenerator.h"
#include "engine/generation/RandomSource.h"

#include <cmath>

namespace qv::cli {

Option anyClassOption()
{
    return {{QStringLiteral("any-class")}, {}, QStringLiteral("allow a password to miss a class of the type")};
}

// Holding every class is the default, so the answer is the absence of the switch.
bool everyClassAsked(const QCommandLineParser& parser) { return !parser.isSet(QStringLiteral("any-class")); }

std::vector<Option> pronounceableOptions()
{
    return {
        {{QStringLiteral("pronounceable")}, {}, QStringLiteral("words of consonant and vowel groups (manual)")},
        {{QStringLiteral("capital-digit")}, {}, QStringLiteral("--pronounceable with a capital and a final digit")},
    };
}

Option bitsOption(const QString& what)
{
    return {{QStringLiteral("bits")}, QStringLiteral("N"), QStringLiteral("the %1 reaching N exact bits").arg(what)};
}

// No value means --bits was not given. Together with the option that sets the size it is refused,
// as both would decide the same number.
std::optional<int> bitsWanted(const QCommandLineParser& parser, const char* sizeOption)
{
    if (!parser.isSet(QStringLiteral("bits")))
        return std::nullopt;
    if (parser.isSet(QString::fromLatin1(sizeOption)))
        throw UsageError{QStringLiteral("--bits chooses the %1; it cannot be combined with --%1")
                             .arg(QString::fromLatin1(sizeOption))};
    return int(parseNumber(QStringLiteral("--bits"), parser.value(QStringLiteral("bits")), 1, 4096));
}

int sizeForBits(int bits, int from, int to, const std::function<bool(int)>& reaches,
                const std::function<double(int)>& bitsAt, const QString& what, const QString& unit)
{
    // 0 is the search's sign that no size in the range is enough, so from must be at least 1.
    const int size = shortestLengthFor(from, to, reaches);
    // The bits are cut, not rounded, to two places: 79.999 shows as 79.99, where rounding would
    // claim the 80.00 that was just refused.
    if (size == 0)
        throw UsageError{QStringLiteral("--bits %1 cannot be reached: %2 gives %3 bits at its longest %4, %5")
                             .arg(bits)
                             .arg(what)
                             .arg(std::floor(bitsAt(to) * 100) / 100, 0, 'f', 2)
                             .arg(unit)
                             .arg(to)};
    return size;
}

QString bitsNote(int bits, int size, const QString& unit)
{
    // Only the first letter is raised, so "length" gives a line such as "Length: 14, the shortest
    // that reaches 80 bits".
    return QStringLiteral("%1: %2, the shortest that reaches %3 bits\n")
        .arg(unit.left(1).toUpper() + unit.mid(1))
        .arg(size)
        .arg(bits);
}

int generatePronounceable(const QCommandLineParser& parser)
{
    // These options choose or filter a character set, which the word patterns do not use; refusing
    // them beats ignoring them silently.
    for (const char* other : {"type", "custom", "unique", "rules", "exclude", "no-lookalikes", "any-class"})
        if (parser.isSet(QString::fromLatin1(other)))
            throw UsageError{
                QStringLiteral("--pronounceable cannot be combined with --%1").arg(QString::fromLatin1(other))};
    const qint64 count = countOf(parser);
    const bool mixed = parser.isSet(QStringLiteral("capital-digit"));
    const std::optional<int> bits = bitsWanted(parser, "length");
    int length = kDefaultLength;
    if (parser.isSet(QStringLiteral("length")))
        length = int(
            parseNumber(QStringLiteral("--length"), parser.value(QStringLiteral("length")), kMinLength, kMaxCliLength));
    // Each length tried gets its own generator, because the count depends on the length and on
    // whether a capital and digit are added.
    if (bits)
        length = sizeForBits(
            *bits, kMinLength, kMaxCliLength,
            [&](int n) { return reachesBits(PronounceableGenerator(n, mixed).count(), *bits); },
            [&](int n) { return PronounceableGenerator(n, mixed).bits(); }, QStringLiteral("--pronounceable"),
            QStringLiteral("length"));
    const PronounceableGenerator generator(length, mixed);
    SystemRandom random;
    PasswordBatch batch;
    batch.maxUnits = length;
    // Generator and random are held by reference and must outlive the batch; the length is copied.
    batch.next = [&generator, &random, length](char16_t* out) {
        generator.next(out, random);
        return length;
    };
    batch.characters = generator.characters();
    batch.bits = generator.bits();
    batch.pairChance = std::exp2(-generator.bits()); // every password equally likely
    batch.entropyNote = QStringLiteral("Pronounceable: %1 distinct passwords%2\n")
                            .arg(generator.count().toString())
                            .arg(mixed ? QStringLiteral(", one capital and a final digit") : QString());
    if (bits)
        batch.entropyNote += bitsNote(*bits, length, QStringLiteral("length"));
    batch.originKey = QStringLiteral("type");
    batch.originValue = QStringLiteral("pronounceable");
    return writePasswords(parser, count, batch);
}

} // namespace qv::cli
