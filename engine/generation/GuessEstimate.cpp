#include "engine/generation/GuessEstimate.h"

#include "crypto/secret.h"
#include "engine/generation/WordList.h"

#include <algorithm>
#include <cmath>
#include <zxcvbn.h>

namespace qv {
namespace {

QString countOf(int n, const char* one, const char* many)
{
    return n == 1 ? QString::fromLatin1(one) : QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(many));
}

// One kind of part the library found, counted: "4 dictionary words".
struct Kind {
    const char* one;
    const char* many;
    bool pattern; // a run of random characters is no pattern
    int count = 0;
};

// The library's parts, counted by kind in the order first met. Runs of
// brute force, and a lone character the library took for a look-alike,
// are merged and named by what they hold, since "a word and a digit" says
// more than "a word and random characters": 2 digits next to a digit are 3
// digits, and a run of neither letters nor digits between two words is a
// separator.
QString describe(const ZxcMatch_t* matches, QStringView password)
{
    std::vector<Kind> kinds;
    const auto add = [&kinds](const char* one, const char* many, bool pattern, int count) {
        for (Kind& k : kinds)
            if (k.one == one) {
                k.count += count;
                return;
            }
        kinds.push_back({one, many, pattern, count});
    };
    // The library's positions count bytes of UTF-8; a run is named by its
    // characters only when the password is ASCII and they can be read off.
    bool ascii = true;
    for (QChar c : password)
        ascii = ascii && c.unicode() < 128;
    bool wordBefore = false;
    int runBegin = -1, runEnd = -1;
    const auto endRun = [&](bool wordAfter) {
        if (runBegin < 0)
            return;
        bool digits = ascii, plain = ascii;
        for (int k = runBegin; ascii && k < runEnd && k < password.size(); ++k) {
            digits = digits && password[k].isDigit();
            plain = plain && !password[k].isLetterOrNumber();
        }
        if (digits)
            add("a digit", "digits", false, runEnd - runBegin);
        else if (plain && wordBefore && wordAfter)
            add("a separator", "separators", false, 1);
        else
            add("a random character", "random characters", false, runEnd - runBegin);
        runBegin = -1;
    };
    for (const ZxcMatch_t* m = matches; m; m = m->Next) {
        const int type = int(m->Type) & ~int(MULTIPLE_MATCH);
        const bool repeated = int(m->Type) & MULTIPLE_MATCH;
        const bool word = ((type == DICTIONARY_MATCH || type == DICT_LEET_MATCH) && m->Length > 1) ||
                          type == USER_MATCH || type == USER_LEET_MATCH;
        if (!word && (type == BRUTE_MATCH || type == DICTIONARY_MATCH || type == DICT_LEET_MATCH)) {
            if (runBegin < 0)
                runBegin = m->Begin;
            runEnd = m->Begin + m->Length;
            continue;
        }
        if (type == LONG_PWD_MATCH)
            continue;
        endRun(word);
        wordBefore = word;
        if (word && (type == DICT_LEET_MATCH || type == USER_LEET_MATCH))
            add("a dictionary word with look-alike substitutions", "dictionary words with look-alike substitutions",
                true, 1);
        else if (word && repeated)
            add("a repeated dictionary word", "repeated dictionary words", true, 1);
        else if (word)
            add("a dictionary word", "dictionary words", true, 1);
        else if (type == REPEATS_MATCH)
            add("a repeat", "repeats", true, 1);
        else if (type == SEQUENCE_MATCH)
            add("a sequence", "sequences", true, 1);
        else if (type == SPATIAL_MATCH)
            add("a keyboard pattern", "keyboard patterns", true, 1);
        else if (type == DATE_MATCH)
            add("a date", "dates", true, 1);
        else if (type == YEAR_MATCH)
            add("a year", "years", true, 1);
    }
    endRun(false);
    if (std::none_of(kinds.begin(), kinds.end(), [](const Kind& k) { return k.pattern; }))
        return {};
    QStringList parts;
    for (const Kind& k : kinds)
        parts << countOf(k.count, k.one, k.many);
    if (parts.size() == 1)
        return parts.first();
    return parts.first(parts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + parts.last();
}

GuessEstimate libraryEstimate(QStringView password, const char* dictionary[])
{
    const QStringView estimated = password.first(std::min(password.size(), kMaxEstimated));
    // The library wants NUL-terminated UTF-8; the copy is wiped.
    const QByteArray utf8 = estimated.toUtf8();
    SecretBytes text;
    text.append(utf8.constData(), std::size_t(utf8.size()));
    wipe(const_cast<char*>(utf8.constData()), std::size_t(utf8.size()));
    text.append("", 1);

    ZxcMatch_t* info = nullptr;
    GuessEstimate estimate;
    estimate.bits = ZxcvbnMatch(reinterpret_cast<const char*>(text.data()), dictionary, &info);
    estimate.log10 = estimate.bits * std::log10(2.0);
    estimate.pattern = describe(info, estimated);
    ZxcvbnFreeInfo(info);
    return estimate;
}

} // namespace

GuessEstimate estimateGuesses(QStringView password) { return libraryEstimate(password, nullptr); }

GuessEstimator::GuessEstimator(std::vector<QStringList> lists)
{
    for (QStringList& list : lists)
        lists_.emplace_back(std::move(list));
    lists_.emplace_back(effLargeWords());
    // One buffer of NUL-ended words: a million QByteArrays would weigh more.
    std::vector<std::size_t> starts;
    for (const KnownWordList& list : lists_)
        for (const QString& word : list.words()) {
            starts.push_back(utf8_.size());
            utf8_ += word.toUtf8();
            utf8_ += '\0';
        }
    for (const std::size_t start : starts)
        dictionary_.push_back(utf8_.constData() + start);
    dictionary_.push_back(nullptr);
}

GuessEstimate GuessEstimator::estimate(QStringView password) const
{
    const QStringView estimated = password.first(std::min(password.size(), kMaxEstimated));
    // The library tries every word of its user dictionary at every place of
    // the password, some milliseconds for the built-in list alone: the words
    // that do not stand in it are given as empty ones, which it passes over
    // at a fraction of the cost, and the dictionary ends after the last that
    // does. Each word keeps its place, so the estimate is the same.
    std::vector<qsizetype> found;
    qsizetype offset = 0;
    for (const KnownWordList& list : lists_) {
        const std::size_t before = found.size();
        list.occurringWords(estimated, found);
        for (std::size_t k = before; k < found.size(); ++k)
            found[k] += offset;
        offset += list.words().size();
    }
    std::vector<const char*> dictionary;
    if (!found.empty()) {
        dictionary.assign(std::size_t(*std::max_element(found.begin(), found.end())) + 2, "");
        dictionary.back() = nullptr;
        for (const qsizetype place : found)
            dictionary[std::size_t(place)] = dictionary_[std::size_t(place)];
    }
    GuessEstimate estimate = libraryEstimate(estimated, found.empty() ? nullptr : dictionary.data());
    std::vector<const KnownWordList*> known;
    for (const KnownWordList& list : lists_)
        known.push_back(&list);
    if (const std::optional<KnownStructure> structure = tightestStructure(password, known);
        structure && structure->bits < estimate.bits) {
        estimate.bits = structure->bits;
        estimate.log10 = structure->bits * std::log10(2.0);
        estimate.pattern = structure->description;
        estimate.counted = true;
    }
    return estimate;
}

} // namespace qv
