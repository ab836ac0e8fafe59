// The window's Open on arbitrary file bytes, as far as it decides what a file
// is: sniffSealed on the whole and on growing prefixes (which must never
// contradict the whole), startsSealed through a FileReader (which must hand
// every byte back, in order), and sealedFor, the header's stanzas read to
// tell a passphrase-sealed list from a key-sealed one. Only EngineError may
// escape, and only where the header does not parse.
#include "engine/EngineError.h"
#include "engine/storage/FileReader.h"
#include "engine/storage/SealedList.h"

#include <QByteArray>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

QString scratch() { return QStringLiteral("/tmp/qv_fuzz_sealed_sniff_%1").arg(qint64(getpid())); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
    const qv::SealedStart whole = qv::sniffSealed(file, true);
    check(whole != qv::SealedStart::Undecided);

    // A prefix decides only what the whole file decides.
    for (qsizetype cut = 1; cut < file.size(); cut = cut * 2 + 1) {
        const qv::SealedStart part = qv::sniffSealed(QByteArrayView(file).first(cut), false);
        check(part == qv::SealedStart::Undecided || part == whole);
    }

    // The header's stanzas: known for every file found sealed.
    std::optional<qv::SealedFor> sealedFor;
    bool refused = false;
    try {
        sealedFor = qv::sealedFor(file);
    } catch (const qv::EngineError&) {
        refused = true;
    }
    if (whole == qv::SealedStart::Sealed)
        check(sealedFor.has_value());
    if (sealedFor) {
        try {
            qv::checkOpenableWith(*sealedFor, *sealedFor == qv::SealedFor::Keys);
        } catch (const qv::EngineError&) {
            check(false);
        }
    }
    (void)refused;

    // Read as the window reads: the look at the start goes back to the reader.
    const QString path = scratch();
    {
        QFile out(path);
        check(out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(file) == file.size());
    }
    {
        qv::FileReader reader(path);
        check(qv::startsSealed(reader) == (whole == qv::SealedStart::Sealed));
        const QByteArray again = reader.readAll();
        check(again == file);
    }
    QFile::remove(path);
    return 0;
}
