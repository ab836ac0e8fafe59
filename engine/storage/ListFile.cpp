#include "engine/storage/ListFile.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qv {
namespace {

QString decodeUtf16(QByteArrayView bytes, bool bigEndian)
{
    // An odd last byte is dropped.
    QString text(bytes.size() / 2, Qt::Uninitialized);
    decodeUtf16Into(bytes, bigEndian, reinterpret_cast<char16_t*>(text.data()));
    return text;
}

QString decodeUtf8(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    text.truncate(decodeUtf8Into(bytes, reinterpret_cast<char16_t*>(text.data())));
    return text;
}

} // namespace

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

namespace {

// Pieces are decoded this many bytes at a time, so scratch stays small.
constexpr qsizetype kDecodePiece = qsizetype(64) << 10;
// A UTF-8 sequence cut off by the end of a piece has at most 3 bytes.
constexpr qsizetype kMaxCarry = 4;

} // namespace

ListFileDecoder::ListFileDecoder(LineSink sink, std::optional<ListFileForm> form, NotUtf8 notUtf8)
    : sink_(std::move(sink)), notUtf8_(std::move(notUtf8)), told_(form), raw_(std::size_t(kMaxCarry + kDecodePiece)),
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
        // Nothing carried: decoded where they are, only a cut-off end copied.
        if (carried_ == 0) {
            decode(bytes.first(n));
        } else {
            char* const raw = reinterpret_cast<char*>(raw_.data());
            std::memcpy(raw + carried_, bytes.data(), std::size_t(n));
            decode(QByteArrayView(raw, carried_ + n));
        }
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
    qsizetype used = data.size();
    if (marked_ == TextEncoding::Utf16LE || marked_ == TextEncoding::Utf16BE) {
        auto* const out = reinterpret_cast<char16_t*>(wide_.data());
        qsizetype n = data.size() / 2;
        decodeUtf16Into(data, marked_ == TextEncoding::Utf16BE, out);
        // A pair stays in one part: its first half waits for the second.
        if (n > 0 && QChar::isHighSurrogate(out[n - 1]))
            --n;
        units(out, n);
        used = 2 * n;
    } else if (marked_ == TextEncoding::Ansi && unmarked_ == Unmarked::CodePage) {
        asCodePage(data);
    } else if (marked_ == TextEncoding::Ansi || !broken_) {
        used = asUtf8(data);
    }
    carried_ = data.size() - used;
    std::memmove(raw_.data(), data.data() + used, std::size_t(carried_));
}

// Decodes data as UTF-8 up to what is not, and from there as the file then
// reads; returns the bytes used (a cut-off sequence waits for more).
qsizetype ListFileDecoder::asUtf8(QByteArrayView data)
{
    auto* const out = reinterpret_cast<char16_t*>(wide_.data());
    const Utf8Scan scan = scanUtf8(data);
    nonAscii_ = nonAscii_ || scan.nonAscii;
    if (scan.nonAscii) {
        units(out, decodeUtf8Into(data.first(scan.complete), out));
    } else {
        // Most lists are ASCII: a byte is a unit.
        const auto* in = reinterpret_cast<const unsigned char*>(data.data());
        std::copy(in, in + scan.complete, out);
        units(out, scan.complete);
    }
    if (!scan.invalid)
        return scan.complete;
    notUtf8();
    if (!broken_)
        asCodePage(data.sliced(scan.complete));
    return data.size();
}

// Bytes read as UTF-8 are not: after a mark the text is empty; without one,
// Windows-1252 from here on, and the lines so far were right only if they
// were ASCII.
void ListFileDecoder::notUtf8()
{
    if (notUtf8_)
        notUtf8_();
    if (marked_ == TextEncoding::Utf8) {
        broken_ = true;
        exact_ = exact_ && !anyOutput_;
        return;
    }
    exact_ = exact_ && !nonAscii_;
    unmarked_ = Unmarked::CodePage;
}

void ListFileDecoder::asCodePage(QByteArrayView data)
{
    auto* const out = reinterpret_cast<char16_t*>(wide_.data());
    decodeCodePageInto(data, out);
    units(out, data.size());
}

void ListFileDecoder::units(const char16_t* in, qsizetype length)
{
    lines_.feed(in, length, [this](QStringView text, bool lineEnds) { part(text, lineEnds); });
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
    // What is left is for UTF-16 a lone first half of a pair and an odd last
    // byte, which is dropped; else a cut-off sequence: no UTF-8 after all.
    const QByteArrayView rest(reinterpret_cast<const char*>(raw_.data()), carried_);
    carried_ = 0;
    if (marked_ == TextEncoding::Utf16LE || marked_ == TextEncoding::Utf16BE) {
        if (rest.size() >= 2) {
            char16_t unit;
            decodeUtf16Into(rest.first(2), marked_ == TextEncoding::Utf16BE, &unit);
            units(&unit, 1);
        }
    } else if (!rest.isEmpty()) {
        notUtf8();
        if (!broken_)
            asCodePage(rest);
    }
    if (broken_)
        return;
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

} // namespace qv
