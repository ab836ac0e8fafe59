#include "engine/LineCipher.h"

#include "crypto/secret.h"
#include "crypto/sha1.h"
#include "engine/ListFile.h"

#include <algorithm>

namespace qv {

LineCipher::LineCipher(QStringView passphrase)
{
    {
        std::u16string key(passphrase.utf16(), std::size_t(passphrase.size()));
        const WipeOnExit guard(key);
        cipher_.InitStr(key, Sha1::Class);
    }
    // Room for a password's encrypted form, so short lists never regrow it.
    out_.reserve(64);
}

LineCipher::~LineCipher()
{
    cipher_.Burn();
    wipe(out_.data(), out_.capacity() * sizeof(char16_t));
}

QStringView LineCipher::encrypt(QStringView line) { return transform(line, Direction::Encrypt); }

QStringView LineCipher::decrypt(QStringView line) { return transform(line, Direction::Decrypt); }

QStringView LineCipher::transform(QStringView line, Direction direction)
{
    // Grown by hand, so a buffer that held a deciphered line is wiped before
    // it is freed (the string's own growth would not).
    const std::size_t room = 3 * std::size_t(line.size()) + 4;
    if (room > out_.capacity()) {
        std::u16string bigger;
        bigger.reserve(std::max(room, 2 * out_.capacity()));
        wipe(out_.data(), out_.capacity() * sizeof(char16_t));
        out_.swap(bigger);
    }
    const std::u16string_view in(line.utf16(), std::size_t(line.size()));
    if (direction == Direction::Encrypt)
        cipher_.EncryptStringInto(in, out_);
    else
        cipher_.DecryptStringInto(in, out_);
    return QStringView(out_.data(), qsizetype(out_.size()));
}

} // namespace qv
