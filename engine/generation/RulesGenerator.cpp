#include "engine/generation/RulesGenerator.h"

#include "engine/generation/CharacterExclusion.h"

#include <QStringList>

#include <algorithm>
#include <bit>
#include <cmath>

namespace qv {
namespace {

[[noreturn]] void refuse(RulesError::Kind kind, const QString& message) { throw RulesError(kind, message); }

} // namespace

RulesGenerator::RulesGenerator(const PasswordRules& rules, QStringView excluded, int length, Sampling sampling)
{
    minLength_ = std::max(1, rules.minLength);
    maxLength_ = rules.maxLength;
    if (maxLength_ != 0 && rules.minLength > maxLength_)
        refuse(RulesError::Kind::AcceptsNothing, QStringLiteral("the rules accept no password: \"%1\" is above \"%2\"")
                                                     .arg(rules.minLengthText, rules.maxLengthText));
    const int upper = maxLength_ != 0 ? maxLength_ : kMaxLength;
    if (length == 0) {
        length = std::max(std::min(upper, kPreferredLength), minLength_);
    } else if (length < minLength_ || length > upper) {
        refuse(RulesError::Kind::LengthOutside,
               QStringLiteral("length %1 lies outside the rules' range %2 to %3")
                   .arg(length)
                   .arg(minLength_)
                   .arg(maxLength_ != 0 ? QString::number(maxLength_) : QStringLiteral("any")));
    }
    if (length > kMaxLength)
        refuse(RulesError::Kind::TooComplex,
               QStringLiteral("length %1 is above the %2 characters the rules' count handles")
                   .arg(length)
                   .arg(kMaxLength));
    length_ = length;

    const AsciiSet left = toAsciiSet(withoutCharacters(toCharacters(rules.alphabet()), excluded));
    std::vector<AsciiSet> classes;
    for (const PasswordRules::Required& r : rules.required) {
        const AsciiSet set = r.characters & left;
        if (set.none())
            refuse(RulesError::Kind::AcceptsNothing,
                   QStringLiteral("the rules accept no password: \"%1\" has no character left").arg(r.text));
        classes.push_back(set);
    }
    if (left.none())
        refuse(RulesError::Kind::AcceptsNothing,
               QStringLiteral("the rules accept no password: no allowed character is left"));
    // A class that holds another required class is satisfied with it.
    std::vector<AsciiSet> needed;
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
    allClasses_ = (std::uint32_t(1) << needed.size()) - 1;

    for (std::size_t c = 0; c < left.size(); ++c) {
        if (!left.test(c))
            continue;
        std::uint32_t in = 0;
        for (std::size_t k = 0; k < needed.size(); ++k)
            if (needed[k].test(c))
                in |= std::uint32_t(1) << k;
        alphabet_.append(QChar(char16_t(c)));
        classesOf_.push_back(in);
        // The space is a kind of its own: it may not begin or end a password.
        const bool space = c == ' ';
        auto kind = std::find_if(kinds_.begin(), kinds_.end(),
                                 [in, space](const Kind& k) { return k.classes == in && k.space == space; });
        if (kind == kinds_.end())
            kind = kinds_.insert(kinds_.end(), Kind{in, {}, space});
        kind->characters.append(QChar(char16_t(c)));
    }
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

    span_ = runLimit_ != 0 ? runLimit_ : 1;
    slots_ = runLimit_ != 0 ? kinds_.size() : 1;
    QStringList parts;
    if (runLimit_ != 0)
        parts << QStringLiteral("\"%1\"").arg(rules.maxConsecutiveText);
    if (needed.size() > 1)
        parts << QStringLiteral("%1 required classes").arg(needed.size());
    named_ = parts.join(QStringLiteral(" and "));

    // In doubles: a state count can pass any integer type's range. A step
    // on a count costs about as much as two limbs besides its limbs.
    constexpr double kStepOverhead = 2;
    const double width = double(allClasses_ + 1) * double(slots_);
    double work = 0;
    for (int p = 0; p < length_; ++p)
        work += (3 * width + double(allClasses_ + 1) * double(kinds_.size())) * (limbsAt(p) + kStepOverhead);
    const double countBytes = double(std::min(length_, span_ + 1) + 1) * bytesOfLayers(0, 0);
    if (work > kMaxWork || countBytes > kMaxCountBytes)
        refuseTooComplex(QStringLiteral("count"));
    const double tableBytes = bytesOfLayers(0, length_);
    // Small tables are kept from the one pass; larger ones only if needed.
    constexpr double kKeepBytes = 48e6;
    const bool keep = tableBytes <= kKeepBytes || (sampling == Sampling::Table && tableBytes <= kMaxTableBytes);
    count_ = countAccepted(keep);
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
    const BigCount strings = BigCount::power(std::uint64_t(alphabet_.size()), length_);
    if (sampling == Sampling::Auto && !(count_ * kRejectionLimit < strings)) {
        sampler_ = Sampler::Rejection;
    } else if (runLimit_ != 0 && (sampling == Sampling::Runs || (sampling == Sampling::Auto && !keep &&
                                                                 !(count_ * kRunsRejectionLimit < countRuns())))) {
        sampler_ = Sampler::Runs;
        if (runsFrom_.empty())
            countRuns();
    } else if (sampling == Sampling::Runs) {
        sampler_ = Sampler::Rejection; // without a run limit the runs' strings are all strings
    } else {
        if (!keep) {
            if (tableBytes > kMaxTableBytes)
                refuseTooComplex(QStringLiteral("draw passwords from"));
            countAccepted(true);
        }
        sampler_ = Sampler::Table;
    }
    if (sampler_ != Sampler::Table)
        std::vector<Layer>().swap(table_);
    if (sampler_ != Sampler::Runs)
        std::vector<BigCount>().swap(runsFrom_);
}

void RulesGenerator::refuseTooComplex(const QString& what) const
{
    refuse(RulesError::Kind::TooComplex, QStringLiteral("the rules are too complex to %1 exactly at length %2%3")
                                             .arg(what)
                                             .arg(length_)
                                             .arg(named_.isEmpty() ? QString() : QStringLiteral(" with ") + named_));
}

double RulesGenerator::limbsAt(int p) const
{
    return std::floor(double(length_ - p) * std::log2(double(alphabet_.size())) / 64) + 1;
}

double RulesGenerator::bytesOfLayers(int from, int to) const
{
    // A count's object, its allocation's header and its limbs with one spare.
    const double width = double(allClasses_ + 1) * double(slots_);
    double bytes = 0;
    for (int p = from; p <= to; ++p)
        bytes += width * (double(sizeof(BigCount)) + 16 + 8 * (limbsAt(p) + 1));
    return bytes;
}

// A password is a sequence of runs of one character. F(p, met, kind): the
// completions of positions p.. after a run of a character of kind that ends
// at p - 1, having met the classes met. Its next run is of a kind h, with
// the kind's characters but that one, of length r up to span_:
//   F(p, m, k) = sum over h of ways(h, k) * W(p, m | classes(h), h),
//   W(p, m, h) = F(p + 1, m, h) + ... + F(p + span_, m, h),
// and W slides along p with one addition and one subtraction. Without a run
// limit, runs are single characters that may repeat: no kind is remembered.
BigCount RulesGenerator::countAccepted(bool keepAll)
{
    const int n = length_;
    const std::uint32_t masks = allClasses_ + 1;
    const std::size_t width = std::size_t(masks) * slots_;
    const int ring = keepAll ? n : std::min(n, span_ + 1);
    std::vector<Layer> layers(std::size_t(ring), Layer(width, BigCount()));
    const auto layer = [&layers, ring, keepAll](int p) -> Layer& {
        return layers[std::size_t(keepAll ? p - 1 : p % ring)];
    };
    for (std::size_t k = 0; k < slots_; ++k)
        layer(n)[std::size_t(allClasses_) * slots_ + k] = BigCount(1);
    // A state whose met classes p characters cannot reach, or whose missing
    // ones the rest cannot cover, is on no path that counts: skipped.
    int cover = 0;
    for (const Kind& kind : kinds_)
        cover = std::max(cover, std::popcount(kind.classes));
    Layer window(width);
    // W for a run of kind h from p: a run of spaces may not reach the end,
    // so the window's share of the last layer (1 where every class is met)
    // is taken off.
    const auto runsFrom = [&](int p, std::uint32_t m, std::size_t h) -> BigCount {
        const BigCount& w = window[entry(m, int(h))];
        if (!kinds_[h].space || n - p > span_ || m != allClasses_ || w.isZero())
            return w;
        return w - BigCount(1);
    };
    BigCount total;
    for (int p = n - 1; p >= 0; --p) {
        const Layer& entering = layer(p + 1);
        for (std::size_t i = 0; i < width; ++i)
            if (!entering[i].isZero())
                window[i] += entering[i];
        if (p + 1 + span_ <= n) {
            const Layer& leaving = layer(p + 1 + span_);
            for (std::size_t i = 0; i < width; ++i)
                if (!leaving[i].isZero())
                    window[i] -= leaving[i];
        }
        if (p == 0) {
            for (std::size_t h = 0; h < kinds_.size(); ++h)
                if (!kinds_[h].space)
                    total.addProduct(runsFrom(p, kinds_[h].classes, h), std::uint64_t(kinds_[h].characters.size()));
            break;
        }
        Layer& here = layer(p);
        for (std::uint32_t m = 0; m < masks; ++m) {
            const bool reachable = std::popcount(m) <= p * cover && std::popcount(allClasses_ & ~m) <= (n - p) * cover;
            BigCount sum;
            if (reachable)
                for (std::size_t h = 0; h < kinds_.size(); ++h) {
                    const BigCount w = runsFrom(p, m | kinds_[h].classes, h);
                    if (!w.isZero())
                        sum.addProduct(w, std::uint64_t(kinds_[h].characters.size()));
                }
            for (std::size_t k = 0; k < slots_; ++k) {
                BigCount& f = here[std::size_t(m) * slots_ + k];
                if (!reachable || (runLimit_ != 0 && (kinds_[k].classes & ~m) != 0)) {
                    f = BigCount();
                    continue;
                }
                f = sum;
                if (runLimit_ != 0)
                    f -= runsFrom(p, m | kinds_[k].classes, k);
            }
        }
    }
    if (keepAll)
        table_ = std::move(layers);
    return total;
}

// G(p): the completions of positions p.. after a run that ends at p - 1,
// any character but that one: G(p) = (size - 1) * (G(p + 1) + ... + G(p + runLimit_)),
// kept as the sums runsFrom_[q] = G(q) + ... + G(length).
BigCount RulesGenerator::countRuns()
{
    const int n = length_;
    runsFrom_.assign(std::size_t(n) + 2, BigCount());
    runsFrom_[std::size_t(n)] = BigCount(1);
    const auto others = std::uint64_t(alphabet_.size() - 1);
    for (int p = n - 1; p >= 1; --p) {
        const int last = std::min(n, p + runLimit_);
        BigCount g = (runsFrom_[std::size_t(p) + 1] - runsFrom_[std::size_t(last) + 1]) * others;
        runsFrom_[std::size_t(p)] = runsFrom_[std::size_t(p) + 1] + g;
    }
    return (runsFrom_[1] - runsFrom_[std::size_t(std::min(n, runLimit_)) + 1]) * std::uint64_t(alphabet_.size());
}

void RulesGenerator::next(char16_t* out, RandomSource& random)
{
    switch (sampler_) {
    case Sampler::Rejection: nextByRejection(out, random); return;
    case Sampler::Table: nextFromTable(out, random); return;
    case Sampler::Runs:
        while (!nextByRuns(out, random)) {
        }
        return;
    }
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
                digits_ = random.below(packedBound_);
                digitsLeft_ = packedDigits_;
            }
            const std::uint32_t at = digits_ % size;
            digits_ /= size;
            --digitsLeft_;
            out[p] = alphabet[at];
            met |= classesOf_[at];
            run = p > 0 && out[p] == out[p - 1] ? run + 1 : 1;
            if (runLimit_ != 0 && run > runLimit_)
                break;
        }
        if (p == length_ && met == allClasses_ && out[0] != u' ' && out[length_ - 1] != u' ')
            return;
    }
}

// The character at index among kind's characters (in code order), the one
// just before left out when it is of the same kind.
static char16_t pickCharacter(QStringView characters, std::uint64_t index, const char16_t* previous)
{
    auto at = qsizetype(index);
    if (previous && characters[at] >= QChar(*previous))
        ++at;
    return characters[at].unicode();
}

// A rank drawn uniformly among the accepted passwords, and the password of
// that rank: at each run, the weight of each (kind, length) is the number of
// passwords that go on from it; what is left of the rank within the chosen
// one picks the character and ranks the rest.
void RulesGenerator::nextFromTable(char16_t* out, RandomSource& random) const
{
    BigCount rank = BigCount::below(count_, random);
    std::uint32_t met = 0;
    int lastKind = -1;
    for (int p = 0; p < length_;) {
        const int longest = std::min(span_, length_ - p);
        int chosenKind = -1, chosenRun = 0;
        for (int h = 0; h < int(kinds_.size()) && chosenKind < 0; ++h) {
            const std::uint64_t ways =
                std::uint64_t(kinds_[std::size_t(h)].characters.size()) - (runLimit_ != 0 && h == lastKind ? 1 : 0);
            if (ways == 0 || (p == 0 && kinds_[std::size_t(h)].space))
                continue;
            for (int r = 1; r <= longest; ++r) {
                if (p + r == length_ && kinds_[std::size_t(h)].space)
                    break;
                const BigCount& after = table_[std::size_t(p + r) - 1][entry(met | kinds_[std::size_t(h)].classes, h)];
                if (after.isZero())
                    continue;
                const BigCount weight = after * ways;
                if (rank < weight) {
                    chosenKind = h;
                    chosenRun = r;
                    break;
                }
                rank -= weight;
            }
        }
        const Kind& kind = kinds_[std::size_t(chosenKind)];
        const BigCount& after = table_[std::size_t(p + chosenRun) - 1][entry(met | kind.classes, chosenKind)];
        const std::uint64_t index = rank.divideSmall(after);
        const char16_t c =
            pickCharacter(kind.characters, index, runLimit_ != 0 && chosenKind == lastKind ? &out[p - 1] : nullptr);
        for (int r = 0; r < chosenRun; ++r)
            out[p + r] = c;
        p += chosenRun;
        met |= kind.classes;
        lastKind = chosenKind;
    }
}

// A string with runs in the limit, drawn by its rank as above; false when it
// misses a required class.
bool RulesGenerator::nextByRuns(char16_t* out, RandomSource& random) const
{
    const int n = length_;
    const auto size = std::uint64_t(alphabet_.size());
    const BigCount& start = runsFrom_[1];
    const BigCount total = (start - runsFrom_[std::size_t(std::min(n, runLimit_)) + 1]) * size;
    BigCount rank = BigCount::below(total, random);
    std::uint32_t met = 0;
    for (int p = 0; p < n;) {
        const int longest = std::min(runLimit_, n - p);
        const BigCount& from = runsFrom_[std::size_t(p) + 1];
        const BigCount runs = from - runsFrom_[std::size_t(p + longest) + 1];
        // rank = index * runs + rest: the character, then the run's length.
        const std::uint64_t index = rank.divideSmall(runs);
        const BigCount target = from - rank; // the first r with runsFrom_[p + r + 1] below it
        int low = 1, high = longest;
        while (low < high) {
            const int middle = (low + high) / 2;
            if (runsFrom_[std::size_t(p + middle) + 1] < target)
                high = middle;
            else
                low = middle + 1;
        }
        rank -= from - runsFrom_[std::size_t(p + low)];
        auto at = qsizetype(index);
        if (p > 0 && alphabet_[at] >= QChar(out[p - 1]))
            ++at;
        for (int r = 0; r < low; ++r)
            out[p + r] = alphabet_[at].unicode();
        met |= classesOf_[std::size_t(at)];
        p += low;
    }
    return met == allClasses_ && out[0] != u' ' && out[n - 1] != u' ';
}

} // namespace qv
