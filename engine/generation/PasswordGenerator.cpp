#include "engine/generation/PasswordGenerator.h"

#include "crypto/wipe.h"
#include "engine/Characters.h"
#include "engine/EngineError.h"

#include <algorithm>
#include <unordered_map>

namespace qv {

PasswordGenerator::PasswordGenerator(QString set, int length, Repeats repeats, ShortSet shortSet, RandomSource& random)
    : set_(std::move(set)), length_(length), allowRepeats_(repeats == Repeats::Allowed), random_(random)
{
    if (set_.isEmpty())
        throw EngineError(ErrorCode::EmptyCharacterSet);
    if (length_ < 0)
        throw EngineError(ErrorCode::NegativeLength);

    // A set without pairs is drawn from unit by unit, as fast as ever.
    const bool pairs = holdsPair(set_);
    std::unordered_map<char32_t, std::uint32_t> ids;
    int distinctPairs = 0;
    distinctOf_.reserve(std::size_t(set_.size()));
    for (qsizetype i = 0; i < set_.size();) {
        const auto [c, units] = characterAt(set_, i);
        const auto [it, added] = ids.try_emplace(c, std::uint32_t(ids.size()));
        distinctPairs += added && units == 2;
        distinctOf_.push_back(it->second);
        if (pairs)
            characters_.push_back(c);
        i += units;
    }
    used_.assign(ids.size(), 0);

    if (!allowRepeats_) {
        // A set entered while repeats were allowed may hold a character twice;
        // capping by its distinct characters keeps such a set from never ending.
        if (shortSet == ShortSet::CapsLength && distinctCount() < length_)
            length_ = distinctCount();
        if (distinctCount() < length_)
            throw EngineError(ErrorCode::TooFewDistinct, {QString::number(distinctCount()), QString::number(length_)});
    }
    // Without repeats each pair can stand in a password once at most.
    maxUnits_ = !pairs ? length_ : allowRepeats_ ? 2 * length_ : length_ + std::min(length_, distinctPairs);
    taken_.assign(std::size_t(length_), 0);
}

int PasswordGenerator::passwordLength() const { return length_; }

QString PasswordGenerator::next()
{
    QString password(maxUnits_, Qt::Uninitialized);
    password.resize(next(reinterpret_cast<char16_t*>(password.data())));
    return password;
}

int PasswordGenerator::next(char16_t* out) { return characters_.empty() ? fill<false>(out) : fill<true>(out); }

template <bool Pairs>
int PasswordGenerator::fill(char16_t* out)
{
    const auto n = std::uint32_t(distinctOf_.size());
    const char16_t* set = reinterpret_cast<const char16_t*>(set_.constData());
    char16_t* const start = out;
    int length = 0;
    // The marks go however the password ends: a source that fails must not
    // leave characters barred from every later password.
    const auto unmark = [&] {
        if (allowRepeats_)
            return;
        for (int k = 0; k < length; ++k)
            used_[taken_[std::size_t(k)]] = 0;
        wipe(taken_.data(), taken_.size() * sizeof(taken_[0]));
    };
    try {
        // The length test follows every draw, whether its character was kept or not.
        while (length < length_) {
            const std::uint32_t position = random_.below(n);
            if (!allowRepeats_) {
                const std::uint32_t id = distinctOf_[position];
                if (used_[id])
                    continue;
                used_[id] = 1;
                taken_[std::size_t(length)] = id;
            }
            ++length;
            if constexpr (Pairs)
                appendCharacter(out, characters_[position]);
            else
                *out++ = set[position];
        }
    } catch (...) {
        unmark();
        throw;
    }
    unmark();
    return int(out - start);
}

QString RemoveSpaces(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text)
        if (c != u' ')
            result.append(c);
    return result;
}

QString RemoveDuplicates(QStringView text)
{
    QString result;
    std::vector<bool> seen(0x110000, false);
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, units] = characterAt(text, i);
        if (!seen[c]) {
            seen[c] = true;
            result.append(text.mid(i, units));
        }
        i += units;
    }
    return result;
}

} // namespace qv
