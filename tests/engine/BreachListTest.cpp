// The breach-list search against a linear scan of generated lists, in both
// published forms and every spelling the files come in.

#include "engine/EngineError.h"
#include "engine/storage/BreachList.h"
#include "engine/storage/TextCodec.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace qv;

namespace {

using Hex = std::string; // 40 upper-case hex digits

BreachList::Digest digestOfHex(const Hex& hex)
{
    BreachList::Digest d;
    for (std::size_t k = 0; k < 20; ++k)
        d.bytes[k] = std::uint8_t(std::stoi(hex.substr(2 * k, 2), nullptr, 16));
    return d;
}

Hex randomHex(std::mt19937_64& random)
{
    static const char digits[] = "0123456789ABCDEF";
    Hex hex(40, '0');
    for (char& c : hex)
        c = digits[random() & 15];
    return hex;
}

struct Spelling {
    const char* name;
    const char* lineBreak;
    bool lowerCase;
    bool finalBreak;
};

std::string spelled(const std::string& hex, const Spelling& s)
{
    std::string out = hex;
    if (s.lowerCase)
        std::transform(out.begin(), out.end(), out.begin(), [](char c) { return char(std::tolower(c)); });
    return out;
}

// A generated list, kept in order, and the linear scan it is checked against.
struct GeneratedList {
    std::map<Hex, std::uint64_t> entries;

    explicit GeneratedList(std::size_t lines, std::uint64_t seed = 7)
    {
        std::mt19937_64 random(seed);
        while (entries.size() < lines)
            entries[randomHex(random)] = 1 + random() % 5000000;
    }

    // The oracle: the file's text read line by line, every line parsed on
    // its own, with nothing of the search's.
    static std::map<Hex, std::uint64_t> linearScan(const std::string& text, const std::string& prefix = {})
    {
        std::map<Hex, std::uint64_t> seen;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(at, end - at);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const std::size_t colon = line.find(':');
            Hex hex = prefix + line.substr(0, colon);
            std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return char(std::toupper(c)); });
            seen[hex] = std::stoull(line.substr(colon + 1));
            at = end + 1;
        }
        return seen;
    }
    static std::uint64_t expected(const std::map<Hex, std::uint64_t>& scanned, const Hex& hex)
    {
        const auto it = scanned.find(hex);
        return it == scanned.end() ? 0 : it->second;
    }

    std::string fileText(const Spelling& s) const
    {
        std::string text;
        for (const auto& [key, count] : entries)
            text += spelled(key, s) + ':' + std::to_string(count) + s.lineBreak;
        if (!s.finalBreak)
            text.resize(text.size() - std::strlen(s.lineBreak));
        return text;
    }

    // The hashes to look up: every one in the list, the neighbours of some,
    // both ends of the hash space and random absent ones.
    std::vector<Hex> queries(std::uint64_t seed = 11) const
    {
        std::vector<Hex> all{Hex(40, '0'), Hex(40, 'F')};
        std::mt19937_64 random(seed);
        std::size_t k = 0;
        for (const auto& [key, count] : entries) {
            // Every fifth line is enough, with the first and the last.
            if (k % 5 == 0 || k + 1 == entries.size())
                all.push_back(key);
            if (k++ % 97 == 0) {
                Hex below = key, above = key;
                below.back() = below.back() == '0' ? '1' : '0';
                above.back() = above.back() == 'F' ? 'E' : 'F';
                all.push_back(below);
                all.push_back(above);
            }
        }
        for (int n = 0; n < 500; ++n)
            all.push_back(randomHex(random));
        return all;
    }
};

void writeFile(const QString& path, const std::string& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

const Spelling kSpellings[] = {
    {"CRLF upper", "\r\n", false, true},
    {"LF upper", "\n", false, true},
    {"CRLF lower, no final break", "\r\n", true, false},
    {"LF lower, no final break", "\n", true, false},
};

// What count() gives, or the engine error's code.
struct Outcome {
    std::optional<std::uint64_t> count;
    std::optional<ErrorCode> error;
};

Outcome lookUp(const BreachList& list, const Hex& hex)
{
    try {
        return {list.count(digestOfHex(hex)), {}};
    } catch (const EngineError& e) {
        return {{}, e.code()};
    }
}

std::optional<ErrorCode> openError(const QString& path)
{
    try {
        BreachList list(path);
    } catch (const EngineError& e) {
        return e.code();
    }
    return {};
}

} // namespace

// Large enough that a lookup goes through many probes before its last window.
TEST(BreachList, SingleFileAgreesWithLinearScanInEverySpelling)
{
    const GeneratedList generated(30000);
    const std::vector<Hex> queries = generated.queries();
    QTemporaryDir dir;
    for (const Spelling& s : kSpellings) {
        SCOPED_TRACE(s.name);
        const QString path = dir.filePath(QString::fromLatin1(s.name));
        const std::string text = generated.fileText(s);
        writeFile(path, text);
        const auto scanned = GeneratedList::linearScan(text);
        ASSERT_EQ(scanned, generated.entries);
        const BreachList list(path);
        for (const Hex& hex : queries) {
            const Outcome got = lookUp(list, hex);
            ASSERT_FALSE(got.error) << hex;
            ASSERT_EQ(*got.count, GeneratedList::expected(scanned, hex)) << hex;
        }
    }
}

// Lists of a few lines fit one window; the first and the last line, and one
// line alone, are found there too.
TEST(BreachList, SmallFilesFindTheirFirstAndLastLines)
{
    QTemporaryDir dir;
    for (const std::size_t lines : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(200)}) {
        const GeneratedList generated(lines, lines);
        for (const Spelling& s : kSpellings) {
            SCOPED_TRACE(std::to_string(lines) + " lines, " + s.name);
            const QString path = dir.filePath(QStringLiteral("small"));
            const std::string text = generated.fileText(s);
            writeFile(path, text);
            const auto scanned = GeneratedList::linearScan(text);
            const BreachList list(path);
            for (const Hex& hex :
                 {generated.entries.begin()->first, generated.entries.rbegin()->first, Hex(40, '0'), Hex(40, 'F')})
                EXPECT_EQ(*lookUp(list, hex).count, GeneratedList::expected(scanned, hex)) << hex;
        }
    }
}

std::string listText(const std::vector<std::pair<Hex, std::uint64_t>>& lines)
{
    std::string text;
    for (const auto& [key, count] : lines)
        text += key + ':' + std::to_string(count) + "\r\n";
    return text;
}

// The by-count edition (hashes in no order) and small lists out of order are
// refused when opened, before any lookup could answer "not found".
TEST(BreachList, ListsOutOfOrderAreRefusedAtOpen)
{
    const GeneratedList large(30000), small(60);
    using Lines = std::vector<std::pair<Hex, std::uint64_t>>;
    Lines shuffled(large.entries.begin(), large.entries.end());
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(3));
    const Lines sorted(small.entries.begin(), small.entries.end());
    const Lines reversed(sorted.rbegin(), sorted.rend());
    Lines swapped = sorted;
    std::swap(swapped[40], swapped[41]);
    QTemporaryDir dir;
    for (const Lines* lines : std::initializer_list<const Lines*>{&shuffled, &reversed, &swapped}) {
        const QString path = dir.filePath(QStringLiteral("disordered"));
        writeFile(path, listText(*lines));
        EXPECT_EQ(openError(path), ErrorCode::BreachListOutOfOrder);
    }
}

// A fault the sampling at open passes over (a reversed run between two
// samples) is found by the lookups that come near it: never "not found" for
// a hash in its range, and never a wrong count.
TEST(BreachList, FaultBetweenSamplesIsFoundByTheLookupsNearIt)
{
    const GeneratedList generated(30000);
    std::vector<std::pair<Hex, std::uint64_t>> lines(generated.entries.begin(), generated.entries.end());
    // 300 lines (15 KB), less than the 470 between two samples.
    const std::size_t first = 10100, last = 10400;
    std::reverse(lines.begin() + first, lines.begin() + last);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reversed-run"));
    writeFile(path, listText(lines));
    const BreachList list(path);
    int refused = 0;
    for (std::size_t k = first; k < last; ++k) {
        Hex absent = lines[k].first;
        absent.back() = absent.back() == '0' ? '1' : '0';
        if (generated.entries.count(absent))
            continue;
        ASSERT_EQ(lookUp(list, absent).error, ErrorCode::BreachListOutOfOrder) << absent;
        const Outcome present = lookUp(list, lines[k].first);
        refused += present.error.has_value();
        if (!present.error) {
            EXPECT_EQ(*present.count, lines[k].second);
        }
    }
    EXPECT_GT(refused, 0);
    // Far from the fault, answers stand.
    EXPECT_EQ(*lookUp(list, lines[20000].first).count, lines[20000].second);
    EXPECT_EQ(*lookUp(list, lines[100].first).count, lines[100].second);
}

TEST(BreachList, DamagedLinesAreReportedWhereTheSearchMeetsThem)
{
    const GeneratedList generated(200);
    const std::string good = generated.fileText(kSpellings[0]);
    const Hex last = generated.entries.rbegin()->first;
    const std::string longLine = Hex(40, 'F') + ':' + std::string(60, '1') + "\r\n";
    const struct {
        const char* name;
        std::string text;
        Hex query;
    } cases[] = {
        {"cut inside the last hash", good.substr(0, good.size() - 30), last},
        {"cut after the colon", good.substr(0, good.rfind(':') + 1), last},
        {"a line too long", good + longLine, Hex(40, 'F')},
        {"count past 64 bits", good + Hex(40, 'F') + ":18446744073709551616\r\n", Hex(40, 'F')},
        {"a letter in the count", good + Hex(40, 'F') + ":12x\r\n", Hex(40, 'F')},
        {"no colon", good + Hex(40, 'F') + " 12\r\n", Hex(40, 'F')},
        {"not hex", good + "G" + Hex(39, 'F') + ":1\r\n", Hex(40, 'F')},
        {"a blank line", good + "\r\n", Hex(40, 'F')},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("damaged"));
        writeFile(path, c.text);
        const BreachList list(path);
        EXPECT_EQ(lookUp(list, c.query).error, ErrorCode::BreachListMalformed);
    }
}

TEST(BreachList, WhatIsNoListIsRefusedAtOpen)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"text", "correct horse battery staple\n"},
        {"a range file as the whole list", std::string(35, 'A') + ":3\r\n"},
        {"hash without count", Hex(40, 'A') + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("not-a-list"));
        writeFile(path, c.text);
        EXPECT_EQ(openError(path), ErrorCode::BreachListUnusable);
    }
    EXPECT_EQ(openError(dir.filePath(QStringLiteral("absent"))), ErrorCode::CannotOpenFile);
}

// The folder form: range files of 35-hex suffixes, with padding lines of
// count 0 among them, which mean "not found".
TEST(BreachList, RangeFolderAgreesWithLinearScan)
{
    GeneratedList generated(0);
    std::mt19937_64 random(5);
    // Range files of published size: about 800 lines each.
    const char* prefixes[] = {"00000", "7F3A1", "FFFFF"};
    std::map<Hex, std::uint64_t> padding;
    for (int k = 0; k < 2400; ++k) {
        Hex hex = randomHex(random);
        hex.replace(0, 5, prefixes[k % 3]);
        (k % 4 == 0 ? padding[hex] : generated.entries[hex]) = k % 4 == 0 ? 0 : 1 + random() % 1000;
    }
    QTemporaryDir dir;
    for (const Spelling& s : kSpellings) {
        SCOPED_TRACE(s.name);
        const QString folder = dir.filePath(QString::fromLatin1(s.name));
        ASSERT_TRUE(QDir().mkpath(folder));
        std::map<Hex, std::uint64_t> scanned;
        for (const char* prefix : prefixes) {
            std::map<Hex, std::uint64_t> range;
            for (const auto* source : {&generated.entries, &padding})
                for (const auto& [key, count] : *source)
                    if (key.compare(0, 5, prefix) == 0)
                        range[key.substr(5)] = count;
            std::string text;
            for (const auto& [suffix, count] : range)
                text += spelled(suffix, s) + ':' + std::to_string(count) + s.lineBreak;
            if (!s.finalBreak)
                text.resize(text.size() - std::strlen(s.lineBreak));
            writeFile(folder + u'/' + QString::fromLatin1(prefix), text);
            for (const auto& [hex, count] : GeneratedList::linearScan(text, prefix))
                scanned[hex] = count;
        }
        const BreachList list(folder);
        std::vector<Hex> queries = generated.queries();
        for (const auto& [key, count] : padding)
            queries.push_back(key);
        for (const Hex& hex : queries) {
            if (std::find(std::begin(prefixes), std::end(prefixes), hex.substr(0, 5)) == std::end(prefixes))
                continue;
            const Outcome got = lookUp(list, hex);
            ASSERT_FALSE(got.error) << hex;
            ASSERT_EQ(*got.count, GeneratedList::expected(scanned, hex)) << hex;
        }
        EXPECT_EQ(lookUp(list, "ABCDE" + Hex(35, '0')).error, ErrorCode::BreachListNoRange);
    }
}

TEST(BreachList, RangeFileOutOfOrderOrEmptyIsAnError)
{
    QTemporaryDir dir;
    std::string text;
    for (const char* suffix : {"F", "1", "8"})
        text += std::string(34, '0') + suffix + ":5\r\n";
    writeFile(dir.filePath(QStringLiteral("00000")), text);
    writeFile(dir.filePath(QStringLiteral("11111")), "");
    const BreachList list(dir.path());
    EXPECT_EQ(lookUp(list, Hex(39, '0') + "8").error, ErrorCode::BreachListOutOfOrder);
    EXPECT_EQ(lookUp(list, "11111" + Hex(35, '0')).error, ErrorCode::BreachListMalformed);
}

// The digest is of the bytes the CLI prints for the password (the one UTF-8
// encoder, a lone surrogate as "?"), as the lists are made; OpenSSL is the
// oracle.
TEST(BreachList, DigestIsSha1OfThePrintedUtf8)
{
    const BreachList::Digest known = BreachList::digestOf(u"password");
    EXPECT_EQ(known.bytes, digestOfHex("5BAA61E4C9B93F3F0682250B6CF8331B7EE68FD8").bytes);
    const QChar high(char16_t(0xD83D)), low(char16_t(0xDD11));
    for (const QString& password :
         {QStringLiteral(""), QStringLiteral("Tr0ub4dour&3"), QStringLiteral("pässwörd"), QStringLiteral("密码"),
          QString::fromUtf8("\xF0\x9F\x94\x91key"), QString(high) + QStringLiteral("key"), QStringLiteral("key") + high,
          QString(low) + high, QStringLiteral("a") + low + QStringLiteral("b")}) {
        std::string printed(std::size_t(password.size()) * 3, '\0');
        printed.resize(std::size_t(encodeInto(password, TextEncoding::Utf8, printed.data())));
        if (isValidUtf16(password)) {
            EXPECT_EQ(QByteArray::fromStdString(printed), password.toUtf8());
        }
        std::array<std::uint8_t, 20> expected{};
        SHA1(reinterpret_cast<const unsigned char*>(printed.data()), printed.size(), expected.data());
        EXPECT_EQ(BreachList::digestOf(password).bytes, expected) << printed;
    }
}
