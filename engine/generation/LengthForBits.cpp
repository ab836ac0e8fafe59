#include "engine/generation/LengthForBits.h"

#include "engine/Characters.h"
#include "engine/generation/PasswordEntropy.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace qv {
namespace {

BigCount raised(std::uint64_t base, std::uint64_t exponent)
{
    BigCount result(1), square(base);
    for (; exponent != 0; exponent >>= 1) {
        if (exponent & 1)
            result = result * square;
        if (exponent > 1)
            square = square * square;
    }
    return result;
}

} // namespace

bool setReachesBits(QStringView set, int length, bool allowRepeats, int bits)
{
    std::map<char32_t, std::uint64_t> weights;
    std::uint64_t n = 0;
    for (qsizetype i = 0; i < set.size(); ++n) {
        const auto [c, units] = characterAt(set, i);
        ++weights[c];
        i += units;
    }
    if (weights.empty())
        return false;
    const std::uint64_t distinct = weights.size();
    const bool even = std::all_of(weights.begin(), weights.end(),
                                  [&](const auto& entry) { return entry.second == weights.begin()->second; });
    if (even) {
        // Every character as likely as the next: all passwords are equally likely.
        BigCount count(1);
        for (int k = 0; k < length; ++k)
            count *= allowRepeats ? distinct : (k < int(distinct) ? distinct - std::uint64_t(k) : 0);
        return reachesBits(count, bits);
    }
    if (!allowRepeats) {
        // Uneven shares drawn again when taken: the entropy is a sum over the
        // draws' states with no closed form to compare on integers.
        return passwordEntropy(set, length, false) >= bits;
    }
    // length draws of entropy log2 n - sum(w log2 w) / n reach bits exactly
    // when n^(n length) >= 2^(n bits) * prod(w^(w length)). Logarithms settle
    // all but a near tie; integers settle that.
    const long double lhs = (long double)(n * std::uint64_t(length)) * std::log2((long double)n);
    long double rhs = (long double)(n * std::uint64_t(bits));
    for (const auto& [c, w] : weights)
        rhs += (long double)(w * std::uint64_t(length)) * std::log2((long double)w);
    if (std::fabs(lhs - rhs) > 1e-9L * std::max(1.0L, lhs))
        return lhs > rhs;
    BigCount right = raised(2, n * std::uint64_t(bits));
    for (const auto& [c, w] : weights)
        if (w > 1)
            right = right * raised(w, w * std::uint64_t(length));
    return right <= raised(n, n * std::uint64_t(length));
}

} // namespace qv
