#include "engine/PasswordEntropy.h"

#include <cmath>
#include <map>
#include <unordered_map>
#include <vector>

namespace qv {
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

double term(double p) { return p > 0 ? -p * std::log2(p) : 0.0; }

} // namespace

double PasswordEntropy(QStringView set, int length, bool allowRepeats)
{
    const double n = double(set.size());
    const std::map<int, int> classes = weightClasses(set);
    if (n == 0 || length <= 0)
        return 0.0;

    if (allowRepeats) {
        double perDraw = 0;
        for (const auto& [weight, count] : classes)
            perDraw += count * term(weight / n);
        return length * perDraw;
    }

    // Without repeats the next character depends only on how many characters of
    // each weight are already taken; a rejected draw just draws again, so the
    // next character is chosen in proportion to weight among those not taken.
    std::vector<int> weight, count;
    for (const auto& [w, m] : classes) {
        weight.push_back(w);
        count.push_back(m);
    }
    std::map<std::vector<int>, double> states{{std::vector<int>(weight.size(), 0), 1.0}};
    double entropy = 0;
    for (int step = 0; step < length; ++step) {
        std::map<std::vector<int>, double> nextStates;
        for (const auto& [taken, p] : states) {
            double remaining = n;
            for (std::size_t j = 0; j < weight.size(); ++j)
                remaining -= double(weight[j]) * taken[j];
            for (std::size_t j = 0; j < weight.size(); ++j) {
                const int left = count[j] - taken[j];
                if (left == 0)
                    continue;
                const double each = weight[j] / remaining;
                entropy += p * left * term(each);
                std::vector<int> after = taken;
                ++after[j];
                nextStates[after] += p * left * each;
            }
        }
        states = std::move(nextStates);
    }
    return entropy;
}

} // namespace qv
