/*
 * Turns a site's rule text into a batch of passwords. The text is parsed into rules, a generator
 * is built from these with the excluded characters and a length, and writePasswords draws from it
 * through a callback. When a strength in bits is wanted, the length is searched for first and the
 * generator is built again at the one found. A RulesError on the way becomes a UsageError with the
 * same message.
 */
#include "cli/RulesOption.h"

#include "cli/GenerationOptions.h"
#include "cli/Options.h"
#include "cli/PasswordBatch.h"
#include "engine/generation/PasswordRules.h"
#include "engine/generation/RandomSource.h"
#include "engine/generation/LengthForBits.h"
#include "engine/generation/RulesGenerator.h"

#include <optional>

namespace qv::cli {

Option rulesOption()
{
    return {
        {QStringLiteral("rules")}, QStringLiteral("TEXT"), QStringLiteral("a site's password rules (see the manual)")};
}

int generateByRules(const QCommandLineParser& parser)
{
    for (const char* other : {"type", "custom", "unique"})
        if (parser.isSet(QString::fromLatin1(other)))
            throw UsageError{QStringLiteral("--rules cannot be combined with --%1").arg(QString::fromLatin1(other))};
    const qint64 count = countOf(parser);
    // 0 stands for no --length and goes to the generator as it is; the range for a given length
    // starts at 1, so the two cannot be confused.
    const int length = parser.isSet(QStringLiteral("length"))
                           ? int(parseNumber(QStringLiteral("--length"), parser.value(QStringLiteral("length")), 1,
                                             RulesGenerator::kMaxLength))
                           : 0;
    const QString text = parser.value(QStringLiteral("rules"));
    const std::optional<int> bits = bitsWanted(parser, "length");
    // Built inside the try and perhaps replaced there, but still needed by the batch after it.
    std::optional<RulesGenerator> generator;
    int chosen = length;
    try {
        const PasswordRules rules = parsePasswordRules(text);
        const QString excluded = excludedCharacters(parser);
        generator.emplace(rules, excluded, length);
        if (bits) {
            // A maxLength() of 0 is read as no upper limit, so the search ends at kMaxLength.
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
            // Each probe builds its own generator for length n; one that accepts nothing counts as
            // 0 bits.
            chosen = sizeForBits(
                *bits, generator->minLength(), longest,
                [&](int n) {
                    const auto at = countAt(n);
                    return at && reachesBits(at->count(), *bits);
                },
                [&](int n) {
                    const auto at = countAt(n);
                    return at ? at->bits() : 0.0;
                },
                QStringLiteral("the rules"), QStringLiteral("length"));
            generator.emplace(rules, excluded, chosen);
        }
    } catch (const RulesError& e) {
        throw UsageError{e.message()};
    }
    SystemRandom random;
    const int units = generator->length();
    PasswordBatch batch;
    batch.maxUnits = units;
    // Holds references to two locals, so the batch must be used up before this function returns.
    batch.next = [&generator, &random, units](char16_t* out) {
        generator->next(out, random);
        return units;
    };
    batch.characters = generator->alphabet();
    batch.bits = generator->bits();
    batch.pairChance = std::exp2(-generator->bits()); // uniform over the accepted passwords
    if (bits)
        batch.entropyNote = bitsNote(*bits, chosen, QStringLiteral("length"));
    batch.originKey = QStringLiteral("rules");
    batch.originValue = text;
    return writePasswords(parser, count, batch);
}

} // namespace qv::cli
