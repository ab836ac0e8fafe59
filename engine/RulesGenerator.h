#pragma once

// Passwords uniformly distributed over every password a set of rules accepts
// at one length, and the exact number of them.

#include "engine/BigCount.h"
#include "engine/PasswordRules.h"
#include "engine/RandomSource.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace qv {

class RulesGenerator {
public:
    // The default length: the longest the rules allow up to this, at least minlength.
    static constexpr int kPreferredLength = 20;
    // Beyond this the exact count's tables grow too large; no site asks for more.
    static constexpr int kMaxLength = 4096;
    static constexpr int kMaxRequired = 16;

    // excluded: characters left out of every class. length 0: the default.
    // Throws RulesError when length lies outside the rules' range
    // (LengthOutside), or when the rules accept no password (AcceptsNothing).
    // Exact sampling can be asked for where rejection would do, to compare them.
    enum class Sampling { Auto, Exact };
    RulesGenerator(const PasswordRules& rules, QStringView excluded, int length = 0, Sampling sampling = Sampling::Auto);

    int length() const { return length_; }
    int minLength() const { return minLength_; }
    int maxLength() const { return maxLength_; } // 0: none
    QString alphabet() const { return alphabet_; }
    const BigCount& count() const { return count_; }
    double bits() const { return count_.log2(); }
    // Whether passwords come from the exact counts instead of by rejection
    // (the rules accept under 1 in kRejectionLimit uniform strings).
    bool samplesExactly() const { return !table_.empty(); }
    static constexpr int kRejectionLimit = 10000;

    // Writes length() characters to out.
    void next(char16_t* out, RandomSource& random);
    QString next(RandomSource& random);

private:
    // A group of characters alike for every rule: in the same required classes.
    struct Kind {
        std::uint32_t classes;
        QString characters;
    };
    int stateCount() const;
    int stateOf(std::uint32_t classes, int kind, int run) const;
    // Calls visit(kind or -1 for the last character again, ways, next state).
    template <typename Visit>
    void forEachStep(int state, Visit&& visit) const;
    // Counts of accepted completions per state, from position length_ back.
    std::vector<std::vector<BigCount>> completions(bool keepAll) const;
    void nextByRejection(char16_t* out, RandomSource& random);
    void nextExactly(char16_t* out, RandomSource& random) const;

    int length_ = 0;
    int minLength_ = 1;
    int maxLength_ = 0;
    int runLimit_ = 0; // 0: no run of one character too long for this length
    std::uint32_t allClasses_ = 0;
    std::uint32_t packedBound_ = 1; // alphabet size ^ packedDigits_, within 32 bits
    int packedDigits_ = 0;
    std::uint32_t digits_ = 0; // random digits below the alphabet size not used yet
    int digitsLeft_ = 0;
    QString alphabet_;
    std::vector<std::uint32_t> classesOf_; // per alphabet position
    std::vector<Kind> kinds_;
    BigCount count_;
    std::vector<std::vector<BigCount>> table_; // per position, per state: accepted completions
};

} // namespace qv
