/*
 * Covers the way from a word list to a finished phrase: readWordList parses and checks the bytes,
 * phraseWords keeps the words that fit a separator, insertableCharacters picks digits and symbols
 * that can be told apart from the rest, and PhraseGenerator draws from what remains. Large lists
 * are tested with scripted draws and known counts. Small ones are tested exhaustively: EveryDraw
 * runs the generator through each possible sequence of draws, and allResults builds the expected
 * phrases without it.
 */
#include "engine/generation/CharacterExclusion.h"
#include "engine/ControlCharacters.h"
#include "engine/EngineError.h"
#include "engine/generation/PhraseGenerator.h"
#include "engine/generation/WordList.h"

#include "ScriptedRandom.h"

#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>

using namespace qv;

namespace {

// next writes no more than maxLength() units into the caller's buffer and returns how many it
// used; the string is built from that count, not from a terminator.
QString phraseOf(PhraseGenerator& generator)
{
    std::vector<char16_t> out(generator.maxLength());
    const int units = generator.next(out.data());
    EXPECT_LE(units, generator.maxLength());
    return QString(reinterpret_cast<const QChar*>(out.data()), units);
}

// Walks every sequence of draws one attempt can make, depth first, and the
// chance of each.
class EveryDraw final : public RandomSource {
public:
    std::uint32_t below(std::uint32_t n) override
    {
        // Draws kept from the last attempt are replayed first; past them the path grows by a draw
        // of 0. The same earlier values must lead to the same range again, which the check below
        // holds the generator to.
        if (at_ == path_.size())
            path_.push_back({0, n});
        EXPECT_EQ(path_[at_].range, n);
        return path_[at_++].value;
    }
    double chance() const
    {
        // Each draw is uniform over its range, so the sequence has the product of 1 / range:
        // ranges 3 and 2 give 1/6. Read it after an attempt and before advance, which changes the
        // path.
        double p = 1;
        for (const Draw& d : path_)
            p /= d.range;
        return p;
    }
    // The next sequence; false after the last.
    bool advance()
    {
        // Counts like an odometer whose wheels may differ in size: draws at their last value are
        // dropped, and the last one left goes up by one. With ranges 2 and 3, the path 0, 2
        // becomes 1, and the next attempt adds a fresh 0 behind it.
        at_ = 0;
        while (!path_.empty() && path_.back().value + 1 == path_.back().range)
            path_.pop_back();
        if (path_.empty())
            return false;
        ++path_.back().value;
        return true;
    }

private:
    struct Draw {
        std::uint32_t value, range;
    };
    std::vector<Draw> path_;
    std::size_t at_ = 0;
};

// Independently of the generator: every word tuple, every word for the
// digit to follow, then for the symbol (after the digit on the same word).
QSet<QString> allResults(const QStringList& words, const PhraseShape& shape)
{
    // Starts from one empty tuple, since each pass multiplies what is there: three words and two
    // places give 1, 3, then 9 tuples.
    std::vector<QStringList> tuples{{}};
    for (int k = 0; k < shape.words; ++k) {
        std::vector<QStringList> longer;
        for (const QStringList& tuple : tuples)
            for (const QString& word : words)
                longer.push_back(tuple + QStringList{word});
        tuples = std::move(longer);
    }
    for (const QString& set : {shape.digits, shape.symbols}) {
        // An empty set adds nothing to a phrase; going on would leave no tuples at all.
        if (set.isEmpty())
            continue;
        std::vector<QStringList> longer;
        // The set is walked by code points, so a symbol that takes a surrogate pair is added whole
        // and counts once. Nine tuples of two words with two digits give 9 * 2 * 2 = 36.
        for (const QStringList& tuple : tuples)
            for (int after = 0; after < shape.words; ++after)
                for (uint c : set.toUcs4()) {
                    QStringList with = tuple;
                    with[after] += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
                    longer.push_back(with);
                }
        tuples = std::move(longer);
    }
    QSet<QString> results;
    for (const QStringList& tuple : tuples)
        results.insert(tuple.join(shape.separator));
    return results;
}

} // namespace

TEST(WordList, TheEffLargeListIsCarriedWhole)
{
    const QStringList& words = effLargeWords();
    ASSERT_EQ(words.size(), 7776);
    EXPECT_EQ(words.first(), u"abacus");
    EXPECT_EQ(words.last(), u"zoom");
    QStringList hyphenated;
    for (const QString& word : words) {
        // The four words collected here are the ones that drop out when the separator is a hyphen,
        // which leaves 7772 of 7776 in the tests below.
        if (word.contains(u'-'))
            hyphenated.append(word);
        for (QChar c : word)
            ASSERT_TRUE((c >= u'a' && c <= u'z') || c == u'-') << word.toStdString();
    }
    EXPECT_EQ(hyphenated, QStringList({"drop-down", "felt-tip", "t-shirt", "yo-yo"}));
}

// A byte order mark is dropped, lines may end in LF or CR LF, blanks around a word go, empty lines
// are skipped, and a repeated word keeps its first place only.
TEST(WordList, ReadsOneWordALine)
{
    struct Row {
        QByteArray data;
        QStringList words;
    } rows[] = {
        {"\xEF\xBB\xBF"
         "one\r\ntwo\n\n  three \n\t\none\ntwo",
         {"one", "two", "three"}},
        {"caf\xC3\xA9\n\xF0\x9F\x98\x80\n", {QStringLiteral("café"), QStringLiteral("\U0001F600")}},
        {"", {}},
        {"\n\n", {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(readWordList(row.data, QStringLiteral("list")), row.words) << row.data.toStdString();
}

TEST(WordList, NamesTheFirstLineThatIsNotUtf8)
{
    for (const QByteArray& data : {QByteArray("a\nb\nc\xFF\nd\n"), QByteArray("a\nb\n\xC3"),
                                   QByteArray("a\nb\n\xED\xA0\x80\n"), QByteArray("a\r\nb\r\n\xC3\r\n")}) {
        try {
            readWordList(data, QStringLiteral("mine.txt"));
            ADD_FAILURE() << "accepted " << data.toHex().toStdString();
        } catch (const EngineError& error) {
            EXPECT_EQ(error.code(), ErrorCode::InputNotUtf8);
            EXPECT_EQ(error.values(), QStringList({"mine.txt", "3"}));
        }
    }
}

// What counts as a control character, at the edges of each range.
TEST(ControlCharacters, TheRangesAndTheirEdges)
{
    const std::pair<char32_t, bool> cases[] = {
        {0x00, true},    {0x09, true},   {0x0A, true},    {0x1F, true},     {0x20, false},   {0x7E, false},
        {0x7F, true},    {0x9F, true},   {0xA0, false},   {0x061C, true},   {0x200D, false}, {0x200E, true},
        {0x2027, false}, {0x2028, true}, {0x2029, true},  {0x202E, true},   {0x202F, false}, {0x2065, false},
        {0x2066, true},  {0x2069, true}, {0xFEFF, false}, {0x1F511, false},
    };
    for (const auto& [c, control] : cases)
        EXPECT_EQ(isControlCharacter(c), control) << characterCode(c).toStdString();
    // The code is padded to four hexadecimal digits and grows to five where the character needs
    // them.
    EXPECT_EQ(characterCode(0x0A), QStringLiteral("U+000A"));
    EXPECT_EQ(characterCode(0x1F511), QStringLiteral("U+1F511"));
    // Found after a surrogate pair, at its code unit.
    EXPECT_EQ(firstControlCharacter(QStringLiteral("\U0001F511a\u2028")), 3);
    EXPECT_EQ(firstControlCharacter(QStringLiteral("plain")), -1);
}

// Past a bound, or with a control character inside a word: refused, naming
// the line; spaces and controls around a word go.
TEST(WordList, BoundsAndControlCharacters)
{
    // An empty result means the list was accepted. Only WordListError is caught, so another kind
    // of exception fails the test.
    const auto faultOf = [](const QByteArray& data) {
        try {
            readWordList(data, QStringLiteral("mine.txt"));
            return QString();
        } catch (const WordListError& error) {
            return error.message();
        }
    };
    EXPECT_EQ(faultOf("a\nb\x1b[0mc\n"),
              QStringLiteral("mine.txt: line 2 holds U+001B, a control character; a word may hold none"));
    EXPECT_EQ(faultOf("\va\t\r\nb\f\n"), QString());
    EXPECT_EQ(faultOf(QByteArray(999, 'a') + "\r\n"), QString());
    EXPECT_TRUE(faultOf("a\n" + QByteArray(1001, 'b')).startsWith(u"mine.txt: line 2 is longer than 1000 bytes"));
    // The numbers from 0 up fill the list exactly to its bound, so one more distinct word is
    // refused.
    QByteArray many;
    for (int k = 0; k < kMaxWordListWords; ++k)
        many += QByteArray::number(k) + '\n';
    EXPECT_EQ(faultOf(many + "0\n"), QString()); // a repeat counts once
    EXPECT_TRUE(faultOf(many + "x\n").startsWith(u"mine.txt: more than 1048576 distinct words"));
    EXPECT_TRUE(
        faultOf(QByteArray(kMaxWordListBytes + 1, '\n')).startsWith(u"mine.txt: a word list may hold at most 32 MiB"));
}

TEST(PhraseWords, LeavesOutWordsThatWouldMakeAPhraseAmbiguous)
{
    // With separator "aa" the word "ba" goes, because "ba" and "aa" read "baaa", where the
    // separator is already found one character early. With "aba" the same happens to "bab":
    // "bababa" holds it at 1 and not just at 3. Capitalizing comes before duplicates are dropped,
    // so "apple" and "Apple" become one word.
    struct Row {
        QStringList list;
        QString separator;
        bool capitalize;
        QString excluded;
        QStringList words;
    } rows[] = {
        {{"drop-down", "felt", "tip", "felt-tip"}, "-", false, "", {"felt", "tip"}},
        // A separator that can overlap itself must not begin inside a word either.
        {{"b", "ba", "ab", "bab"}, "aa", false, "", {"b", "ab", "bab"}},
        {{"b", "ba", "bab"}, "aba", false, "", {"b", "ba"}},
        // Without one, no word may begin another.
        {{"in", "to", "into", "tone", "a"}, "", false, "", {"into", "tone", "a"}},
        {{"apple", "Apple", "éclair"}, " ", true, "", {"Apple", QStringLiteral("Éclair")}},
        {{"axe", "bee", "Owl", "cat"}, "-", false, "xO", {"bee", "cat"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(phraseWords(row.list, row.separator, row.capitalize, row.excluded), row.words)
            << row.list.join(u' ').toStdString();

    EXPECT_EQ(phraseWords(effLargeWords(), u"-", false, {}).size(), 7772);
    EXPECT_EQ(phraseWords(effLargeWords(), u"-", true, {}).size(), 7772);
    // The list is free of prefixes: nothing is lost without a separator.
    EXPECT_EQ(phraseWords(effLargeWords(), u"", false, {}).size(), 7776);
    EXPECT_EQ(phraseWords(effLargeWords(), u" ", false, {}).size(), 7776);
}

TEST(PhraseWords, InsertedCharactersNeverStandInAPhrase)
{
    EXPECT_EQ(insertableCharacters(kPhraseSymbols, effLargeWords(), u"-", {}), u"!#$%&*+=?@^_");
    // The list's hyphens count even where the separator leaves those words out.
    EXPECT_EQ(insertableCharacters(kPhraseSymbols, effLargeWords(), u"", kLookalikes), u"#$%&*+=?@^_");
    // The 1 stands in a word, the 2 is the separator and the 3 is excluded, so seven digits
    // remain.
    EXPECT_EQ(insertableCharacters(kPhraseDigits, {"a1", "b"}, u"2", u"3"), u"0456789");
}

TEST(PhraseGenerator, DrawsEveryWordAndPhrasesSplitBack)
{
    for (const QString& separator : {QStringLiteral("-"), QStringLiteral(" "), QString()}) {
        const QStringList words = phraseWords(effLargeWords(), separator, false, {});
        const int n = int(words.size());
        std::vector<std::uint32_t> script;
        // Phrase k takes words k, k + 1 and 7k, each modulo n. As 7 shares no factor with 7772 or
        // 7776, each of the three places runs through the whole list once.
        for (int k = 0; k < n; ++k)
            script.insert(script.end(), {std::uint32_t(k), std::uint32_t((k + 1) % n), std::uint32_t((k * 7) % n)});
        ScriptedRandom random(script);
        PhraseGenerator generator(words, {3, separator, {}, {}}, random);
        for (int k = 0; k < n; ++k) {
            const QString phrase = phraseOf(generator);
            const QStringList expected{words[k], words[(k + 1) % n], words[(k * 7) % n]};
            ASSERT_EQ(phrase, expected.join(separator));
            // Splitting at an empty separator would cut between characters, so this check needs a
            // real one.
            if (!separator.isEmpty()) {
                ASSERT_EQ(phrase.split(separator), expected);
            }
        }
        EXPECT_EQ(random.drawn(), script.size());
        for (std::uint32_t range : random.ranges)
            ASSERT_EQ(range, std::uint32_t(n));
    }
}

TEST(PhraseGenerator, BitsAreExact)
{
    // The counts as a script of ten lines of Python computes them.
    const QStringList dashed = phraseWords(effLargeWords(), u"-", false, {});
    const QStringList plain = phraseWords(effLargeWords(), u"", false, {});
    const QString symbols = insertableCharacters(kPhraseSymbols, dashed, u"-", {});
    struct Row {
        QStringList words;
        PhraseShape shape;
        QString distinct;
    } rows[] = {
        {dashed, {8, "-", {}, {}}, "13312583212539158538094116929536"},
        {plain, {8, "", {}, {}}, "13367494538843734067838845976576"},
        // A digit after one of 8 words: 80 more results, a symbol 8 * 12.
        {dashed, {8, "-", kPhraseDigits.toString(), {}}, "1065006657003132683047529354362880"},
        {dashed, {8, "-", kPhraseDigits.toString(), symbols}, "102240639072300737572562818018836480"},
        {plain, {5, "", {}, insertableCharacters(kPhraseSymbols, plain, u"", {})}, "1705817281795782082560"},
    };
    // Counting draws nothing, so an empty script is enough.
    ScriptedRandom unused({});
    for (const Row& row : rows) {
        PhraseGenerator generator(row.words, row.shape, unused);
        // The counts are far beyond 64 bits, so they are compared as decimal text; a double would
        // hide errors in the low digits.
        EXPECT_EQ(generator.distinct().toString(), row.distinct);
        EXPECT_NEAR(generator.bits(), std::log2(row.distinct.toDouble()), 1e-9);
    }
    // A default shape has eight words and nothing inserted: 8 * log2(7772) is about 103.4 bits,
    // which also meets the lower bound checked next.
    EXPECT_NEAR(PhraseGenerator(dashed, {}, unused).bits(), 8 * std::log2(7772.0), 1e-9);
    EXPECT_GE(PhraseGenerator(dashed, {}, unused).bits(), 100.0);
}

// Every way a phrase can be drawn on small lists: the results are exactly
// those of adding after every word, as many as counted, each equally likely.
TEST(PhraseGenerator, EveryResultCountedAndEquallyLikely)
{
    // A character of two UTF-16 units, used inside words and as a symbol, shows whether the
    // generator counts and places characters instead of units.
    const QString clef = QStringLiteral("\U0001D11E");
    struct Row {
        QStringList words;
        PhraseShape shape;
    } rows[] = {
        {{"ab", "c", "de"}, {2, "-", "01", {}}},         {{"ab", "c", "de"}, {2, "-", {}, "#%"}},
        {{"ab", "c", "def"}, {2, "-", "01", "#%"}},      {{"a", "b" + clef, "cd"}, {2, "", "7", "#"}},
        {{"a", "bc", clef + "de"}, {3, "--", "12", {}}}, {{"a", "bc"}, {1, "", "1", "#"}},
        {{"a", "bc"}, {3, " ", "1", clef + "#"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.words.join(u' ').toStdString());
        const QSet<QString> expected = allResults(row.words, row.shape);
        EveryDraw random;
        PhraseGenerator generator(row.words, row.shape, random);
        std::vector<char16_t> out(generator.maxLength());
        QHash<QString, double> chance;
        // One attempt for each sequence of draws. Chances are added up because different sequences
        // may end in the same phrase.
        do {
            const int units = generator.next(out.data());
            chance[QString(reinterpret_cast<const QChar*>(out.data()), units)] += random.chance();
        } while (random.advance());
        EXPECT_EQ(generator.distinct().toString(), QString::number(expected.size()));
        EXPECT_EQ(QSet<QString>(chance.keyBegin(), chance.keyEnd()), expected);
        // Comparing ratios makes the tolerance relative, so it is equally strict for lists with
        // few results and with many.
        const double first = chance.begin().value();
        for (auto it = chance.begin(); it != chance.end(); ++it)
            ASSERT_NEAR(it.value() / first, 1.0, 1e-9) << it.key().toStdString();
    }
}
