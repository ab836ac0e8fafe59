/*
 * Converts saved lists between bytes and text and moves the bytes to and from disk. On the way in,
 * the mark picks the decoder, and bytes without one are taken as the 8-bit code page. On the way
 * out, encodeListFile writes the mark and appendEncoded the text after it, so a list saved in the
 * encoding that decodeListFile reported gets the same mark again. None is written just as Ansi is.
 */
#include "engine/ListFile.h"

#include "engine/FileReader.h"
#include "engine/SafeFileWriter.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace qv {
namespace {

constexpr char kCodePage[] = "windows-1252";

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char b) { return (unsigned char)b < 0x80; });
}

// The five bytes Windows-1252 leaves undefined stand for the C1 controls of
// the same value, both ways, so any 8-bit file survives an open and a save.
bool isUndefinedByte(unsigned value)
{
    return value == 0x81 || value == 0x8D || value == 0x8F || value == 0x90 || value == 0x9D;
}

void appendCodePageRun(QStringView run, QByteArray& out)
{
    // Kept for each thread, so a text with many short runs does not build an encoder for each;
    // Stateless carries nothing from one run to the next.
    thread_local QStringEncoder encoder(kCodePage, QStringEncoder::Flag::Stateless);
    if (!encoder.isValid()) {
        for (QChar c : run)
            out.append(c.unicode() <= 0xFF ? char(c.unicode()) : '?');
        return;
    }
    // Only bytes added from here on are checked for SUB, so a U+001A that appendCodePage copied as
    // ASCII stays as it is.
    const qsizetype from = out.size();
    out.append(encoder.encode(run));
    // The run holds no U+001A, so every SUB byte stands for a character the
    // code page lacks.
    for (qsizetype k = from; k < out.size(); ++k)
        if (out[k] == '\x1A')
            out[k] = '?';
}

// Splits text into ASCII, which is copied, other BMP units, which go to the encoder, and
// surrogates. "a", U+00E9 and a surrogate pair come out as 61 E9 3F. Each round of the outer loop
// takes at least one unit, so it ends.
void appendCodePage(QStringView text, QByteArray& out)
{
    const char16_t* units = text.utf16();
    const qsizetype length = text.size();
    qsizetype k = 0;
    while (k < length) {
        const qsizetype start = k;
        while (k < length && units[k] < 0x80)
            ++k;
        if (k > start) {
            const qsizetype at = out.size();
            out.resize(at + (k - start));
            std::copy(units + start, units + k, out.data() + at);
        }
        const qsizetype runStart = k;
        while (k < length && units[k] >= 0x80 && !QChar::isSurrogate(units[k]))
            ++k;
        if (k > runStart)
            appendCodePageRun(text.mid(runStart, k - runStart), out);
        // Nothing outside the BMP is in the code page: one "?" for a pair,
        // one for a lone half.
        if (k < length && QChar::isSurrogate(units[k])) {
            out.append('?');
            k += (QChar::isHighSurrogate(units[k]) && k + 1 < length && QChar::isLowSurrogate(units[k + 1])) ? 2 : 1;
        }
    }
}

// Builds each unit by shifts, so the machine's own byte order does not matter: 41 00 little-endian
// and 00 41 big-endian both give U+0041. Surrogates are not checked, and a lone one is kept.
QString decodeUtf16(QByteArrayView bytes, bool bigEndian)
{
    // An odd last byte is dropped.
    const qsizetype length = bytes.size() / 2;
    QString text(length, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype k = 0; k < length; ++k) {
        const unsigned a = in[2 * k], b = in[2 * k + 1];
        out[k] = char16_t(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    return text;
}

void appendUtf16(QStringView text, bool bigEndian, QByteArray& out)
{
    const qsizetype at = out.size();
    out.resize(at + 2 * text.size());
    char* p = out.data() + at;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        *p++ = char(bigEndian ? u >> 8 : u & 0xFF);
        *p++ = char(bigEndian ? u & 0xFF : u >> 8);
    }
}

} // namespace

QString decodeCodePage(QByteArrayView bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    QStringDecoder decoder(kCodePage, QStringDecoder::Flag::Stateless);
    // An invalid decoder gives empty text, whose size differs from that of the bytes, so the
    // fallback below takes that case as well.
    QString text = decoder.isValid() ? decoder.decode(bytes) : QString();
    // A single-byte code page gives one unit per byte; anything else falls
    // back to the bytes' own values.
    if (text.size() != bytes.size())
        text = QString::fromLatin1(bytes);
    // text[k] belongs to bytes[k] only because the sizes now agree. Byte 0x81 becomes U+0081
    // whatever the decoder made of it.
    for (qsizetype k = 0; k < bytes.size(); ++k)
        if (isUndefinedByte((unsigned char)bytes[k]))
            text[k] = QChar(char16_t((unsigned char)bytes[k]));
    return text;
}

TextEncoding detectListFileMark(QByteArrayView bytes, qsizetype* markLength)
{
    const auto startsWith = [&](const char* mark, qsizetype length) {
        return bytes.size() >= length && std::equal(mark, mark + length, bytes.data());
    };
    TextEncoding encoding = TextEncoding::Ansi;
    qsizetype length = 0;
    if (startsWith("\xEF\xBB\xBF", 3)) {
        encoding = TextEncoding::Utf8;
        length = 3;
    } else if (startsWith("\xFF\xFE", 2)) {
        encoding = TextEncoding::Utf16LE;
        length = 2;
    } else if (startsWith("\xFE\xFF", 2)) {
        encoding = TextEncoding::Utf16BE;
        length = 2;
    }
    if (markLength)
        *markLength = length;
    return encoding;
}

DecodedText decodeListFile(QByteArrayView bytes)
{
    qsizetype markLength = 0;
    const TextEncoding encoding = detectListFileMark(bytes, &markLength);
    const QByteArrayView body = bytes.sliced(markLength);
    switch (encoding) {
    case TextEncoding::Utf8: {
        // The file's own mark is already cut off, so ConvertInitialBom keeps a second U+FEFF as
        // part of the text instead of dropping it.
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        QString text = decoder.decode(body);
        // encoding stays Utf8, so the caller gets the same result as for a file that holds the
        // mark alone.
        if (decoder.hasError())
            text.clear();
        return {text, encoding};
    }
    case TextEncoding::Utf16LE:
        return {decodeUtf16(body, false), encoding};
    case TextEncoding::Utf16BE:
        return {decodeUtf16(body, true), encoding};
    default:
        return {decodeCodePage(body), TextEncoding::Ansi};
    }
}

QByteArrayView listFileMark(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8:
        return QByteArrayView("\xEF\xBB\xBF", 3);
    case TextEncoding::Utf16LE:
        return QByteArrayView("\xFF\xFE", 2);
    case TextEncoding::Utf16BE:
        return QByteArrayView("\xFE\xFF", 2);
    default:
        return {};
    }
}

void appendEncoded(QStringView text, TextEncoding encoding, QByteArray& out)
{
    switch (encoding) {
    case TextEncoding::Utf8: {
        QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        out.append(encoder.encode(text));
        break;
    }
    case TextEncoding::Utf16LE:
        appendUtf16(text, false, out);
        break;
    case TextEncoding::Utf16BE:
        appendUtf16(text, true, out);
        break;
    default:
        appendCodePage(text, out);
        break;
    }
}

QByteArray encodeListFile(QStringView text, TextEncoding encoding)
{
    QByteArray bytes(listFileMark(encoding).toByteArray());
    // Exact for UTF-16, where 3 units after the mark need 2 + 6 = 8 bytes; UTF-8 grows past it
    // when the text is not all ASCII.
    bytes.reserve(bytes.size() + text.size() * (encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE ? 2 : 1));
    appendEncoded(text, encoding, bytes);
    return bytes;
}

QByteArray readWholeFile(const QString& path)
{
    FileReader reader(path);
    return reader.readAll();
}

// If write throws, commit is not reached and the file at path stays as it was.
void writeFileSafely(const QString& path, QByteArrayView bytes)
{
    SafeFileWriter writer(path);
    writer.write(bytes);
    writer.commit();
}

} // namespace qv
