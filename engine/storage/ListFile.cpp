#include "engine/storage/ListFile.h"

#include "crypto/secret.h"
#include "engine/Characters.h"
#include "engine/storage/FileReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace qv {
namespace {

// Windows-1252 bytes 80 to 9F; the undefined five keep their C1 value.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t codePageUnit(unsigned char b) { return b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : char16_t(b); }

// The code-page byte of u, or -1.
int codePageByte(char16_t u)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    for (int k = 0; k < 32; ++k)
        if (kHighControls[k] == u)
            return 0x80 + k;
    return -1;
}

bool isHigh(char16_t u) { return u >= 0xD800 && u < 0xDC00; }
bool isLow(char16_t u) { return u >= 0xDC00 && u < 0xE000; }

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
    const int high = bigEndian ? 0 : 1;
    const char16_t* units = text.utf16();
    for (qsizetype k = 0; k < text.size(); ++k) {
        out[2 * k + high] = char(units[k] >> 8);
        out[2 * k + 1 - high] = char(units[k] & 0xFF);
    }
    return 2 * text.size();
}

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

QString decodeUtf8(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    text.truncate(decodeUtf8Into(bytes, reinterpret_cast<char16_t*>(text.data())));
    return text;
}

bool startsWithMark(QByteArrayView bytes)
{
    qsizetype length = 0;
    detectListFileMark(bytes, &length);
    return length > 0;
}

} // namespace

void decodeCodePageInto(QByteArrayView bytes, char16_t* out)
{
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype k = 0; k < bytes.size(); ++k)
        out[k] = codePageUnit(in[k]);
}

QString decodeCodePage(QByteArrayView bytes)
{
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
            if (b == 0xE0)
                lo = 0xA0;
            else if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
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
        if (scan.invalid || j <= need)
            break;
        scan.nonAscii = true;
        k += need + 1;
    }
    scan.complete = k;
    return scan;
}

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
        const Utf8Scan scan = scanUtf8(body);
        if (scan.invalid || scan.complete < body.size())
            return {QString(), encoding};
        return {decodeUtf8(body), encoding};
    }
    case TextEncoding::Utf16LE: return {decodeUtf16(body, false), encoding};
    case TextEncoding::Utf16BE: return {decodeUtf16(body, true), encoding};
    default: {
        const Utf8Scan scan = scanUtf8(body);
        if (scan.nonAscii && scan.complete == body.size())
            return {decodeUtf8(body), TextEncoding::Utf8Unmarked};
        return {decodeCodePage(body), TextEncoding::Ansi};
    }
    }
}

QByteArrayView listFileMark(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8: return QByteArrayView("\xEF\xBB\xBF", 3);
    case TextEncoding::Utf16LE: return QByteArrayView("\xFF\xFE", 2);
    case TextEncoding::Utf16BE: return QByteArrayView("\xFE\xFF", 2);
    default: return {};
    }
}

qsizetype encodeInto(QStringView text, TextEncoding encoding, char* out)
{
    switch (encoding) {
    case TextEncoding::Utf8:
    case TextEncoding::Utf8Unmarked: return encodeUtf8(text, out);
    case TextEncoding::Utf16LE: return encodeUtf16(text, false, out);
    case TextEncoding::Utf16BE: return encodeUtf16(text, true, out);
    default: return encodeCodePage(text, out);
    }
}

void appendEncoded(QStringView text, TextEncoding encoding, QByteArray& out)
{
    const qsizetype at = out.size();
    out.resize(at + maxBytesPerUnit(encoding) * text.size());
    out.truncate(at + encodeInto(text, encoding, out.data() + at));
}

QByteArray encodeListFile(QStringView text, TextEncoding encoding)
{
    QByteArray bytes(listFileMark(encoding).toByteArray());
    appendEncoded(text, encoding, bytes);
    return bytes;
}

SaveEncodingChooser::SaveEncodingChooser(TextEncoding remembered)
    : remembered_(remembered == TextEncoding::None ? TextEncoding::Ansi : remembered)
{
}

void SaveEncodingChooser::addPart(QStringView part)
{
    if (!validUtf16_)
        return;
    for (qsizetype k = 0; headSize_ < 3 && k < part.size(); ++k)
        head_[headSize_++] = part[k].unicode();
    if (lineAscii_ && std::all_of(part.begin(), part.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return;
    lineAscii_ = false;
    lineValid_ = lineValid_ && isValidUtf16(part);
    if (remembered_ != TextEncoding::Ansi || !fitsRemembered_ || !lineHolds_)
        return;
    lineHolds_ = codePageHolds(part);
    if (!lineHolds_ || !codePageLooksUtf8_ || !lineLooksUtf8_)
        return;
    QByteArray bytes(carried_ + part.size(), Qt::Uninitialized);
    const WipeOnExit guard(bytes);
    std::copy(carry_, carry_ + carried_, bytes.data());
    encodeInto(part, TextEncoding::Ansi, bytes.data() + carried_);
    const Utf8Scan scan = scanUtf8(bytes);
    lineLooksUtf8_ = !scan.invalid;
    carried_ = scan.invalid ? 0 : bytes.size() - scan.complete;
    std::copy(bytes.constData() + bytes.size() - carried_, bytes.constData() + bytes.size(), carry_);
}

void SaveEncodingChooser::endLine()
{
    const bool first = std::exchange(first_, false);
    const QStringView head(head_, headSize_);
    const bool ascii = lineAscii_, valid = lineValid_, holds = lineHolds_;
    const bool looksUtf8 = lineLooksUtf8_ && carried_ == 0;
    headSize_ = 0;
    lineAscii_ = lineValid_ = lineHolds_ = lineLooksUtf8_ = true;
    carried_ = 0;
    if (!validUtf16_ || ascii)
        return;
    validUtf16_ = valid;
    switch (remembered_) {
    case TextEncoding::Ansi:
        if (!fitsRemembered_)
            break;
        fitsRemembered_ = holds;
        // An unmarked file that reads back as UTF-8 or as a marked file
        // would not be this text any more.
        if (fitsRemembered_) {
            std::array<char, 3> start{};
            const qsizetype n = encodeInto(head, TextEncoding::Ansi, start.data());
            if (first && startsWithMark(QByteArrayView(start.data(), n)))
                fitsRemembered_ = false;
            if (codePageLooksUtf8_) {
                codePageLooksUtf8_ = looksUtf8;
                codePageNonAscii_ = true;
            }
        }
        break;
    case TextEncoding::Utf8Unmarked:
        if (first && head.startsWith(QChar(0xFEFF)))
            fitsRemembered_ = false;
        [[fallthrough]];
    case TextEncoding::Utf8: fitsRemembered_ = fitsRemembered_ && validUtf16_; break;
    default: break;
    }
}

TextEncoding SaveEncodingChooser::result() const
{
    bool fits = fitsRemembered_;
    if (remembered_ == TextEncoding::Ansi && codePageLooksUtf8_ && codePageNonAscii_)
        fits = false;
    if (remembered_ == TextEncoding::Utf8 || remembered_ == TextEncoding::Utf8Unmarked)
        fits = fits && validUtf16_;
    if (fits)
        return remembered_;
    return validUtf16_ ? TextEncoding::Utf8 : TextEncoding::Utf16LE;
}

TextEncoding saveEncodingForCharacters(QStringView set)
{
    // Passwords string whole characters together, so a pair stays a pair, but a
    // lone surrogate of the set stands alone in them too.
    for (qsizetype i = 0; i < set.size();) {
        const auto [c, units] = characterAt(set, i);
        if (units == 1 && QChar::isSurrogate(c))
            return TextEncoding::Utf16LE;
        i += units;
    }
    bool lead = false, continuation = false, ff = false, fe = false;
    for (const QChar c : set) {
        // Nothing outside the BMP is in the code page: a pair's units give -1.
        const int b = codePageByte(c.unicode());
        if (b < 0)
            return TextEncoding::Utf8;
        lead = lead || (b >= 0xC2 && b <= 0xF4);
        continuation = continuation || (b >= 0x80 && b <= 0xBF);
        ff = ff || b == 0xFF;
        fe = fe || b == 0xFE;
    }
    // A lead and a continuation byte can form UTF-8 (EF BB BF among them).
    if ((lead && continuation) || (ff && fe))
        return TextEncoding::Utf8;
    return TextEncoding::Ansi;
}

namespace {

// Pieces are decoded this many bytes at a time, so scratch stays small.
constexpr qsizetype kDecodePiece = qsizetype(64) << 10;
// A UTF-8 sequence cut off by the end of a piece has at most 3 bytes.
constexpr qsizetype kMaxCarry = 4;

} // namespace

ListFileDecoder::ListFileDecoder(LineSink sink, std::optional<ListFileForm> form)
    : sink_(std::move(sink)), told_(form), raw_(std::size_t(kMaxCarry + kDecodePiece)),
      wide_(std::size_t(kMaxCarry + kDecodePiece) * sizeof(char16_t))
{
    if (told_ && told_->encoding == TextEncoding::Utf8Unmarked)
        unmarked_ = Unmarked::Utf8;
    else if (told_ && told_->encoding == TextEncoding::Ansi)
        unmarked_ = Unmarked::CodePage;
    broken_ = told_ && told_->broken;
}

void ListFileDecoder::write(QByteArrayView bytes)
{
    if (!started_) {
        const qsizetype take = std::min<qsizetype>(bytes.size(), 3 - qsizetype(head_.size()));
        if (take > 0)
            head_.append(bytes.data(), std::size_t(take));
        bytes = bytes.sliced(take);
        if (head_.size() < 3)
            return;
        start();
    }
    while (!bytes.isEmpty()) {
        const qsizetype n = std::min(bytes.size(), kDecodePiece);
        char* const raw = reinterpret_cast<char*>(raw_.data());
        std::memcpy(raw + carried_, bytes.data(), std::size_t(n));
        decode(QByteArrayView(raw, carried_ + n));
        bytes = bytes.sliced(n);
    }
}

void ListFileDecoder::start()
{
    started_ = true;
    const QByteArrayView head(reinterpret_cast<const char*>(head_.data()), qsizetype(head_.size()));
    qsizetype markLength = 0;
    marked_ = detectListFileMark(head, &markLength);
    char* const raw = reinterpret_cast<char*>(raw_.data());
    // An empty file has no bytes to copy, and memcpy takes no null pointer.
    if (head.size() > markLength)
        std::memcpy(raw, head.data() + markLength, std::size_t(head.size() - markLength));
    decode(QByteArrayView(raw, head.size() - markLength));
    head_.clear();
}

// Decodes data (carried bytes, then a piece) and carries what waits for more.
void ListFileDecoder::decode(QByteArrayView data)
{
    auto* const out = reinterpret_cast<char16_t*>(wide_.data());
    qsizetype used = data.size();
    switch (marked_) {
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE: {
        qsizetype n = data.size() / 2;
        const auto* in = reinterpret_cast<const unsigned char*>(data.data());
        const int high = marked_ == TextEncoding::Utf16BE ? 0 : 1;
        for (qsizetype k = 0; k < n; ++k)
            out[k] = char16_t(in[2 * k + high] << 8 | in[2 * k + 1 - high]);
        // A pair stays in one part: its first half waits for the second.
        if (n > 0 && QChar::isHighSurrogate(out[n - 1]))
            --n;
        units(out, n);
        used = 2 * n;
        break;
    }
    case TextEncoding::Utf8: {
        if (broken_)
            break;
        const Utf8Scan scan = scanUtf8(data);
        if (scan.invalid) {
            broken_ = true;
            exact_ = exact_ && !anyOutput_;
            break;
        }
        units(out, decodeUtf8Into(data.first(scan.complete), out));
        used = scan.complete;
        break;
    }
    default: {
        if (unmarked_ == Unmarked::CodePage) {
            asCodePage(data);
            break;
        }
        const Utf8Scan scan = scanUtf8(data);
        if (scan.invalid) {
            asCodePage(data);
            break;
        }
        nonAscii_ = nonAscii_ || scan.nonAscii;
        units(out, decodeUtf8Into(data.first(scan.complete), out));
        used = scan.complete;
        break;
    }
    }
    carried_ = data.size() - used;
    std::memmove(raw_.data(), data.data() + used, std::size_t(carried_));
}

// An unmarked file that is no UTF-8 after all: Windows-1252 from here on,
// and the lines so far were right only if they were ASCII.
void ListFileDecoder::asCodePage(QByteArrayView data)
{
    if (unmarked_ != Unmarked::CodePage && nonAscii_)
        exact_ = false;
    unmarked_ = Unmarked::CodePage;
    auto* const out = reinterpret_cast<char16_t*>(wide_.data());
    decodeCodePageInto(data, out);
    units(out, data.size());
}

void ListFileDecoder::units(const char16_t* in, qsizetype length)
{
    qsizetype k = 0;
    if (pendingCR_ && length > 0) {
        pendingCR_ = false;
        k = in[0] == u'\n' ? 1 : 0;
    }
    while (k < length) {
        qsizetype j = k;
        while (j < length && in[j] != u'\r' && in[j] != u'\n')
            ++j;
        if (j > k)
            endsWithBreak_ = false;
        if (j == length) {
            if (j > k)
                part(QStringView(in + k, j - k), false);
            break;
        }
        part(QStringView(in + k, j - k), true);
        endsWithBreak_ = true;
        if (in[j] == u'\r') {
            if (j + 1 == length)
                pendingCR_ = true;
            else if (in[j + 1] == u'\n')
                ++j;
        }
        k = j + 1;
    }
}

void ListFileDecoder::part(QStringView text, bool lineEnds)
{
    sink_(text, lineEnds);
    anyOutput_ = true;
    lineOpen_ = !lineEnds;
}

void ListFileDecoder::finish()
{
    if (!started_)
        start();
    // What is left is a cut-off sequence: no UTF-8 after all; for UTF-16 a
    // lone first half of a pair, and an odd last byte, which is dropped.
    const QByteArrayView rest(reinterpret_cast<const char*>(raw_.data()), carried_);
    carried_ = 0;
    if (!rest.isEmpty() && marked_ == TextEncoding::Utf8 && !broken_) {
        broken_ = true;
        exact_ = exact_ && !anyOutput_;
    } else if (!rest.isEmpty() && marked_ == TextEncoding::Ansi) {
        asCodePage(rest);
    } else if (rest.size() >= 2 && marked_ != TextEncoding::Utf8) {
        const auto* in = reinterpret_cast<const unsigned char*>(rest.data());
        const int high = marked_ == TextEncoding::Utf16BE ? 0 : 1;
        const char16_t unit = char16_t(in[high] << 8 | in[1 - high]);
        units(&unit, 1);
    }
    if (broken_) {
        endsWithBreak_ = false;
        return;
    }
    if (lineOpen_)
        part({}, true);
}

ListFileForm ListFileDecoder::form() const
{
    if (marked_ != TextEncoding::Ansi)
        return {marked_, broken_};
    if (unmarked_ != Unmarked::CodePage && nonAscii_)
        return {TextEncoding::Utf8Unmarked};
    return {TextEncoding::Ansi};
}

QByteArray readWholeFile(const QString& path)
{
    FileReader reader(path);
    return reader.readAll();
}

} // namespace qv
