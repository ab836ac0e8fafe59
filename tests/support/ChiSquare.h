#pragma once

// The chi-squared tail the generators' uniformity tests compare against.

#include <cmath>

namespace qv::test {

// The chance of at least x under chi-squared with k degrees of freedom, by
// the Wilson-Hilferty cube-root approximation.
inline double chiSquaredP(double x, double k)
{
    const double z = (std::cbrt(x / k) - (1 - 2 / (9 * k))) / std::sqrt(2 / (9 * k));
    return 0.5 * std::erfc(z / std::sqrt(2.0));
}

} // namespace qv::test
