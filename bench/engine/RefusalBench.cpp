// How well Decrypt's text check tells a wrong passphrase from the right one.
// Wrong: random lists of every password type (the custom type with the
// characters of each language of the text corpus), each encrypted under one
// random passphrase and decrypted under another; the share refused, by list
// shape, beside the share the old check (lone surrogates and controls only)
// refused. Right: every corpus line and every type, length and repeats
// setting through encrypt and decrypt; refusals must be none. Last, what the
// check costs: a million lines decrypted with it, against without it.

#include "engine/storage/DecryptedText.h"
#include "engine/storage/LineCipher.h"
#include "engine/storage/ListProtection.h"
#include "engine/generation/PasswordGenerator.h"
#include "engine/generation/PasswordTypes.h"
#include "tests/support/SeededRandom.h"
#include "tests/support/TextCorpus.h"

#include <QChar>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <vector>

using namespace qv;

namespace {

using test::SeededRandom;

// The check before: lone surrogates and controls but tab.
bool oldCheck(QStringView line)
{
    for (qsizetype k = 0; k < line.size(); ++k) {
        const char16_t u = line[k].unicode();
        if (QChar::isHighSurrogate(u) && k + 1 < line.size() && QChar::isLowSurrogate(line[k + 1].unicode())) {
            ++k;
            continue;
        }
        if (QChar::isSurrogate(u) || (QChar::category(u) == QChar::Other_Control && u != u'\t'))
            return false;
    }
    return true;
}

// tag -> lines, from tests/engine/data/real-text-lines.txt.
std::map<QString, QStringList> corpus()
{
    const auto lines = test::readTextCorpus(QStringLiteral(QV_TEXT_CORPUS));
    if (!lines) {
        std::printf("cannot read %s\n", QV_TEXT_CORPUS);
        std::exit(1);
    }
    std::map<QString, QStringList> byTag;
    for (const test::CorpusLine& line : *lines)
        byTag[line.tag] << line.text;
    return byTag;
}

QString randomPassphrase(std::mt19937_64& rng)
{
    QString passphrase;
    const int length = 1 + int(rng() % 16);
    for (int k = 0; k < length; ++k)
        passphrase += QChar(char16_t(0x21 + rng() % 0x5E));
    return passphrase;
}

PasswordList listOf(const QStringList& lines)
{
    PasswordList list;
    for (const QString& line : lines)
        list.addLine(line);
    return list;
}

struct Shape {
    int lines;
    int length;
};

template <typename F>
double seconds(F&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    const std::map<QString, QStringList> text = corpus();
    std::vector<QString> sets; // type 0..12, then one custom set per corpus tag
    for (int type = 0; type < kCustomType; ++type)
        sets.push_back(passwordTypeSet(type).toString());
    for (const auto& [tag, lines] : text)
        sets.push_back(RemoveDuplicates(RemoveSpaces(lines.join(QString()))));

    SeededRandom random(20261215);
    std::mt19937_64& rng = random.engine();

    // Wrong passphrases.
    const int trials = 20000;
    std::printf("wrong passphrase, %d random lists a shape, over %zu sets (13 types, %zu custom):\n", trials,
                sets.size(), sets.size() - 13);
    for (const Shape shape :
         {Shape{1, 4}, Shape{1, 6}, Shape{1, 10}, Shape{2, 10}, Shape{3, 4}, Shape{3, 10}, Shape{5, 10}}) {
        int refused = 0, oldRefused = 0;
        for (int t = 0; t < trials; ++t) {
            const QString& set = sets[std::size_t(t) % sets.size()];
            PasswordGenerator generator(set, shape.length, Repeats::Allowed, ShortSet::CapsLength, random);
            QStringList lines;
            for (int k = 0; k < shape.lines; ++k)
                lines << generator.next();
            // One cipher a list, lines in order, as Encrypt and Decrypt go.
            const QString right = randomPassphrase(rng);
            QString wrong = randomPassphrase(rng);
            while (wrong == right)
                wrong = randomPassphrase(rng);
            LineCipher encrypt(right), decrypt(wrong);
            bool text = true, oldText = true;
            for (const QString& line : lines) {
                const QString encrypted = encrypt.encrypt(line).toString();
                const QStringView decrypted = decrypt.decrypt(encrypted);
                text = text && decryptedToText(decrypted);
                oldText = oldText && oldCheck(decrypted);
            }
            refused += text ? 0 : 1;
            oldRefused += oldText ? 0 : 1;
        }
        std::printf("  %d line(s) of %2d characters: refused %6.2f%% (the old check %6.2f%%)\n", shape.lines,
                    shape.length, 100.0 * refused / trials, 100.0 * oldRefused / trials);
    }

    // The right passphrase.
    int corpusLines = 0, corpusRefused = 0;
    for (const auto& [tag, lines] : text) {
        PasswordList list = listOf(lines);
        const QString passphrase = randomPassphrase(rng);
        encryptList(list, passphrase);
        corpusLines += int(lines.size());
        if (!decryptListToText(list, passphrase))
            for (const QString& line : lines)
                corpusRefused += decryptedToText(line) ? 0 : 1;
    }
    int generated = 0, generatedRefused = 0;
    for (std::size_t s = 0; s < sets.size(); ++s)
        for (int length = kMinLength; length <= kMaxLength; ++length)
            for (const Repeats repeats : {Repeats::Allowed, Repeats::Forbidden}) {
                PasswordGenerator generator(sets[s], length, repeats, ShortSet::CapsLength, random);
                QStringList lines;
                for (int k = 0; k < 100; ++k)
                    lines << generator.next();
                PasswordList list = listOf(lines);
                const QString passphrase = randomPassphrase(rng);
                encryptList(list, passphrase);
                generated += 100;
                generatedRefused += decryptListToText(list, passphrase) ? 0 : 100;
            }
    std::set<QString> languages;
    for (const auto& entry : text)
        languages.insert(entry.first.section(QLatin1Char('-'), 0, 0));
    std::printf("right passphrase: %d of %d corpus lines (%zu languages and kinds of text) refused, %d of %d "
                "generated passwords\n",
                corpusRefused, corpusLines, languages.size(), generatedRefused, generated);

    // The check's cost on a million 10-character lines of letters and digits.
    PasswordList plain;
    {
        PasswordGenerator generator(passwordTypeSet(4).toString(), kMaxLength, Repeats::Allowed, ShortSet::Refused,
                                    random);
        for (int k = 0; k < 1000000; ++k)
            plain.addLine(generator.next());
    }
    const QString passphrase = QStringLiteral("correct horse");
    encryptList(plain, passphrase);
    double checked = 1e9, unchecked = 1e9;
    for (int round = 0; round < 3; ++round) {
        PasswordList a = plain, b = plain;
        checked = std::min(checked, seconds([&] { decryptListToText(a, passphrase); }));
        unchecked = std::min(unchecked, seconds([&] { decryptList(b, passphrase); }));
    }
    std::printf("decrypt 1,000,000 lines with the check %.3f s, without %.3f s\n", checked, unchecked);
    std::printf("ratio check with/without: %.2f\n", checked / unchecked);
    return corpusRefused + generatedRefused == 0 ? 0 : 1;
}
