#pragma once

// Text as bytes and back, a code unit at a time: Windows-1252, strict UTF-8
// and UTF-16 of either byte order. The list file (ListFile.h) is made of
// these; they know nothing of lines or marks.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace qv {

// Ansi is the 8-bit code page, Windows-1252 here. Utf8Unmarked is a file
// without a mark whose bytes are valid UTF-8 holding a non-ASCII character:
// read as UTF-8 and saved back the same way, without a mark.
enum class TextEncoding { None, Ansi, Utf8, Utf16LE, Utf16BE, Utf8Unmarked };
enum class LineBreak { CrLf, Lf };

// The most bytes one code unit takes in encoding.
constexpr qsizetype maxBytesPerUnit(TextEncoding encoding)
{
    return encoding == TextEncoding::Utf8 || encoding == TextEncoding::Utf8Unmarked ? 3
           : encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE ? 2
                                                                                    : 1;
}
// Writes text in encoding to out, which has room for maxBytesPerUnit bytes per
// unit; returns the bytes written. Converts in place, no temporary copies.
// Whatever the encoding loses: characters Windows-1252 lacks and a lone
// surrogate in UTF-8 become "?".
qsizetype encodeInto(QStringView text, TextEncoding encoding, char* out);

// Windows-1252, one code unit per byte; the five bytes it leaves undefined
// stand for the C1 controls of the same value, both ways.
void decodeCodePageInto(QByteArrayView bytes, char16_t* out);
QString decodeCodePage(QByteArrayView bytes);
// The code-page byte of unit, or -1.
int codePageByte(char16_t unit);
// Whether every unit of text has a Windows-1252 byte.
bool codePageHolds(QStringView text);
// Whether text has no lone surrogate, so UTF-8 holds it exactly.
bool isValidUtf16(QStringView text);

// UTF-8 checked strictly (no overlong forms, no surrogates, nothing past
// U+10FFFF). complete is the length of the prefix made of whole valid
// sequences; the rest is either the start of a sequence cut off by the end of
// bytes (invalid false) or cannot be UTF-8 (invalid true).
struct Utf8Scan {
    qsizetype complete = 0;
    bool invalid = false;
    bool nonAscii = false; // within the complete prefix
};
Utf8Scan scanUtf8(QByteArrayView bytes);
// Decodes bytes that scanUtf8 found complete; returns the units written
// (at most one per byte).
qsizetype decodeUtf8Into(QByteArrayView bytes, char16_t* out);

// One unit per two bytes; an odd last byte is left alone.
void decodeUtf16Into(QByteArrayView bytes, bool bigEndian, char16_t* out);

} // namespace qv
