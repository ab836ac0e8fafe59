#include "engine/PasswordGenerator.h"

#include "crypto/wipe.h"
#include "engine/EngineError.h"

#include <unordered_map>

namespace qv {

PasswordGenerator::PasswordGenerator(QString set, int length, Repeats repeats, ShortSet shortSet, RandomSource& random)
    : set_(std::move(set)), length_(length), allowRepeats_(repeats == Repeats::Allowed), random_(random)
{
    if (set_.isEmpty())
        throw EngineError(ErrorCode::EmptyCharacterSet);
    if (length_ < 0)
        throw EngineError(ErrorCode::NegativeLength);

    std::unordered_map<char16_t, std::uint32_t> ids;
    distinctOf_.reserve(std::size_t(set_.size()));
    for (QChar c : std::as_const(set_)) {
        const auto [it, added] = ids.try_emplace(c.unicode(), std::uint32_t(ids.size()));
        distinctOf_.push_back(it->second);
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
    taken_.assign(std::size_t(length_), 0);
}

int PasswordGenerator::passwordLength() const { return length_; }

QString PasswordGenerator::next()
{
    QString password(length_, Qt::Uninitialized);
    next(reinterpret_cast<char16_t*>(password.data()));
    return password;
}

void PasswordGenerator::next(char16_t* out)
{
    const auto n = std::uint32_t(set_.size());
    const char16_t* set = reinterpret_cast<const char16_t*>(set_.constData());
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
            out[length++] = set[position];
        }
    } catch (...) {
        unmark();
        throw;
    }
    unmark();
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
    std::vector<bool> seen(0x10000, false);
    for (QChar c : text) {
        if (!seen[c.unicode()]) {
            seen[c.unicode()] = true;
            result.append(c);
        }
    }
    return result;
}

} // namespace qv
