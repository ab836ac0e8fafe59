// ListFileDecoder on arbitrary file bytes fed in pieces: the lines it gives
// when exact(), and always when told the form, are those of decodeListFile
// read whole and split by setText; its form is the whole file's; a pair is
// never split between parts; and it calls the not-UTF-8 handler exactly when
// bytes read as UTF-8 are not.
// The first input byte steers: odd values insert 65536 - mark - (byte / 2 % 8)
// bytes 'x' right after the mark, moving the rest across the decoder's first
// 64 KiB piece; byte / 16 is the size of the pieces fed (0: all at once).
#include "engine/storage/ListFile.h"
#include "engine/storage/PasswordList.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

struct Reading {
    std::vector<QString> lines;
    bool endsWithBreak = false;
    qv::ListFileForm form;
    bool exact = false;
    int notUtf8 = 0;
};

Reading read(const QByteArray& file, qsizetype piece, std::optional<qv::ListFileForm> told)
{
    Reading reading;
    QString line;
    bool endedHigh = false;
    qv::ListFileDecoder decoder(
        [&](QStringView part, bool lineEnds) {
            check(!(endedHigh && !part.isEmpty() && part.front().isLowSurrogate()));
            endedHigh = !lineEnds && !part.isEmpty() && part.back().isHighSurrogate();
            line += part;
            if (lineEnds)
                reading.lines.push_back(std::exchange(line, QString()));
        },
        told, [&] { ++reading.notUtf8; });
    for (qsizetype at = 0; at < file.size(); at += piece)
        decoder.write(QByteArrayView(file).sliced(at, std::min(piece, file.size() - at)));
    decoder.finish();
    reading.endsWithBreak = decoder.endedWithBreak();
    reading.form = decoder.form();
    reading.exact = decoder.exact();
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1u << 16))
        return 0;
    const unsigned selector = data[0];
    QByteArray file(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    qsizetype markLength = 0;
    const qv::TextEncoding mark = qv::detectListFileMark(file, &markLength);
    if (selector & 1)
        file.insert(markLength, QByteArray(65536 - markLength - qsizetype(selector / 2 % 8), 'x'));
    const qsizetype piece = selector / 16 ? qsizetype(selector / 16) : file.size() + 1;

    const qv::DecodedText decoded = qv::decodeListFile(file);
    qv::PasswordList whole;
    whole.setText(decoded.text);
    const auto sameAsWhole = [&](const Reading& reading) {
        check(qsizetype(reading.lines.size()) == whole.lineCount());
        for (qsizetype i = 0; i < whole.lineCount(); ++i)
            check(reading.lines[std::size_t(i)] == whole.line(i));
        check(reading.endsWithBreak == whole.endsWithLineBreak());
    };
    // Bytes read as UTF-8 that are not: after a UTF-8 mark, or without a mark.
    const qv::Utf8Scan scan = qv::scanUtf8(QByteArrayView(file).sliced(markLength));
    const bool utf8 = mark == qv::TextEncoding::Utf8 || mark == qv::TextEncoding::Ansi;
    const bool notUtf8 = utf8 && (scan.invalid || scan.complete < file.size() - markLength);

    const Reading guessed = read(file, piece, std::nullopt);
    check(guessed.form.encoding == decoded.encoding);
    check(guessed.form.broken == (mark == qv::TextEncoding::Utf8 && notUtf8));
    check(guessed.notUtf8 == (notUtf8 ? 1 : 0));
    if (guessed.exact)
        sameAsWhole(guessed);
    const Reading told = read(file, piece, guessed.form);
    check(told.exact && told.form == guessed.form);
    sameAsWhole(told);
    return 0;
}
