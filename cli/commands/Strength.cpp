/*
 * Words the entropy of one password and the chance that a batch holds two equal ones.
 */
#include "cli/commands/Strength.h"

#include "engine/generation/PasswordEntropy.h"

namespace qv::cli {

QString strengthReport(double bits, double pairChance, qint64 count)
{
    const double chance = batchCollisionChance(pairChance, count);
    QString text = QStringLiteral("Entropy: %1 bits per password\n").arg(bits, 0, 'f', 4);
    // One password has no other to equal.
    if (count < 2)
        return text + QStringLiteral("%1 password, so no two can be equal\n").arg(count == 1 ? u"1" : u"No");
    text += QStringLiteral("Chance that two of the %1 passwords are equal: %2").arg(count).arg(chance, 0, 'g', 3);
    // Odds are added only between 0 and 0.5: a chance of 0.01 reads "1 in 100", while 0 would
    // divide by zero.
    if (chance > 0 && chance < 0.5)
        text += QStringLiteral(" (1 in %1)").arg(1.0 / chance, 0, 'g', 3);
    return text + u'\n';
}

} // namespace qv::cli
