/*
 * Gathers the excluded code points in a hash set, then walks the other string once and copies what
 * the set lacks, so the work grows with the sum of the two lengths.
 */
#include "engine/generation/CharacterExclusion.h"

#include "engine/Characters.h"

#include <unordered_set>

namespace qv {

QString withoutCharacters(QStringView set, QStringView excluded)
{
    std::unordered_set<char32_t> out;
    for (qsizetype i = 0; i < excluded.size();) {
        const auto [c, units] = characterAt(excluded, i);
        out.insert(c);
        i += units;
    }
    QString kept;
    kept.reserve(set.size());
    for (qsizetype i = 0; i < set.size();) {
        const auto [c, units] = characterAt(set, i);
        if (!out.contains(c))
            kept.append(set.mid(i, units));
        i += units;
    }
    return kept;
}

} // namespace qv
