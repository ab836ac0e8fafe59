#include "engine/generation/KnownStructure.h"

#include "crypto/secret.h"
#include "engine/generation/BigCount.h"
#include "engine/generation/CharacterExclusion.h"
#include "engine/generation/EveryClassGenerator.h"
#include "engine/generation/PasswordEntropy.h"
#include "engine/generation/PasswordRules.h"
#include "engine/generation/PasswordTypes.h"
#include "engine/generation/PhraseGenerator.h"
#include "engine/generation/PronounceableGenerator.h"

#include <QHashFunctions>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace qv {
namespace {

// Longer passwords are not ours to count: no phrase or type reaches them in
// practice, and the work grows with the length.
constexpr int kLongest = 256;
// A separator longer than this is not looked for.
constexpr int kLongestSeparator = 8;
// A phrase of ours has one separator; a password whose first words leave
// more to try than this is no phrase of ours, and the work stays bounded
// whatever a list holds.
constexpr qsizetype kMostSeparators = 64;

struct ViewHash {
    std::size_t operator()(QStringView v) const { return qHash(v); }
};
// Views into strings held elsewhere, with their places in the list: looking
// a part of a password up makes no copy of it.
using ViewSet = std::unordered_map<QStringView, qsizetype, ViewHash>;

QString countOf(qsizetype n, const char* one, const char* many)
{
    return n == 1 ? QString::fromLatin1(one) : QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(many));
}

QString joinedParts(const QStringList& parts)
{
    if (parts.size() <= 1)
        return parts.value(0);
    return parts.first(parts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + parts.last();
}

} // namespace

// The words of a list, and, for the last separators asked about, the words
// a phrase may hold with them.
struct KnownWordList::Index {
    struct Shape {
        QString separator;
        bool capitalize = false;
        QStringList words;
        ViewSet set;
        QString digits, symbols;
    };

    QStringList words;
    ViewSet plain;
    std::vector<int> lengths; // distinct word lengths in units, ascending
    std::vector<std::unique_ptr<Shape>> shapes;
    std::mutex mutex; // for shapes, made on demand

    const Shape& shape(const QString& separator, bool capitalize)
    {
        for (const auto& s : shapes)
            if (s->separator == separator && s->capitalize == capitalize)
                return *s;
        // A list of a million words makes a large set: keep only a few.
        if (shapes.size() >= 2)
            shapes.erase(shapes.begin());
        auto made = std::make_unique<Shape>();
        made->separator = separator;
        made->capitalize = capitalize;
        made->words = phraseWords(words, separator, capitalize, {});
        for (const QString& word : std::as_const(made->words))
            made->set.emplace(word, 0);
        made->digits = insertableCharacters(kPhraseDigits, made->words, separator, {});
        made->symbols = insertableCharacters(kPhraseSymbols, made->words, separator, {});
        shapes.push_back(std::move(made));
        return *shapes.back();
    }
};

KnownWordList::KnownWordList(QStringList words) : index_(std::make_unique<Index>())
{
    index_->words = std::move(words);
    std::vector<bool> seen;
    for (qsizetype k = 0; k < index_->words.size(); ++k) {
        const QString& word = index_->words[k];
        if (word.isEmpty() || word.size() > kLongest)
            continue;
        index_->plain.emplace(word, k);
        if (seen.size() <= std::size_t(word.size()))
            seen.resize(std::size_t(word.size()) + 1);
        seen[std::size_t(word.size())] = true;
    }
    for (std::size_t n = 0; n < seen.size(); ++n)
        if (seen[n])
            index_->lengths.push_back(int(n));
}

KnownWordList::~KnownWordList() = default;
KnownWordList::KnownWordList(KnownWordList&&) noexcept = default;
KnownWordList& KnownWordList::operator=(KnownWordList&&) noexcept = default;

const QStringList& KnownWordList::words() const { return index_->words; }

void KnownWordList::occurringWords(QStringView text, std::vector<qsizetype>& places) const
{
    // Lowercase too, as the library compares: the copy is wiped.
    QString lowered(text.size(), Qt::Uninitialized);
    for (qsizetype k = 0; k < text.size(); ++k)
        lowered[k] = text[k].toLower();
    for (const QStringView seen : {text, QStringView(lowered)})
        for (qsizetype at = 0; at < seen.size(); ++at)
            for (const int length : index_->lengths) {
                if (at + length > seen.size())
                    break;
                if (const auto found = index_->plain.find(seen.sliced(at, length)); found != index_->plain.end())
                    places.push_back(found->second);
            }
    wipe(lowered.data(), std::size_t(lowered.size()) * sizeof(QChar));
}

namespace {

// Whether text is a word of set, or with capitalize, a word of set with its
// first letter capitalized; the capitalized forms of a million words are
// never made, the one looked up is undone on the stack.
struct WordMatcher {
    const ViewSet* set;
    bool capitalize;

    bool operator()(QStringView text) const
    {
        if (!capitalize)
            return set->count(text) != 0;
        if (text.isEmpty() || text.size() > kLongest)
            return false;
        const QChar first = text[0];
        if (first.toUpper() == first && set->count(text))
            return true;
        const QChar lower = first.toLower();
        if (lower == first || lower.toUpper() != first)
            return false;
        char16_t undone[kLongest];
        std::memcpy(undone, text.utf16(), std::size_t(text.size()) * sizeof(char16_t));
        undone[0] = lower.unicode();
        const bool found = set->count(QStringView(undone, text.size())) != 0;
        wipe(undone, sizeof undone);
        return found;
    }
};

// Flags of what a phrase holds beyond words and separators.
constexpr int kDigit = 1, kSymbol = 2;
using WordCounts = std::bitset<kLongest + 1>;
using Finishes = std::array<WordCounts, 4>; // by the flags a phrase ends with

// Every way password splits into words joined by separator, each word
// followed by at most the one digit and the one symbol (a digit first when
// both follow one word), as PhraseGenerator makes phrases: the numbers of
// words it can have, by what else it holds.
class PhraseSplitter {
public:
    PhraseSplitter(QStringView password, QStringView separator, const std::vector<int>& lengths, WordMatcher words,
                   QStringView digits, QStringView symbols)
        : password_(password), separator_(separator), lengths_(lengths), words_(words), digits_(digits),
          symbols_(symbols), memo_(std::size_t(password.size() + 1) * 4), done_(memo_.size())
    {
    }

    const Finishes& from(qsizetype at, int flags)
    {
        const std::size_t slot = std::size_t(at) * 4 + std::size_t(flags);
        if (done_[slot])
            return memo_[slot];
        Finishes found{};
        const qsizetype end = password_.size();
        for (const int length : lengths_) {
            if (at + length > end)
                break;
            if (!words_(password_.sliced(at, length)))
                continue;
            const qsizetype after = at + length;
            const auto goOn = [&](qsizetype next, int nextFlags) {
                if (next == end) {
                    found[std::size_t(nextFlags)].set(1);
                    return;
                }
                if (!password_.sliced(next).startsWith(separator_))
                    return;
                const qsizetype word = next + separator_.size();
                if (word >= end)
                    return;
                const Finishes& rest = from(word, nextFlags);
                for (std::size_t k = 0; k < 4; ++k)
                    found[k] |= rest[k] << 1;
            };
            goOn(after, flags);
            if (after < end && !(flags & kDigit) && digits_.contains(password_[after])) {
                goOn(after + 1, flags | kDigit);
                if (after + 1 < end && !(flags & kSymbol) && symbols_.contains(password_[after + 1]))
                    goOn(after + 2, flags | kDigit | kSymbol);
            }
            if (after < end && !(flags & kSymbol) && symbols_.contains(password_[after]))
                goOn(after + 1, flags | kSymbol);
        }
        done_[slot] = true;
        return memo_[slot] = found;
    }

private:
    QStringView password_, separator_;
    const std::vector<int>& lengths_;
    WordMatcher words_;
    QStringView digits_, symbols_;
    std::vector<Finishes> memo_;
    std::vector<bool> done_;
};

bool anySplit(const Finishes& finishes)
{
    return std::any_of(finishes.begin(), finishes.end(), [](const WordCounts& c) { return c.any(); });
}

void keepTighter(std::optional<KnownStructure>& best, double bits, const std::function<QString()>& description)
{
    if (!best || bits < best->bits)
        best = KnownStructure{bits, description()};
}

// A separator shown once could be any characters between two words: only
// a lone mark (or none) counts as one there; a longer one, or a letter or
// digit, must recur. One word shows none, and is counted with the usual.
bool plausible(QStringView separator, int words)
{
    if (words == 1)
        return separator == u"-";
    if (words == 2)
        return separator.isEmpty() || (separator.size() == 1 && !separator[0].isLetterOrNumber());
    return true;
}

// The fewest phrases of list, over every way the password splits.
void phraseStructure(QStringView password, KnownWordList::Index& index, std::optional<KnownStructure>& best)
{
    const qsizetype end = password.size();
    for (const bool capitalize : {false, true}) {
        std::lock_guard lock(index.mutex);
        const WordMatcher raw{&index.plain, capitalize};
        // The separator is what follows the first word and what is added
        // after it.
        QStringList separators;
        // The candidates are pieces of the password.
        const struct WipedOnExit {
            QStringList& pieces;
            ~WipedOnExit()
            {
                for (QString& piece : pieces)
                    wipe(piece.data(), std::size_t(piece.size()) * sizeof(QChar));
            }
        } wiped{separators};
        for (const int length : index.lengths) {
            if (length > end)
                break;
            if (!raw(password.first(length)))
                continue;
            std::vector<qsizetype> afters{length};
            if (length < end && kPhraseDigits.contains(password[length])) {
                afters.push_back(length + 1);
                if (length + 1 < end && kPhraseSymbols.contains(password[length + 1]))
                    afters.push_back(length + 2);
            }
            if (length < end && kPhraseSymbols.contains(password[length]))
                afters.push_back(length + 1);
            for (const qsizetype after : afters) {
                if (after == end) {
                    // One word: no separator shows; the usual one counts.
                    separators << QStringLiteral("-");
                    continue;
                }
                for (qsizetype size = 0; size <= kLongestSeparator && after + size < end; ++size)
                    if (!separators.contains(password.sliced(after, size)))
                        separators << password.sliced(after, size).toString();
            }
        }
        for (qsizetype k = 0; k < std::min(separators.size(), kMostSeparators); ++k) {
            const QString& separator = std::as_const(separators)[k];
            // The list's words alone first: the shape's own words take a
            // pass over the whole list.
            PhraseSplitter rough(password, separator, index.lengths, raw, kPhraseDigits, kPhraseSymbols);
            if (!anySplit(rough.from(0, 0)))
                continue;
            const KnownWordList::Index::Shape& shape = index.shape(separator, capitalize);
            // --no-lookalikes leaves the words whole but not the digit and
            // symbol added: fewer phrases, counted as well.
            for (const bool lookalikes : {false, true}) {
                const QString digits = lookalikes ? withoutCharacters(shape.digits, kLookalikes) : shape.digits;
                const QString symbols = lookalikes ? withoutCharacters(shape.symbols, kLookalikes) : shape.symbols;
                PhraseSplitter exact(password, separator, index.lengths, WordMatcher{&shape.set, false}, digits,
                                     symbols);
                const Finishes& finishes = exact.from(0, 0);
                for (int flags = 0; flags < 4; ++flags)
                    for (int n = 1; n <= kLongest; ++n) {
                        if (!finishes[std::size_t(flags)][std::size_t(n)] || !plausible(separator, n))
                            continue;
                        // As PhraseGenerator counts, so the bits are the same.
                        BigCount count(1);
                        for (int k = 0; k < n; ++k)
                            count *= std::uint64_t(shape.words.size());
                        if (flags & kDigit)
                            count *= std::uint64_t(n) * std::uint64_t(digits.size());
                        if (flags & kSymbol)
                            count *= std::uint64_t(n) * std::uint64_t(symbols.size());
                        keepTighter(best, count.log2(), [&] {
                            QStringList parts{countOf(n, "a dictionary word", "dictionary words")};
                            if (n > 1 && !separator.isEmpty())
                                parts << countOf(n - 1, "a separator", "separators");
                            if (flags & kDigit)
                                parts << QStringLiteral("a digit");
                            if (flags & kSymbol)
                                parts << QStringLiteral("a symbol");
                            return joinedParts(parts);
                        });
                    }
            }
        }
    }
}

// Counting passwords of a type at a length can take milliseconds; the
// same few recur over a list.
double cachedBits(int type, bool lookalikes, bool every, bool repeats, int length, const std::function<double()>& count)
{
    static std::mutex mutex;
    static std::map<std::tuple<int, bool, bool, bool, int>, double> known;
    const auto key = std::make_tuple(type, lookalikes, every, repeats, length);
    {
        std::lock_guard lock(mutex);
        if (const auto found = known.find(key); found != known.end())
            return found->second;
    }
    const double bits = count();
    std::lock_guard lock(mutex);
    known.emplace(key, bits);
    return bits;
}

// The types whose set holds every character, counted as generate counts
// them: with and without look-alikes, every class or any, repeats or none.
void typeStructure(QStringView password, std::optional<KnownStructure>& best)
{
    const int length = int(password.size());
    bool repeated = false;
    for (qsizetype k = 0; k < password.size(); ++k) {
        if (password[k].unicode() >= 128)
            return;
        repeated = repeated || password.first(k).contains(password[k]);
    }
    for (int type = 0; type < kPasswordTypeCount; ++type) {
        if (type == kCustomType)
            continue;
        for (const bool lookalikes : {false, true}) {
            const QString set =
                lookalikes ? withoutCharacters(passwordTypeSet(type), kLookalikes) : passwordTypeSet(type).toString();
            if (lookalikes && set.size() == passwordTypeSet(type).size())
                continue;
            if (!std::all_of(password.begin(), password.end(), [&](QChar c) { return set.contains(c); }))
                continue;
            const QStringList classes = characterClasses(set);
            const bool holdsEvery = std::all_of(classes.begin(), classes.end(), [&](const QString& c) {
                return std::any_of(password.begin(), password.end(), [&](QChar p) { return c.contains(p); });
            });
            const auto describe = [&](bool every) {
                return QStringLiteral("%1 of type %2%3%4")
                    .arg(countOf(length, "a character", "characters"), passwordTypeShortName(type),
                         lookalikes ? QStringLiteral(" without look-alikes") : QString(),
                         every ? QStringLiteral(", every class") : QString());
            };
            for (const bool repeats : {true, false}) {
                if (!repeats && repeated)
                    continue;
                keepTighter(best,
                            cachedBits(type, lookalikes, false, repeats, length,
                                       [&] { return passwordEntropy(set, length, repeats); }),
                            [&] { return describe(false); });
                if (classes.size() > 1 && holdsEvery && length >= classes.size()) {
                    const double bits = cachedBits(type, lookalikes, true, repeats, length, [&] {
                        try {
                            return EveryClassGenerator(set, length, repeats).bits();
                        } catch (const RulesError&) {
                            return double(INFINITY);
                        }
                    });
                    keepTighter(best, bits, [&] { return describe(true); });
                }
            }
        }
    }
}

// A word of the pronounceable groups, lowercase, or with one capital and a
// final digit.
void pronounceableStructure(QStringView password, std::optional<KnownStructure>& best)
{
    const auto lower = [](QChar c) { return c >= u'a' && c <= u'z'; };
    const auto upper = [](QChar c) { return c >= u'A' && c <= u'Z'; };
    const qsizetype end = password.size();
    bool capitalAndDigit = false;
    qsizetype letters = end;
    if (end >= 2 && password[end - 1].isDigit() && password[end - 1].unicode() < 128) {
        capitalAndDigit = true;
        letters = end - 1;
        if (std::count_if(password.begin(), password.begin() + letters, upper) != 1)
            return;
    }
    QString word;
    for (qsizetype k = 0; k < letters; ++k) {
        const QChar c = password[k];
        if (!lower(c) && !(capitalAndDigit && upper(c)))
            return;
        word.append(c.toLower());
    }
    if (word.isEmpty())
        return;
    const auto isVowel = [](QChar c) { return QStringView(u"aeiou").contains(c); };
    const auto groupOf = [](QStringView run, const std::vector<SoundGroup>& groups) -> const SoundGroup* {
        for (const SoundGroup& g : groups)
            if (run == QLatin1StringView(g.letters))
                return &g;
        return nullptr;
    };
    for (qsizetype at = 0; at < word.size();) {
        const bool vowel = isVowel(word[at]);
        qsizetype next = at;
        while (next < word.size() && isVowel(word[next]) == vowel)
            ++next;
        const SoundGroup* group =
            groupOf(QStringView(word).sliced(at, next - at),
                    vowel ? PronounceableGenerator::vowelGroups() : PronounceableGenerator::consonantGroups());
        if (!group || (at == 0 && !group->mayBegin))
            return;
        at = next;
    }
    keepTighter(best, PronounceableGenerator(int(end), capitalAndDigit).bits(), [&] {
        return QStringLiteral("a pronounceable word of %1 letters%2")
            .arg(letters)
            .arg(capitalAndDigit ? QStringLiteral(" with a capital and a digit") : QString());
    });
}

} // namespace

std::optional<KnownStructure> tightestStructure(QStringView password, const std::vector<const KnownWordList*>& lists)
{
    if (password.isEmpty() || password.size() > kLongest)
        return std::nullopt;
    std::optional<KnownStructure> best;
    for (const KnownWordList* list : lists)
        phraseStructure(password, *list->index_, best);
    typeStructure(password, best);
    pronounceableStructure(password, best);
    return best;
}

} // namespace qv
