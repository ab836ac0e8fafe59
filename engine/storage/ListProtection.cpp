#include "engine/storage/ListProtection.h"

#include "engine/storage/DecryptedText.h"
#include "engine/EngineError.h"
#include "engine/storage/LineCipher.h"

namespace qv {
namespace {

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

enum class Check { None, TextOnly };

void transformList(PasswordList& list, const QString& passphrase, const LineReplaced& afterLine,
                   QStringView (LineCipher::*direction)(QStringView), Check check = Check::None)
{
    LineCipher cipher(passphrase);
    list.transformLines([&](QStringView line) {
        const QStringView result = (cipher.*direction)(line);
        if (check == Check::TextOnly && !decryptedToText(result))
            throw NotText{};
        return result;
    });
    if (afterLine)
        for (qsizetype i = 0; i < list.lineCount(); ++i)
            afterLine(i);
}

} // namespace

void encryptList(PasswordList& list, const QString& passphrase, const LineReplaced& afterLine)
{
    refuseIfEncryptedTooLong(list);
    transformList(list, passphrase, afterLine, &LineCipher::encrypt);
}

void decryptList(PasswordList& list, const QString& passphrase, const LineReplaced& afterLine)
{
    transformList(list, passphrase, afterLine, &LineCipher::decrypt);
}

bool decryptListToText(PasswordList& list, const QString& passphrase, const LineReplaced& afterLine)
{
    try {
        transformList(list, passphrase, afterLine, &LineCipher::decrypt, Check::TextOnly);
    } catch (const NotText&) {
        return false;
    }
    return true;
}

} // namespace qv
