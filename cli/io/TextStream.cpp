#include "cli/io/TextStream.h"

#include "engine/EngineError.h"

#include <algorithm>
#include <cstring>

namespace qv::cli {
namespace {

constexpr std::size_t kChunk = std::size_t(1) << 16;

} // namespace

bool decodeUtf8(const std::uint8_t* bytes, std::size_t size, SecretText& line)
{
    const QByteArrayView view(reinterpret_cast<const char*>(bytes), qsizetype(size));
    const Utf8Scan scan = scanUtf8(view);
    line.resize(qsizetype(size));
    if (scan.invalid || scan.complete < view.size()) {
        line.clear();
        return false;
    }
    line.resize(decodeUtf8Into(view, line.data()));
    return true;
}

namespace {

std::optional<ListFileForm> toldForm(std::optional<TextEncoding> unmarked)
{
    if (!unmarked)
        return std::nullopt;
    const bool utf8 = *unmarked == TextEncoding::Utf8 || *unmarked == TextEncoding::Utf8Unmarked;
    return ListFileForm{utf8 ? TextEncoding::Utf8Unmarked : TextEncoding::Ansi};
}

} // namespace

LineReader::LineReader(Input& input, std::optional<TextEncoding> unmarked, qsizetype maxLine)
    : input_(input), chunk_(kChunk), decoder_([this](QStringView text, bool lineEnds) { part(text, lineEnds); },
                                              toldForm(unmarked), [this] { notUtf8(); }),
      maxLine_(maxLine)
{
    settled_ = unmarked.has_value();
    if (unmarked)
        encoding_ = *unmarked;
    while (!decoder_.markKnown())
        feed();
    const TextEncoding marked = decoder_.form().encoding;
    hasMark_ = marked == TextEncoding::Utf8 || marked == TextEncoding::Utf16LE || marked == TextEncoding::Utf16BE;
    if (hasMark_)
        encoding_ = marked;
}

// Hands the decoder the input's next bytes, or tells it the end.
void LineReader::feed()
{
    // Every complete line was given: the open one moves to the front.
    const qsizetype open = pendingUnits() - taken_;
    if (open > 0) // an empty buffer may have no storage at all
        std::memmove(pending_.data(), pending_.data() + 2 * taken_, std::size_t(open) * 2);
    pending_.resize(std::size_t(open) * 2);
    open_ -= taken_;
    taken_ = 0;
    const qsizetype got = input_.read(chunk_.data(), qsizetype(chunk_.size()));
    if (got == 0) {
        ended_ = true;
        decoder_.finish();
        return;
    }
    decoder_.write(QByteArrayView(reinterpret_cast<const char*>(chunk_.data()), got));
}

void LineReader::part(QStringView text, bool lineEnds)
{
    if (badLine_ || longLine_)
        return;
    pending_.append(text.utf16(), std::size_t(text.size()) * 2);
    checkOpenLength();
    if (!lineEnds || longLine_)
        return;
    const QStringView line(pendingData() + open_, pendingUnits() - open_);
    // Decoded as UTF-8 while nothing is settled: a line above 127 settles it.
    if (!settled_ && std::any_of(line.begin(), line.end(), [](QChar c) { return c.unicode() >= 0x80; })) {
        settled_ = true;
        encoding_ = TextEncoding::Utf8;
    }
    lengths_.push_back(line.size());
    open_ = pendingUnits();
}

// Past the bound the open line is dropped and nothing more is kept, so a
// line without end takes no more memory than the bound.
void LineReader::checkOpenLength()
{
    const QStringView open(pendingData() + open_, pendingUnits() - open_);
    // Units first: a pair is two of them but one character.
    if (open.size() <= maxLine_ ||
        open.size() - std::count_if(open.begin(), open.end(), [](QChar c) { return c.isLowSurrogate(); }) <= maxLine_)
        return;
    longLine_ = lineNumber_ + qint64(lengths_.size()) + 1;
    pending_.resize(std::size_t(open_) * 2);
}

// The open line is not UTF-8: the first line above 127, read as the code
// page after all, or one after the encoding was settled.
void LineReader::notUtf8()
{
    if (longLine_)
        return;
    if (decoder_.form().encoding != TextEncoding::Utf8 && !settled_) {
        settled_ = true;
        encoding_ = TextEncoding::Ansi;
        const QStringView open(pendingData() + open_, pendingUnits() - open_);
        SecretBytes bytes(std::size_t(open.size()) * 3);
        const qsizetype n = encodeInto(open, TextEncoding::Utf8, reinterpret_cast<char*>(bytes.data()));
        pending_.resize(std::size_t(open_ + n) * 2);
        decodeCodePageInto(QByteArrayView(reinterpret_cast<const char*>(bytes.data()), n), pendingData() + open_);
        checkOpenLength();
        return;
    }
    badLine_ = lineNumber_ + qint64(lengths_.size()) + 1;
    pending_.resize(std::size_t(open_) * 2);
}

bool LineReader::next(SecretText& line)
{
    while (lengths_.empty()) {
        if (badLine_)
            throw EngineError(ErrorCode::InputNotUtf8, {input_.name(), QString::number(badLine_)});
        if (longLine_)
            throw EngineError(ErrorCode::LineTooLong,
                              {input_.name(), QString::number(longLine_), QString::number(maxLine_)});
        if (ended_) {
            line.clear();
            return false;
        }
        feed();
    }
    const qsizetype length = lengths_.front();
    lengths_.pop_front();
    line.resize(length);
    std::copy(pendingData() + taken_, pendingData() + taken_ + length, line.data());
    taken_ += length;
    ++lineNumber_;
    return true;
}

TextEncoding LineReader::scanUnmarked(Input& input)
{
    LineReader reader(input);
    if (reader.hasMark())
        return reader.encoding();
    SecretText line;
    try {
        while (reader.next(line)) {
        }
    } catch (const EngineError& error) {
        if (error.code() != ErrorCode::InputNotUtf8)
            throw;
        return TextEncoding::Ansi;
    }
    return reader.settled_ ? reader.encoding() : TextEncoding::Ansi;
}

} // namespace qv::cli
