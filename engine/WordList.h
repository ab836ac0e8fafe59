#pragma once

// Lists of words that passphrases are drawn from.

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace qv {

// The EFF's large wordlist for passphrases (7,776 words, CC BY 3.0 US,
// https://www.eff.org/dice), carried in the program.
const QStringList& effLargeWords();

// A list of one word a line in UTF-8: a leading byte order mark, spaces
// around each word and blank lines are dropped, and a word seen before is
// kept once, in its first place. A line that is not UTF-8 throws
// EngineError InputNotUtf8 with name and the line's number.
QStringList readWordList(QByteArrayView data, const QString& name);

} // namespace qv
