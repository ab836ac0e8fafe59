#pragma once

// Passwords uniformly distributed over every password a set of rules accepts
// at one length, and the exact number of them. A space (in `special`, or
// allowed outright) never stands first or last: forms trim it away.

#include "engine/generation/BigCount.h"
#include "engine/generation/PasswordRules.h"
#include "engine/generation/RandomSource.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace qv {

class RulesGenerator {
public:
    // The default length: the longest the rules allow up to this, at least minlength.
    static constexpr int kPreferredLength = 20;
    // No site asks for more; the bounds below refuse what would cost too much sooner.
    static constexpr int kMaxLength = 4096;
    static constexpr int kMaxRequired = 16;
    // The exact count's work (64-bit limb steps) and memory, and the sampling
    // table's memory: what an accepted rule may cost (about a second, and
    // well under 256 MB in all).
    static constexpr double kMaxWork = 4e8;
    static constexpr double kMaxCountBytes = 96e6;
    static constexpr double kMaxTableBytes = 128e6;

    // excluded: characters left out of every class. length 0: the default.
    // Throws RulesError when length lies outside the rules' range
    // (LengthOutside), when the rules accept no password (AcceptsNothing), or
    // when counting or sampling them would pass the bounds above (TooComplex).
    // A sampler can be asked for where another would do, to compare them.
    enum class Sampling { Auto, Table, Runs };
    RulesGenerator(const PasswordRules& rules, QStringView excluded, int length = 0,
                   Sampling sampling = Sampling::Auto);

    int length() const { return length_; }
    int minLength() const { return minLength_; }
    int maxLength() const { return maxLength_; } // 0: none
    QString alphabet() const { return alphabet_; }
    const BigCount& count() const { return count_; }
    double bits() const { return count_.log2(); }
    // How passwords are drawn: uniform strings until the rules accept one
    // (when at least 1 in kRejectionLimit passes); the rank of one drawn from
    // the counts (Table); or strings with runs no longer than max-consecutive,
    // drawn from their own count, until one meets the required classes (Runs).
    enum class Sampler { Rejection, Table, Runs };
    Sampler sampler() const { return sampler_; }
    static constexpr int kRejectionLimit = 10000;
    static constexpr int kRunsRejectionLimit = 1000;

    // Writes length() characters to out.
    void next(char16_t* out, RandomSource& random);
    QString next(RandomSource& random);

private:
    // A group of characters alike for every rule: in the same required classes.
    struct Kind {
        std::uint32_t classes;
        QString characters;
        bool space; // the space alone, never first or last
    };
    using Layer = std::vector<BigCount>;
    // Limbs of a count of completions from position p: below alphabet^(length - p).
    double limbsAt(int p) const;
    double bytesOfLayers(int from, int to) const; // layers of completions for positions from..to
    // The accepted passwords, by runs: keeps every position's layer in table_ when keepAll.
    BigCount countAccepted(bool keepAll);
    // Strings whose runs keep to the limit, by the length of each run.
    BigCount countRuns();
    int slotOf(int kind) const { return runLimit_ != 0 ? kind : 0; }
    std::size_t entry(std::uint32_t met, int kind) const
    {
        return std::size_t(met) * slots_ + std::size_t(slotOf(kind));
    }
    [[noreturn]] void refuseTooComplex(const QString& what) const;
    void nextByRejection(char16_t* out, RandomSource& random);
    void nextFromTable(char16_t* out, RandomSource& random) const;
    bool nextByRuns(char16_t* out, RandomSource& random) const;

    int length_ = 0;
    int minLength_ = 1;
    int maxLength_ = 0;
    int runLimit_ = 0; // 0: no run of one character too long for this length
    int span_ = 1;     // the longest run counted as one step: runLimit_, or 1 without one
    std::size_t slots_ = 1;
    std::uint32_t allClasses_ = 0;
    std::uint32_t packedBound_ = 1; // alphabet size ^ packedDigits_, within 32 bits
    int packedDigits_ = 0;
    std::uint32_t digits_ = 0; // random digits below the alphabet size not used yet
    int digitsLeft_ = 0;
    QString alphabet_;
    QString named_;                        // the rules' parts that make them large, for messages
    std::vector<std::uint32_t> classesOf_; // per alphabet position
    std::vector<Kind> kinds_;
    BigCount count_;
    Sampler sampler_ = Sampler::Rejection;
    // Per position 1..length, per (classes met, last kind): completions after
    // a run that ends just before it.
    std::vector<Layer> table_;
    // Per position 1..length + 1: the strings with runs in the limit that go on
    // from a run beginning at any position from there on, summed.
    std::vector<BigCount> runsFrom_;
};

} // namespace qv
