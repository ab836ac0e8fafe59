/*
 * Reads the options that trade a length for a strength, and makes pronounceable passwords with
 * them. bitsWanted reads the wanted bits and refuses a size given beside them, sizeForBits
 * searches for the shortest size that reaches them, and bitsNote words the outcome for the report.
 * generatePronounceable calls them in that order, then builds its generator at the settled length
 * and passes writePasswords a batch that draws from it.
 */
#include "cli/commands/GenerationOptions.h"

#include "cli/commandline/Options.h"
#include "cli/commandline/ParsedOptions.h"
#include "cli/commands/PasswordBatch.h"
#include "engine/generation/LengthForBits.h"
#include "engine/generation/PasswordRules.h"
#include "engine/generation/PasswordTypes.h"
#include "engine/generation/PronounceableGenerator.h"
#include "engine/generation/RandomSource.h"

#include <cmath>

namespace qv::cli {

bool everyClassAsked(const ParsedOptions& given) { return !given.isSet(opt::anyClass); }

std::optional<int> bitsWanted(const ParsedOptions& given, const Option& bitsOption, const Option& sizeOption)
{
    if (!given.isSet(bitsOption))
        return std::nullopt;
    // Both options would settle the same size, so neither is silently preferred. Callers rely on
    // this: once bits are returned, they may overwrite the size they read without losing a given
    // one.
    if (given.isSet(sizeOption))
        throw UsageError{QStringLiteral("--bits chooses the %1; it cannot be combined with %2")
                             .arg(sizeOption.names.last(), flag(sizeOption))};
    // The option is known to be set, so the result is dereferenced directly; the range of 1 to
    // 4096 makes the narrowing to int lossless.
    return int(*given.number(bitsOption, 1, 4096));
}

// reaches alone decides the size; bitsAt is called just for the error message, at the longest
// size.
int sizeForBits(int bits, int from, int to, const std::function<bool(int)>& reaches,
                const std::function<double(int)>& bitsAt, const QString& what, const QString& unit)
{
    // A result of 0 stands for no size found, so from must be at least 1 for the two to stay
    // apart.
    const int size = shortestLengthFor(from, to, reaches);
    // The bits are rounded down to two decimals, so the message never shows more than is reached:
    // 127.999 appears as 127.99, not as the 128.00 that was asked for.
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
    // With unit "length", size 22 and 128 bits this reads "Length: 22, the shortest that reaches
    // 128 bits".
    return QStringLiteral("%1: %2, the shortest that reaches %3 bits\n")
        .arg(unit.left(1).toUpper() + unit.mid(1))
        .arg(size)
        .arg(bits);
}

int generatePronounceable(const ParsedOptions& given)
{
    // These options are refused by name rather than ignored, before a count or length is read.
    for (const Option* other :
         {&opt::type, &opt::custom, &opt::unique, &opt::rules, &opt::exclude, &opt::noLookalikes, &opt::anyClass})
        if (given.isSet(*other))
            throw UsageError{QStringLiteral("--pronounceable cannot be combined with %1").arg(flag(*other))};
    const qint64 count = given.count();
    const bool mixed = given.isSet(opt::capitalDigit);
    const std::optional<int> bits = bitsWanted(given, opt::bits, opt::length);
    // With bits wanted, bitsWanted has made sure that no length was given, so the value replaced
    // below is the default.
    int length = int(given.number(opt::length, kMinLength, kMaxCliLength).value_or(kDefaultLength));
    if (bits)
        length = sizeForBits(
            *bits, kMinLength, kMaxCliLength,
            [&](int n) { return reachesBits(PronounceableGenerator(n, mixed).count(), *bits); },
            [&](int n) { return PronounceableGenerator(n, mixed).bits(); }, QStringLiteral("--pronounceable"),
            QStringLiteral("length"));
    // Built after the length is final, as the batch's characters, bits and distinct count are all
    // taken from this one generator.
    const PronounceableGenerator generator(length, mixed);
    SystemRandom random;
    PasswordBatch batch;
    batch.maxUnits = length;
    // Generator and random are captured by reference and must outlive the batch, which
    // writePasswords uses up before this function ends.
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
    return writePasswords(given.passwordOutput(), count, batch);
}

} // namespace qv::cli
