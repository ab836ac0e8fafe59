#pragma once

// Encrypting and decrypting a whole list in place, through one LineCipher.

#include "engine/storage/PasswordList.h"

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
void encryptList(PasswordList& list, const QString& passphrase, const LineReplaced& afterLine = {});
void decryptList(PasswordList& list, const QString& passphrase, const LineReplaced& afterLine = {});

// Decrypt only when every line decrypts to text (decryptedToText in
// DecryptedText.h, the rule the CLI's decrypt uses too); otherwise the list is left
// exactly as it was and the result is false.
bool decryptListToText(PasswordList& list, const QString& passphrase, const LineReplaced& afterLine = {});

} // namespace qv
