// phrase: passphrases of words, streamed like passwords.

#include "cli/commands/Commands.h"
#include "cli/commands/PasswordBatch.h"
#include "cli/commands/SizeForBits.h"
#include "cli/commands/WordListFile.h"
#include "cli/io/Output.h"
#include "cli/io/TextStream.h"
#include "engine/generation/CharacterExclusion.h"
#include "engine/EngineError.h"
#include "engine/generation/LengthForBits.h"
#include "engine/generation/PhraseGenerator.h"
#include "engine/generation/PhraseRules.h"
#include "engine/generation/RandomSource.h"
#include "engine/generation/WordList.h"

#include <cmath>
#include <cstdio>
#include <optional>

namespace qv::cli {
namespace {

// One of set to insert, or none when option is not given; a set the
// exclusions leave empty is a usage error.
QString insertSet(bool given, const QString& option, QStringView set, const QStringList& words,
                  const QString& separator, const QString& excluded)
{
    // An empty set means that nothing is inserted. An asked-for set that ends up empty must
    // therefore be an error below, or the phrase would silently lack its digit or symbol.
    if (!given)
        return {};
    const QString left = insertableCharacters(set, words, separator, excluded);
    if (left.isEmpty())
        throw UsageError{QStringLiteral("no character of %1 is left for %2 once the separator, the words' "
                                        "characters and the excluded ones are taken out")
                             .arg(set)
                             .arg(option)};
    return left;
}

} // namespace

// The steps build on each other: the words are filtered first, then the inserted characters are
// chosen against those words, then the word count is settled, and last the generator is made. The
// try block spans the whole body, so a RulesError from any step becomes a usage error, while a
// UsageError passes through unchanged.
int phrase(const PhraseRequest& request)
try {
    const qint64 count = request.count;
    PhraseShape shape;
    shape.words = request.words;
    shape.separator = request.separator;
    const std::optional<QString>& wordlist = request.wordlist;
    const QString listName = wordlist ? wordListName(*wordlist) : QStringLiteral("eff-large");
    const QStringList list = wordlist ? readWordListFile(*wordlist) : effLargeWords();

    // Words are left out only for characters named outright; the look-alikes
    // would leave few words of any list, and only the inserted ones are bare.
    const Exclusions& exclusions = request.exclusions;
    std::optional<PhraseRules> rules;
    if (request.rules)
        rules.emplace(*request.rules);
    // Settled before the words are filtered, because phraseWords takes the flag. Rules can turn
    // capitals on without the option, but cannot turn off capitals that were asked for.
    const bool capitalize = request.capitalize || (rules && rules->needCapitals(shape.separator));
    QStringList words = phraseWords(list, shape.separator, capitalize, exclusions.named);
    if (rules)
        words = rules->allowedWords(words, shape.separator);
    // Counted after filtering, so a long list can still fail here when the separator, the
    // exclusions or the rules remove too many words. Exactly 1000 words pass.
    if (words.size() < kMinListWords)
        throw UsageError{QStringLiteral("%1: %2 distinct words can be used with these options, fewer than %3")
                             .arg(listName)
                             .arg(words.size())
                             .arg(kMinListWords)};
    // From 1000 to 3999 words the command goes on with a warning. A word drawn evenly from n gives
    // log2(n) bits: 2048 words show as 11.00.
    if (words.size() < kFewListWords)
        printError(QStringLiteral("warning: %1: only %2 distinct words can be used, %3 bits a word")
                       .arg(listName)
                       .arg(words.size())
                       .arg(std::log2(double(words.size())), 0, 'f', 2));
    // Unlike the words, the inserted digits and symbols also leave out the look-alikes.
    const QString excluded = exclusions.all();
    // Must follow the last change to words, since the characters of the remaining words decide
    // which digits and symbols can be inserted.
    shape.digits = insertSet(request.digit, QStringLiteral("--digit"), kPhraseDigits, words, shape.separator, excluded);
    shape.symbols =
        insertSet(request.symbol, QStringLiteral("--symbol"), kPhraseSymbols, words, shape.separator, excluded);
    // Comes before the search for a word count, whose trials copy shape and so need its final
    // digits and symbols.
    if (rules)
        rules->fitInsertions(words, shape, excluded);

    SystemRandom random;
    const std::optional<int> bits = request.bits;
    // Each trial copies shape and changes only the word count, so the bits of inserted digits and
    // symbols count towards the goal. The count from the request plays no part, and shape.words is
    // assigned once the search has succeeded.
    if (bits)
        shape.words = sizeForBits(
            *bits, 1, kMaxWords,
            [&](int n) {
                PhraseShape tried = shape;
                tried.words = n;
                return reachesBits(PhraseGenerator(words, tried, random).distinct(), *bits);
            },
            [&](int n) {
                PhraseShape tried = shape;
                tried.words = n;
                return PhraseGenerator(words, tried, random).bits();
            },
            QStringLiteral("%1 (%2 words)").arg(listName).arg(words.size()), QStringLiteral("word count"));
    // Waits for the final word count, as the length of a phrase depends on it.
    if (rules)
        rules->checkLengths(words, shape);
    // Made anew from the settled shape; the generators of the search served only to count. The
    // batch's callback refers to this one, so it must live until writePasswords returns.
    PhraseGenerator generator(words, shape, random);
    PasswordBatch batch;
    batch.maxUnits = generator.maxLength();
    batch.next = [&generator](char16_t* out) { return generator.next(out); };
    batch.characters = generator.characters();
    batch.bits = generator.bits();
    // Every phrase is equally likely.
    batch.pairChance = std::exp2(-generator.bits());
    // The bits of one word are log2 of the usable words, not of the whole list: 7776 usable words
    // show as 12.9248. The explanation in brackets appears only when some words were left out.
    batch.entropyNote =
        QStringLiteral("Words: %1 of the list's %2, %3 bits each%4\n")
            .arg(words.size())
            .arg(list.size())
            .arg(std::log2(double(words.size())), 0, 'f', 4)
            .arg(words.size() < list.size()
                     ? QStringLiteral(" (the rest would make phrases ambiguous, break the rules or hold an excluded "
                                      "character)")
                     : QString());
    // A chosen separator is no secret: "-s 1" is not a random digit.
    if (!shape.separator.isEmpty())
        batch.entropyNote +=
            QStringLiteral("Separator \"%1\": the same in every phrase, so it adds no bits\n").arg(shape.separator);
    // Appended after the word and separator lines. At 12.92 bits a word and nothing inserted, 128
    // bits take 10 words, as 9 give about 116.
    if (bits)
        batch.entropyNote += bitsNote(*bits, shape.words, QStringLiteral("words"));
    batch.originKey = QStringLiteral("wordlist");
    batch.originValue = listName;
    return writePasswords(request.output, count, batch);
} catch (const RulesError& e) {
    throw UsageError{e.message()};
}

} // namespace qv::cli
