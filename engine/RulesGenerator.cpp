/*
 * Makes passwords of one fixed length that satisfy a set of rules, each accepted password being
 * equally likely. The constructor settles the length, reduces the required classes to those that
 * matter, groups the characters into kinds and counts the accepted passwords exactly, working
 * backwards over a small state machine. That count decides the way of drawing: whole random
 * strings until one is accepted, or a walk through the kept table of counts. Counting and walking
 * share the same step function, so their weights agree.
 */
#include "engine/RulesGenerator.h"

#include "engine/CharacterExclusion.h"

#include <QStringList>

#include <algorithm>
#include <bit>

namespace qv {
namespace {

// Work of the exact count (states x steps x positions) above which rules are refused.
constexpr double kMaxWork = 5e7;

[[noreturn]] void refuse(RulesError::Kind kind, const QString& message)
{
    throw RulesError(kind, message);
}

} // namespace

// Refuses rules that accept nothing, that do not fit the length or that cost too much to count,
// each with its own kind of error. The steps build on one another: kinds need the reduced classes,
// the run limit needs the length, and the count needs them all.
RulesGenerator::RulesGenerator(const PasswordRules& rules, QStringView excluded, int length, Sampling sampling)
{
    minLength_ = std::max(1, rules.minLength);
    maxLength_ = rules.maxLength;
    if (maxLength_ != 0 && rules.minLength > maxLength_)
        refuse(RulesError::Kind::AcceptsNothing, QStringLiteral("the rules accept no password: \"%1\" is above \"%2\"")
                                                     .arg(rules.minLengthText, rules.maxLengthText));
    // A maximum of 0 means that the rules set none.
    const int upper = maxLength_ != 0 ? maxLength_ : kMaxLength;
    if (length == 0) {
        // Length 0 asks for a default: the preferred length, lowered to the maximum and then
        // raised to the minimum.
        length = std::max(std::min(upper, kPreferredLength), minLength_);
    } else if (length < minLength_ || length > upper) {
        refuse(RulesError::Kind::LengthOutside, QStringLiteral("length %1 lies outside the rules' range %2 to %3")
                                                    .arg(length)
                                                    .arg(minLength_)
                                                    .arg(maxLength_ != 0 ? QString::number(maxLength_)
                                                                         : QStringLiteral("any")));
    }
    // Still reachable, since the rules' own minimum or maximum may lie above kMaxLength.
    if (length > kMaxLength)
        refuse(RulesError::Kind::TooComplex,
               QStringLiteral("length %1 is above the %2 characters the rules' count handles").arg(length).arg(kMaxLength));
    length_ = length;

    const AsciiSet left = toAsciiSet(withoutCharacters(toCharacters(rules.alphabet()), excluded));
    std::vector<AsciiSet> classes;
    for (const PasswordRules::Required& r : rules.required) {
        // Exclusions shrink the required classes too; one left empty could never be met.
        const AsciiSet set = r.characters & left;
        if (set.none())
            refuse(RulesError::Kind::AcceptsNothing,
                   QStringLiteral("the rules accept no password: \"%1\" has no character left").arg(r.text));
        classes.push_back(set);
    }
    if (left.none())
        refuse(RulesError::Kind::AcceptsNothing, QStringLiteral("the rules accept no password: no allowed character is left"));
    // A class that holds another required class is satisfied with it.
    std::vector<AsciiSet> needed;
    // Class i is dropped when another class j lies wholly inside it: where a digit is required,
    // "letter or digit" is met already. Of equal classes only the first stays, which the j < i
    // test ensures; without it they would drop each other.
    for (std::size_t i = 0; i < classes.size(); ++i) {
        bool implied = false;
        for (std::size_t j = 0; j < classes.size() && !implied; ++j)
            if (j != i && (classes[j] & ~classes[i]).none() && (classes[j] != classes[i] || j < i))
                implied = true;
        if (!implied)
            needed.push_back(classes[i]);
    }
    if (int(needed.size()) > kMaxRequired)
        refuse(RulesError::Kind::TooComplex,
               QStringLiteral("the rules require more than %1 different classes").arg(kMaxRequired));
    // One bit for each class kept: three classes give 7. With none the mask is 0 and each string
    // meets it from the start.
    allClasses_ = (std::uint32_t(1) << needed.size()) - 1;

    // Walks the characters in rising code, so alphabet_ and each kind's characters are in code
    // order; nextExactly relies on that. Characters belonging to exactly the same classes share a
    // kind, which lets the count treat them as one choice with a multiplicity.
    for (std::size_t c = 0; c < left.size(); ++c) {
        if (!left.test(c))
            continue;
        std::uint32_t in = 0;
        for (std::size_t k = 0; k < needed.size(); ++k)
            if (needed[k].test(c))
                in |= std::uint32_t(1) << k;
        alphabet_.append(QChar(char16_t(c)));
        classesOf_.push_back(in);
        auto kind = std::find_if(kinds_.begin(), kinds_.end(), [in](const Kind& k) { return k.classes == in; });
        if (kind == kinds_.end())
            kind = kinds_.insert(kinds_.end(), Kind{in, {}});
        kind->characters.append(QChar(char16_t(c)));
    }
    // Finds the largest power of the alphabet size that fits 32 bits, and its exponent. For 62
    // characters that is 62^5 = 916132832, so one draw yields five characters. A single-character
    // alphabet would never outgrow the bound, hence the break after one digit.
    packedBound_ = 1;
    packedDigits_ = 0;
    while (std::uint64_t(packedBound_) * std::uint64_t(alphabet_.size()) <= 0xffffffffu) {
        packedBound_ *= std::uint32_t(alphabet_.size());
        ++packedDigits_;
        if (alphabet_.size() == 1)
            break;
    }
    // A run limit at or above the length never binds.
    runLimit_ = rules.maxConsecutive > 0 && rules.maxConsecutive < length_ ? rules.maxConsecutive : 0;

    // In doubles: the state count itself may not fit an int.
    const double states = double(allClasses_ + 1) * (runLimit_ == 0 ? 1.0 : double(kinds_.size()) * runLimit_) + 1;
    // Each state has at most one step per kind plus one that repeats the last character. Past this
    // check the state count is small enough for the int arithmetic of stateCount().
    if (states * double(kinds_.size() + 1) * length_ > kMaxWork)
        refuse(RulesError::Kind::TooComplex, QStringLiteral("the rules are too complex to count exactly"));
    // One pass keeps every position's counts when they are small enough to
    // keep anyway; else a second pass makes them only if needed.
    const bool keep = double(stateCount()) * (length_ + 1) <= 4e6;
    std::vector<std::vector<BigCount>> counts = completions(keep);
    // State 0 at position 0 is the start under both state layouts, so its completions are all the
    // accepted passwords.
    count_ = counts.front()[0];
    if (count_.isZero()) {
        QStringList named;
        for (const PasswordRules::Required& r : rules.required)
            named << r.text;
        if (runLimit_ != 0)
            named << rules.maxConsecutiveText;
        refuse(RulesError::Kind::AcceptsNothing, QStringLiteral("the rules accept no password of length %1: %2")
                                                     .arg(length_)
                                                     .arg(named.join(QStringLiteral("; "))));
    }
    // Rejection takes on average size^length / count_ attempts. When that exceeds kRejectionLimit,
    // or exact sampling was asked for, the table is kept or rebuilt with all positions.
    if (sampling == Sampling::Exact || count_ * kRejectionLimit < BigCount::power(std::uint64_t(alphabet_.size()), length_))
        table_ = keep ? std::move(counts) : completions(true);
}

int RulesGenerator::stateCount() const
{
    const int masks = int(allClasses_) + 1;
    return runLimit_ == 0 ? masks : 1 + masks * int(kinds_.size()) * runLimit_;
}

// Packs classes, kind and run (1 to runLimit_) into one number after state 0. With 4 kinds and a
// run limit of 2, classes 5, kind 3, run 2 give 1 + (5 * 4 + 3) * 2 + 1 = 48. The layout must
// match the decoding in forEachStep and completions.
int RulesGenerator::stateOf(std::uint32_t classes, int kind, int run) const
{
    if (runLimit_ == 0)
        return int(classes);
    return 1 + (int(classes) * int(kinds_.size()) + kind) * runLimit_ + (run - 1);
}

// Without a run limit a state is the set of required classes met so far;
// with one it is that, the last character's kind and the length of its run
// (state 0: nothing placed yet).
template <typename Visit>
void RulesGenerator::forEachStep(int state, Visit&& visit) const
{
    const int kindCount = int(kinds_.size());
    if (runLimit_ == 0) {
        for (int h = 0; h < kindCount; ++h)
            visit(h, std::uint64_t(kinds_[h].characters.size()), stateOf(std::uint32_t(state) | kinds_[h].classes, h, 1));
        return;
    }
    if (state == 0) {
        for (int h = 0; h < kindCount; ++h)
            visit(h, std::uint64_t(kinds_[h].characters.size()), stateOf(kinds_[h].classes, h, 1));
        return;
    }
    // Undoes stateOf: state 48 from the example there has index 47, giving run 2, kind 3 and
    // classes 5.
    const int index = state - 1;
    const int run = index % runLimit_ + 1;
    const int last = index / runLimit_ % kindCount;
    const std::uint32_t met = std::uint32_t(index / runLimit_ / kindCount);
    if (run < runLimit_)
        visit(-1, std::uint64_t(1), stateOf(met, last, run + 1));
    for (int h = 0; h < kindCount; ++h) {
        // The last character itself is left out of its own kind, because repeating it is the
        // separate step above. A kind of one character then has no way left and is skipped.
        const std::uint64_t ways = std::uint64_t(kinds_[h].characters.size()) - (h == last ? 1 : 0);
        if (ways != 0)
            visit(h, ways, stateOf(met | kinds_[h].classes, h, 1));
    }
}

// Computes for each state how many ways the remaining positions can be filled acceptably, from the
// last position back to the first. With keepAll the result holds length_ + 1 layers, indexed by
// characters already placed; otherwise only the layer for none placed.
std::vector<std::vector<BigCount>> RulesGenerator::completions(bool keepAll) const
{
    const int states = stateCount();
    auto after = std::vector<BigCount>(std::size_t(states));
    // With nothing left to place, a state counts 1 if all required classes are met and 0 if not.
    for (int s = 0; s < states; ++s) {
        const bool accepted = runLimit_ == 0 ? std::uint32_t(s) == allClasses_
                                             : s != 0 && std::uint32_t((s - 1) / runLimit_ / int(kinds_.size())) == allClasses_;
        if (accepted)
            after[std::size_t(s)] = BigCount(1);
    }
    std::vector<std::vector<BigCount>> layers;
    if (keepAll)
        layers.resize(std::size_t(length_) + 1);
    // A state whose met classes p characters cannot reach, or whose missing
    // ones the rest cannot cover, is never on a path that counts: skipped.
    int cover = 0;
    // The most classes a single character can meet at once.
    for (const Kind& kind : kinds_)
        cover = std::max(cover, std::popcount(kind.classes));
    for (int p = length_; p-- > 0;) {
        auto here = std::vector<BigCount>(std::size_t(states));
        for (int s = 0; s < states; ++s) {
            const std::uint32_t met = runLimit_ == 0 ? std::uint32_t(s)
                                      : s == 0       ? 0
                                                     : std::uint32_t((s - 1) / runLimit_ / int(kinds_.size()));
            // With cover 1, four classes and length 8, a state at position 6 still missing three
            // classes is skipped, as two characters can add only two.
            if (std::popcount(met) > p * cover || std::popcount(allClasses_ & ~met) > (length_ - p) * cover)
                continue;
            BigCount& sum = here[std::size_t(s)];
            // For the alphabet "a1" with both characters required and length 2, each one-class
            // state has one completion at position 1, and state 0 sums them to 2: "a1" and "1a".
            forEachStep(s, [&](int, std::uint64_t ways, int next) {
                const BigCount& tail = after[std::size_t(next)];
                if (!tail.isZero())
                    sum.addProduct(tail, ways);
            });
        }
        // The layer after position p is stored before here replaces it; the last one computed
        // becomes layer 0 below.
        if (keepAll)
            layers[std::size_t(p) + 1] = std::move(after);
        after = std::move(here);
    }
    if (keepAll)
        layers[0] = std::move(after);
    else
        layers.push_back(std::move(after));
    return layers;
}

// out must have room for length_ units; no terminator is written.
void RulesGenerator::next(char16_t* out, RandomSource& random)
{
    if (samplesExactly())
        nextExactly(out, random);
    else
        nextByRejection(out, random);
}

QString RulesGenerator::next(RandomSource& random)
{
    QString password(length_, Qt::Uninitialized);
    next(reinterpret_cast<char16_t*>(password.data()), random);
    return password;
}

// Uniform strings over the alphabet, each drawn again until the rules accept
// it: every accepted password stays equally likely.
void RulesGenerator::nextByRejection(char16_t* out, RandomSource& random)
{
    const auto size = std::uint32_t(alphabet_.size());
    const char16_t* alphabet = reinterpret_cast<const char16_t*>(alphabet_.constData());
    for (;;) {
        std::uint32_t met = 0;
        int run = 0;
        int p = 0;
        for (; p < length_; ++p) {
            // Several positions from one draw below size^k, digit by digit;
            // every digit is uniform and independent, so none is wasted.
            if (digitsLeft_ == 0) {
                // Digits left over carry on into the next attempt and the next password, so a new
                // draw comes only when they run out.
                digits_ = random.below(packedBound_);
                digitsLeft_ = packedDigits_;
            }
            // The lowest digit picks the character and the division uncovers the next: with 62
            // characters, 125 yields index 1, then 2.
            const std::uint32_t at = digits_ % size;
            digits_ /= size;
            --digitsLeft_;
            out[p] = alphabet[at];
            met |= classesOf_[at];
            run = p > 0 && out[p] == out[p - 1] ? run + 1 : 1;
            // A run that is too long cannot be mended, so the attempt ends early with p below
            // length_, which the test after the loop treats as rejected.
            if (runLimit_ != 0 && run > runLimit_)
                break;
        }
        if (p == length_ && met == allClasses_)
            return;
    }
}

// Each position drawn with the weight of the accepted passwords that go on
// from each choice, so every accepted password is equally likely.
void RulesGenerator::nextExactly(char16_t* out, RandomSource& random) const
{
    int state = 0;
    int lastKind = -1;
    for (int p = 0; p < length_; ++p) {
        // The state's count is the sum of its steps' weights, so a pick below it always falls
        // within one step. It is never zero here, since only steps with a positive weight are
        // chosen.
        BigCount pick = BigCount::below(table_[std::size_t(p)][std::size_t(state)], random);
        const std::vector<BigCount>& after = table_[std::size_t(p) + 1];
        int chosenKind = -2;
        int chosenState = 0;
        // Steps take consecutive stretches of the range. With weights 3 and 5, a pick of 4 misses
        // the first, becomes 1 and lands in the second. The walk cannot be stopped, so visits
        // after the choice return at once.
        forEachStep(state, [&](int kind, std::uint64_t ways, int next) {
            if (chosenKind != -2)
                return;
            const BigCount weight = after[std::size_t(next)] * ways;
            if (pick < weight) {
                chosenKind = kind;
                chosenState = next;
            } else {
                pick -= weight;
            }
        });
        // State 0 offers no repeating step, so an earlier character exists here. lastKind stays
        // valid because the character is the same.
        if (chosenKind == -1) {
            out[p] = out[p - 1];
        } else {
            const QString& characters = kinds_[std::size_t(chosenKind)].characters;
            const bool avoidLast = runLimit_ != 0 && chosenKind == lastKind;
            // All characters of a kind lead to the same state and are equally likely. With "abcd"
            // after "c", the draw is below 3, and 0, 1, 2 become "a", "b", "d".
            auto at = qsizetype(random.below(std::uint32_t(characters.size() - (avoidLast ? 1 : 0))));
            if (avoidLast && characters[at] >= QChar(out[p - 1]))
                ++at; // characters are in code order: step over the last one
            out[p] = characters[at].unicode();
            lastKind = chosenKind;
        }
        state = chosenState;
    }
}

} // namespace qv
