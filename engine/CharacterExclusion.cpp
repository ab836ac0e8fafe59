#include "engine/CharacterExclusion.h"

#include <unordered_set>

namespace qv {
namespace {

// The character starting at text[i] and its length in code units: a pair,
// or one unit (a lone surrogate as itself).
std::pair<char32_t, qsizetype> characterAt(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text[i + 1]), 2};
    return {c.unicode(), 1};
}

} // namespace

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
