#pragma once

// Encrypting and decrypting a whole list in place: one RC4 keyed once from
// the SHA-1 digest of the UTF-16 passphrase, lines in order from the first,
// the cipher burnt afterwards.

#include "engine/PasswordList.h"

#include <QString>

#include <functional>

namespace qv {

// Called after each replaced line with its index (the window runs its
// availability rule there).
using LineReplaced = std::function<void(qsizetype)>;

// A keying failure throws CipherError before any line changes.
void EncryptList(PasswordList& list, const QString& passphrase, const LineReplaced& afterLine = {});
void DecryptList(PasswordList& list, const QString& passphrase, const LineReplaced& afterLine = {});

} // namespace qv
