/*
 * Converts text between UTF-16 code units and bytes in Windows-1252, UTF-8 and UTF-16 of either
 * byte order. The encoders and the Into decoders write to a buffer of the caller's without
 * checking its room, so it must be large enough beforehand. Reading UTF-8 takes two steps:
 * scanUtf8 finds how many leading bytes form whole, valid sequences, and decodeUtf8Into decodes
 * such bytes unchecked. encodeInto picks the encoder and returns the bytes written. The code page
 * and UTF-8 encoders put "?" for what they cannot hold; codePageHolds and isValidUtf16 tell in
 * advance whether that would happen.
 */
#include "engine/storage/TextCodec.h"

#include <algorithm>

namespace qv {
namespace {

// Windows-1252 bytes 80 to 9F; the undefined five keep their C1 value.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t codePageUnit(unsigned char b) { return b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : char16_t(b); }

bool isHigh(char16_t u) { return u >= 0xD800 && u < 0xDC00; }
bool isLow(char16_t u) { return u >= 0xDC00 && u < 0xE000; }

// Writes at most one byte per unit, so text.size() bytes of room are enough.
qsizetype encodeCodePage(QStringView text, char* out)
{
    const char16_t* units = text.utf16();
    const qsizetype length = text.size();
    char* start = out;
    for (qsizetype k = 0; k < length; ++k) {
        const char16_t u = units[k];
        if (u < 0x80) {
            *out++ = char(u);
            continue;
        }
        const int b = codePageByte(u);
        *out++ = b >= 0 ? char(b) : '?';
        // Nothing outside the BMP is in the code page: one "?" for a pair.
        if (isHigh(u) && k + 1 < length && isLow(units[k + 1]))
            ++k;
    }
    return out - start;
}

// Needs up to three bytes of room per unit; a surrogate pair takes four bytes for its two units. A
// lone surrogate becomes a single "?".
qsizetype encodeUtf8(QStringView text, char* out)
{
    const char16_t* units = text.utf16();
    const qsizetype length = text.size();
    auto* p = reinterpret_cast<unsigned char*>(out);
    for (qsizetype k = 0; k < length; ++k) {
        char32_t c = units[k];
        if (c < 0x80) {
            *p++ = (unsigned char)c;
        } else if (c < 0x800) {
            *p++ = (unsigned char)(0xC0 | c >> 6);
            *p++ = (unsigned char)(0x80 | (c & 0x3F));
        } else if (isHigh(char16_t(c)) && k + 1 < length && isLow(units[k + 1])) {
            // The increment inside the expression also consumes the low half. D83D DE00 gives
            // 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++k] - 0xDC00);
            *p++ = (unsigned char)(0xF0 | c >> 18);
            *p++ = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
            *p++ = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
            *p++ = (unsigned char)(0x80 | (c & 0x3F));
        } else if (isHigh(char16_t(c)) || isLow(char16_t(c))) {
            *p++ = '?';
        } else {
            *p++ = (unsigned char)(0xE0 | c >> 12);
            *p++ = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
            *p++ = (unsigned char)(0x80 | (c & 0x3F));
        }
    }
    return reinterpret_cast<char*>(p) - out;
}

qsizetype encodeUtf16(QStringView text, bool bigEndian, char* out)
{
    // Offset of the high byte within each pair; 1 - high is the low byte's. U+20AC becomes AC 20
    // in little endian and 20 AC in big endian.
    const int high = bigEndian ? 0 : 1;
    const char16_t* units = text.utf16();
    for (qsizetype k = 0; k < text.size(); ++k) {
        out[2 * k + high] = char(units[k] >> 8);
        out[2 * k + 1 - high] = char(units[k] & 0xFF);
    }
    return 2 * text.size();
}

} // namespace

int codePageByte(char16_t unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return unit;
    // Units 0x80 to 0x9F are searched for too: U+0081 is in the table and keeps its value, but
    // U+0080 is not and gives -1, because byte 80 means U+20AC.
    for (int k = 0; k < 32; ++k)
        if (kHighControls[k] == unit)
            return 0x80 + k;
    return -1;
}

void decodeCodePageInto(QByteArrayView bytes, char16_t* out)
{
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype k = 0; k < bytes.size(); ++k)
        out[k] = codePageUnit(in[k]);
}

QString decodeCodePage(QByteArrayView bytes)
{
    // The units may start uninitialized because every byte decodes to exactly one unit, which
    // overwrites them all.
    QString text(bytes.size(), Qt::Uninitialized);
    decodeCodePageInto(bytes, reinterpret_cast<char16_t*>(text.data()));
    return text;
}

bool codePageHolds(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return codePageByte(c.unicode()) >= 0; });
}

bool isValidUtf16(QStringView text)
{
    const char16_t* units = text.utf16();
    for (qsizetype k = 0; k < text.size(); ++k) {
        if (isHigh(units[k]) && k + 1 < text.size() && isLow(units[k + 1]))
            ++k;
        else if (isHigh(units[k]) || isLow(units[k]))
            return false;
    }
    return true;
}

// Stops before the first sequence that is malformed or cut short; invalid tells the two apart. For
// 61 E2 82, complete is 1 and invalid stays false, as a further byte could still finish the
// sequence.
Utf8Scan scanUtf8(QByteArrayView bytes)
{
    Utf8Scan scan;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype length = bytes.size();
    qsizetype k = 0;
    while (k < length) {
        const unsigned b = in[k];
        if (b < 0x80) {
            ++k;
            continue;
        }
        qsizetype need;
        unsigned lo = 0x80, hi = 0xBF; // the allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            // The narrowed second byte keeps out overlong forms after E0 and the surrogates D800
            // to DFFF after ED.
            if (b == 0xE0)
                lo = 0xA0;
            else if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            // Likewise F0 must reach at least 0x10000, and F4 must not pass 0x10FFFF.
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F;
        } else {
            scan.invalid = true;
            break;
        }
        qsizetype j = 1;
        for (; j <= need && k + j < length; ++j) {
            const unsigned c = in[k + j];
            if (j == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) {
                scan.invalid = true;
                break;
            }
        }
        // j gets past need only when every continuation byte was present and in range.
        if (scan.invalid || j <= need)
            break;
        scan.nonAscii = true;
        k += need + 1;
    }
    scan.complete = k;
    return scan;
}

// The bytes must be whole, valid sequences, such as the first complete bytes of a scanUtf8 result:
// continuation bytes are read without a bounds check. One unit of room per byte is enough.
qsizetype decodeUtf8Into(QByteArrayView bytes, char16_t* out)
{
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype length = bytes.size();
    char16_t* start = out;
    qsizetype k = 0;
    while (k < length) {
        const unsigned b = in[k];
        if (b < 0x80) {
            *out++ = char16_t(b);
            ++k;
        } else if (b < 0xE0) {
            *out++ = char16_t((b & 0x1F) << 6 | (in[k + 1] & 0x3F));
            k += 2;
        } else if (b < 0xF0) {
            *out++ = char16_t((b & 0x0F) << 12 | (in[k + 1] & 0x3F) << 6 | (in[k + 2] & 0x3F));
            k += 3;
        } else {
            const char32_t c =
                (b & 0x07) << 18 | (in[k + 1] & 0x3F) << 12 | (in[k + 2] & 0x3F) << 6 | (in[k + 3] & 0x3F);
            *out++ = char16_t(0xD800 + ((c - 0x10000) >> 10));
            *out++ = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
            k += 4;
        }
    }
    return out - start;
}

qsizetype encodeInto(QStringView text, TextEncoding encoding, char* out)
{
    switch (encoding) {
    // Both UTF-8 forms give the same bytes; no mark is written here.
    case TextEncoding::Utf8:
    case TextEncoding::Utf8Unmarked: return encodeUtf8(text, out);
    case TextEncoding::Utf16LE: return encodeUtf16(text, false, out);
    case TextEncoding::Utf16BE: return encodeUtf16(text, true, out);
    default: return encodeCodePage(text, out);
    }
}

void decodeUtf16Into(QByteArrayView bytes, bool bigEndian, char16_t* out)
{
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const int high = bigEndian ? 0 : 1;
    // An odd last byte is ignored: five bytes give two units.
    for (qsizetype k = 0; k < bytes.size() / 2; ++k)
        out[k] = char16_t(in[2 * k + high] << 8 | in[2 * k + 1 - high]);
}

} // namespace qv
