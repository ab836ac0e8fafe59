#include "engine/ListProtection.h"

#include "crypto/rc4.h"
#include "crypto/sha1.h"
#include "crypto/wipe.h"

#include <string>

namespace qv {
namespace {

enum class Direction { Encrypt, Decrypt };

// Burns the cipher and wipes the line buffer however the walk ends.
struct CipherSession {
    Rc4 cipher;
    std::u16string out;

    ~CipherSession()
    {
        cipher.Burn();
        wipe(out.data(), out.capacity() * sizeof(char16_t));
    }
};

void transformList(PasswordList& list, const QString& passphrase, const LineReplaced& afterLine,
                   Direction direction)
{
    CipherSession session;
    {
        std::u16string key(QStringView(passphrase).utf16(), std::size_t(passphrase.size()));
        try {
            session.cipher.InitStr(key, Sha1::Class);
        } catch (...) {
            wipe(key.data(), key.capacity() * sizeof(char16_t));
            throw;
        }
        wipe(key.data(), key.capacity() * sizeof(char16_t));
    }
    // Room for the longest encrypted line, so the buffer never moves and
    // leaves no copy of a line behind.
    session.out.reserve(64);
    const qsizetype lines = list.lineCount();
    for (qsizetype i = 0; i < lines; ++i) {
        const QStringView line = list.line(i);
        // A longer line from a file grows the buffer by hand, so the old one,
        // which may hold a deciphered line, is wiped before it is freed.
        const std::size_t room = 3 * std::size_t(line.size()) + 4;
        if (room > session.out.capacity()) {
            std::u16string bigger;
            bigger.reserve(room);
            wipe(session.out.data(), session.out.capacity() * sizeof(char16_t));
            session.out.swap(bigger);
        }
        const std::u16string_view in(line.utf16(), std::size_t(line.size()));
        if (direction == Direction::Encrypt)
            session.cipher.EncryptStringInto(in, session.out);
        else
            session.cipher.DecryptStringInto(in, session.out);
        list.replaceLine(i, QStringView(session.out.data(), qsizetype(session.out.size())));
        if (afterLine)
            afterLine(i);
    }
}

} // namespace

void EncryptList(PasswordList& list, const QString& passphrase, const LineReplaced& afterLine)
{
    transformList(list, passphrase, afterLine, Direction::Encrypt);
}

void DecryptList(PasswordList& list, const QString& passphrase, const LineReplaced& afterLine)
{
    transformList(list, passphrase, afterLine, Direction::Decrypt);
}

} // namespace qv
