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

int codePoints(QStringView text) { return int(characterCount(text)); }

// Whether the separator stands in word + separator anywhere but after word:
// inside the word, or begun by the word's end.
bool blursSeparator(QStringView word, QStringView separator)
{
    if (word.contains(separator))
        return true;
    const qsizetype size = separator.size();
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
        for (qsizetype i = 0; i + 1 < sorted.size(); ++i)
            if (sorted[i + 1].startsWith(sorted[i]))
                prefixes.insert(sorted[i]);
        words.removeIf([&prefixes](const QString& word) { return prefixes.contains(word); });
    }
    return words;
}

QString insertableCharacters(QStringView set, const QStringList& words, QStringView separator, QStringView excluded)
{
    return withoutCharacters(set, excluded.toString() + separator.toString() + words.join(QString()));
}

PhraseGenerator::PhraseGenerator(QStringList words, PhraseShape shape, RandomSource& random)
    : words_(std::move(words)), shape_(std::move(shape)), random_(random)
{
    if (words_.isEmpty() || shape_.words < 1)
        throw std::invalid_argument("a phrase needs words");
    const int n = shape_.words;
    separatorPoints_ = codePoints(shape_.separator);
    int longestUnits = 0, longestPoints = 0;
    for (const QString& word : std::as_const(words_)) {
        points_.push_back(codePoints(word));
        longestUnits = std::max(longestUnits, int(word.size()));
        longestPoints = std::max(longestPoints, points_.back());
    }
    const auto widest = [](QStringView set) {
        return set.isEmpty() ? 0
                             : (std::any_of(set.begin(), set.end(), [](QChar c) { return c.isSurrogate(); }) ? 2 : 1);
    };
    const qint64 units = qint64(n) * longestUnits + qint64(n - 1) * shape_.separator.size() + widest(shape_.digits) +
                         widest(shape_.symbols);
    const qint64 maxPoints = qint64(n) * longestPoints + qint64(n - 1) * separatorPoints_;
    const qint64 maxWeight = (shape_.digits.isEmpty() ? 1 : maxPoints + 1) *
                             (shape_.symbols.isEmpty() ? 1 : maxPoints + 1 + !shape_.digits.isEmpty());
    if (units > std::numeric_limits<int>::max() / 2 || maxWeight > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("the phrases would be too long");
    maxUnits_ = int(units);
    maxWeight_ = std::uint32_t(maxWeight);

    // Phrases by their number of code points: the words' lengths convolved n times.
    std::vector<std::uint32_t> ofLength(longestPoints + 1, 0);
    for (int points : points_)
        ++ofLength[points];
    std::vector<BigCount> phrases(1, BigCount(1));
    for (int k = 0; k < n; ++k) {
        const int gap = k == 0 ? 0 : separatorPoints_;
        std::vector<BigCount> longer(phrases.size() + gap + longestPoints);
        for (std::size_t length = 0; length < phrases.size(); ++length)
            if (!phrases[length].isZero())
                for (int points = 1; points <= longestPoints; ++points)
                    if (ofLength[points] != 0)
                        longer[length + gap + points].addProduct(phrases[length], ofLength[points]);
        phrases = std::move(longer);
    }
    // Each phrase stands for as many results as it has insertions.
    for (std::size_t length = 0; length < phrases.size(); ++length)
        distinct_.addProduct(phrases[length], weight(int(length)));
    for (const QString& set : {shape_.digits, shape_.symbols})
        if (!set.isEmpty())
            distinct_ *= std::uint64_t(codePoints(set));
    bits_ = distinct_.log2();
}

std::uint32_t PhraseGenerator::weight(int points) const
{
    const std::uint32_t digitPlaces = shape_.digits.isEmpty() ? 1 : points + 1;
    const std::uint32_t symbolPlaces = shape_.symbols.isEmpty() ? 1 : points + 1 + !shape_.digits.isEmpty();
    return digitPlaces * symbolPlaces;
}

namespace {

// Inserts one character of set, drawn uniformly, before code point place of
// out[0, units); returns the new length.
int insertInto(char16_t* out, int units, std::uint32_t place, QStringView set, RandomSource& random)
{
    int at = 0;
    for (std::uint32_t k = 0; k < place; ++k)
        at += (QChar::isHighSurrogate(out[at]) && at + 1 < units && QChar::isLowSurrogate(out[at + 1])) ? 2 : 1;
    // The set's characters by code point; short sets, so counted each time.
    const QList<uint> points = set.toUcs4();
    const char32_t c = points[random.below(std::uint32_t(points.size()))];
    const int width = QChar::requiresSurrogates(c) ? 2 : 1;
    std::memmove(out + at + width, out + at, sizeof(char16_t) * (units - at));
    if (width == 2) {
        out[at] = QChar::highSurrogate(c);
        out[at + 1] = QChar::lowSurrogate(c);
    } else {
        out[at] = char16_t(c);
    }
    return units + width;
}

} // namespace

int PhraseGenerator::next(char16_t* out)
{
    for (;;)
        if (const int units = attempt(out); units >= 0)
            return units;
}

int PhraseGenerator::attempt(char16_t* out)
{
    const std::uint32_t count = std::uint32_t(words_.size());
    int units = 0, points = 0;
    for (int k = 0; k < shape_.words; ++k) {
        if (k > 0) {
            std::memcpy(out + units, shape_.separator.utf16(), sizeof(char16_t) * shape_.separator.size());
            units += int(shape_.separator.size());
            points += separatorPoints_;
        }
        const std::uint32_t index = random_.below(count);
        const QString& word = words_[index];
        std::memcpy(out + units, word.utf16(), sizeof(char16_t) * word.size());
        units += int(word.size());
        points += points_[index];
    }
    if (shape_.digits.isEmpty() && shape_.symbols.isEmpty())
        return units;
    if (random_.below(maxWeight_) >= weight(points))
        return -1;
    if (!shape_.digits.isEmpty())
        units = insertInto(out, units, random_.below(std::uint32_t(points++) + 1), shape_.digits, random_);
    if (!shape_.symbols.isEmpty())
        units = insertInto(out, units, random_.below(std::uint32_t(points) + 1), shape_.symbols, random_);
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
    for (const QString& more : {shape_.separator, shape_.digits, shape_.symbols})
        take(more);
    return characters;
}

} // namespace qv
