#pragma once

// The structures our generators make, recognised in a password, with the
// exact number of passwords of each: an estimate of guesses is never more
// than the count of a structure the password is known to fit, whatever
// patterns it finds.
//
// Recognised: phrases of a known word list (each word as shown or
// capitalized, one separator between words, at most one digit and one symbol
// after words, those two with or without look-alikes, as PhraseGenerator
// makes them; a separator seen only once is a lone mark); passwords of one
// of the fixed types at their length, with or without look-alikes, holding
// every class or not, with or without repeats; pronounceable words, with or
// without a capital and a digit. Not recognised: custom sets, characters
// excluded by name, and site rules; their passwords get the estimate alone.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>
#include <vector>

namespace qv {

struct KnownStructure {
    double bits = 0;     // log2 of the number of passwords of the structure
    QString description; // "4 dictionary words and 3 separators"
};

// One word list, indexed for finding its words inside passwords.
class KnownWordList {
public:
    explicit KnownWordList(QStringList words);
    ~KnownWordList();
    KnownWordList(KnownWordList&&) noexcept;
    KnownWordList& operator=(KnownWordList&&) noexcept;

    const QStringList& words() const;
    // Appends the places in the list of its words that stand in text as
    // typed or in lowercase.
    void occurringWords(QStringView text, std::vector<qsizetype>& places) const;

    struct Index;

private:
    friend std::optional<KnownStructure> tightestStructure(QStringView, const std::vector<const KnownWordList*>&);
    std::unique_ptr<Index> index_;
};

// The structure of fewest passwords that password fits, among phrases of
// lists and our other generators; none when it fits none.
std::optional<KnownStructure> tightestStructure(QStringView password, const std::vector<const KnownWordList*>& lists);

} // namespace qv
