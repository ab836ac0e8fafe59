// generate --pronounceable: words of consonant and vowel groups.

#include "cli/commands/Commands.h"
#include "cli/commands/PasswordBatch.h"
#include "cli/commands/SizeForBits.h"
#include "engine/generation/LengthForBits.h"
#include "engine/generation/PasswordRules.h"
#include "engine/generation/PasswordTypes.h"
#include "engine/generation/PronounceableGenerator.h"
#include "engine/generation/RandomSource.h"

#include <cmath>

namespace qv::cli {

// Settles the length, makes one generator of that length and describes it in a batch for
// writePasswords. The generator and the random source are locals that the batch's callback refers
// to, so the passwords are written before this returns.
int generatePronounceable(const PronounceableRequest& request)
{
    const bool mixed = request.capitalDigit;
    const std::optional<int> bits = request.bits;
    int length = request.length;
    // Replaces the requested length. Each trial builds a generator for n characters with the same
    // capital and digit setting as the real one, since that setting changes the count; if even
    // kMaxCliLength falls short, sizeForBits throws.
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
    // The generator does not report a size, so the callback returns the fixed length, which is
    // also the maxUnits the buffer is sized by.
    batch.next = [&generator, &random, length](char16_t* out) {
        generator.next(out, random);
        return length;
    };
    batch.characters = generator.characters();
    batch.bits = generator.bits();
    // With equal chances, b bits mean a pair matches once in 2^b: 10 bits give 1 in 1024.
    batch.pairChance = std::exp2(-generator.bits()); // every password equally likely
    batch.entropyNote = QStringLiteral("Pronounceable: %1 distinct passwords%2\n")
                            .arg(generator.count().toString())
                            .arg(mixed ? QStringLiteral(", one capital and a final digit") : QString());
    if (bits)
        batch.entropyNote += bitsNote(*bits, length, QStringLiteral("length"));
    batch.originKey = QStringLiteral("type");
    batch.originValue = QStringLiteral("pronounceable");
    return writePasswords(request.output, request.count, batch);
}

} // namespace qv::cli
