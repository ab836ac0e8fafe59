#pragma once

#include "engine/generation/RandomSource.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace qv {

// Makes passwords from one character set: each draw picks a position of the
// set uniformly (a character standing twice is twice as likely); without
// repeats a character already in the password is dropped and the draw
// repeated; the length test follows every draw.
enum class Repeats { Forbidden, Allowed };
// Without repeats, what a set with fewer distinct characters than the length
// does: refused, or passwords holding each of them once (the custom type's rule).
enum class ShortSet { Refused, CapsLength };

class PasswordGenerator {
public:
    // The set is taken as characters (engine/Characters.h): a surrogate pair
    // is one character. Throws EngineError when the set is empty, or when a
    // short set is refused (without repeats it could never end).
    PasswordGenerator(QString set, int length, Repeats repeats, ShortSet shortSet, RandomSource& random);

    // The number of characters every password will have.
    int passwordLength() const;
    // The most UTF-16 code units one password can take.
    int maxUnits() const { return maxUnits_; }
    QString next();
    // Writes one password to out, which has room for maxUnits(), and returns
    // its length in code units.
    int next(char16_t* out);

    // The number of distinct characters in the set.
    int distinctCount() const { return int(used_.size()); }

private:
    template <bool Pairs>
    int fill(char16_t* out);

    QString set_;
    int length_;
    int maxUnits_;
    bool allowRepeats_;
    RandomSource& random_;
    std::vector<char32_t> characters_;      // set position -> character, only when the set holds a pair
    std::vector<std::uint32_t> distinctOf_; // set position -> distinct character
    std::vector<std::uint8_t> used_;        // per distinct character, this password
    std::vector<std::uint32_t> taken_;      // distinct characters of this password
};

// The argument without any U+0020; other characters in their order.
QString RemoveSpaces(QStringView text);
// The distinct characters in the order of their first occurrence.
QString RemoveDuplicates(QStringView text);

} // namespace qv
