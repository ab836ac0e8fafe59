/*
 * Turns word list text into distinct words in the order first seen, and builds the carried list
 * once. readWordList cuts its input into lines, and decodes and checks each one before queuing the
 * word with its hash. Full batches go to DistinctWords, an open-addressing hash table whose slots
 * point into the word list it is building. The first word's line fixes whether the lines must
 * carry dice numbers. A failed check throws, so a caller gets a whole list or none.
 */
#include "engine/generation/WordList.h"

#include "engine/ControlCharacters.h"
#include "engine/EngineError.h"
#include "engine/Characters.h"

#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <string_view>

namespace qv {

extern const std::u16string_view kEffLargeWords[]; // wordlists/EffLargeWords.cpp.in
// The array is declared without a bound, so its length has to come from here.
extern const int kEffLargeWordCount;

namespace {

constexpr std::size_t kBatch = 32; // words whose places are fetched together

// The units of a leading dice number (digits 1 to 6, then white space before
// more text), as the EFF's and diceware's lists have; 0 when there is none.
qsizetype diceNumberLength(QStringView line)
{
    qsizetype at = 0;
    while (at < line.size() && line[at] >= u'1' && line[at] <= u'6')
        ++at;
    // Digits count as a dice number only with white space right after them: "1st" gives 0, and so
    // does a bare "123", which can thus be a word itself.
    if (at == 0 || at == line.size() || !line[at].isSpace())
        return 0;
    while (at < line.size() && line[at].isSpace())
        ++at;
    return at < line.size() ? at : 0;
}

} // namespace

const QStringList& effLargeWords()
{
    // Built once, from words split and checked when the program was built.
    static const QStringList words = [] {
        QStringList list;
        list.reserve(kEffLargeWordCount);
        for (int k = 0; k < kEffLargeWordCount; ++k)
            list.append(
                QString(reinterpret_cast<const QChar*>(kEffLargeWords[k].data()), qsizetype(kEffLargeWords[k].size())));
        return list;
    }();
    return words;
}

DistinctWords::DistinctWords(qsizetype expected)
{
    words_.reserve(expected);
    // The size stays a power of two, because hash & (size - 1) picks the slot; expecting 9 words
    // gives 32 slots.
    std::size_t size = 16;
    while (size < std::size_t(expected) * 2)
        size *= 2;
    slots_.assign(size, 0);
}

bool DistinctWords::add(QString word, std::uint32_t hash)
{
    // At most half the slots are ever filled, so the probe below always reaches an empty one. With
    // 16 slots, the ninth word makes 18 > 16 and doubles the table first.
    if (std::size_t(words_.size() + 1) * 2 > slots_.size())
        grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint64_t slot = slots_[at];
        if (slot == 0) {
            // The index is stored plus one, so even the first word with hash 0 leaves a slot that
            // differs from an empty one.
            slots_[at] = std::uint64_t(hash) << 32 | std::uint64_t(words_.size() + 1);
            words_.append(std::move(word));
            return true;
        }
        // The strings are compared only when all 32 bits of the hash agree, which spares most
        // reads of the words themselves.
        if (std::uint32_t(slot >> 32) == hash && words_[qsizetype(std::uint32_t(slot)) - 1] == word)
            return false;
    }
}

void DistinctWords::grow()
{
    std::vector<std::uint64_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (std::uint64_t slot : old) {
        if (slot == 0)
            continue;
        // The stored hash gives the new place without reading the word. The entries are already
        // distinct, so the first empty slot will do.
        std::size_t at = std::uint32_t(slot >> 32) & mask;
        while (slots_[at] != 0)
            at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

QStringList readWordList(QByteArrayView data, const QString& name)
{
    if (data.size() > kMaxWordListBytes)
        throw WordListError(
            QStringLiteral("%1: a word list may hold at most %2 MiB").arg(name).arg(kMaxWordListBytes >> 20));
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.sliced(3);
    // There are no more words than lines, so the table need not grow within the limit. The cap
    // keeps a file of mere line breaks from reserving room for millions of words.
    DistinctWords words(std::min(data.count('\n') + 1, kMaxWordListWords));
    std::vector<std::pair<QString, std::uint32_t>> batch;
    batch.reserve(kBatch);
    const auto addBatch = [&] {
        // Only a newly added word can pass the limit; repeats do not count towards it.
        for (auto& [word, hash] : batch)
            if (words.add(std::move(word), hash) && words.words().size() > kMaxWordListWords)
                throw WordListError(QStringLiteral("%1: more than %2 distinct words, more than a list needs")
                                        .arg(name)
                                        .arg(kMaxWordListWords));
        batch.clear();
    };
    qsizetype lineNumber = 0;
    // Set by the first word's line: whether each line begins with a dice number.
    std::optional<bool> diceNumbered;
    qsizetype firstLine = 0;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    while (!data.isEmpty()) {
        ++lineNumber;
        const qsizetype end = data.indexOf('\n');
        const QByteArrayView line = end < 0 ? data : data.first(end);
        data = end < 0 ? QByteArrayView() : data.sliced(end + 1);
        if (line.size() > kMaxWordBytes)
            throw WordListError(QStringLiteral("%1: line %2 is longer than %3 bytes, too long for a word")
                                    .arg(name)
                                    .arg(lineNumber)
                                    .arg(kMaxWordBytes));
        // Each line is decoded by itself, so a sequence cut off at its end is an error there and
        // does not run on into the next line.
        decoder.resetState();
        QString word = QString(decoder.decode(line)).trimmed();
        // This must follow the conversion to QString, which is what runs the decoder.
        if (decoder.hasError())
            throw EngineError(ErrorCode::InputNotUtf8, {name, QString::number(lineNumber)});
        if (word.isEmpty())
            continue;
        const qsizetype number = diceNumberLength(word);
        if (!diceNumbered) {
            diceNumbered = number > 0;
            firstLine = lineNumber;
        }
        if (*diceNumbered) {
            if (number == 0)
                throw WordListError(QStringLiteral("%1: line %2 has no dice number before its word, unlike line %3")
                                        .arg(name)
                                        .arg(lineNumber)
                                        .arg(firstLine));
            word = word.sliced(number).trimmed();
        }
        if (const qsizetype at = firstControlCharacter(word); at >= 0)
            throw WordListError(QStringLiteral("%1: line %2 holds %3, a control character; a word may hold none")
                                    .arg(name)
                                    .arg(lineNumber)
                                    .arg(characterCode(characterAt(word, at).first)));
        // This runs after the number and its white space are cut. It also refuses a numbered line
        // in a list whose first word had no number.
        if (const auto space = std::find_if(word.begin(), word.end(), [](QChar c) { return c.isSpace(); });
            space != word.end())
            throw WordListError(
                QStringLiteral("%1: line %2 holds %3, a space; a word may hold none (a list is one word a line, "
                               "after an optional dice number)")
                    .arg(name)
                    .arg(lineNumber)
                    .arg(characterCode(space->unicode())));
        const std::uint32_t hash = DistinctWords::hashOf(word);
        words.prefetch(hash);
        batch.emplace_back(std::move(word), hash);
        if (batch.size() == kBatch)
            addBatch();
    }
    // The last batch is usually not full and would otherwise be lost.
    addBatch();
    return words.take();
}

} // namespace qv
