#pragma once

// Phrases a site's rules accept, every one of them: words and separator of
// allowed characters only and without a run over max-consecutive; each
// required class met by every phrase, by the inserted digit or symbol, or by
// capital first letters; every phrase's length within the rules'. What
// phrases cannot meet is a RulesError naming the rule.

#include "engine/generation/PasswordRules.h"
#include "engine/generation/PhraseGenerator.h"

#include <QStringList>
#include <QStringView>

namespace qv {

class PhraseRules {
public:
    explicit PhraseRules(PasswordRules rules);

    // Whether a required class can be met only by capital first letters.
    bool needCapitals(QStringView separator) const;
    // The words (as phraseWords gives them) that phrases of the rules can hold.
    QStringList allowedWords(const QStringList& words, QStringView separator) const;
    // Narrows the inserted characters to the allowed ones and adds those the
    // required classes need; excluded characters are never inserted.
    void fitInsertions(const QStringList& words, PhraseShape& shape, QStringView excluded) const;
    // Throws when a phrase of these words in shape could be too short or long.
    void checkLengths(const QStringList& words, const PhraseShape& shape) const;

private:
    PasswordRules rules_;
    AsciiSet alphabet_;
};

} // namespace qv
