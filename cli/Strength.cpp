#include "cli/Strength.h"

#include "engine/PasswordEntropy.h"

#include <cmath>
#include <map>
#include <unordered_map>
#include <vector>

namespace qv::cli {
namespace {

// Characters grouped by how often they stand in the set: weight -> count.
std::map<int, int> weightClasses(QStringView set)
{
    std::unordered_map<char16_t, int> weights;
    for (QChar c : set)
        ++weights[c.unicode()];
    std::map<int, int> classes;
    for (const auto& [c, weight] : weights)
        ++classes[weight];
    return classes;
}

} // namespace

double pairCollisionChance(QStringView set, int length, bool allowRepeats)
{
    const double n = double(set.size());
    const std::map<int, int> classes = weightClasses(set);
    if (n == 0 || length <= 0)
        return 1.0;
    if (allowRepeats) {
        double perDraw = 0;
        for (const auto& [weight, count] : classes)
            perDraw += count * (weight / n) * (weight / n);
        return std::pow(perDraw, length);
    }
    // Without repeats the next character is chosen in proportion to weight
    // among those not yet taken, so the state is how many of each weight are
    // taken; each state carries the sum of the squared chances of the
    // prefixes that reach it.
    std::vector<int> weight, count;
    for (const auto& [w, m] : classes) {
        weight.push_back(w);
        count.push_back(m);
    }
    std::map<std::vector<int>, double> states{{std::vector<int>(weight.size(), 0), 1.0}};
    for (int step = 0; step < length; ++step) {
        std::map<std::vector<int>, double> nextStates;
        for (const auto& [taken, squares] : states) {
            double remaining = n;
            for (std::size_t j = 0; j < weight.size(); ++j)
                remaining -= double(weight[j]) * taken[j];
            for (std::size_t j = 0; j < weight.size(); ++j) {
                const int left = count[j] - taken[j];
                if (left == 0)
                    continue;
                const double each = weight[j] / remaining;
                std::vector<int> after = taken;
                ++after[j];
                nextStates[after] += squares * left * each * each;
            }
        }
        states = std::move(nextStates);
    }
    double total = 0;
    for (const auto& [taken, squares] : states)
        total += squares;
    return total;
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

QString strengthReport(QStringView set, int length, bool allowRepeats, qint64 count)
{
    const double bits = PasswordEntropy(set, length, allowRepeats);
    const double chance = batchCollisionChance(pairCollisionChance(set, length, allowRepeats), count);
    QString text = QStringLiteral("Entropy: %1 bits per password\n").arg(bits, 0, 'f', 4);
    text += QStringLiteral("Chance that two of the %1 passwords are equal: %2")
                .arg(count)
                .arg(chance, 0, 'g', 3);
    if (chance > 0 && chance < 0.5)
        text += QStringLiteral(" (1 in %1)").arg(1.0 / chance, 0, 'g', 3);
    return text + u'\n';
}

} // namespace qv::cli
