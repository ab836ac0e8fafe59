#pragma once

// The list cipher, a line at a time: one RC4 keyed once from the SHA-1 digest
// of the UTF-16 passphrase, lines in order from the first, the cipher's state
// carried from one line to the next. Encrypt and Decrypt of a whole list and
// the CLI's streaming commands all go through here.

#include "crypto/rc4.h"

#include <QStringView>

#include <string>

namespace qv {

class LineCipher {
public:
    // Throws CipherError when keying fails.
    explicit LineCipher(QStringView passphrase);
    // Burns the cipher and wipes the line buffer.
    ~LineCipher();
    LineCipher(const LineCipher&) = delete;
    LineCipher& operator=(const LineCipher&) = delete;

    // The result lives in the cipher's own buffer until the next call.
    QStringView encrypt(QStringView line);
    QStringView decrypt(QStringView line);

private:
    enum class Direction { Encrypt, Decrypt };
    QStringView transform(QStringView line, Direction direction);

    Rc4 cipher_;
    std::u16string out_;
};

// Whether encrypt could have made the line: Base64 with "=" only to pad
// the last group, of an even number of bytes (a line's code units), the pad
// bits zero. Such a line is ASCII, so its characters are its code units.
bool couldBeEncryptedLine(QStringView line);

} // namespace qv
