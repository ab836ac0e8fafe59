/*
 * Prepares words so that a phrase can be split back into its parts, then draws phrases and counts
 * the distinct ones. phraseWords() filters the list first, insertableCharacters() then picks
 * digits or symbols that neither those words nor the separator hold, and PhraseGenerator takes
 * both results. Its constructor fixes the buffer size and the count, and next() writes into the
 * caller's buffer. The count is right just for input prepared this way, which the constructor does
 * not check.
 */
#include "engine/generation/PhraseGenerator.h"

#include "engine/generation/CharacterExclusion.h"
#include "engine/Characters.h"
#include "engine/generation/RandomSource.h"
#include "engine/generation/WordList.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace qv {

namespace {

qsizetype firstCharacterUnits(QStringView text)
{
    return text.size() >= 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate() ? 2 : 1;
}

// Whether the separator stands in word + separator anywhere but after word:
// inside the word, or begun by the word's end.
bool blursSeparator(QStringView word, QStringView separator)
{
    if (word.contains(separator))
        return true;
    const qsizetype size = separator.size();
    // k is how many of the separator's units the word already supplies. With "--", "a-" is refused
    // at k = 1: "a---" holds the separator one unit early. With "-+", "a-" passes, as '-' would
    // have to equal '+'. A separator of one unit skips the loop.
    for (qsizetype k = 1; k < size; ++k)
        if (word.endsWith(separator.first(k)) && separator.first(size - k) == separator.sliced(k))
            return true;
    return false;
}

} // namespace

QStringList phraseWords(const QStringList& list, QStringView separator, bool capitalize, QStringView excluded)
{
    // The list's words are distinct already; capitals can make two alike.
    DistinctWords distinct(capitalize ? list.size() : 0);
    QStringList words;
    words.reserve(list.size());
    for (const QString& entry : list) {
        // The tests below see the word as shown; toUpper() can lengthen it, as "ß" becomes "SS".
        const QString word = capitalize && !entry.isEmpty() ? entry.first(firstCharacterUnits(entry)).toUpper() +
                                                                  entry.sliced(firstCharacterUnits(entry))
                                                            : entry;
        if (word.isEmpty())
            continue;
        if (!excluded.isEmpty() && withoutCharacters(word, excluded).size() != word.size())
            continue;
        if (!separator.isEmpty() && blursSeparator(word, separator))
            continue;
        if (!capitalize)
            words.append(entry); // shares the list's text: no copy of a million words
        else if (distinct.add(word))
            words.append(distinct.words().back());
    }
    if (separator.isEmpty()) {
        // A word that begins another is the word just after it in sorted order
        // or begins that one too; leaving all such out keeps the most words.
        QStringList sorted = words;
        std::sort(sorted.begin(), sorted.end());
        QSet<QString> prefixes;
        // With "car", "care" and "cat", "car" begins its neighbour "care" and goes; kept, it could
        // let a phrase be read two ways. QString's < compares code units, so words with a common
        // beginning stand together.
        for (qsizetype i = 0; i + 1 < sorted.size(); ++i)
            if (sorted[i + 1].startsWith(sorted[i]))
                prefixes.insert(sorted[i]);
        // Filters words, not the sorted copy, so the list's order stays.
        words.removeIf([&prefixes](const QString& word) { return prefixes.contains(word); });
    }
    return words;
}

QString insertableCharacters(QStringView set, const QStringList& words, QStringView separator, QStringView excluded)
{
    // The words must be the final ones, from phraseWords(). With the separator "-", the '-' of
    // kPhraseSymbols goes, since a '-' in a phrase could be either.
    return withoutCharacters(set, excluded.toString() + separator.toString() + words.join(QString()));
}

PhraseGenerator::PhraseGenerator(QStringList words, PhraseShape shape, RandomSource& random)
    : words_(std::move(words)), shape_(std::move(shape)), random_(random)
{
    if (words_.isEmpty() || shape_.words < 1)
        throw std::invalid_argument("a phrase needs words");
    const int n = shape_.words;
    qsizetype longestUnits = 0;
    for (const QString& word : std::as_const(words_))
        longestUnits = std::max(longestUnits, word.size());
    for (auto [set, points] : {std::pair{&shape_.digits, &digits_}, std::pair{&shape_.symbols, &symbols_}}) {
        for (const uint c : set->toUcs4())
            points->push_back(char32_t(c));
    }
    const auto widest = [](const std::vector<char32_t>& set) {
        return set.empty() ? 0 : (std::any_of(set.begin(), set.end(), QChar::requiresSurrogates) ? 2 : 1);
    };
    // The worst case, in 64 bits: 8 words of up to 9 units, separator "-", a digit and a symbol
    // give 72 + 7 + 1 + 1 = 81.
    const qint64 units =
        qint64(n) * longestUnits + qint64(n - 1) * shape_.separator.size() + widest(digits_) + widest(symbols_);
    if (units > std::numeric_limits<int>::max() / 2)
        throw std::length_error("the phrases would be too long");
    maxUnits_ = int(units);

    distinct_ = BigCount(1);
    for (int k = 0; k < n; ++k)
        distinct_ *= std::uint64_t(words_.size());
    // An empty set adds no factor, as a 0 would wipe out the count. Two words from a list of 10
    // with one of 10 digits: 100 * (2 * 10) = 2000. A character standing twice in a set would be
    // counted twice.
    for (const std::vector<char32_t>* set : {&digits_, &symbols_})
        if (!set->empty())
            distinct_ *= std::uint64_t(n) * set->size();
    bits_ = distinct_.log2();
}

int PhraseGenerator::next(char16_t* out)
{
    const std::uint32_t count = std::uint32_t(words_.size());
    const std::uint32_t n = std::uint32_t(shape_.words);
    // The word an added character follows (n: none), and the character.
    const auto draw = [this, n](const std::vector<char32_t>& set) {
        // No word has index n, so the loop below appends nothing for this set.
        if (set.empty())
            return std::pair{n, char32_t(0)};
        const std::uint32_t after = random_.below(n);
        return std::pair{after, set[random_.below(std::uint32_t(set.size()))]};
    };
    const auto digit = draw(digits_);
    const auto symbol = draw(symbols_);
    int units = 0;
    const auto append = [out, &units](char32_t c) {
        if (QChar::requiresSurrogates(c)) {
            out[units++] = QChar::highSurrogate(c);
            out[units++] = QChar::lowSurrogate(c);
        } else {
            out[units++] = char16_t(c);
        }
    };
    // The separator is written before a word, not after, so an added character lands between its
    // word and the separator: "apple7!-pear". No NUL is written; the returned length marks the
    // end.
    for (std::uint32_t k = 0; k < n; ++k) {
        if (k > 0) {
            std::memcpy(out + units, shape_.separator.utf16(), sizeof(char16_t) * shape_.separator.size());
            units += int(shape_.separator.size());
        }
        const QString& word = words_[random_.below(count)];
        std::memcpy(out + units, word.utf16(), sizeof(char16_t) * word.size());
        units += int(word.size());
        if (digit.first == k)
            append(digit.second);
        if (symbol.first == k)
            append(symbol.second);
    }
    return units;
}

QString PhraseGenerator::characters() const
{
    // Each once: a list of a million words holds few distinct characters.
    std::vector<bool> seen(0x110000, false);
    QString characters;
    const auto take = [&](QStringView text) {
        for (qsizetype i = 0; i < text.size();) {
            const auto [c, units] = characterAt(text, i);
            if (!seen[c]) {
                seen[c] = true;
                characters.append(text.sliced(i, units));
            }
            i += units;
        }
    };
    for (const QString& word : words_)
        take(word);
    // The result is in order of first occurrence: words first, then separator, digits and symbols.
    for (const QString& more : {shape_.separator, shape_.digits, shape_.symbols})
        take(more);
    return characters;
}

} // namespace qv
