/*
 * Counts and draws lowercase words made of alternating consonant and vowel groups. The constructor
 * fills a table of completions by remaining length, and both the exact count and the draws rest on
 * it: a draw takes one rank below the word total and walks the groups, subtracting weights until
 * the rank falls inside one. The capital and the digit are drawn afterwards, so the table covers
 * letters only.
 */
#include "engine/generation/PronounceableGenerator.h"

#include "engine/generation/PasswordRules.h"

namespace qv {
namespace {

// Our own table: common English spellings of one sound or a smooth cluster.
// "y" is a consonant here and "q" is left out (it wants a "u").
const std::vector<SoundGroup> kConsonantGroups = {
    {"b", true},   {"c", true},   {"d", true},   {"f", true},   {"g", true},   {"h", true},   {"j", true},
    {"k", true},   {"l", true},   {"m", true},   {"n", true},   {"p", true},   {"r", true},   {"s", true},
    {"t", true},   {"v", true},   {"w", true},   {"x", true},   {"y", true},   {"z", true},   {"bl", true},
    {"br", true},  {"ch", true},  {"cl", true},  {"cr", true},  {"dr", true},  {"fl", true},  {"fr", true},
    {"gl", true},  {"gr", true},  {"ph", true},  {"pl", true},  {"pr", true},  {"sh", true},  {"sk", true},
    {"sl", true},  {"sm", true},  {"sn", true},  {"sp", true},  {"st", true},  {"sw", true},  {"th", true},
    {"tr", true},  {"tw", true},  {"ck", false}, {"ld", false}, {"lt", false}, {"mp", false}, {"nd", false},
    {"ng", false}, {"nk", false}, {"nt", false}, {"rd", false}, {"rt", false},
};
const std::vector<SoundGroup> kVowelGroups = {
    {"a", true},  {"e", true},  {"i", true},  {"o", true},  {"u", true},  {"ai", true}, {"au", true},
    {"ea", true}, {"ee", true}, {"ie", true}, {"oa", true}, {"oi", true}, {"oo", true}, {"ou", true},
};

const std::vector<SoundGroup>& groupsOf(int kind) { return kind == 0 ? kConsonantGroups : kVowelGroups; }

int sizeOf(const SoundGroup& g) { return int(std::char_traits<char>::length(g.letters)); }

} // namespace

const std::vector<SoundGroup>& PronounceableGenerator::consonantGroups() { return kConsonantGroups; }
const std::vector<SoundGroup>& PronounceableGenerator::vowelGroups() { return kVowelGroups; }

PronounceableGenerator::PronounceableGenerator(int length, bool capitalAndDigit)
    : length_(length), capitalAndDigit_(capitalAndDigit), letters_(capitalAndDigit ? length - 1 : length)
{
    // Checked before the table is sized, since a negative letters_ would turn into a huge
    // std::size_t. With a capital and a digit, length 1 leaves no letter and is refused.
    if (letters_ < 1)
        throw RulesError(RulesError::Kind::LengthOutside,
                         QStringLiteral("a pronounceable password%1 needs at least %2 characters, not %3")
                             .arg(capitalAndDigit ? QStringLiteral(" with a capital and a digit") : QString())
                             .arg(capitalAndDigit ? 2 : 1)
                             .arg(length));
    // after_[k][n] = sum over groups g of kind k no longer than n of after_[1 - k][n - |g|].
    for (auto& a : after_)
        a.assign(std::size_t(letters_) + 1, BigCount());
    // Nothing left to fill counts as one way, so a word may end after a group of either kind.
    after_[0][0] = after_[1][0] = BigCount(1);
    // Lengths must rise, as each entry reads shorter ones of the other kind. For one letter the
    // entries are 20 and 5; after_[0][2] is 20 * 5 + 34 = 134.
    for (int n = 1; n <= letters_; ++n)
        for (int kind = 0; kind < 2; ++kind)
            for (const SoundGroup& g : groupsOf(kind))
                if (sizeOf(g) <= n)
                    after_[kind][std::size_t(n)] += after_[1 - kind][std::size_t(n - sizeOf(g))];
    // The first group is summed apart because mayBegin binds only there. Two letters give 20 * 5 +
    // 24 from consonants and 5 * 20 + 9 from vowels, 233 words.
    BigCount& words = words_;
    for (int kind = 0; kind < 2; ++kind)
        for (const SoundGroup& g : groupsOf(kind))
            if (g.mayBegin && sizeOf(g) <= letters_)
                words += after_[1 - kind][std::size_t(letters_ - sizeOf(g))];
    // A password of 2 characters has one letter: 25 * 1 * 10 = 250.
    count_ = capitalAndDigit ? words * std::uint64_t(letters_) * 10 : words;
}

BigCount PronounceableGenerator::words(int letters)
{
    const PronounceableGenerator generator(letters, false);
    return generator.count();
}

QString PronounceableGenerator::characters() const
{
    QString all = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    if (capitalAndDigit_)
        all += QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    return all;
}

// A rank drawn uniformly among the words, and the word of that rank: each
// group's weight is the number of words that go on from it.
void PronounceableGenerator::next(char16_t* out, RandomSource& random) const
{
    BigCount rank = BigCount::below(words_, random);
    int at = 0;
    bool first = true;
    int kind = -1; // of the group before
    while (at < letters_) {
        const SoundGroup* chosen = nullptr;
        int chosenKind = 0;
        for (int k = 0; k < 2 && !chosen; ++k) {
            if (k == kind)
                continue;
            for (const SoundGroup& g : groupsOf(k)) {
                // These conditions must match the constructor's sums: then the weights tried add
                // up to more than the rank, and chosen is set when the loops end.
                if (sizeOf(g) > letters_ - at || (first && !g.mayBegin))
                    continue;
                const BigCount& weight = after_[1 - k][std::size_t(letters_ - at - sizeOf(g))];
                // With one letter, rank 21 passes the 20 consonants, then "a", and reaches 0 at
                // "e". What remains is below the chosen weight, so it ranks the rest of the word.
                if (rank < weight) {
                    chosen = &g;
                    chosenKind = k;
                    break;
                }
                rank -= weight;
            }
        }
        for (const char* c = chosen->letters; *c; ++c)
            out[at++] = char16_t(*c);
        kind = chosenKind;
        first = false;
    }
    if (capitalAndDigit_) {
        // The capital is chosen among the letters alone; the digit takes the last place, index
        // letters_.
        const auto capital = random.below(std::uint32_t(letters_));
        out[capital] = char16_t(out[capital] - u'a' + u'A');
        out[letters_] = char16_t(u'0' + random.below(10));
    }
}

} // namespace qv
