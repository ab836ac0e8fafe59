// Loading and saving a list file: the list's side of ListFile's codec,
// streamed a chunk at a time so no whole copy of the file or of the text is
// ever made.

#include "engine/storage/PasswordList.h"

#include "crypto/secret.h"
#include "engine/EngineError.h"
#include "engine/storage/FileReader.h"
#include "engine/storage/ListFile.h"
#include "engine/storage/ListFileWriter.h"
#include "engine/storage/SafeFileWriter.h"

#include <algorithm>
#include <cstring>

namespace qv {
namespace {

constexpr qsizetype kFileChunk = qsizetype(64) << 10;
// Room in front of a chunk for the bytes of a UTF-8 sequence or UTF-16 unit
// that the previous chunk cut off.
constexpr qsizetype kCarry = 4;

// Sets the list's encoding however the load ends once the file was read from.
class EncodingOnExit {
public:
    EncodingOnExit(TextEncoding& target, const TextEncoding& value) : target_(target), value_(value) {}
    ~EncodingOnExit() { target_ = value_; }
    EncodingOnExit(const EncodingOnExit&) = delete;
    EncodingOnExit& operator=(const EncodingOnExit&) = delete;

private:
    TextEncoding& target_;
    const TextEncoding& value_;
};

} // namespace

bool PasswordList::LoadFromFile(const QString& path)
{
    FileReader reader(path);
    return LoadFromFile(reader);
}

bool PasswordList::LoadFromFile(FileReader& reader)
{
    SecretBytes bytes(std::size_t(kCarry + kFileChunk));
    SecretBytes wide(std::size_t(kCarry + kFileChunk) * sizeof(char16_t));
    char* const chunk = reinterpret_cast<char*>(bytes.data()) + kCarry;
    auto* const out = reinterpret_cast<char16_t*>(wide.data());

    qsizetype filled = reader.readInto(chunk, kFileChunk);
    qsizetype markLength = 0;
    const TextEncoding marked = detectListFileMark(QByteArrayView(chunk, filled), &markLength);
    TextEncoding encoding = marked;
    const EncodingOnExit setEncoding(encoding_, encoding);
    // The fewest code units the bytes after the mark can decode to: an
    // unmarked file may be UTF-8.
    const qint64 perUnit = marked == TextEncoding::Ansi ? 3 : maxBytesPerUnit(marked);
    if (reader.size() - markLength > Capacity * perUnit + perUnit - 1)
        throw EngineError(ErrorCode::CapacityExceeded);

    PasswordList parsed;
    bool brokenUtf8 = false; // after a UTF-8 mark: the empty text
    bool codePage = false;   // an unmarked file known not to be UTF-8
    qsizetype carried = 0;
    const auto asCodePage = [&](QByteArrayView data) {
        if (encoding == TextEncoding::Utf8Unmarked)
            parsed.recodeParsedAsCodePage();
        encoding = TextEncoding::Ansi;
        codePage = true;
        decodeCodePageInto(data, out);
        parsed.parseChunk(out, data.size());
    };
    // Parses data (carried bytes, then a chunk); returns how many of its last
    // bytes wait for the next chunk.
    const TextEncoding before = encoding_;
    const auto decode = [&](QByteArrayView data) -> qsizetype {
        if (marked != TextEncoding::Utf16LE && marked != TextEncoding::Utf16BE &&
            std::memchr(data.data(), 0, std::size_t(data.size()))) {
            encoding = before;
            throw EngineError(ErrorCode::NotTextList);
        }
        switch (marked) {
        case TextEncoding::Utf16LE:
        case TextEncoding::Utf16BE: {
            const qsizetype n = data.size() / 2;
            const auto* in = reinterpret_cast<const unsigned char*>(data.data());
            const int high = marked == TextEncoding::Utf16BE ? 0 : 1;
            for (qsizetype k = 0; k < n; ++k)
                out[k] = char16_t(in[2 * k + high] << 8 | in[2 * k + 1 - high]);
            parsed.parseChunk(out, n);
            return data.size() % 2;
        }
        case TextEncoding::Utf8: {
            const Utf8Scan scan = scanUtf8(data);
            if (scan.invalid) {
                brokenUtf8 = true;
                return 0;
            }
            parsed.parseChunk(out, decodeUtf8Into(data.first(scan.complete), out));
            return data.size() - scan.complete;
        }
        default: {
            if (codePage) {
                asCodePage(data);
                return 0;
            }
            const Utf8Scan scan = scanUtf8(data);
            if (scan.invalid) {
                asCodePage(data);
                return 0;
            }
            if (scan.nonAscii) {
                encoding = TextEncoding::Utf8Unmarked;
                parsed.parseChunk(out, decodeUtf8Into(data.first(scan.complete), out));
            } else {
                // ASCII reads the same either way, straight from the bytes.
                parsed.parseChunk(reinterpret_cast<const unsigned char*>(data.data()), scan.complete);
            }
            return data.size() - scan.complete;
        }
        }
    };

    QByteArrayView data(chunk + markLength, filled - markLength);
    while (!brokenUtf8) {
        carried = decode(data);
        if (carried)
            std::memmove(chunk - carried, data.data() + data.size() - carried, std::size_t(carried));
        filled = reader.readInto(chunk, kFileChunk);
        if (filled == 0)
            break;
        data = QByteArrayView(chunk - carried, carried + filled);
    }
    // What is left is a cut-off sequence: no UTF-8 after all; an odd last
    // byte of UTF-16 is dropped.
    if (carried && marked == TextEncoding::Utf8)
        brokenUtf8 = true;
    else if (carried && marked == TextEncoding::Ansi)
        asCodePage(QByteArrayView(chunk - carried, carried));
    if (brokenUtf8)
        parsed = PasswordList();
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
