/*
 * Keeps a list of text lines as UTF-16 units in one growing buffer, with a table of slots giving
 * each line's start and length. Edits leave holes that are counted as garbage and squeezed out by
 * compaction, while running totals of live and visible units keep length and availability queries
 * from scanning the text. Breaks are not stored: they count as two units each and are written out
 * as CR LF. Replacing the whole content, by assignment, text or file, builds a second list first
 * and swaps it in, so a failed parse leaves the old lines standing.
 */
#include "engine/PasswordList.h"

#include "crypto/wipe.h"
#include "engine/EngineError.h"
#include "engine/FileReader.h"
#include "engine/SafeFileWriter.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qv {
namespace {

// Garbage up to the live text plus this much is tolerated before a line grows
// into fresh space; three times the live text when lines only shrink.
constexpr std::size_t kGarbageSlack = 4096;
// Lines have at most Capacity units, garbage at most three times that and the
// slack, and one line is being appended.
constexpr std::size_t kTextReserve =
    (5 * std::size_t(PasswordList::Capacity) + 2 * kGarbageSlack) * sizeof(char16_t);
// Every line but the last takes a break of two units.
constexpr std::size_t kMaxLines = std::size_t(PasswordList::Capacity) / 2 + 1;

// Allocation failures are reported through this as well, so callers see one error whether the
// limit or the memory ran out.
[[noreturn]] void throwCapacity()
{
    throw EngineError(ErrorCode::CapacityExceeded);
}

// Counts the units above U+0020, so spaces, tabs and other control characters do not make a list
// count as filled. The template serves both UTF-16 units and raw bytes.
template <typename Unit>
qsizetype visibleUnits(const Unit* text, qsizetype length)
{
    return std::count_if(text, text + length, [](Unit u) { return unsigned(u) > 0x20; });
}

bool isBreak(unsigned u)
{
    return u == '\r' || u == '\n';
}

// Walks a list's whole text piece by piece: each line, then its break.
class TextWalk {
public:
    // Settling at once makes piece() the first non-empty piece, or empty when the list has no
    // text, which is what atEnd() tests.
    explicit TextWalk(const PasswordList& list) : list_(list) { settle(); }
    bool atEnd() const { return piece_.isEmpty(); }
    QStringView piece() const { return piece_; }
    // n must not exceed the current piece's size. A piece used up entirely is replaced by the next
    // non-empty one.
    void consume(qsizetype n)
    {
        piece_ = piece_.sliced(n);
        settle();
    }

private:
    void settle()
    {
        // Piece numbers alternate: even k is line k / 2, odd k the break after it. Empty lines,
        // and the missing break after an unterminated last line, are passed over by the loop. For
        // "ab" and "c" without a final break the pieces are "ab", CR LF, "c".
        while (piece_.isEmpty() && next_ < 2 * list_.lineCount()) {
            const qsizetype k = next_++;
            if (k % 2 == 0)
                piece_ = list_.line(k / 2);
            else if (k / 2 + 1 < list_.lineCount() || list_.endsWithLineBreak())
                piece_ = QStringView(u"\r\n");
        }
    }

    const PasswordList& list_;
    QStringView piece_;
    qsizetype next_ = 0;
};

// Equal whole texts, however they are split into lines: a line may hold a
// break of its own (a wrong-passphrase decrypt makes such lines).
bool sameText(const PasswordList& a, const PasswordList& b)
{
    if (a.textLength() != b.textLength())
        return false;
    // Pieces of the two lists need not line up, so each round compares only the shorter length and
    // moves both on by it. One line "a\r\nb" against the lines "a" and "b" matches in rounds of 1,
    // 2 and 1 units.
    TextWalk x(a), y(b);
    while (!x.atEnd() && !y.atEnd()) {
        const qsizetype n = std::min(x.piece().size(), y.piece().size());
        if (x.piece().first(n) != y.piece().first(n))
            return false;
        x.consume(n);
        y.consume(n);
    }
    return x.atEnd() && y.atEnd();
}

} // namespace

// Both buffers are given their largest size here; later growth goes through ensure(), which
// commits more of it as needed.
PasswordList::PasswordList() : text_(kTextReserve), slots_(kMaxLines * sizeof(Slot)) {}

PasswordList::~PasswordList()
{
    clear();
}

PasswordList::PasswordList(const PasswordList& other) : PasswordList()
{
    *this = other;
}

// The copy is completed before anything of this list changes, so an exception while copying leaves
// it as it was. Only live text is carried over, without the holes, and the former content is
// cleared when the local list goes out of scope.
PasswordList& PasswordList::operator=(const PasswordList& other)
{
    if (this != &other) {
        PasswordList copy;
        for (qsizetype i = 0; i < other.lineCount(); ++i)
            copy.appendLine(other.line(i));
        copy.endsWithBreak_ = other.endsWithBreak_;
        swapStorage(copy);
        encoding_ = other.encoding_;
    }
    return *this;
}

// The source ends up with the fresh empty storage but keeps its own encoding.
PasswordList::PasswordList(PasswordList&& other) noexcept : PasswordList()
{
    swapStorage(other);
    encoding_ = other.encoding_;
}

// The source receives this list's former lines, which live on until it is cleared, reassigned or
// destroyed.
PasswordList& PasswordList::operator=(PasswordList&& other) noexcept
{
    swapStorage(other);
    encoding_ = other.encoding_;
    return *this;
}

// Leaves encoding_ out on purpose of its callers: assignment copies it separately, setText keeps
// the present one and LoadFromFile sets it even when the lines turn out equal. A new member
// describing the stored text must be added here.
void PasswordList::swapStorage(PasswordList& other) noexcept
{
    std::swap(text_, other.text_);
    std::swap(slots_, other.slots_);
    std::swap(used_, other.used_);
    std::swap(garbage_, other.garbage_);
    std::swap(lines_, other.lines_);
    std::swap(live_, other.live_);
    std::swap(visible_, other.visible_);
    std::swap(endsWithBreak_, other.endsWithBreak_);
    std::swap(openLine_, other.openLine_);
}

qsizetype PasswordList::lineCount() const
{
    return lines_;
}

// The view points into the buffer, so a compaction, a replaced line or a clear makes it stale. The
// index is not checked.
QStringView PasswordList::line(qsizetype i) const
{
    const Slot slot = lineSlots()[i];
    return QStringView(units() + slot.start, qsizetype(slot.length));
}

// Lines are joined by two-unit breaks, with one more if the text ends in a break: 2 lines holding
// 5 units with a final break make 5 + 2 + 2 = 9. No lines means length 0 whatever the flag says.
qsizetype PasswordList::textLengthOf(qsizetype lines, qsizetype live, bool endsWithBreak)
{
    if (lines == 0)
        return 0;
    return live + 2 * (lines - 1) + (endsWithBreak ? 2 : 0);
}

qsizetype PasswordList::textLength() const
{
    return textLengthOf(lines_, live_, endsWithBreak_);
}

bool PasswordList::endsWithLineBreak() const
{
    return endsWithBreak_;
}

// Comparing against the room left avoids adding first; a negative extra, from a line that shrinks,
// passes while the list is within Capacity.
void PasswordList::checkCapacity(qsizetype extraUnits) const
{
    if (extraUnits > Capacity - textLength())
        throwCapacity();
}

std::size_t PasswordList::memoryBytes() const
{
    return text_.committed() + slots_.committed();
}

// Copies units to the end of the used part and moves used_ only. The caller records the slot and
// the totals. Compaction is tried only when the end would pass the buffer's maximum, and a refusal
// to grow becomes the capacity error.
void PasswordList::appendUnits(const char16_t* text, std::size_t length)
{
    if (used_ + length > text_.maxBytes() / sizeof(char16_t))
        compact();
    try {
        text_.ensure((used_ + length) * sizeof(char16_t));
    } catch (const std::bad_alloc&) {
        throwCapacity();
    }
    if (length)
        std::memcpy(units() + used_, text, length * sizeof(char16_t));
    used_ += length;
}

// Adds a line without a capacity check and without touching endsWithBreak_, both left to the
// caller. The line count and totals change only after both buffers have grown, so a throw adds no
// line.
void PasswordList::appendLine(QStringView text)
{
    try {
        slots_.ensure(std::size_t(lines_ + 1) * sizeof(Slot));
    } catch (const std::bad_alloc&) {
        throwCapacity();
    }
    const auto start = std::uint32_t(used_);
    appendUnits(text.utf16(), std::size_t(text.size()));
    lineSlots()[lines_] = {start, std::uint32_t(text.size())};
    ++lines_;
    live_ += text.size();
    visible_ += visibleUnits(text.utf16(), text.size());
}

void PasswordList::addLine(QStringView text)
{
    // An unterminated last line first needs its own break. Adding "de" to "abc" without a final
    // break costs 2 + 2 + 2 = 6 units, taking the text length from 3 to 9.
    const qsizetype extra = (lines_ > 0 && !endsWithBreak_ ? 2 : 0) + text.size() + 2;
    checkCapacity(extra);
    appendLine(text);
    endsWithBreak_ = true;
}

// Shorter or equal text overwrites the line in place; longer text goes to the end of the buffer
// and leaves a hole. The old units no longer in use are wiped in both cases.
void PasswordList::replaceLine(qsizetype i, QStringView text)
{
    if (i < 0 || i >= lines_)
        throw EngineError(ErrorCode::LineOutOfRange);
    // A text inside the buffer could move under a compaction.
    const auto* begin = units();
    // Copying first gives the nested call a source outside the buffer, so it takes the ordinary
    // path; the temporary copy is wiped afterwards.
    if (text.size() && text.utf16() >= begin && text.utf16() < begin + used_) {
        QString copy = text.toString();
        replaceLine(i, copy);
        wipe(copy.data(), std::size_t(copy.size()) * sizeof(char16_t));
        return;
    }
    Slot& slot = lineSlots()[i];
    const auto newLength = std::size_t(text.size());
    checkCapacity(qsizetype(newLength) - qsizetype(slot.length));

    // The old line's visible units must be counted before its text is overwritten or wiped below.
    visible_ += visibleUnits(text.utf16(), text.size()) - visibleUnits(units() + slot.start, slot.length);
    live_ += qsizetype(newLength) - qsizetype(slot.length);
    if (newLength <= slot.length) {
        if (newLength)
            std::memcpy(units() + slot.start, text.utf16(), newLength * sizeof(char16_t));
        wipe(units() + slot.start + newLength, (slot.length - newLength) * sizeof(char16_t));
        garbage_ += slot.length - newLength;
        slot.length = std::uint32_t(newLength);
    } else {
        wipe(units() + slot.start, slot.length * sizeof(char16_t));
        garbage_ += slot.length;
        // With length 0 a compaction skips the old text, whose units are already wiped. live_
        // already includes the new text, so the compacted buffer is committed with room for it.
        slot.length = 0;
        if (garbage_ > std::size_t(live_) + kGarbageSlack)
            compact();
        const auto start = std::uint32_t(used_);
        appendUnits(text.utf16(), newLength);
        lineSlots()[i] = {start, std::uint32_t(newLength)};
    }
    // Shrinking in place costs no memory, so the holes it leaves are let
    // grow further before a compaction (a decrypt walk never needs one).
    if (garbage_ > 3 * std::size_t(live_) + kGarbageSlack)
        compact();
    // A single empty line without a break is the empty text.
    if (lines_ == 1 && live_ == 0 && !endsWithBreak_)
        clear();
}

// Moves the live text into a fresh buffer in line order, closing every hole. Pointers and views
// into the old buffer become stale, while the slot table stays where it is and only its starts
// change.
void PasswordList::compact()
{
    VirtualBuffer fresh(text_.maxBytes());
    try {
        // Growing comes before any slot is altered, so a failure here leaves starts and text in
        // agreement.
        fresh.ensure(std::size_t(live_) * sizeof(char16_t));
    } catch (const std::bad_alloc&) {
        throwCapacity();
    }
    auto* out = reinterpret_cast<char16_t*>(fresh.data());
    std::size_t at = 0;
    for (qsizetype i = 0; i < lines_; ++i) {
        Slot& slot = lineSlots()[i];
        if (slot.length)
            std::memcpy(out + at, units() + slot.start, slot.length * sizeof(char16_t));
        slot.start = std::uint32_t(at);
        at += slot.length;
    }
    // The extent released is that of the old buffer, so used_ may be reset only after this.
    text_.release(used_ * sizeof(char16_t));
    text_ = std::move(fresh);
    used_ = at;
    garbage_ = 0;
}

// The result is sized by textLength() and filled without further checks, so the breaks written
// here must follow the same rule as textLengthOf().
QString PasswordList::text() const
{
    QString result(textLength(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    for (qsizetype i = 0; i < lines_; ++i) {
        const QStringView l = line(i);
        out = std::copy(l.utf16(), l.utf16() + l.size(), out);
        if (i + 1 < lines_ || endsWithBreak_) {
            *out++ = u'\r';
            *out++ = u'\n';
        }
    }
    return result;
}

// Splits at CR, LF or CR LF into an empty list, writing from the start of its buffer. Two passes
// run, one to measure and one to copy, and they must agree on what a break is.
template <typename Unit>
void PasswordList::parseText(const Unit* text, qsizetype length)
{
    // First pass: the size of the result, so nothing is allocated for a text
    // that cannot fit.
    qsizetype breaks = 0, breakUnits = 0;
    for (qsizetype k = 0; k < length; ++k) {
        if (!isBreak(text[k]))
            continue;
        ++breaks;
        ++breakUnits;
        // CR LF is one break of two units. For "a\r\nb\n" this finds 2 breaks and 3 break units,
        // so 2 lines and 2 live units; the stored length is 6, one above the input's 5, because
        // the lone LF counts as two.
        if (text[k] == '\r' && k + 1 < length && text[k + 1] == '\n') {
            ++k;
            ++breakUnits;
        }
    }
    const bool endsWithBreak = length > 0 && isBreak(text[length - 1]);
    const qsizetype lines = length == 0 ? 0 : breaks + (endsWithBreak ? 0 : 1);
    const qsizetype live = length - breakUnits;
    if (textLengthOf(lines, live, endsWithBreak) > Capacity)
        throwCapacity();
    try {
        text_.ensure(std::size_t(live) * sizeof(char16_t));
        slots_.ensure(std::size_t(lines) * sizeof(Slot));
    } catch (const std::bad_alloc&) {
        throwCapacity();
    }

    char16_t* out = units();
    Slot* slot = lineSlots();
    std::size_t at = 0;
    qsizetype start = 0;
    // Runs one step past the end so that an unterminated last line is closed as well. If start
    // already equals length there, the text was empty or ended in a break, and no extra line is
    // made.
    for (qsizetype k = 0; k <= length; ++k) {
        if (k < length && !isBreak(text[k]))
            continue;
        if (k == length && start == length)
            break;
        *slot++ = {std::uint32_t(at), std::uint32_t(k - start)};
        out = std::copy(text + start, text + k, out);
        at += std::size_t(k - start);
        if (k < length && text[k] == '\r' && k + 1 < length && text[k + 1] == '\n')
            ++k;
        start = k + 1;
    }
    used_ = at;
    lines_ = lines;
    live_ = qsizetype(at);
    visible_ = visibleUnits(units(), live_);
    endsWithBreak_ = endsWithBreak;
}

// Returns whether the text changed. Equal text keeps the present storage and slots; otherwise the
// old content moves into the local list and is cleared with it. The encoding is left alone.
bool PasswordList::setText(QStringView text)
{
    PasswordList parsed;
    parsed.parseText(text.utf16(), text.size());
    if (sameText(*this, parsed))
        return false;
    swapStorage(parsed);
    return true;
}

void PasswordList::clear()
{
    // The byte count must be taken from used_ before it is reset.
    text_.release(used_ * sizeof(char16_t));
    // The table holds only positions and lengths.
    slots_.release(0);
    used_ = 0;
    garbage_ = 0;
    lines_ = 0;
    live_ = 0;
    visible_ = 0;
    endsWithBreak_ = false;
}

ListAction PasswordList::availability() const
{
    if (visible_ == 0)
        return ListAction::None;
    return line(0).size() >= 11 ? ListAction::Decrypt : ListAction::Encrypt;
}

namespace {

constexpr qsizetype kFileChunk = qsizetype(64) << 10;

// The bytes of one line (and its break) in encoding, straight into a chunk;
// ASCII lines in the 8-bit encodings skip the converters.
class ChunkEncoder {
public:
    // The chunk starts at four times the flush threshold, so ordinary lines fit without regrowing
    // it after a flush check.
    explicit ChunkEncoder(TextEncoding encoding) : encoding_(encoding) { chunk_.resize(4 * kFileChunk); }
    ~ChunkEncoder() { wipe(chunk_.data(), std::size_t(chunk_.size())); }

    qsizetype size() const { return used_; }
    QByteArrayView bytes() const { return QByteArrayView(chunk_.constData(), used_); }
    void reset() { used_ = 0; }

    void append(QByteArrayView bytes)
    {
        if (bytes.isEmpty())
            return;
        reserve(bytes.size());
        std::memcpy(chunk_.data() + used_, bytes.data(), std::size_t(bytes.size()));
        used_ += bytes.size();
    }

    void append(QStringView text)
    {
        const char16_t* units = text.utf16();
        const qsizetype length = text.size();
        if (encoding_ == TextEncoding::Utf16LE || encoding_ == TextEncoding::Utf16BE) {
            reserve(2 * length);
            char* out = chunk_.data() + used_;
            // Index of the high byte within each pair: U+0041 becomes 00 41 in big endian and 41
            // 00 in little endian.
            const int high = encoding_ == TextEncoding::Utf16BE ? 0 : 1;
            for (qsizetype k = 0; k < length; ++k) {
                out[2 * k + high] = char(units[k] >> 8);
                out[2 * k + 1 - high] = char(units[k] & 0xFF);
            }
            used_ += 2 * length;
            return;
        }
        reserve(length);
        char* out = chunk_.data() + used_;
        // Units are narrowed and combined by OR in one pass. A combined value below 0x80 proves
        // that no unit was outside ASCII, so the bytes just written stand. Otherwise used_ has not
        // moved and the converted bytes go to the same place.
        char16_t any = 0;
        for (qsizetype k = 0; k < length; ++k) {
            any |= units[k];
            out[k] = char(units[k]);
        }
        if (any < 0x80) {
            used_ += length;
            return;
        }
        QByteArray converted;
        appendEncoded(text, encoding_, converted);
        append(converted);
        wipe(converted.data(), std::size_t(converted.size()));
    }

private:
    // Grows to at least double. The outgrown array is wiped before the swap, since it still holds
    // line text when it is freed.
    void reserve(qsizetype extra)
    {
        if (used_ + extra <= chunk_.size())
            return;
        QByteArray bigger(std::max(2 * chunk_.size(), used_ + extra), Qt::Uninitialized);
        std::memcpy(bigger.data(), chunk_.constData(), std::size_t(used_));
        wipe(chunk_.data(), std::size_t(chunk_.size()));
        chunk_.swap(bigger);
    }

    TextEncoding encoding_;
    QByteArray chunk_;
    qsizetype used_ = 0;
};

} // namespace

// Writes the encoding's mark, then each line and its break in chunks of about 64 KiB, with None
// saved as Ansi. The commit comes after the last write, so an exception on the way never reaches
// it.
void PasswordList::SaveToFile(const QString& path) const
{
    const TextEncoding encoding = encoding_ == TextEncoding::None ? TextEncoding::Ansi : encoding_;
    SafeFileWriter writer(path);
    ChunkEncoder chunk(encoding);
    chunk.append(listFileMark(encoding));
    for (qsizetype i = 0; i < lines_; ++i) {
        chunk.append(line(i));
        if (i + 1 < lines_ || endsWithBreak_)
            chunk.append(QStringView(u"\r\n"));
        if (chunk.size() >= kFileChunk) {
            writer.write(chunk.bytes());
            chunk.reset();
        }
    }
    writer.write(chunk.bytes());
    writer.commit();
}

// Parses one chunk onto the end of the buffer, without growing it: the caller must have made room
// for the text and slots. The open line may span several chunks and begins at openLine_.
template <typename Unit>
void PasswordList::parseUnits(const Unit* in, qsizetype length, bool& pendingCR)
{
    char16_t* out = units();
    Slot* slot = lineSlots();
    qsizetype k = 0;
    // The previous chunk ended in CR and its line is already closed, so a leading LF belongs to
    // that break. With chunks "a\r" and "\nb" this avoids an empty line between "a" and "b". An
    // empty chunk keeps the flag.
    if (pendingCR && length > 0) {
        pendingCR = false;
        k = in[0] == Unit('\n') ? 1 : 0;
    }
    while (k < length) {
        qsizetype j = k;
        while (j < length && in[j] != Unit('\r') && in[j] != Unit('\n'))
            ++j;
        std::copy(in + k, in + j, out + used_);
        used_ += std::size_t(j - k);
        // Text after the last break opens a line that has no break yet.
        if (j > k)
            endsWithBreak_ = false;
        if (j == length)
            break;
        slot[lines_] = {openLine_, std::uint32_t(used_ - openLine_)};
        ++lines_;
        openLine_ = std::uint32_t(used_);
        endsWithBreak_ = true;
        if (in[j] == Unit('\r')) {
            if (j + 1 == length)
                pendingCR = true;
            else if (in[j + 1] == Unit('\n'))
                ++j;
        }
        k = j + 1;
    }
}

void PasswordList::parseCodePageChunk(QByteArrayView bytes, bool& pendingCR)
{
    const qsizetype length = bytes.size();
    const std::size_t from = used_;
    try {
        text_.ensure((used_ + std::size_t(length)) * sizeof(char16_t));
        // Each unit could be a break that closes a line. The one slot more is for an unterminated
        // last line, which LoadFromFile fills in after the final chunk without growing the table.
        slots_.ensure((std::size_t(lines_) + std::size_t(length) + 1) * sizeof(Slot));
    } catch (const std::bad_alloc&) {
        throwCapacity();
    }
    // One code unit per byte: ASCII widens directly, the rest goes through
    // the converter.
    if (std::all_of(bytes.begin(), bytes.end(), [](char b) { return (unsigned char)b < 0x80; })) {
        parseUnits(reinterpret_cast<const unsigned char*>(bytes.data()), length, pendingCR);
    } else {
        QString decoded = decodeCodePage(bytes);
        parseUnits(QStringView(decoded).utf16(), decoded.size(), pendingCR);
        wipe(decoded.data(), std::size_t(decoded.size()) * sizeof(char16_t));
    }
    // Loading leaves no holes, so everything used is live.
    live_ = qsizetype(used_);
    visible_ += visibleUnits(units() + from, qsizetype(used_ - from));
    // Every line closed so far has its break; the open one has none yet.
    if (live_ + 2 * lines_ > Capacity)
        throwCapacity();
}

// Returns whether the lines changed. The encoding is recorded once it is known and the reading has
// succeeded, even if the text then proves too long or equal; a failed read leaves it as it was.
bool PasswordList::LoadFromFile(const QString& path)
{
    FileReader reader(path);
    QByteArray bytes = reader.read(kFileChunk);
    const qsizetype firstRead = bytes.size();
    qsizetype markLength = 0;
    const TextEncoding encoding = detectListFileMark(bytes, &markLength);
    // The fewest code units the bytes after the mark can decode to.
    const qint64 bytesPerUnit = encoding == TextEncoding::Utf8 ? 3 : encoding == TextEncoding::Ansi ? 1 : 2;
    // A body longer than this must decode to more than Capacity units, so it is refused before the
    // rest is read. In UTF-8 three bytes per unit is the densest case, as a four-byte sequence
    // makes two units. The added bytesPerUnit - 1 allows for a trailing incomplete unit.
    const qint64 maxBody = Capacity * bytesPerUnit + bytesPerUnit - 1;
    if (reader.size() - markLength > maxBody) {
        wipe(bytes.data(), std::size_t(bytes.size()));
        encoding_ = encoding;
        throwCapacity();
    }

    PasswordList parsed;
    if (encoding == TextEncoding::Ansi) {
        // Read and parsed a chunk at a time: no copy of the whole file.
        bool pendingCR = false;
        // Resizing keeps the bytes of the first read at the front; the loop parses those before
        // reading more into the same array.
        bytes.resize(kFileChunk);
        qsizetype filled = firstRead;
        while (filled > 0) {
            try {
                parsed.parseCodePageChunk(QByteArrayView(bytes.constData(), filled), pendingCR);
            } catch (...) {
                wipe(bytes.data(), std::size_t(bytes.size()));
                encoding_ = encoding;
                throw;
            }
            try {
                filled = reader.readInto(bytes.data(), kFileChunk);
            } catch (...) {
                wipe(bytes.data(), std::size_t(bytes.size()));
                throw;
            }
        }
        wipe(bytes.data(), std::size_t(bytes.size()));
        // A last line without a break is still open and gets its slot here. An empty file, or one
        // ending in a break, adds none.
        if (!parsed.endsWithBreak_ && parsed.used_ > parsed.openLine_) {
            parsed.lineSlots()[parsed.lines_] = {parsed.openLine_, std::uint32_t(parsed.used_ - parsed.openLine_)};
            ++parsed.lines_;
        }
        encoding_ = encoding;
    } else {
        QString decoded;
        try {
            // Asks for one byte beyond the limit, so that a file longer than its reported size
            // shows up in the check below.
            bytes.append(reader.read(maxBody + markLength + 1 - bytes.size()));
            encoding_ = encoding;
            if (bytes.size() - markLength > maxBody)
                throwCapacity();
            decoded = decodeListFile(bytes).text;
            parsed.parseText(QStringView(decoded).utf16(), decoded.size());
        } catch (...) {
            wipe(bytes.data(), std::size_t(bytes.size()));
            wipe(decoded.data(), std::size_t(decoded.size()) * sizeof(char16_t));
            throw;
        }
        wipe(bytes.data(), std::size_t(bytes.size()));
        wipe(decoded.data(), std::size_t(decoded.size()) * sizeof(char16_t));
    }
    if (sameText(*this, parsed))
        return false;
    swapStorage(parsed);
    return true;
}

} // namespace qv
