// A --wordlist file of arbitrary bytes: read whole, or refused with
// EngineError (not UTF-8) or WordListError (bounds, control characters).
// What it reads holds distinct words, each without white space or a
// control character in it, each found in the input (a dice number dropped); the phrase words made
// from them (the first byte picks the separator) split back.
#include "engine/ControlCharacters.h"
#include "engine/EngineError.h"
#include "engine/generation/PhraseGenerator.h"
#include "engine/generation/WordList.h"

#include <QByteArrayView>
#include <QSet>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QStringList words;
    try {
        words = qv::readWordList(bytes, QStringLiteral("fuzz"));
    } catch (const qv::EngineError& e) {
        if (e.code() != qv::ErrorCode::InputNotUtf8)
            std::abort();
        return 0;
    } catch (const qv::WordListError& e) {
        if (!e.message().startsWith(u"fuzz: "))
            std::abort();
        return 0;
    }
    if (words.size() > qv::kMaxWordListWords || QSet<QString>(words.begin(), words.end()).size() != words.size())
        std::abort();
    const QByteArray input = bytes.toByteArray();
    for (const QString& word : std::as_const(words))
        if (word.isEmpty() || word != word.trimmed() || qv::firstControlCharacter(word) >= 0 ||
            std::any_of(word.begin(), word.end(), [](QChar c) { return c.isSpace(); }) ||
            !input.contains(word.toUtf8()))
            std::abort();

    static const QString separators[] = {QStringLiteral("-"), QString(), QStringLiteral(" "), QStringLiteral("ab")};
    const QString& separator = separators[data[0] % 4];
    const QStringList phrase = qv::phraseWords(words, separator, data[0] & 4, {});
    for (const QString& word : phrase)
        if (!separator.isEmpty() && word.contains(separator))
            std::abort();
    return 0;
}
