/*
 * Fits passphrases to a site's password rules by working on their parts before a phrase is made.
 * needCapitals() decides whether words need a capital, allowedWords() filters the words as shown,
 * fitInsertions() narrows or fills the shape's digits and symbols, and checkLengths() measures the
 * result. That order matters: fitInsertions() judges the words that remain, and a slot it fills
 * makes phrases longer. A rule that cannot be met ends in a RulesError of kind AcceptsNothing that
 * quotes it.
 */
#include "engine/generation/PhraseRules.h"

#include <algorithm>

namespace qv {
namespace {

bool holds(const AsciiSet& set, QChar c) { return c.unicode() < 128 && set.test(c.unicode()); }

// True for empty text, while anyIn() is false for it: an empty separator passes the alphabet test
// but meets no required class.
bool allIn(const AsciiSet& set, QStringView text)
{
    return std::all_of(text.begin(), text.end(), [&set](QChar c) { return holds(set, c); });
}

bool anyIn(const AsciiSet& set, QStringView text)
{
    return std::any_of(text.begin(), text.end(), [&set](QChar c) { return holds(set, c); });
}

// The length of the longest run of one character.
int longestRun(QStringView text)
{
    int longest = 0;
    for (qsizetype i = 0, run = 0; i < text.size(); ++i) {
        run = i > 0 && text[i] == text[i - 1] ? run + 1 : 1;
        longest = std::max(longest, int(run));
    }
    return longest;
}

// How many times text's first character stands at its start.
int leadingRun(QStringView text)
{
    int run = 0;
    while (run < text.size() && text[run] == text[0])
        ++run;
    return run;
}

int trailingRun(QStringView text)
{
    int run = 0;
    while (run < text.size() && text[text.size() - 1 - run] == text.back())
        ++run;
    return run;
}

QString intersection(QStringView set, const AsciiSet& with)
{
    QString kept;
    for (QChar c : set)
        if (holds(with, c))
            kept.append(c);
    return kept;
}

[[noreturn]] void cannotMeet(const QString& rule, const QString& why)
{
    throw RulesError(RulesError::Kind::AcceptsNothing, QStringLiteral("phrases cannot meet '%1': %2").arg(rule, why));
}

} // namespace

// alphabet_ is computed from rules_, not from the moved-from argument, so rules_ must be declared
// before it in the class.
PhraseRules::PhraseRules(PasswordRules rules) : rules_(std::move(rules)), alphabet_(rules_.alphabet()) {}

bool PhraseRules::needCapitals(QStringView separator) const
{
    // Words are taken as lowercase: a class with a lowercase letter is left
    // to them, and fitInsertions() checks that every word meets it.
    const AsciiSet others =
        asciiClass(CharacterClass::Lowercase) | asciiClass(CharacterClass::Digit) | asciiClass(CharacterClass::Special);
    // Looks for a class of capitals alone that the separator does not meet: "required: upper" asks
    // for capitals, "required: upper, digit" does not and is left to fitInsertions().
    return std::any_of(rules_.required.begin(), rules_.required.end(), [&](const PasswordRules::Required& r) {
        return !anyIn(r.characters, separator) && (r.characters & others).none() &&
               (r.characters & asciiClass(CharacterClass::Capital)).any();
    });
}

QStringList PhraseRules::allowedWords(const QStringList& words, QStringView separator) const
{
    const QString allowedText = rules_.allowed.any() ? QStringLiteral("allowed") : QStringLiteral("required");
    if (!allIn(alphabet_, separator))
        cannotMeet(allowedText,
                   QStringLiteral("the separator '%1' holds a character it does not allow").arg(separator));
    const int most = rules_.maxConsecutive;
    if (most > 0 && separator.isEmpty())
        cannotMeet(rules_.maxConsecutiveText, QStringLiteral("runs across words need a separator to bound them"));
    if (most > 0 && longestRun(separator) > most)
        cannotMeet(rules_.maxConsecutiveText, QStringLiteral("the separator '%1' repeats a character").arg(separator));

    QStringList kept;
    for (const QString& word : words) {
        if (!allIn(alphabet_, word))
            continue;
        // front() and back() need text: the separator cannot be empty here, after the throw above,
        // and words must come without empty ones, as phraseWords() gives them.
        if (most > 0) {
            // A run may go on through the separator into the next word.
            const bool joinsBefore = word.back() == separator.front();
            const bool joinsAfter = word.front() == separator.back();
            // With a limit of 1 and the separator "-+", "a-" is left out: its last '-' and the
            // separator's first make a run of 1 + 1 = 2.
            if (longestRun(word) > most || (joinsBefore && trailingRun(word) + leadingRun(separator) > most) ||
                (joinsAfter && leadingRun(word) + trailingRun(separator) > most))
                continue;
        }
        kept.append(word);
    }
    return kept;
}

void PhraseRules::fitInsertions(const QStringList& words, PhraseShape& shape, QStringView excluded) const
{
    // An empty slot means not asked for and stays so here; one that was asked for and loses its
    // last character is an error, not a silent omission. shape is changed in place, so a throw can
    // leave it half narrowed.
    for (auto [asked, what] : {std::pair{&shape.digits, "digits"}, std::pair{&shape.symbols, "symbols"}}) {
        const bool wasAsked = !asked->isEmpty();
        *asked = intersection(*asked, alphabet_);
        if (wasAsked && asked->isEmpty())
            cannotMeet(rules_.allowed.any() ? QStringLiteral("allowed") : QStringLiteral("required"),
                       QStringLiteral("it allows none of the %1 to insert").arg(QLatin1StringView(what)));
    }
    for (const PasswordRules::Required& r : rules_.required) {
        // The whole slot must lie in the class, since the generator may draw any of its
        // characters.
        const auto meets = [&r](const QString& slot) { return !slot.isEmpty() && allIn(r.characters, slot); };
        const bool everyPhraseHas =
            anyIn(r.characters, shape.separator) ||
            std::all_of(words.begin(), words.end(), [&r](const QString& word) { return anyIn(r.characters, word); });
        if (everyPhraseHas || meets(shape.digits) || meets(shape.symbols))
            continue;
        // One inserted character of each kind; narrowing it to this class
        // keeps it within any class it met before.
        bool placed = false;
        for (auto [kind, slot] : {std::pair{asciiClass(CharacterClass::Digit), &shape.digits},
                                  std::pair{asciiClass(CharacterClass::Special), &shape.symbols}}) {
            // Digits are tried before symbols. A class of letters alone has nothing here, so it
            // fails unless the separator or every word meets it.
            const AsciiSet wanted = r.characters & kind & alphabet_;
            if (wanted.none())
                continue;
            const QString fits = insertableCharacters(toCharacters(wanted), words, shape.separator, excluded);
            // A filled slot is cut down, not replaced, so classes it met earlier stay met: digits
            // "0123456789" and a class "[57!]" leave "57", if both may be inserted.
            const QString narrowed = slot->isEmpty() ? fits : intersection(*slot, toAsciiSet(fits));
            if (narrowed.isEmpty())
                continue;
            *slot = narrowed;
            placed = true;
            break;
        }
        if (!placed)
            cannotMeet(r.text, QStringLiteral("not every phrase holds one of its characters, and none can be "
                                              "inserted"));
    }
}

void PhraseRules::checkLengths(const QStringList& words, const PhraseShape& shape) const
{
    // minmax_element() on an empty list gives end(), which must not be read.
    if (words.isEmpty())
        return;
    const auto [shortest, longest] = std::minmax_element(
        words.begin(), words.end(), [](const QString& a, const QString& b) { return a.size() < b.size(); });
    const qsizetype fixed = shape.separator.size() * (shape.words - 1) + (shape.digits.isEmpty() ? 0 : 1) +
                            (shape.symbols.isEmpty() ? 0 : 1);
    const qsizetype least = shortest->size() * shape.words + fixed;
    const qsizetype most = longest->size() * shape.words + fixed;
    // Every phrase has to fit, so the longest is tested against the maximum and the shortest
    // against the minimum: 4 words of 3 to 9 letters with "-" and a digit span 16 to 40, and
    // "maxlength: 32" fails.
    if (rules_.maxLength > 0 && most > rules_.maxLength)
        cannotMeet(rules_.maxLengthText,
                   QStringLiteral("a phrase of %1 words can be %2 characters long, over %3; ask for fewer words")
                       .arg(shape.words)
                       .arg(most)
                       .arg(rules_.maxLength));
    if (least < rules_.minLength)
        cannotMeet(rules_.minLengthText,
                   QStringLiteral("a phrase of %1 words can be as short as %2 characters, under %3; ask for more "
                                  "words")
                       .arg(shape.words)
                       .arg(least)
                       .arg(rules_.minLength));
}

} // namespace qv
