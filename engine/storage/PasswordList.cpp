/*
 * Keeps a list's lines as UTF-16 text in one buffer, with a table of slots giving each line's
 * start and length. A replaced line that grows moves to the end of the buffer and leaves garbage,
 * which compact() squeezes out. Running totals (live_, visible_, garbage_) spare a walk over the
 * lines, so an edit has to keep them right. Operations on the whole text build a second list and
 * swap it in, so a failure on the way leaves the first as it was. Breaks between lines are not
 * stored but counted as two units each.
 */
#include "engine/storage/PasswordList.h"

#include "crypto/secret.h"
#include "engine/EngineError.h"
#include "engine/storage/LineCipher.h"
#include "engine/storage/LineSplitter.h"
#include "engine/storage/TextCodec.h"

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
constexpr std::size_t kTextReserve = (5 * std::size_t(PasswordList::Capacity) + 2 * kGarbageSlack) * sizeof(char16_t);
// Every line but the last takes a break of two units.
constexpr std::size_t kMaxLines = std::size_t(PasswordList::Capacity) / 2 + 1;

[[noreturn]] void throwCapacity() { throw EngineError(ErrorCode::CapacityExceeded); }

template <typename Unit>
qsizetype visibleUnits(const Unit* text, qsizetype length)
{
    return std::count_if(text, text + length, [](Unit u) { return unsigned(u) > 0x20; });
}

// Walks a list's whole text piece by piece: each line, then its break.
class TextWalk {
public:
    explicit TextWalk(const PasswordList& list) : list_(list) { settle(); }
    bool atEnd() const { return piece_.isEmpty(); }
    QStringView piece() const { return piece_; }
    void consume(qsizetype n)
    {
        piece_ = piece_.sliced(n);
        settle();
    }

private:
    void settle()
    {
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
    TextWalk x(a), y(b);
    while (!x.atEnd() && !y.atEnd()) {
        // Only the overlap of the two pieces is compared: a line holding "a", CR LF, "b" against
        // the lines "a" and "b" takes three rounds, of 1, 2 and 1 units.
        const qsizetype n = std::min(x.piece().size(), y.piece().size());
        if (x.piece().first(n) != y.piece().first(n))
            return false;
        x.consume(n);
        y.consume(n);
    }
    return x.atEnd() && y.atEnd();
}

} // namespace

PasswordList::PasswordList() : text_(kTextReserve), slots_(kMaxLines * sizeof(Slot)) {}

PasswordList::~PasswordList() { clear(); }

PasswordList::PasswordList(const PasswordList& other) : PasswordList() { *this = other; }

PasswordList& PasswordList::operator=(const PasswordList& other)
{
    if (this != &other) {
        // Copied aside first, so running out of memory leaves this list as it was. Going line by
        // line, the copy takes over no garbage.
        PasswordList copy;
        for (qsizetype i = 0; i < other.lineCount(); ++i)
            copy.appendLine(other.line(i));
        copy.endsWithBreak_ = other.endsWithBreak_;
        swapStorage(copy);
        encoding_ = other.encoding_;
    }
    return *this;
}

PasswordList::PasswordList(PasswordList&& other) noexcept : PasswordList()
{
    swapStorage(other);
    encoding_ = other.encoding_;
}

PasswordList& PasswordList::operator=(PasswordList&& other) noexcept
{
    swapStorage(other);
    encoding_ = other.encoding_;
    return *this;
}

// A new field that describes the stored text has to be swapped here too. encoding_ is left out
// because setText() adopts other text but keeps the encoding; callers that want it copy it
// themselves.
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
    std::swap(firstLine_, other.firstLine_);
}

qsizetype PasswordList::lineCount() const { return lines_; }

QStringView PasswordList::line(qsizetype i) const
{
    if (i < 0 || i >= lines_)
        throw EngineError(ErrorCode::LineOutOfRange);
    return lineAt(i);
}

qsizetype PasswordList::textLengthOf(qsizetype lines, qsizetype live, bool endsWithBreak)
{
    if (lines == 0)
        return 0;
    // Lines "abc" and "de" with a closing break make 5 + 2 + 2 = 9 units. Without the test above,
    // a list of no lines would give -2.
    return live + 2 * (lines - 1) + (endsWithBreak ? 2 : 0);
}

qsizetype PasswordList::textLength() const { return textLengthOf(lines_, live_, endsWithBreak_); }

bool PasswordList::endsWithLineBreak() const { return endsWithBreak_; }

void PasswordList::checkCapacity(qsizetype extraUnits) const
{
    if (extraUnits > Capacity - textLength())
        throwCapacity();
}

std::size_t PasswordList::memoryBytes() const { return text_.committed() + slots_.committed(); }

void PasswordList::ensureText(std::size_t units)
{
    try {
        text_.ensure(units * sizeof(char16_t));
    } catch (const std::bad_alloc&) {
        throw EngineError(ErrorCode::NotEnoughMemory);
    }
}

void PasswordList::ensureSlots(std::size_t count)
{
    try {
        slots_.ensure(count * sizeof(Slot));
    } catch (const std::bad_alloc&) {
        throw EngineError(ErrorCode::NotEnoughMemory);
    }
}

void PasswordList::appendUnits(const char16_t* text, std::size_t length)
{
    if (used_ + length > text_.maxBytes() / sizeof(char16_t))
        compact();
    ensureText(used_ + length);
    if (length)
        std::memcpy(units() + used_, text, length * sizeof(char16_t));
    used_ += length;
}

// Checks no capacity and leaves endsWithBreak_ alone; both are up to the caller. lines_ goes up
// only after the slot and the text are in place, so a failed allocation adds no line.
void PasswordList::appendLine(QStringView text)
{
    if (lines_ == 0)
        firstLine_ = FirstLine::Unknown;
    ensureSlots(std::size_t(lines_) + 1);
    const auto start = std::uint32_t(used_);
    appendUnits(text.utf16(), std::size_t(text.size()));
    lineSlots()[lines_] = {start, std::uint32_t(text.size())};
    ++lines_;
    live_ += text.size();
    visible_ += visibleUnits(text.utf16(), text.size());
}

void PasswordList::addLine(QStringView text)
{
    // The break the last line may lack, the text, and its own closing break: adding "cde" to "ab"
    // without a break takes 2 + 3 + 2 = 7 units, 9 in all.
    const qsizetype extra = (lines_ > 0 && !endsWithBreak_ ? 2 : 0) + text.size() + 2;
    checkCapacity(extra);
    appendLine(text);
    endsWithBreak_ = true;
}

void PasswordList::replaceLine(qsizetype i, QStringView text)
{
    if (i < 0 || i >= lines_)
        throw EngineError(ErrorCode::LineOutOfRange);
    // A text inside the buffer could move under a compaction.
    const auto* begin = units();
    if (text.size() && text.utf16() >= begin && text.utf16() < begin + used_) {
        QString copy = text.toString();
        const WipeOnExit guard(copy);
        replaceLine(i, copy);
        return;
    }
    Slot& slot = lineSlots()[i];
    const auto newLength = std::size_t(text.size());
    checkCapacity(qsizetype(newLength) - qsizetype(slot.length));
    if (i == 0)
        firstLine_ = FirstLine::Unknown;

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
        // The old place is given up before a compaction, which then copies nothing for this line;
        // live_ already holds the new length, so the limit below allows for the coming text.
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

// Calls transform once for each line, in order, as a cipher running on from line to line needs.
// Its result is copied before the next call, so it may live in a buffer that is reused. An
// exception from transform passes through with this list unchanged.
void PasswordList::transformLines(const LineTransform& transform)
{
    PasswordList result;
    // Sized up front for a walk that keeps the lengths; commits never move.
    result.ensureSlots(std::size_t(lines_));
    result.ensureText(std::size_t(live_));
    for (qsizetype i = 0; i < lines_; ++i) {
        const QStringView line = transform(lineAt(i));
        if (line.size() > Capacity - result.textLength())
            throwCapacity();
        result.appendLine(line);
    }
    result.endsWithBreak_ = endsWithBreak_;
    if (result.textLength() > Capacity)
        throwCapacity();
    swapStorage(result);
    // A single empty line without a break is the empty text.
    if (lines_ == 1 && live_ == 0 && !endsWithBreak_)
        clear();
}

// Moves the lines into a fresh buffer in list order: slots (start 0, length 4) and (10, 3) become
// (0, 4) and (4, 3), with used_ at 7. The allocation comes before any slot changes, so its failure
// leaves the list intact. Text that no slot covers is not carried over.
void PasswordList::compact()
{
    VirtualBuffer fresh(text_.maxBytes());
    try {
        fresh.ensure(std::size_t(live_) * sizeof(char16_t));
    } catch (const std::bad_alloc&) {
        throw EngineError(ErrorCode::NotEnoughMemory);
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
    text_.release(used_ * sizeof(char16_t));
    text_ = std::move(fresh);
    used_ = at;
    garbage_ = 0;
}

QString PasswordList::text(LineBreak lineBreak) const
{
    // Sized for two-unit breaks; with LF alone the rest is cut off: "ab" and "c" closed by a break
    // fill 5 of 7 units.
    QString result(textLength(), Qt::Uninitialized);
    char16_t* const start = reinterpret_cast<char16_t*>(result.data());
    char16_t* out = start;
    for (qsizetype i = 0; i < lines_; ++i) {
        const QStringView l = lineAt(i);
        out = std::copy(l.utf16(), l.utf16() + l.size(), out);
        if (i + 1 < lines_ || endsWithBreak_) {
            if (lineBreak == LineBreak::CrLf)
                *out++ = u'\r';
            *out++ = u'\n';
        }
    }
    result.truncate(out - start);
    return result;
}

// Makes a last line of the units from openLine_ on when no break closed them. live_ and visible_
// must count those units already, as they are not added here. endsWithBreak_ has to be set before,
// since it decides both that line and the length checked.
void PasswordList::finishParse()
{
    firstLine_ = FirstLine::Unknown;
    if (!endsWithBreak_ && used_ > openLine_) {
        lineSlots()[lines_] = {openLine_, std::uint32_t(used_ - openLine_)};
        ++lines_;
    }
    openLine_ = 0;
    if (textLength() > Capacity)
        throwCapacity();
}

// Takes back a reading as UTF-8: the text is encoded to its bytes again and these are read in the
// code page, so "é" becomes the bytes C3 A9 and then two units, "Ã©". Text beyond ASCII thus
// grows, hence the new capacity check. The unfinished line stays open behind the complete ones,
// with openLine_ at its new start.
void PasswordList::recodeParsedAsCodePage()
{
    PasswordList recoded;
    SecretBytes bytes;
    SecretBytes wide;
    const auto recode = [&](QStringView text) {
        bytes.resize(std::size_t(text.size()) * 3);
        const qsizetype n = encodeInto(text, TextEncoding::Utf8, reinterpret_cast<char*>(bytes.data()));
        wide.resize(std::size_t(n) * sizeof(char16_t));
        auto* out = reinterpret_cast<char16_t*>(wide.data());
        decodeCodePageInto(QByteArrayView(bytes.data(), n), out);
        return QStringView(out, n);
    };
    for (qsizetype i = 0; i < lines_; ++i)
        recoded.appendLine(recode(lineAt(i)));
    const QStringView open = recode(QStringView(units() + openLine_, qsizetype(used_ - openLine_)));
    recoded.openLine_ = std::uint32_t(recoded.used_);
    recoded.appendUnits(open.utf16(), std::size_t(open.size()));
    recoded.live_ += open.size();
    recoded.visible_ += visibleUnits(open.utf16(), open.size());
    recoded.endsWithBreak_ = endsWithBreak_;
    if (recoded.live_ + 2 * recoded.lines_ > Capacity)
        throwCapacity();
    swapStorage(recoded);
}

bool PasswordList::setText(QStringView text)
{
    // The text only grows by parsing (a lone break becomes two units).
    if (text.size() > Capacity)
        throwCapacity();
    PasswordList parsed;
    LineSplitter splitter;
    bool open = false;
    splitter.feed(text.utf16(), text.size(), [&parsed, &open](QStringView part, bool lineEnds) {
        parsed.parsePart(part, lineEnds);
        open = !lineEnds;
    });
    if (open)
        parsed.parsePart({}, true);
    parsed.endsWithBreak_ = splitter.endsWithBreak();
    parsed.finishParse();
    return adoptIfDifferent(parsed);
}

bool PasswordList::takeLoaded(PasswordList& other)
{
    // The loaded encoding counts even when the text turns out the same.
    encoding_ = other.encoding_;
    return adoptIfDifferent(other);
}

// On equal text this list keeps its own division into lines, even where parsed has another;
// otherwise parsed is left with the former text. The result tells whether the text changed.
bool PasswordList::adoptIfDifferent(PasswordList& parsed)
{
    if (sameText(*this, parsed))
        return false;
    swapStorage(parsed);
    return true;
}

void PasswordList::clear()
{
    // Has to come before used_ is zeroed, as it passes how much of the buffer was filled.
    text_.release(used_ * sizeof(char16_t));
    // The table holds only positions and lengths.
    slots_.release(0);
    used_ = 0;
    garbage_ = 0;
    lines_ = 0;
    live_ = 0;
    visible_ = 0;
    endsWithBreak_ = false;
    firstLine_ = FirstLine::Unknown;
}

ListAction PasswordList::availability() const
{
    if (visible_ == 0)
        return ListAction::None;
    // Encrypt turns a password (10 characters at most) into 12 or more; a
    // longer line it could not have made is plain, a password of the CLI's 20
    // characters or of six emoji say.
    if (firstLine_ == FirstLine::Unknown) {
        const QStringView first = lineAt(0);
        // The length test is needed for short passwords: eight letters pass as Base64 of 6 bytes.
        // From 11 units on the shape decides, so twelve units pass only with a single "=", 9 - 1 =
        // 8 bytes; with none or two the byte count is odd.
        firstLine_ = first.size() > 10 && couldBeEncryptedLine(first) ? FirstLine::Encrypted : FirstLine::Plain;
    }
    return firstLine_ == FirstLine::Encrypted ? ListAction::Decrypt : ListAction::Encrypt;
}

} // namespace qv
