// generate: passwords of a type or a custom set, streamed.

#include "cli/commands/Commands.h"
#include "cli/commands/PasswordBatch.h"
#include "cli/commands/SizeForBits.h"
#include "engine/Characters.h"
#include "engine/generation/EveryClassGenerator.h"
#include "engine/generation/PasswordEntropy.h"
#include "engine/generation/PasswordGenerator.h"
#include "engine/generation/PasswordRules.h"
#include "engine/generation/PasswordTypes.h"
#include "engine/generation/RandomSource.h"

#include <cmath>
#include <optional>

namespace qv::cli {

// Fills one PasswordBatch from either of two generators and hands it to writePasswords. The
// batch's next callback holds references to the local generator and random, so the batch must be
// used up before this function returns; both paths do so by writing the passwords in their return
// statement.
int generate(const GenerateRequest& generate)
{
    const qint64 count = generate.count;
    const CharacterChoice& request = generate.characters;
    const bool repeats = request.repeats;

    SystemRandom random;
    PasswordBatch batch;
    batch.characters = request.set;
    batch.originKey = QStringLiteral("type");
    batch.originValue = passwordTypeShortName(request.type);
    // The length is already settled here; this just words it for the report. It comes before the
    // class line, which is appended with += so that both notes are kept.
    if (request.bits)
        batch.entropyNote = bitsNote(*request.bits, request.length, QStringLiteral("length"));
    if (request.everyClass) {
        // settleCharacters made one already, so this one is possible.
        std::optional<EveryClassGenerator> generator;
        generator.emplace(request.set, request.length, repeats);
        QStringList names;
        for (const QString& c : generator->classes())
            names << characterClassName(c);
        batch.entropyNote += QStringLiteral("Every password holds %1\n").arg(names.join(QStringLiteral(", ")));
        const int length = request.length;
        batch.maxUnits = length;
        // This generator's next reports no size, so the callback supplies it: length code units
        // for each password, the same figure as maxUnits.
        batch.next = [&generator, &random, length](char16_t* out) {
            generator->next(out, random);
            return length;
        };
        batch.bits = generator->bits();
        batch.pairChance = std::exp2(-generator->bits()); // uniform over the passwords
        return writePasswords(generate.output, count, batch);
    }
    PasswordGenerator generator(request.set, request.length, repeats ? Repeats::Allowed : Repeats::Forbidden,
                                ShortSet::Refused, random);
    // Read back from the generator, so that the entropy and the collision chance below describe
    // the length it really makes.
    const int length = generator.passwordLength();
    // Room is counted in UTF-16 code units, not characters: a character above U+FFFF takes two, so
    // 20 such characters need 40. The callback therefore returns the units of each password, which
    // may be fewer than this.
    batch.maxUnits = generator.maxUnits();
    batch.next = [&generator](char16_t* out) { return generator.next(out); };
    batch.bits = passwordEntropy(request.set, length, repeats);
    batch.pairChance = pairCollisionChance(request.set, length, repeats);
    return writePasswords(generate.output, count, batch);
}

} // namespace qv::cli
