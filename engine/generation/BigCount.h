/*
 * Holds an unsigned integer as a vector of 64-bit limbs and does schoolbook arithmetic on it,
 * passing carries through a 128-bit type. Zero is the empty vector and the top limb is never zero;
 * bit length, comparison and equality rely on that, so operations that can leave zero limbs on top
 * end in trim(). On this rest a base-2 logarithm for entropy, uniform random draws below a bound,
 * mixed-radix digits and decimal text.
 */
#pragma once

// An exact unsigned integer for counting passwords: the number a set of rules
// accepts outgrows 64 bits long before the length does.

#include "engine/generation/RandomSource.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qv {

__extension__ typedef unsigned __int128 BigCountWide;

class BigCount {
public:
    BigCount() = default;
    BigCount(std::uint64_t value) // NOLINT: a plain number is a count
    {
        // A stored zero limb would make isZero() false and equality with an empty count fail.
        if (value != 0)
            limbs_.push_back(value);
    }

    bool isZero() const { return limbs_.empty(); }
    bool fitsUInt64() const { return limbs_.size() <= 1; }
    // Gives the lowest limb alone, so the value is whole only when fitsUInt64() holds.
    std::uint64_t toUInt64() const { return limbs_.empty() ? 0 : limbs_[0]; }

    int bitLength() const
    {
        if (limbs_.empty())
            return 0;
        // The builtin is undefined for 0, which the nonzero top limb rules out. Example: 2^64 has
        // limbs {0, 1}, giving 64 + 64 - 63 = 65.
        return int(limbs_.size() - 1) * 64 + 64 - __builtin_clzll(limbs_.back());
    }

    double log2() const
    {
        if (limbs_.empty())
            return -INFINITY;
        // The top 64 bits carry all a double can hold.
        const int shift = std::max(0, bitLength() - 64);
        // Adding shift restores the bits cut off below: a 100-bit number has its bits 36 to 99
        // read and 36 added to their logarithm.
        return std::log2(double(bitsFrom(shift, 64))) + shift;
    }

    BigCount& operator+=(const BigCount& other)
    {
        if (other.limbs_.size() > limbs_.size())
            limbs_.resize(other.limbs_.size(), 0);
        unsigned carry = 0;
        for (std::size_t k = 0; k < limbs_.size(); ++k) {
            const std::uint64_t add = k < other.limbs_.size() ? other.limbs_[k] : 0;
            // Past the end of other and with no carry, the higher limbs stay as they are.
            if (add == 0 && carry == 0 && k >= other.limbs_.size())
                break;
            const BigCountWide sum = (BigCountWide)limbs_[k] + add + carry;
            limbs_[k] = std::uint64_t(sum);
            carry = unsigned(sum >> 64);
        }
        if (carry)
            limbs_.push_back(carry);
        return *this;
    }

    // Requires other <= *this.
    BigCount& operator-=(const BigCount& other)
    {
        unsigned borrow = 0;
        for (std::size_t k = 0; k < limbs_.size(); ++k) {
            const std::uint64_t sub = k < other.limbs_.size() ? other.limbs_[k] : 0;
            if (sub == 0 && borrow == 0 && k >= other.limbs_.size())
                break;
            const std::uint64_t before = limbs_[k];
            limbs_[k] = before - sub - borrow;
            // Equal limbs still borrow when one was already owed: 5 - 5 - 1 wraps to 2^64 - 1 and
            // takes one from the next limb.
            borrow = (before < sub || (before == sub && borrow)) ? 1 : 0;
        }
        trim();
        return *this;
    }

    BigCount& operator*=(std::uint64_t factor)
    {
        if (factor == 0) {
            limbs_.clear();
            return *this;
        }
        std::uint64_t carry = 0;
        for (auto& limb : limbs_) {
            // Cannot overflow: (2^64 - 1)^2 + (2^64 - 1) is below 2^128.
            const BigCountWide product = (BigCountWide)limb * factor + carry;
            limb = std::uint64_t(product);
            carry = std::uint64_t(product >> 64);
        }
        // No trim is needed: a nonzero top limb times a nonzero factor leaves either a nonzero
        // limb or a carry.
        if (carry)
            limbs_.push_back(carry);
        return *this;
    }

    // *this += value * factor without a temporary: the counts' inner loop.
    void addProduct(const BigCount& value, std::uint64_t factor)
    {
        // One limb of headroom for the product's carry; trim() drops it again if it stays zero.
        if (limbs_.size() < value.limbs_.size() + 1)
            limbs_.resize(value.limbs_.size() + 1, 0);
        std::uint64_t carry = 0;
        std::size_t k = 0;
        for (; k < value.limbs_.size(); ++k) {
            // The largest case just fits: (2^64 - 1)^2 + 2 (2^64 - 1) = 2^128 - 1.
            const BigCountWide t = (BigCountWide)value.limbs_[k] * factor + limbs_[k] + carry;
            limbs_[k] = std::uint64_t(t);
            carry = std::uint64_t(t >> 64);
        }
        for (; carry != 0; ++k) {
            if (k == limbs_.size())
                limbs_.push_back(0);
            const BigCountWide t = (BigCountWide)limbs_[k] + carry;
            limbs_[k] = std::uint64_t(t);
            carry = std::uint64_t(t >> 64);
        }
        trim();
    }

    // Leaves *this modulo divisor and returns the quotient, which must be
    // small (below 2^32): the digit of a rank in a mixed radix.
    std::uint64_t divideSmall(const BigCount& divisor)
    {
        // The divisor must not be zero: nothing is below zero, so the loop further down would not
        // end.
        if (*this < divisor)
            return 0;
        // The top bits' ratio is within one of the quotient.
        const double estimate = std::exp2(log2() - divisor.log2());
        // Starts one low, since subtracting too much would wrap around, while too little is made
        // up by the loop. A ratio of 7.3 starts at 6, and one more subtraction makes it 7.
        std::uint64_t quotient = estimate < 2 ? 0 : std::uint64_t(estimate) - 1;
        *this -= divisor * quotient;
        while (!(*this < divisor)) {
            *this -= divisor;
            ++quotient;
        }
        return quotient;
    }

    friend BigCount operator+(BigCount a, const BigCount& b) { return a += b; }
    friend BigCount operator-(BigCount a, const BigCount& b) { return a -= b; }
    friend BigCount operator*(BigCount a, std::uint64_t b) { return a *= b; }
    friend BigCount operator*(const BigCount& a, const BigCount& b)
    {
        BigCount result;
        if (a.isZero() || b.isZero())
            return result;
        result.limbs_.assign(a.limbs_.size() + b.limbs_.size(), 0);
        for (std::size_t i = 0; i < a.limbs_.size(); ++i) {
            std::uint64_t carry = 0;
            for (std::size_t j = 0; j < b.limbs_.size(); ++j) {
                const BigCountWide t = (BigCountWide)a.limbs_[i] * b.limbs_[j] + result.limbs_[i + j] + carry;
                result.limbs_[i + j] = std::uint64_t(t);
                carry = std::uint64_t(t >> 64);
            }
            // Assigned, not added: earlier rows reached only the limb below this one, so it is
            // still zero.
            result.limbs_[i + b.limbs_.size()] = carry;
        }
        result.trim();
        return result;
    }

    friend int compare(const BigCount& a, const BigCount& b)
    {
        // With no leading zero limbs, the number with more limbs is the larger; equal sizes are
        // decided by the highest limb that differs.
        if (a.limbs_.size() != b.limbs_.size())
            return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
        for (std::size_t k = a.limbs_.size(); k-- > 0;)
            if (a.limbs_[k] != b.limbs_[k])
                return a.limbs_[k] < b.limbs_[k] ? -1 : 1;
        return 0;
    }
    friend bool operator==(const BigCount& a, const BigCount& b) { return a.limbs_ == b.limbs_; }
    friend bool operator<(const BigCount& a, const BigCount& b) { return compare(a, b) < 0; }
    friend bool operator<=(const BigCount& a, const BigCount& b) { return compare(a, b) <= 0; }

    static BigCount power(std::uint64_t base, int exponent)
    {
        // Starting from 1 makes the power 1 for exponent 0, whatever the base.
        BigCount result(1);
        for (int k = 0; k < exponent; ++k)
            result *= base;
        return result;
    }

    // A number uniformly distributed over 0 .. bound-1 (bound > 0): 16 random
    // bits at a time up to bound's length, drawn again when not below it.
    static BigCount below(const BigCount& bound, RandomSource& random)
    {
        if (bound.fitsUInt64() && bound.toUInt64() <= 0xffffffffu)
            return BigCount(random.below(std::uint32_t(bound.toUInt64())));
        const int bits = bound.bitLength();
        for (;;) {
            BigCount value;
            value.limbs_.assign(bound.limbs_.size(), 0);
            for (int at = 0; at < bits; at += 16) {
                // The last chunk takes only the bits left: a 70-bit bound draws four chunks of 16
                // and one of 6. As 16 divides 64, no chunk straddles two limbs.
                const int take = std::min(16, bits - at);
                const std::uint64_t chunk = random.below(1u << take);
                value.limbs_[std::size_t(at / 64)] |= chunk << (at % 64);
            }
            value.trim();
            // Drawing again, rather than reducing modulo bound, keeps the values equally likely.
            // The bound has its top bit set, so at least half the draws pass.
            if (value < bound)
                return value;
        }
    }

    QString toString() const
    {
        if (limbs_.empty())
            return QStringLiteral("0");
        QString digits;
        BigCount rest = *this;
        while (!rest.isZero()) {
            BigCountWide remainder = 0;
            for (std::size_t k = rest.limbs_.size(); k-- > 0;) {
                // The remainder is below 10, so the shift loses nothing and the quotient fits one
                // limb.
                const BigCountWide current = (remainder << 64) | rest.limbs_[k];
                rest.limbs_[k] = std::uint64_t(current / 10);
                remainder = current % 10;
            }
            // Dropping emptied limbs is what lets isZero() end the loop.
            rest.trim();
            digits.prepend(QChar(char16_t(u'0' + unsigned(remainder))));
        }
        return digits;
    }

private:
    void trim()
    {
        while (!limbs_.empty() && limbs_.back() == 0)
            limbs_.pop_back();
    }
    // count bits (<= 64) starting at bit shift.
    std::uint64_t bitsFrom(int shift, int count) const
    {
        std::uint64_t value = 0;
        for (int k = 0; k < count; ++k) {
            const int bit = shift + k;
            if (std::size_t(bit / 64) < limbs_.size() && (limbs_[std::size_t(bit / 64)] >> (bit % 64) & 1))
                value |= std::uint64_t(1) << k;
        }
        return value;
    }

    std::vector<std::uint64_t> limbs_; // least significant first, no leading zero limbs
};

} // namespace qv
