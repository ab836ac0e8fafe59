/*
 * Reads a word list whole, in blocks of 64 KiB, and hands it to the parser with its display name.
 */
#include "cli/commands/WordListFile.h"

#include "cli/io/Input.h"
#include "engine/generation/WordList.h"

#include <QByteArray>

#include <cstdint>

namespace qv::cli {

QString wordListName(const QString& path) { return path == u"-" ? QStringLiteral("standard input") : path; }

QStringList readWordListFile(const QString& path)
{
    Input input(path);
    QByteArray data;
    std::uint8_t buffer[65536];
    while (const qsizetype n = input.read(buffer, qsizetype(sizeof buffer))) {
        // Checked before the append, so data never passes the bound; exactly kMaxWordListBytes is
        // accepted. The shift by 20 turns bytes into MiB: 1048576 gives 1.
        if (data.size() + n > kMaxWordListBytes)
            throw WordListError(QStringLiteral("%1: a word list may hold at most %2 MiB")
                                    .arg(wordListName(path))
                                    .arg(kMaxWordListBytes >> 20));
        data.append(reinterpret_cast<const char*>(buffer), n);
    }
    return readWordList(data, wordListName(path));
}

} // namespace qv::cli
