// phrase: passphrases of words, streamed like passwords.

#include "cli/GenerationOptions.h"
#include "cli/Options.h"
#include "cli/PasswordBatch.h"
#include "cli/RulesOption.h"
#include "cli/TextStream.h"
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

constexpr int kDefaultWords = 8;
constexpr int kMaxWords = 100;
// Below these the bits per word are too few to trust a list, or worth a word.
constexpr int kMinListWords = 1000;
// A list of 1,000 to 3,999 usable words passes with a warning: 1,000 words give 9.97 bits each,
// 4,000 give 11.97.
constexpr int kFewListWords = 4000;

QString listNameOf(const QString& path) { return path == u"-" ? QStringLiteral("standard input") : path; }

// The whole list, "-" for standard input, refused once it passes the bound.
QStringList readList(const QString& path)
{
    Input input(path);
    QByteArray data;
    std::uint8_t buffer[65536];
    while (const qsizetype n = input.read(buffer, qsizetype(sizeof buffer))) {
        // Tested before the append, so data never grows past the bound, even when standard input
        // has no end.
        if (data.size() + n > kMaxWordListBytes)
            throw WordListError(QStringLiteral("%1: a word list may hold at most %2 MiB")
                                    .arg(listNameOf(path))
                                    .arg(kMaxWordListBytes >> 20));
        data.append(reinterpret_cast<const char*>(buffer), n);
    }
    return readWordList(data, listNameOf(path));
}

// One of set to insert, or none when option is not given; a set the
// exclusions leave empty is a usage error.
QString insertSet(const QCommandLineParser& parser, const char* option, QStringView set, const QStringList& words,
                  const QString& separator, const QString& excluded)
{
    // An empty result means that nothing is to be inserted, which is why a set with no characters
    // left has to be an error below: returned as it is, it would drop the insertion the user asked
    // for.
    if (!parser.isSet(QString::fromLatin1(option)))
        return {};
    const QString left = insertableCharacters(set, words, separator, excluded);
    if (left.isEmpty())
        throw UsageError{QStringLiteral("no character of %1 is left for --%2 once the separator, the words' "
                                        "characters and the excluded ones are taken out")
                             .arg(set)
                             .arg(QString::fromLatin1(option))};
    return left;
}

// The steps depend on each other: separator and capitals decide which words are usable, those
// words decide which digits and symbols may be inserted, and all of them decide how many words
// reach --bits. The handler around the whole body turns a RulesError from any step into a usage
// error.
int phrase(const QCommandLineParser& parser)
try {
    const qint64 count = countOf(parser);
    PhraseShape shape;
    shape.words = parser.isSet(QStringLiteral("words"))
                      ? int(parseNumber(QStringLiteral("--words"), parser.value(QStringLiteral("words")), 1, kMaxWords))
                      : kDefaultWords;
    // Tested with isSet because an empty separator is a valid choice and must not fall back to the
    // hyphen.
    shape.separator =
        parser.isSet(QStringLiteral("separator")) ? parser.value(QStringLiteral("separator")) : QStringLiteral("-");
    refuseControlCharacters(QStringLiteral("--separator"), shape.separator);
    const bool ownList = parser.isSet(QStringLiteral("wordlist"));
    const QString listName =
        ownList ? listNameOf(parser.value(QStringLiteral("wordlist"))) : QStringLiteral("eff-large");
    const QStringList list = ownList ? readList(parser.value(QStringLiteral("wordlist"))) : effLargeWords();

    // Words are left out only for characters named outright; the look-alikes
    // would leave few words of any list, and only the inserted ones are bare.
    const QString named = parser.value(QStringLiteral("exclude"));
    // Stays empty without --rules, and each later use tests it first.
    std::optional<PhraseRules> rules;
    if (parser.isSet(QStringLiteral("rules")))
        rules.emplace(parsePasswordRules(parser.value(QStringLiteral("rules"))));
    // The rules can turn capitals on without the option. This is settled before the words are
    // chosen, as phraseWords takes the capitals into account.
    const bool capitalize =
        parser.isSet(QStringLiteral("capitalize")) || (rules && rules->needCapitals(shape.separator));
    QStringList words = phraseWords(list, shape.separator, capitalize, named);
    if (rules)
        words = rules->allowedWords(words, shape.separator);
    // Counts what is left after the filters, not the lines of the list: a list of 1,200 words that
    // loses 300 is refused at 900.
    if (words.size() < kMinListWords)
        throw UsageError{QStringLiteral("%1: %2 distinct words can be used with these options, fewer than %3")
                             .arg(listName)
                             .arg(words.size())
                             .arg(kMinListWords)};
    // Only a warning on standard error; the phrases are still made. With 2,048 usable words it
    // reports 11.00 bits a word.
    if (words.size() < kFewListWords)
        printError(QStringLiteral("warning: %1: only %2 distinct words can be used, %3 bits a word")
                       .arg(listName)
                       .arg(words.size())
                       .arg(std::log2(double(words.size())), 0, 'f', 2));
    const QString excluded = excludedCharacters(parser);
    // The final words are passed along, because a character they use is no candidate for
    // insertion; filtering the words later would make these sets wrong.
    shape.digits = insertSet(parser, "digit", kPhraseDigits, words, shape.separator, excluded);
    shape.symbols = insertSet(parser, "symbol", kPhraseSymbols, words, shape.separator, excluded);
    // Comes before the sizing below, whose trials copy shape as it stands here.
    if (rules)
        rules->fitInsertions(words, shape, excluded);

    SystemRandom random;
    const std::optional<int> bits = bitsWanted(parser, "words");
    // Each trial copies shape and changes only the number of words, so insertions count towards
    // the bits. With the default list and no insertions, --bits 100 gives 8 words: 7 reach about
    // 90.5 bits, 8 about 103.4. The test goes by the number of distinct phrases; the rounded bits
    // serve only the error message.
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
    // Has to wait until --bits has settled the number of words, as the length of a phrase depends
    // on it.
    if (rules)
        rules->checkLengths(words, shape);
    // Built from the final shape. batch.next refers to this object, so it must live until
    // writePasswords returns.
    PhraseGenerator generator(words, shape, random);
    PasswordBatch batch;
    batch.maxUnits = generator.maxLength();
    batch.next = [&generator](char16_t* out) { return generator.next(out); };
    batch.characters = generator.characters();
    // For N equally likely phrases the bits are log2 of N, and two phrases agree with a chance of
    // 1 in N, which is 2 to the power of minus the bits.
    batch.bits = generator.bits();
    // Every phrase is equally likely.
    batch.pairChance = std::exp2(-generator.bits());
    // The bits are those of one word drawn from the usable ones: by default 7772 of the list's
    // 7776, 12.9241 bits each. The reason in brackets appears only when words were left out.
    batch.entropyNote =
        QStringLiteral("Words: %1 of the list's %2, %3 bits each%4\n")
            .arg(words.size())
            .arg(list.size())
            .arg(std::log2(double(words.size())), 0, 'f', 4)
            .arg(words.size() < list.size()
                     ? QStringLiteral(" (the rest would make phrases ambiguous, break the rules or hold an excluded "
                                      "character)")
                     : QString());
    // Appended after the note on the words is assigned; done earlier, it would be overwritten.
    if (bits)
        batch.entropyNote += bitsNote(*bits, shape.words, QStringLiteral("words"));
    batch.originKey = QStringLiteral("wordlist");
    batch.originValue = listName;
    return writePasswords(parser, count, batch);
} catch (const RulesError& e) {
    throw UsageError{e.message()};
}

} // namespace

std::vector<Command> phraseCommands()
{
    const SharedOptions& o = sharedOptions();
    // The limits in the help are filled in from the constants that phrase() checks. The figures in
    // the closing note are plain text, 8 words of about 12.924 bits making 103.4, and have to be
    // edited by hand when the default list, separator or word count changes.
    return {
        {QStringLiteral("phrase"),
         QStringLiteral("make passphrases of words"),
         withPasswordOutput({
             {{QStringLiteral("w"), QStringLiteral("words")},
              QStringLiteral("N"),
              QStringLiteral("words in a phrase, 1 to %1 (default %2)").arg(kMaxWords).arg(kDefaultWords)},
             {{QStringLiteral("s"), QStringLiteral("separator")},
              QStringLiteral("TEXT"),
              QStringLiteral("between the words (default -; may be empty); words it could blur are left out")},
             {{QStringLiteral("capitalize")}, {}, QStringLiteral("capitalize each word's first letter (adds no bits)")},
             {{QStringLiteral("digit")}, {}, QStringLiteral("insert one digit at a random place")},
             {{QStringLiteral("symbol")}, {}, QStringLiteral("insert one of %1 at a random place").arg(kPhraseSymbols)},
             {{QStringLiteral("wordlist")},
              QStringLiteral("FILE"),
              QStringLiteral("the words of FILE (- for standard input), one a line, UTF-8 (default: EFF large); "
                             "at least %1, at most %2")
                  .arg(kMinListWords)
                  .arg(kMaxWordListWords)},
             bitsOption(QStringLiteral("fewest words")),
             rulesOption(),
             o.count,
             o.noLookalikes,
             o.exclude,
         }),
         &phrase,
         {},
         QStringLiteral("By default one phrase of 8 words of the EFF large wordlist joined by -, 103.4 bits: "
                        "7,772 words, as the four with a hyphen would not split back. All results are equally "
                        "likely; the bits are log2 of their number.")},
    };
}

} // namespace qv::cli
