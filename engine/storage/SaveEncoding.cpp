/*
 * Judges line by line whether text survives being written in the remembered encoding and read
 * back, and falls back to a Unicode encoding where it would not. addPart gathers facts about the
 * open line; endLine folds them into flags for the whole text and resets them, so result counts
 * only lines that have ended. Those flags move one way: a failed check stays failed.
 * saveEncodingForCharacters decides from a character set alone.
 */
#include "engine/storage/SaveEncoding.h"

#include "crypto/secret.h"
#include "engine/Characters.h"
#include "engine/storage/ListFile.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qv {
namespace {

bool startsWithMark(QByteArrayView bytes)
{
    qsizetype length = 0;
    detectListFileMark(bytes, &length);
    return length > 0;
}

} // namespace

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
    // ASCII parts are skipped only until the line's first other part: after a carried byte C3, an
    // ASCII x breaks the sequence and must be scanned.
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
    // An unfinished sequence waits for the next part: C3 ending one part is carried, and A9
    // starting the next completes it.
    carried_ = scan.invalid ? 0 : bytes.size() - scan.complete;
    std::copy(bytes.constData() + bytes.size() - carried_, bytes.constData() + bytes.size(), carry_);
}

void SaveEncodingChooser::endLine()
{
    // Taken before the ASCII return, as an ASCII first line also uses up the only place where a
    // mark could stand.
    const bool first = std::exchange(first_, false);
    const QStringView head(head_, headSize_);
    const bool ascii = lineAscii_, valid = lineValid_, holds = lineHolds_;
    // A sequence still open here is cut off by the line break, so the line is not UTF-8.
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
            // Once false this stays false: addPart then stops scanning, and lineLooksUtf8_ merely
            // keeps its reset value of true.
            if (codePageLooksUtf8_) {
                codePageLooksUtf8_ = looksUtf8;
                codePageNonAscii_ = true;
            }
        }
        break;
    case TextEncoding::Utf8Unmarked:
        // U+FEFF would be written as EF BB BF and read back as a mark.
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
    // One line that is not UTF-8 is enough to keep the code page, and so is text that is all
    // ASCII.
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
    // A set with bytes C3 and A9 gives Utf8, as they may come to stand side by side; C3 alone
    // gives Ansi.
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

} // namespace qv
