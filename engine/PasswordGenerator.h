#pragma once

#include "RandomSource.h"

#include <QString>
#include <QStringView>

namespace qv {

// Makes passwords from one character set: each draw picks a position of the
// set uniformly (a character standing twice is twice as likely); without
// repeats a character already in the password is dropped and the draw
// repeated; the length test follows every draw.
class PasswordGenerator {
public:
    // capToSet: without repeats, a set with fewer characters than length gives
    // passwords of the set's length (the custom type's rule).
    // Throws EngineError when the set is empty, or when without repeats the set
    // has fewer distinct characters than the password length (it could never end).
    PasswordGenerator(QString set, int length, bool allowRepeats, bool capToSet, RandomSource& random);

    // The length every password will have.
    int passwordLength() const;
    QString next();
    // Writes passwordLength() code units to out.
    void next(char16_t* out);

    // (implementation-defined private state)
};

// The argument without any U+0020; other characters in their order.
QString RemoveSpaces(QStringView text);
// The distinct code units in the order of their first occurrence.
QString RemoveDuplicates(QStringView text);

} // namespace qv
