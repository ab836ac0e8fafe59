/*
 * Turns UTF-8 bytes into a list of distinct words in one pass over the lines. The built-in list
 * goes through the same function on its first use and is kept for later calls.
 */
#include "engine/WordList.h"

#include "engine/EngineError.h"

#include <QSet>
#include <QStringDecoder>

namespace qv {

extern const char kEffLargeWords[]; // wordlists/EffLargeWords.cpp.in

const QStringList& effLargeWords()
{
    static const QStringList words = readWordList(QByteArrayView(kEffLargeWords, qstrlen(kEffLargeWords)), QStringLiteral("eff-large"));
    return words;
}

QStringList readWordList(QByteArrayView data, const QString& name)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.sliced(3);
    QStringList words;
    QSet<QString> seen;
    qsizetype lineNumber = 0;
    while (!data.isEmpty()) {
        ++lineNumber;
        const qsizetype end = data.indexOf('\n');
        const QByteArrayView line = end < 0 ? data : data.first(end);
        data = end < 0 ? QByteArrayView() : data.sliced(end + 1);
        // Stateless makes a sequence cut short by the line's end an error of that line.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString word = QString(decoder(line)).trimmed();
        // The decoder works lazily: building the QString above runs it, so the flag is tested
        // after that.
        if (decoder.hasError())
            throw EngineError(ErrorCode::InputNotUtf8, {name, QString::number(lineNumber)});
        if (!word.isEmpty() && !seen.contains(word)) {
            seen.insert(word);
            words.append(word);
        }
    }
    return words;
}

} // namespace qv
