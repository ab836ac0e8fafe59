#pragma once

// Characters that never belong in a password, a separator or a word: a
// reader of lines or a terminal would split the text at them or act on them
// and show something other than the text. They are the C0 and C1 controls
// (tab among them: it moves the focus in a password field and shows as
// spaces), DEL, the line and paragraph separators U+2028 and U+2029, and
// the bidirectional controls that reorder what a terminal shows (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069). Other format
// characters, such as the zero-width joiners that some scripts' words need,
// are left alone.

#include <QString>
#include <QStringView>

namespace qv {

bool isControlCharacter(char32_t c);
// The index of the first such character in text, or -1.
qsizetype firstControlCharacter(QStringView text);
// The character's code as written in messages: "U+000A".
QString characterCode(char32_t c);

} // namespace qv
