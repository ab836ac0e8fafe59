#include "engine/generation/PasswordEntropy.h"

#include "engine/Characters.h"

#include <cmath>
#include <map>
#include <unordered_map>
#include <vector>

namespace qv {
namespace {

// Characters grouped by how often they stand in the set: weight -> count.
std::map<int, int> weightClasses(QStringView set)
{
    std::unordered_map<char32_t, int> weights;
    for (qsizetype i = 0; i < set.size();) {
        const auto [c, units] = characterAt(set, i);
        ++weights[c];
        i += units;
    }
    std::map<int, int> classes;
    for (const auto& [c, weight] : weights)
        ++classes[weight];
    return classes;
}

double term(double p) { return p > 0 ? -p * std::log2(p) : 0.0; }

// Walks the draws of a password without repeats. The next character depends
// only on how many characters of each weight are already taken, and a rejected
// draw just draws again, so the next character is chosen in proportion to
// weight among those not taken. Each state carries a value; a draw of chance
// `each` passes value * carry(each) on, once for every character of that
// weight left, and is reported to onDraw. Returns the final states' values.
template <typename Carry, typename OnDraw>
double walkWithoutRepeats(const std::map<int, int>& classes, double n, int length, Carry carry, OnDraw onDraw)
{
    std::vector<int> weight, count;
    for (const auto& [w, m] : classes) {
        weight.push_back(w);
        count.push_back(m);
    }
    std::map<std::vector<int>, double> states{{std::vector<int>(weight.size(), 0), 1.0}};
    for (int step = 0; step < length; ++step) {
        std::map<std::vector<int>, double> nextStates;
        for (const auto& [taken, value] : states) {
            double remaining = n;
            for (std::size_t j = 0; j < weight.size(); ++j)
                remaining -= double(weight[j]) * taken[j];
            for (std::size_t j = 0; j < weight.size(); ++j) {
                const int left = count[j] - taken[j];
                if (left == 0)
                    continue;
                const double each = weight[j] / remaining;
                onDraw(value, left, each);
                std::vector<int> after = taken;
                ++after[j];
                nextStates[after] += value * left * carry(each);
            }
        }
        states = std::move(nextStates);
    }
    double total = 0;
    for (const auto& [taken, value] : states)
        total += value;
    return total;
}

} // namespace

double passwordEntropy(QStringView set, int length, bool allowRepeats)
{
    const double n = double(characterCount(set));
    const std::map<int, int> classes = weightClasses(set);
    if (n == 0 || length <= 0)
        return 0.0;
    if (allowRepeats) {
        double perDraw = 0;
        for (const auto& [weight, count] : classes)
            perDraw += count * term(weight / n);
        return length * perDraw;
    }
    // States carry the chance of reaching them.
    double entropy = 0;
    walkWithoutRepeats(
        classes, n, length, [](double each) { return each; },
        [&](double p, int left, double each) { entropy += p * left * term(each); });
    return entropy;
}

double pairCollisionChance(QStringView set, int length, bool allowRepeats)
{
    const double n = double(characterCount(set));
    const std::map<int, int> classes = weightClasses(set);
    if (n == 0 || length <= 0)
        return 1.0;
    if (allowRepeats) {
        double perDraw = 0;
        for (const auto& [weight, count] : classes)
            perDraw += count * (weight / n) * (weight / n);
        return std::pow(perDraw, length);
    }
    // States carry the sum of the squared chances of the prefixes reaching them.
    return walkWithoutRepeats(
        classes, n, length, [](double each) { return each * each; }, [](double, int, double) {});
}

double batchCollisionChance(double pairChance, qint64 count)
{
    if (count < 2 || pairChance <= 0)
        return 0.0;
    // Exact for equally likely passwords while the product is short; the
    // birthday approximation over all pairs beyond.
    const double kinds = 1.0 / pairChance;
    if (double(count) > kinds + 0.5 && std::abs(kinds - std::round(kinds)) < 1e-6 * kinds)
        return 1.0;
    if (count <= 1000000) {
        double logNone = 0;
        for (qint64 k = 1; k < count; ++k) {
            const double p = double(k) * pairChance;
            if (p >= 1)
                return 1.0;
            logNone += std::log1p(-p);
        }
        return -std::expm1(logNone);
    }
    const double pairs = double(count) * double(count - 1) / 2;
    return -std::expm1(-pairs * pairChance);
}

} // namespace qv
