#include "engine/ListProtection.h"

#include "crypto/rc4.h"
#include "crypto/secret.h"
#include "crypto/sha1.h"
#include "engine/EngineError.h"
#include "engine/ListFile.h"

#include <algorithm>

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

// The encrypted text's length is known from the plain lines' lengths:
// 4 * ceil(2L / 3) units a line. Decrypt only ever shortens lines.
void refuseIfEncryptedTooLong(const PasswordList& list)
{
    qsizetype total = list.textLength();
    for (qsizetype i = 0; i < list.lineCount(); ++i) {
        const qsizetype length = list.line(i).size();
        total += 4 * ((2 * length + 2) / 3) - length;
        if (total > PasswordList::Capacity)
            throw EngineError(ErrorCode::CapacityExceeded);
    }
}

// Thrown out of the walk by a line that does not decrypt to text, so the
// list's all-or-nothing replacement leaves it as it was.
struct NotText {};

void transformList(PasswordList& list, const QString& passphrase, const LineReplaced& afterLine,
                   Direction direction, bool textOnly = false)
{
    if (direction == Direction::Encrypt)
        refuseIfEncryptedTooLong(list);
    CipherSession session;
    {
        std::u16string key(QStringView(passphrase).utf16(), std::size_t(passphrase.size()));
        const WipeOnExit guard(key);
        session.cipher.InitStr(key, Sha1::Class);
    }
    // Room for the longest encrypted line, so the buffer never moves and
    // leaves no copy of a line behind.
    session.out.reserve(64);
    list.transformLines([&](QStringView line) {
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
        const QStringView result(session.out.data(), qsizetype(session.out.size()));
        if (textOnly && !isDecryptedText(result))
            throw NotText{};
        return result;
    });
    if (afterLine)
        for (qsizetype i = 0; i < list.lineCount(); ++i)
            afterLine(i);
}

} // namespace

bool isDecryptedText(QStringView line)
{
    if (!isValidUtf16(line))
        return false;
    return std::none_of(line.begin(), line.end(),
                        [](QChar c) { return c != u'\t' && c.category() == QChar::Other_Control; });
}

void EncryptList(PasswordList& list, const QString& passphrase, const LineReplaced& afterLine)
{
    transformList(list, passphrase, afterLine, Direction::Encrypt);
}

void DecryptList(PasswordList& list, const QString& passphrase, const LineReplaced& afterLine)
{
    transformList(list, passphrase, afterLine, Direction::Decrypt);
}

bool DecryptListToText(PasswordList& list, const QString& passphrase, const LineReplaced& afterLine)
{
    try {
        transformList(list, passphrase, afterLine, Direction::Decrypt, true);
    } catch (const NotText&) {
        return false;
    }
    return true;
}

} // namespace qv
