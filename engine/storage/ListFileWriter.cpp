/*
 * Encodes lines into one buffer and hands the sink a piece once 65536 bytes have gathered. The
 * break is written before each line but the first, so nothing follows the last line until finish()
 * decides on a closing break. A line begun in parts has to be completed before line() is called,
 * which does not look at open_. finish() must come last, as a remainder below the limit is still
 * in the buffer.
 */
#include "engine/storage/ListFileWriter.h"

#include "engine/storage/ListFile.h"

#include <algorithm>

namespace qv {
namespace {

constexpr qsizetype kChunkUnits = qsizetype(64) << 10;

} // namespace

ListFileWriter::ListFileWriter(ListFormat format, Sink sink)
    : format_(format), sink_(std::move(sink)), buffer_(std::size_t(4 * kChunkUnits))
{
    // The mark is only buffered here, so a list without lines still gets it when finish() flushes.
    const QByteArrayView mark = listFileMark(format_.encoding);
    std::copy(mark.begin(), mark.end(), reinterpret_cast<char*>(buffer_.data()));
    used_ = mark.size();
}

void ListFileWriter::line(QStringView text)
{
    const QStringView lineBreak = format_.lineBreak == LineBreak::CrLf ? QStringView(u"\r\n") : QStringView(u"\n");
    const bool first = std::exchange(first_, false);
    // An upper bound, with a break counted for the first line too; the exact size shows only in
    // encoding.
    const qsizetype room = maxBytesPerUnit(format_.encoding) * (text.size() + lineBreak.size());
    if (used_ + room <= qsizetype(buffer_.size())) {
        // The common case, a password: straight into the buffer.
        char* const base = reinterpret_cast<char*>(buffer_.data());
        if (!first)
            used_ += encodeInto(lineBreak, format_.encoding, base + used_);
        used_ += encodeInto(text, format_.encoding, base + used_);
    } else {
        if (!first)
            put(lineBreak);
        put(text);
    }
    if (used_ >= kChunkUnits)
        flush();
}

void ListFileWriter::part(QStringView text, bool lineEnds)
{
    if (!open_ && !std::exchange(first_, false))
        put(format_.lineBreak == LineBreak::CrLf ? QStringView(u"\r\n") : QStringView(u"\n"));
    open_ = !lineEnds;
    put(text);
    if (used_ >= kChunkUnits)
        flush();
}

void ListFileWriter::finish(FinalBreak finalBreak)
{
    if (finalBreak == FinalBreak::Yes && !first_)
        put(format_.lineBreak == LineBreak::CrLf ? QStringView(u"\r\n") : QStringView(u"\n"));
    flush();
}

// A long line goes in pieces, so the buffer never grows.
void ListFileWriter::put(QStringView text)
{
    char* const base = reinterpret_cast<char*>(buffer_.data());
    const qsizetype perUnit = maxBytesPerUnit(format_.encoding);
    while (!text.isEmpty()) {
        qsizetype n = std::min(text.size(), kChunkUnits);
        // A surrogate pair stays in one piece.
        if (n < text.size() && QChar::isHighSurrogate(text[n - 1].unicode()))
            --n;
        // After a flush a full piece fits: at UTF-8's 3 bytes a unit it takes 196608 of the 262144
        // bytes.
        if (used_ + perUnit * n > qsizetype(buffer_.size()))
            flush();
        used_ += encodeInto(text.first(n), format_.encoding, base + used_);
        text = text.sliced(n);
    }
}

void ListFileWriter::flush()
{
    if (used_ > 0)
        sink_(QByteArrayView(reinterpret_cast<const char*>(buffer_.data()), used_));
    used_ = 0;
}

} // namespace qv
