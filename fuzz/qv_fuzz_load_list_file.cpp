// PasswordList::LoadFromFile on arbitrary file bytes. The streaming loader
// (mark detection, the decoders, lines split across 64 KiB reads, the late
// switch from UTF-8 to the code page) must agree with decodeListFile followed
// by setText on text, lines, encoding and availability; and what it loaded
// must save and load back as the same text. A NUL byte without a UTF-16 mark
// is refused, the list unchanged.
// The first input byte chooses padding that moves the rest across the first
// read boundary: odd values insert 65536 - mark - (byte / 2 % 8) bytes 'x'
// right after the mark.
#include "engine/EngineError.h"
#include "engine/storage/ListFile.h"
#include "engine/storage/PasswordList.h"

#include <QByteArray>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

QString scratch(const char* what)
{
    return QStringLiteral("/tmp/qv_fuzz_load_%1_%2").arg(qint64(getpid())).arg(QLatin1String(what));
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1u << 16))
        return 0;
    const unsigned selector = data[0];
    QByteArray file(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (selector & 1) {
        qsizetype mark = 0;
        qv::detectListFileMark(file, &mark);
        file.insert(mark, QByteArray(65536 - mark - qsizetype(selector / 2 % 8), 'x'));
    }
    const QString in = scratch("in"), out = scratch("out");
    writeFile(in, file);

    qv::PasswordList loaded;
    qsizetype markLength = 0;
    const qv::TextEncoding mark = qv::detectListFileMark(file, &markLength);
    const bool binary = mark != qv::TextEncoding::Utf16LE && mark != qv::TextEncoding::Utf16BE && file.contains('\0');
    try {
        loaded.LoadFromFile(in);
        check(!binary);
    } catch (const qv::EngineError& e) {
        check(binary && e.code() == qv::ErrorCode::NotTextList && loaded.isEmpty() &&
              loaded.encoding() == qv::TextEncoding::None);
        QFile::remove(in);
        return 0;
    }
    const qv::DecodedText decoded = qv::decodeListFile(file);
    qv::PasswordList parsed;
    parsed.setText(decoded.text);
    check(loaded.encoding() == decoded.encoding);
    check(loaded.lineCount() == parsed.lineCount());
    check(loaded.endsWithLineBreak() == parsed.endsWithLineBreak());
    check(loaded.availability() == parsed.availability());
    const QString text = loaded.text();
    check(text == parsed.text());
    for (qsizetype i = 0; i < loaded.lineCount(); ++i)
        check(loaded.line(i) == parsed.line(i));

    loaded.SaveToFile(out);
    qv::PasswordList again;
    again.LoadFromFile(out);
    check(again.text() == text);
    QFile::remove(in);
    QFile::remove(out);
    return 0;
}
