#pragma once

// tests/engine/data/real-text-lines.txt: "tag:text" lines of real text in
// many languages and scripts, comments after "#" (its sources are named in
// the file).

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>
#include <vector>

namespace qv::test {

struct CorpusLine {
    QString tag;
    QString text;
};

// The corpus's lines in order, or nullopt when the file cannot be read.
inline std::optional<std::vector<CorpusLine>> readTextCorpus(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::vector<CorpusLine> lines;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        if (raw.isEmpty() || raw.startsWith('#'))
            continue;
        const QString line = QString::fromUtf8(raw);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        lines.push_back({line.left(colon), line.mid(colon + 1)});
    }
    return lines;
}

} // namespace qv::test
