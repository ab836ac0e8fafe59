/*
 * Sends bytes to standard output or a file, and picks the form of a list written back. Output
 * holds a SafeFileWriter only for a named file: sink feeds it, and commit must follow the last
 * write. Standard output needs no commit, since its bytes have already gone out.
 */
#include "cli/io/Output.h"

#include "cli/io/Arguments.h"
#include "engine/EngineError.h"
#include "engine/storage/SafeFileWriter.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

namespace qv::cli {

void writeStandardOutput(const void* bytes, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    while (size > 0) {
        const ssize_t put = ::write(1, p, size);
        if (put < 0 && errno == EINTR)
            continue;
        // Seen only while SIGPIPE is ignored, caught or blocked; by default the signal ends the
        // process first.
        if (put < 0 && errno == EPIPE)
            throw ReaderGone{};
        if (put < 0)
            throw EngineError(ErrorCode::CannotWriteOutput, {systemReason(errno)});
        p += put;
        size -= std::size_t(put);
    }
}

void printOut(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    writeStandardOutput(bytes.constData(), std::size_t(bytes.size()));
}

void printError(const QString& message)
{
    std::fprintf(stderr, "quorvane-cli: %s\n", message.toLocal8Bit().constData());
}

Output::Output(const ListOutput& output)
{
    if (output.path && *output.path != u"-")
        file_ = std::make_unique<SafeFileWriter>(argumentPath(*output.path));
}

// Defined here because unique_ptr needs the complete SafeFileWriter to delete it.
Output::~Output() = default;

ListFileWriter::Sink Output::sink()
{
    // The sink holds a bare pointer, so it must not outlive this Output.
    if (file_)
        return [file = file_.get()](QByteArrayView bytes) { file->write(bytes); };
    return [](QByteArrayView bytes) { writeStandardOutput(bytes.data(), std::size_t(bytes.size())); };
}

void Output::commit()
{
    if (file_)
        file_->commit();
}

ListFormat outputFormat(const ListOutput& output, const SaveEncodingChooser& chooser, TextEncoding marked)
{
    if (output.savedList)
        return {chooser.result(), LineBreak::CrLf};
    // UTF-16 holds any text; UTF-8 none with a lone surrogate.
    if (marked == TextEncoding::Utf16LE || marked == TextEncoding::Utf16BE)
        return {marked, LineBreak::Lf};
    // Comes before the UTF-8 choice, so a lone surrogate overrides even a UTF-8 mark.
    if (!chooser.validUtf16())
        return {TextEncoding::Utf16LE, LineBreak::Lf};
    return {marked == TextEncoding::Utf8 ? TextEncoding::Utf8 : TextEncoding::Utf8Unmarked, LineBreak::Lf};
}

} // namespace qv::cli
