#pragma once

// Encrypting and decrypting a whole list in place: one RC4 keyed once from
// the SHA-1 digest of the UTF-16 passphrase, lines in order from the first,
// the cipher burnt afterwards.

#include "engine/PasswordList.h"

#include <QString>

#include <functional>

namespace qv {

// Called for each replaced line with its index, in order, once every line
// is replaced (the window runs its availability rule there).
using LineReplaced = std::function<void(qsizetype)>;

// All or nothing: a keying failure throws CipherError, an Encrypt whose
// result would outgrow the list's capacity throws "Text exceeds memo
// capacity", both before any line changes; a later failure (memory) leaves
// the list as it was.
void EncryptList(PasswordList& list, const QString& passphrase, const LineReplaced& afterLine = {});
void DecryptList(PasswordList& list, const QString& passphrase, const LineReplaced& afterLine = {});

// Whether a decrypted line is text. A wrong passphrase makes lines with a
// lone surrogate or a control character other than tab.
bool isDecryptedText(QStringView line);

// Decrypt only when every line decrypts to text; otherwise the list is left
// exactly as it was and the result is false.
bool DecryptListToText(PasswordList& list, const QString& passphrase, const LineReplaced& afterLine = {});

} // namespace qv
