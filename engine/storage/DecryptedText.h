#pragma once

// Whether a decrypted line reads as text. A wrong passphrase turns every line
// into random UTF-16 code units, which rarely read as text: about one unit in
// six is a lone surrogate, private use or unassigned, and the rest scatter
// over Han, Hangul and a hundred other scripts, while a real line keeps to
// one script family.

#include <QStringView>

namespace qv {

// False when the line holds a lone surrogate, a control character but tab, a
// private-use or unassigned code point or a noncharacter, or letters of two
// scripts that real text does not mix. Common characters (digits,
// punctuation, symbols, emoji), combining marks, joiners and Latin go with
// any script; Han goes with kana (Japanese), with Hangul (Korean) and with
// Bopomofo (Chinese); any other script stands alone. Code points in planes 1
// to 3 that Qt's tables do not know yet (newer emoji, Han extensions) are
// taken as common characters.
bool decryptedToText(QStringView line);

} // namespace qv
