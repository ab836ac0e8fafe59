#include "engine/storage/LineCipher.h"

#include "crypto/secret.h"
#include "crypto/sha1.h"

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

namespace {

// The 6-bit value of a Base64 character, or -1.
int base64Value(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u'/')
        return 63;
    return -1;
}

} // namespace

bool couldBeEncryptedLine(QStringView line)
{
    const qsizetype size = line.size();
    if (size == 0 || size % 4 != 0)
        return false;
    const qsizetype pad = line.endsWith(u"==") ? 2 : line.endsWith(u'=') ? 1 : 0;
    const qsizetype data = size - pad;
    int last = 0;
    for (qsizetype k = 0; k < data; ++k)
        if ((last = base64Value(line[k].unicode())) < 0)
            return false;
    // 3 bytes a group, less one a pad; the bits the pad leaves over are zero.
    const qsizetype bytes = size / 4 * 3 - pad;
    const int spareBits = pad == 2 ? 0xF : pad == 1 ? 0x3 : 0;
    return bytes % 2 == 0 && (last & spareBits) == 0;
}

} // namespace qv
