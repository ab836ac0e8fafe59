#include "PasswordList.h"

#include "EngineError.h"
#include "FileReader.h"
#include "SafeFileWriter.h"
#include "wipe.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qv {
namespace {

// Garbage up to the live text plus this much is tolerated before compacting.
constexpr std::size_t kGarbageSlack = 4096;
// Lines have at most Capacity units; garbage at most the live text and the
// slack, and one line being appended.
constexpr std::size_t kTextReserve =
    (3 * std::size_t(PasswordList::Capacity) + 2 * kGarbageSlack) * sizeof(char16_t);
// Every line but the last takes a break of two units.
constexpr std::size_t kMaxLines = std::size_t(PasswordList::Capacity) / 2 + 1;

[[noreturn]] void throwCapacity()
{
    throw EngineError(QStringLiteral("Text exceeds memo capacity"));
}

template <typename Unit>
qsizetype visibleUnits(const Unit* text, qsizetype length)
{
    return std::count_if(text, text + length, [](Unit u) { return unsigned(u) > 0x20; });
}

bool isBreak(unsigned u)
{
    return u == '\r' || u == '\n';
}

} // namespace

PasswordList::PasswordList() : text_(kTextReserve), slots_(kMaxLines * sizeof(Slot)) {}

PasswordList::~PasswordList()
{
    clear();
}

PasswordList::PasswordList(const PasswordList& other) : PasswordList()
{
    *this = other;
}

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
}

qsizetype PasswordList::lineCount() const
{
    return lines_;
}

QStringView PasswordList::line(qsizetype i) const
{
    const Slot slot = lineSlots()[i];
    return QStringView(units() + slot.start, qsizetype(slot.length));
}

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

void PasswordList::checkCapacity(qsizetype extraUnits) const
{
    if (extraUnits > Capacity - textLength())
        throwCapacity();
}

std::size_t PasswordList::memoryBytes() const
{
    return text_.committed() + slots_.committed();
}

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
    const qsizetype extra = (lines_ > 0 && !endsWithBreak_ ? 2 : 0) + text.size() + 2;
    checkCapacity(extra);
    appendLine(text);
    endsWithBreak_ = true;
}

void PasswordList::replaceLine(qsizetype i, QStringView text)
{
    if (i < 0 || i >= lines_)
        throw EngineError(QStringLiteral("Line index out of range"));
    // A text inside the buffer could move under a compaction.
    const auto* begin = units();
    if (text.size() && text.utf16() >= begin && text.utf16() < begin + used_) {
        QString copy = text.toString();
        replaceLine(i, copy);
        wipe(copy.data(), std::size_t(copy.size()) * sizeof(char16_t));
        return;
    }
    Slot& slot = lineSlots()[i];
    const auto newLength = std::size_t(text.size());
    checkCapacity(qsizetype(newLength) - qsizetype(slot.length));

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
        slot.length = 0;
        if (garbage_ > std::size_t(live_) + kGarbageSlack)
            compact();
        const auto start = std::uint32_t(used_);
        appendUnits(text.utf16(), newLength);
        lineSlots()[i] = {start, std::uint32_t(newLength)};
    }
    if (garbage_ > std::size_t(live_) + kGarbageSlack)
        compact();
    // A single empty line without a break is the empty text.
    if (lines_ == 1 && live_ == 0 && !endsWithBreak_)
        clear();
}

void PasswordList::compact()
{
    VirtualBuffer fresh(text_.maxBytes());
    try {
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
    text_.release(used_ * sizeof(char16_t));
    text_ = std::move(fresh);
    used_ = at;
    garbage_ = 0;
}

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

bool PasswordList::sameLines(const PasswordList& other) const
{
    if (lines_ != other.lines_ || live_ != other.live_ || endsWithBreak_ != other.endsWithBreak_)
        return false;
    for (qsizetype i = 0; i < lines_; ++i)
        if (line(i) != other.line(i))
            return false;
    return true;
}

bool PasswordList::setText(QStringView text)
{
    PasswordList parsed;
    parsed.parseText(text.utf16(), text.size());
    if (sameLines(parsed))
        return false;
    swapStorage(parsed);
    return true;
}

void PasswordList::clear()
{
    text_.release(used_ * sizeof(char16_t));
    slots_.release(std::size_t(lines_) * sizeof(Slot));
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

void PasswordList::SaveToFile(const QString& path) const
{
    const TextEncoding encoding = encoding_ == TextEncoding::None ? TextEncoding::Ansi : encoding_;
    constexpr qsizetype kChunk = qsizetype(64) << 10;
    SafeFileWriter writer(path);
    QByteArray chunk;
    chunk.reserve(2 * kChunk);
    chunk.append(listFileMark(encoding));
    try {
        for (qsizetype i = 0; i < lines_; ++i) {
            appendEncoded(line(i), encoding, chunk);
            if (i + 1 < lines_ || endsWithBreak_)
                appendEncoded(u"\r\n", encoding, chunk);
            if (chunk.size() >= kChunk) {
                writer.write(chunk);
                chunk.resize(0);
            }
        }
        writer.write(chunk);
    } catch (...) {
        wipe(chunk.data(), std::size_t(chunk.capacity()));
        throw;
    }
    wipe(chunk.data(), std::size_t(chunk.capacity()));
    writer.commit();
}

bool PasswordList::LoadFromFile(const QString& path)
{
    FileReader reader(path);
    QByteArray bytes = reader.read(3);
    qsizetype markLength = 0;
    const TextEncoding encoding = detectListFileMark(bytes, &markLength);
    // The fewest code units the bytes after the mark can decode to.
    const qint64 unitsPerByteDivisor = encoding == TextEncoding::Utf8      ? 3
                                       : encoding == TextEncoding::Utf16LE ? 2
                                       : encoding == TextEncoding::Utf16BE ? 2
                                                                           : 1;
    const qint64 maxBody = Capacity * unitsPerByteDivisor + unitsPerByteDivisor - 1;
    if (reader.size() - markLength > maxBody) {
        encoding_ = encoding;
        throwCapacity();
    }
    bytes.append(reader.read(maxBody + markLength + 1 - bytes.size()));
    encoding_ = encoding;
    if (bytes.size() - markLength > maxBody)
        throwCapacity();

    const QByteArrayView body = QByteArrayView(bytes).sliced(markLength);
    PasswordList parsed;
    QString decoded;
    try {
        if (encoding == TextEncoding::Ansi &&
            std::all_of(body.begin(), body.end(), [](char b) { return (unsigned char)b < 0x80; })) {
            parsed.parseText(reinterpret_cast<const unsigned char*>(body.data()), body.size());
        } else {
            decoded = decodeListFile(bytes).text;
            parsed.parseText(QStringView(decoded).utf16(), decoded.size());
        }
    } catch (...) {
        wipe(bytes.data(), std::size_t(bytes.size()));
        wipe(decoded.data(), std::size_t(decoded.size()) * sizeof(char16_t));
        throw;
    }
    wipe(bytes.data(), std::size_t(bytes.size()));
    wipe(decoded.data(), std::size_t(decoded.size()) * sizeof(char16_t));
    if (sameLines(parsed))
        return false;
    swapStorage(parsed);
    return true;
}

} // namespace qv
