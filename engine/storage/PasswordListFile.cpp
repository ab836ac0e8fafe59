// Loading and saving a list file: the list's side of ListFileDecoder and
// ListFileWriter, streamed a chunk at a time so no whole copy of the file or
// of the text is ever made.

#include "engine/storage/PasswordList.h"

#include "crypto/secret.h"
#include "engine/EngineError.h"
#include "engine/storage/FileReader.h"
#include "engine/storage/ListFile.h"
#include "engine/storage/ListFileWriter.h"
#include "engine/storage/SafeFileWriter.h"

#include <QScopeGuard>

#include <cstring>

namespace qv {
namespace {

constexpr qsizetype kFileChunk = qsizetype(64) << 10;

} // namespace

// Here, beside its one caller, so the decoder's sink can take it inline.
void PasswordList::parsePart(QStringView part, bool lineEnds)
{
    // A call a line: the buffers grow only when they must, and the copy
    // counts as it goes.
    const qsizetype length = part.size();
    if ((used_ + std::size_t(length)) * sizeof(char16_t) > text_.committed())
        ensureText(used_ + std::size_t(length));
    firstLine_ = FirstLine::Unknown;
    const char16_t* in = part.utf16();
    char16_t* const out = units() + used_;
    qsizetype visible = 0;
    for (qsizetype k = 0; k < length; ++k) {
        out[k] = in[k];
        visible += in[k] > 0x20;
    }
    visible_ += visible;
    used_ += std::size_t(length);
    if (lineEnds) {
        if ((std::size_t(lines_) + 1) * sizeof(Slot) > slots_.committed())
            ensureSlots(std::size_t(lines_) + 1);
        lineSlots()[lines_] = {openLine_, std::uint32_t(used_ - openLine_)};
        ++lines_;
        openLine_ = std::uint32_t(used_);
    }
    live_ = qsizetype(used_);
    if (live_ + 2 * lines_ > Capacity)
        throw EngineError(ErrorCode::CapacityExceeded);
}

bool PasswordList::LoadFromFile(const QString& path)
{
    FileReader reader(path);
    return LoadFromFile(reader);
}

bool PasswordList::LoadFromFile(FileReader& reader)
{
    SecretBytes buffer{std::size_t(kFileChunk)};
    char* const chunk = reinterpret_cast<char*>(buffer.data());
    QByteArrayView data(chunk, reader.readInto(chunk, kFileChunk));
    qsizetype markLength = 0;
    const TextEncoding marked = detectListFileMark(data, &markLength);
    // The fewest code units the bytes after the mark can decode to: an
    // unmarked file may be UTF-8.
    const qint64 perUnit = marked == TextEncoding::Ansi ? 3 : maxBytesPerUnit(marked);
    if (reader.size() - markLength > Capacity * perUnit + perUnit - 1) {
        encoding_ = marked;
        throw EngineError(ErrorCode::CapacityExceeded);
    }

    PasswordList parsed;
    const ListFileDecoder* reading = nullptr;
    ListFileDecoder decoder([&parsed](QStringView part, bool lineEnds) { parsed.parsePart(part, lineEnds); },
                            std::nullopt,
                            [&parsed, &reading] {
                                // Recoded in place: exact, because line breaks
                                // are ASCII and never part of a UTF-8 sequence.
                                if (reading->form().encoding == TextEncoding::Utf8Unmarked)
                                    parsed.recodeParsedAsCodePage();
                            });
    reading = &decoder;
    // However the load ends, but for a file that is no text, the list
    // remembers the encoding its bytes showed so far.
    bool text = true;
    const auto remember = qScopeGuard([&] {
        if (text)
            encoding_ = decoder.form().encoding;
    });
    const bool wide = marked == TextEncoding::Utf16LE || marked == TextEncoding::Utf16BE;
    // After a UTF-8 mark, bytes that are not UTF-8 make the empty text: the
    // rest is not read.
    while (!data.isEmpty() && !decoder.form().broken) {
        if (!wide && std::memchr(data.data(), 0, std::size_t(data.size()))) {
            text = false;
            throw EngineError(ErrorCode::NotTextList);
        }
        decoder.write(data);
        data = QByteArrayView(chunk, reader.readInto(chunk, kFileChunk));
    }
    decoder.finish();
    if (decoder.form().broken)
        parsed = PasswordList();
    parsed.endsWithBreak_ = decoder.endedWithBreak();
    parsed.finishParse();
    return adoptIfDifferent(parsed);
}

void PasswordList::SaveToFile(const QString& path) const
{
    SaveEncodingChooser chooser(encoding_);
    for (qsizetype i = 0; i < lines_; ++i)
        chooser.addLine(lineAt(i));

    SafeFileWriter file(path);
    ListFileWriter writer({chooser.result(), LineBreak::CrLf}, [&file](QByteArrayView bytes) { file.write(bytes); });
    // lineAt, not line(): no range check a line on a million-line save.
    for (qsizetype i = 0; i < lines_; ++i)
        writer.line(lineAt(i));
    writer.finish(endsWithBreak_ ? FinalBreak::Yes : FinalBreak::No);
    file.commit();
}

} // namespace qv
