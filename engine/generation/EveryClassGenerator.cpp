/*
 * Sorts a character set into classes, then counts and draws passwords that hold each class found.
 * The constructor picks one of two ways: with repeats it hands counting and drawing to a
 * RulesGenerator, without them it counts by inclusion and exclusion and next() draws by shuffle
 * and rejection. It throws when no password exists, and next() relies on that, since its loop ends
 * only on a password that qualifies.
 */
#include "engine/generation/EveryClassGenerator.h"

#include "engine/Characters.h"
#include "engine/generation/PasswordRules.h"

#include <algorithm>
#include <bit>

namespace qv {
namespace {

int classIndex(QChar c) { return int(characterClassOf(c.unicode())); }

// n (n - 1) ... (n - k + 1), 0 when k > n.
BigCount falling(int n, int k)
{
    if (k > n)
        return {};
    BigCount product(1);
    for (int i = 0; i < k; ++i)
        product *= std::uint64_t(n - i);
    return product;
}

} // namespace

QStringList characterClasses(QStringView set)
{
    QString classes[kCharacterClassCount];
    for (QChar c : set)
        if (!classes[classIndex(c)].contains(c))
            classes[classIndex(c)].append(c);
    QStringList found;
    for (QString& characters : classes) {
        if (characters.isEmpty())
            continue;
        std::sort(characters.begin(), characters.end());
        found << characters;
    }
    return found;
}

QString characterClassName(QStringView characters)
{
    return QString::fromLatin1(
        characterClassName(characters.isEmpty() ? CharacterClass::Special : characterClassOf(characters[0].unicode())));
}

BigCount everyClassWithoutRepeats(const std::vector<int>& sizes, int length)
{
    // Inclusion and exclusion over the sets left out: the signs are summed
    // apart, as a BigCount holds no negative number.
    BigCount plus, minus;
    // Bit k of s leaves out set k. For sizes {2, 1} and length 2, all three characters give 6
    // strings; leaving out the first set gives 0, the second 2, both 0, so 6 - 2 = 4.
    const std::uint32_t subsets = std::uint32_t(1) << sizes.size();
    int all = 0;
    for (int size : sizes)
        all += size;
    for (std::uint32_t s = 0; s < subsets; ++s) {
        int left = all;
        for (std::size_t k = 0; k < sizes.size(); ++k)
            if (s >> k & 1)
                left -= sizes[k];
        (std::popcount(s) % 2 == 0 ? plus : minus) += falling(left, length);
    }
    // The difference is itself a number of strings, so minus never exceeds plus, as the
    // subtraction requires.
    return plus - minus;
}

EveryClassGenerator::EveryClassGenerator(QStringView set, int length, bool repeats)
    : length_(length), classes_(characterClasses(set))
{
    if (length < classes_.size()) {
        QStringList names;
        for (const QString& c : classes_)
            names << characterClassName(c);
        throw RulesError(RulesError::Kind::LengthOutside,
                         QStringLiteral("length %1 is shorter than the %2 classes each password holds (%3)")
                             .arg(length)
                             .arg(classes_.size())
                             .arg(names.join(QStringLiteral(", "))));
    }
    // distinct_ and classOf_ grow together, so one index serves both in next().
    for (int k = 0; k < classes_.size(); ++k)
        for (QChar c : classes_[k]) {
            distinct_.append(c);
            classOf_.push_back(k);
        }
    if (repeats) {
        PasswordRules rules;
        for (const QString& c : classes_) {
            // Each class becomes a required set and their union the allowed one.
            rules.required.append({toAsciiSet(c), characterClassName(c)});
            rules.allowed |= toAsciiSet(c);
        }
        rules_.emplace(rules, QStringView(), length);
        count_ = rules_->count();
        return;
    }
    std::vector<int> sizes;
    for (const QString& c : classes_)
        sizes.push_back(int(c.size()));
    count_ = everyClassWithoutRepeats(sizes, length);
    // Length is at least the number of classes here, so the count is zero only when there are too
    // few distinct characters.
    if (count_.isZero())
        throw RulesError(
            RulesError::Kind::AcceptsNothing,
            QStringLiteral("length %1 exceeds the %2 distinct characters").arg(length).arg(distinct_.size()));
}

void EveryClassGenerator::next(char16_t* out, RandomSource& random)
{
    if (rules_) {
        rules_->next(out, random);
        return;
    }
    // Distinct characters uniformly (the first length of a shuffle), drawn
    // again until every class is in: each accepted password stays equally likely.
    const int n = int(distinct_.size());
    std::vector<int> order(static_cast<std::size_t>(n));
    for (;;) {
        for (int i = 0; i < n; ++i)
            order[std::size_t(i)] = i;
        std::uint32_t met = 0;
        for (int i = 0; i < length_; ++i) {
            // Picks from the places not yet fixed, i to n - 1. The constructor saw to it that
            // length_ is at most n, so n - i is at least 1.
            const int j = i + int(random.below(std::uint32_t(n - i)));
            std::swap(order[std::size_t(i)], order[std::size_t(j)]);
            met |= std::uint32_t(1) << classOf_[std::size_t(order[std::size_t(i)])];
        }
        // True when the lowest bits, one per class, are all set: with 4 classes, 15 + 1 = 16.
        if (met + 1 == std::uint32_t(1) << classes_.size()) {
            for (int i = 0; i < length_; ++i)
                out[i] = distinct_[order[std::size_t(i)]].unicode();
            return;
        }
    }
}

} // namespace qv
