// generate --rules: passwords a site's rules accept, of the rules' own set
// and length unless --length is given.

#include "cli/commands/Commands.h"
#include "cli/commands/PasswordBatch.h"
#include "cli/commands/SizeForBits.h"
#include "engine/generation/LengthForBits.h"
#include "engine/generation/PasswordRules.h"
#include "engine/generation/RandomSource.h"
#include "engine/generation/RulesGenerator.h"

#include <cmath>
#include <optional>

namespace qv::cli {

int generateByRules(const RulesRequest& request)
{
    const int length = request.length;
    const std::optional<int> bits = request.bits;
    // Optional because it is filled inside the try block, may be rebuilt at another length, and is
    // still needed after the block.
    std::optional<RulesGenerator> generator;
    int chosen = length;
    try {
        const PasswordRules& rules = request.rules;
        const QString& excluded = request.excluded;
        // Built even when bits will choose the length: it turns away rules that cannot be used and
        // supplies the shortest and longest lengths for the search.
        generator.emplace(rules, excluded, length);
        if (bits) {
            // A maxLength of 0 means the rules set no upper limit, so the search stops at the
            // generator's own.
            const int longest = generator->maxLength() != 0 ? generator->maxLength() : RulesGenerator::kMaxLength;
            // A length that accepts nothing falls short; one too complex to count is refused.
            const auto countAt = [&](int n) -> std::optional<RulesGenerator> {
                try {
                    return RulesGenerator(rules, excluded, n);
                } catch (const RulesError& e) {
                    // Only this kind means "try another length". The rethrown kinds end the search
                    // and reach the outer catch, which makes them usage errors.
                    if (e.kind() == RulesError::Kind::AcceptsNothing)
                        return std::nullopt;
                    throw;
                }
            };
            // A length without a generator counts as not reaching the bits, and as 0 bits should
            // it be the longest one named in the error.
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
            // Replaces the generator of the requested length; without this the passwords and the
            // figures below would not match the length named in the note.
            generator.emplace(rules, excluded, chosen);
        }
    } catch (const RulesError& e) {
        throw UsageError{e.message()};
    }
    SystemRandom random;
    // Taken from the generator because the requested length may be 0, which would leave the
    // password buffer without room.
    const int units = generator->length();
    PasswordBatch batch;
    batch.maxUnits = units;
    // Captures the optional by reference, so the generator must not be replaced or reset until
    // writePasswords has returned.
    batch.next = [&generator, &random, units](char16_t* out) {
        generator->next(out, random);
        return units;
    };
    batch.characters = generator->alphabet();
    batch.bits = generator->bits();
    batch.pairChance = std::exp2(-generator->bits()); // uniform over the accepted passwords
    // chosen holds a searched length only when bits were asked for; otherwise it is the requested
    // one, possibly 0, and no note is written.
    if (bits)
        batch.entropyNote = bitsNote(*bits, chosen, QStringLiteral("length"));
    batch.originKey = QStringLiteral("rules");
    batch.originValue = request.text;
    return writePasswords(request.output, request.count, batch);
}

} // namespace qv::cli
