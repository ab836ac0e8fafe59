#pragma once

// Lists of words that passphrases are drawn from.

#include <QByteArrayView>
#include <QString>
#include <QHashFunctions>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace qv {

// Bounds of a list read from a file: a list of a million words of any
// language fits them with room to spare.
inline constexpr qsizetype kMaxWordListBytes = qsizetype(32) << 20;
inline constexpr qsizetype kMaxWordBytes = 1000; // a line's, its line break and spaces included
inline constexpr qsizetype kMaxWordListWords = qsizetype(1) << 20;

// A list beyond those bounds, or a word with a control character in it
// (engine/ControlCharacters.h); the message names the list and the line.
class WordListError : public std::exception {
public:
    explicit WordListError(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// Words kept once each, in the order first seen: a table of indices into
// the list by hash, lighter than a QSet of a million strings.
class DistinctWords {
public:
    explicit DistinctWords(qsizetype expected = 0);
    // Appends word unless it is there already; whether it was appended.
    bool add(QString word) { return add(std::move(word), hashOf(word)); }
    // The same with the word's hashOf, after a prefetch of its place: the
    // table outgrows the caches, so a batch's places are fetched together.
    bool add(QString word, std::uint32_t hash);
    void prefetch(std::uint32_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }
    static std::uint32_t hashOf(QStringView word) { return std::uint32_t(qHash(word)); }
    const QStringList& words() const { return words_; }
    QStringList take() { return std::move(words_); }

private:
    void grow();

    QStringList words_;
    std::vector<std::uint64_t> slots_; // hash << 32 | index + 1; 0: empty
};

// The EFF's large wordlist for passphrases (7,776 words, CC BY 3.0 US,
// https://www.eff.org/dice), carried in the program.
const QStringList& effLargeWords();

// A list of one word a line in UTF-8: a leading byte order mark, spaces
// around each word and blank lines are dropped, and a word seen before is
// kept once, in its first place. When the first word's line begins with a
// dice number (digits 1 to 6 and white space: "11111<TAB>abacus", the EFF's
// and diceware's form), every line must, and the numbers are dropped. A word
// holding white space throws WordListError naming the line. A line that is not UTF-8 throws
// EngineError InputNotUtf8 with name and the line's number; data, a line or
// a count of words beyond the bounds above, or a word holding a control
// character, throws WordListError.
QStringList readWordList(QByteArrayView data, const QString& name);

} // namespace qv
