#pragma once

// The saved-list file: an optional byte-order mark, then the text.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace qv {

// Ansi is the 8-bit code page, Windows-1252 here.
enum class TextEncoding { None, Ansi, Utf8, Utf16LE, Utf16BE };

struct DecodedText {
    QString text;          // line breaks as in the file
    TextEncoding encoding; // by the mark: Utf8, Utf16LE, Utf16BE, else Ansi
};

// Mark tested in the order EF BB BF, FF FE, FE FF. Invalid UTF-8 after a
// UTF-8 mark gives the empty text.
DecodedText decodeListFile(QByteArrayView bytes);
// The mark of encoding (none for Ansi/None) followed by the encoded text.
// Characters Windows-1252 cannot represent are written as "?".
QByteArray encodeListFile(QStringView text, TextEncoding encoding);

// The byte-order mark Save writes for encoding (empty for Ansi and None).
QByteArrayView listFileMark(TextEncoding encoding);
// Appends text in encoding, without a mark, to out.
void appendEncoded(QStringView text, TextEncoding encoding, QByteArray& out);
// Windows-1252 bytes without a mark, one code unit per byte.
QString decodeCodePage(QByteArrayView bytes);
// The encoding a file's first bytes name, and the length of its mark.
TextEncoding detectListFileMark(QByteArrayView bytes, qsizetype* markLength = nullptr);

// Reads the whole file. Throws EngineError "Cannot open file "%s". %s".
QByteArray readWholeFile(const QString& path);
// Writes to a temporary file in the same folder and renames it over path only
// after a complete write. A new file is created owner-only (0600); a replaced
// file keeps its permissions. Throws EngineError "Cannot create file "%s". %s".
void writeFileSafely(const QString& path, QByteArrayView bytes);

} // namespace qv
