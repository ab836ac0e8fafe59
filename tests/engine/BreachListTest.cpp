// The breach-list search against a linear scan of generated lists, in both
// published forms and every spelling the files come in.

#include "engine/EngineError.h"
#include "engine/storage/BreachList.h"
#include "engine/storage/TextCodec.h"
#include "tests/support/TestCacheHome.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace qv;

namespace {

const auto* const kTestCacheHome = ::testing::AddGlobalTestEnvironment(new TestCacheHome);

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

// A list out of order anywhere, however far from where a lookup or a sample
// falls, is refused when opened, never searched: the order is checked whole.
TEST(BreachList, ListsOutOfOrderAnywhereAreRefusedAtOpen)
{
    using Lines = std::vector<std::pair<Hex, std::uint64_t>>;
    QTemporaryDir dir;
    for (const std::size_t size : {std::size_t(3000), std::size_t(60000)}) {
        const GeneratedList generated(size);
        const Lines sorted(generated.entries.begin(), generated.entries.end());
        // An update file appended to a list, as users do.
        Lines appended = sorted;
        const GeneratedList update(10, 99);
        appended.insert(appended.end(), update.entries.begin(), update.entries.end());
        // 20 lines moved half the file away.
        Lines moved = sorted;
        std::rotate(moved.begin() + 100, moved.begin() + 120, moved.begin() + 120 + std::ptrdiff_t(size / 2));
        // A hash twice, as a merged list may hold it: which count would be
        // the answer?
        Lines twice = sorted, twiceCounted = sorted;
        twice.insert(twice.begin() + std::ptrdiff_t(size / 3), sorted[size / 3]);
        twiceCounted.insert(twiceCounted.begin() + std::ptrdiff_t(size / 3), {sorted[size / 3].first, 1});
        const struct {
            const char* name;
            const Lines* lines;
            ErrorCode error;
        } cases[] = {
            {"appended", &appended, ErrorCode::BreachListOutOfOrder},
            {"moved", &moved, ErrorCode::BreachListOutOfOrder},
            {"a line twice", &twice, ErrorCode::BreachListRepeated},
            {"a hash twice with two counts", &twiceCounted, ErrorCode::BreachListRepeated},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " lines");
            const QString path = dir.filePath(QString::fromLatin1(c.name) + QString::number(size));
            writeFile(path, listText(*c.lines));
            EXPECT_EQ(openError(path), c.error);
        }
    }
}

// A list written in place after it was opened, as an update tool might, is
// not checked again: the lookups that come near a fault find it, never "not
// found" for a hash in its range, and never a wrong count.
TEST(BreachList, FaultWrittenAfterOpenIsFoundByTheLookupsNearIt)
{
    const GeneratedList generated(30000);
    std::vector<std::pair<Hex, std::uint64_t>> lines(generated.entries.begin(), generated.entries.end());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reversed-run"));
    writeFile(path, listText(lines));
    const BreachList list(path);
    // 300 lines (15 KB) reversed: the same bytes in another order.
    const std::size_t first = 10100, last = 10400;
    std::reverse(lines.begin() + first, lines.begin() + last);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const std::string text = listText(lines);
        ASSERT_EQ(file.write(text.data(), qint64(text.size())), qint64(text.size()));
    }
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

// The whole check at open meets every line, wherever it stands.
TEST(BreachList, DamagedLinesAreRefusedAtOpen)
{
    const GeneratedList generated(200);
    const std::string good = generated.fileText(kSpellings[0]);
    const std::string longLine = Hex(40, 'F') + ':' + std::string(60, '1') + "\r\n";
    std::string middle = good;
    middle[good.rfind('\n', good.size() / 2) + 1] = 'G';
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"cut inside the last hash", good.substr(0, good.size() - 30)},
        {"cut after the colon", good.substr(0, good.rfind(':') + 1)},
        {"a line too long", good + longLine},
        {"count past 64 bits", good + Hex(40, 'F') + ":18446744073709551616\r\n"},
        {"a letter in the count", good + Hex(40, 'F') + ":12x\r\n"},
        {"no colon", good + Hex(40, 'F') + " 12\r\n"},
        {"not hex", good + "G" + Hex(39, 'F') + ":1\r\n"},
        {"not hex in the middle", middle},
        {"a blank line", good + "\r\n"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("damaged"));
        writeFile(path, c.text);
        EXPECT_EQ(openError(path), ErrorCode::BreachListMalformed);
    }
    // The largest count is a count.
    const QString path = dir.filePath(QStringLiteral("largest"));
    writeFile(path, good + Hex(40, 'F') + ":18446744073709551615");
    const BreachList list(path);
    EXPECT_EQ(*lookUp(list, Hex(40, 'F')).count, UINT64_MAX);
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

TEST(BreachList, RangeFileOutOfOrderRepeatedOrEmptyIsAnError)
{
    QTemporaryDir dir;
    std::string text;
    for (const char* suffix : {"F", "1", "8"})
        text += std::string(34, '0') + suffix + ":5\r\n";
    writeFile(dir.filePath(QStringLiteral("00000")), text);
    writeFile(dir.filePath(QStringLiteral("11111")), "");
    writeFile(dir.filePath(QStringLiteral("22222")),
              Hex(35, '1') + ":5\r\n" + Hex(35, '2') + ":5\r\n" + Hex(35, '2') + ":1\r\n" + Hex(35, '3') + ":1\r\n");
    const BreachList list(dir.path());
    EXPECT_EQ(lookUp(list, Hex(39, '0') + "8").error, ErrorCode::BreachListOutOfOrder);
    EXPECT_EQ(lookUp(list, "11111" + Hex(35, '0')).error, ErrorCode::BreachListMalformed);
    EXPECT_EQ(lookUp(list, "22222" + Hex(35, '1')).error, ErrorCode::BreachListRepeated);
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

// A lookup costs at most three guesses (two reads of a line each) for each
// halving of the range it searches, then three reads around its answer,
// however skewed the hashes; on hashes spread as SHA-1 spreads them,
// interpolation takes far fewer guesses than halving alone would.
TEST(BreachList, LookupsCostAtMostThreeGuessesAHalving)
{
    // Nearly every hash in the lowest 2^-32 of the space, one at its top: a
    // guess by interpolation lands a line or two past the last one.
    GeneratedList skewed(0);
    std::mt19937_64 random(17);
    while (skewed.entries.size() < 30000) {
        Hex hex = randomHex(random);
        hex.replace(0, 8, "00000000");
        skewed.entries[hex] = 1;
    }
    skewed.entries[Hex(40, 'F')] = 1;
    const GeneratedList spread(30000);
    const struct {
        const char* name;
        const GeneratedList* list;
        double mostReadsOnAverage;
    } cases[] = {
        {"skewed", &skewed, 1e9},
        // Halving alone: 8 guesses, 19 reads.
        {"spread", &spread, 9},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        const std::string text = c.list->fileText(kSpellings[0]);
        writeFile(path, text);
        const BreachList list(path);
        // The last range is at most 8 KiB.
        const auto halvings = std::uint64_t(std::ceil(std::log2(double(text.size()) / 8192)));
        std::uint64_t total = 0;
        const std::vector<Hex> queries = c.list->queries();
        for (const Hex& hex : queries) {
            const std::uint64_t before = list.reads().calls;
            ASSERT_EQ(*lookUp(list, hex).count, GeneratedList::expected(c.list->entries, hex));
            const std::uint64_t reads = list.reads().calls - before;
            ASSERT_LE(reads, 2 * 3 * halvings + 3) << hex;
            total += reads;
        }
        EXPECT_LE(double(total) / double(queries.size()), c.mostReadsOnAverage);
    }
}

namespace {

// What opening a list did: whether it read the list whole, and the error.
struct Opening {
    bool checkedWhole = false;
    std::optional<ErrorCode> error;
};

Opening open(const QString& path)
{
    Opening opening;
    const qint64 size = QFileInfo(path).size();
    bool ended = false;
    const auto progress = [&](qint64 done, qint64 total) { ended = ended || done == total; };
    try {
        const BreachList list(path, progress);
        opening.checkedWhole = list.reads().bytes >= std::uint64_t(size);
        EXPECT_EQ(ended, opening.checkedWhole);
    } catch (const EngineError& e) {
        opening.error = e.code();
    }
    return opening;
}

// The cache folder of a test, in place of the user's, for the test's length.
class CacheHome {
public:
    explicit CacheHome(const QString& path) : saved_(qgetenv("XDG_CACHE_HOME"))
    {
        qputenv("XDG_CACHE_HOME", QFile::encodeName(path));
    }
    ~CacheHome() { qputenv("XDG_CACHE_HOME", saved_); }

private:
    QByteArray saved_;
};

} // namespace

// A list is read whole at its first use and remembered, so later uses start
// at once; one written since is checked again, even with its modification
// time set back. A record another user owns or may write to, a damaged or an
// oversized one is ignored, and one that cannot be written is no error.
TEST(BreachList, OrderIsCheckedWholeOnceForEachStateOfTheFile)
{
    QTemporaryDir dir;
    const GeneratedList generated(3000);
    const std::string sorted = generated.fileText(kSpellings[0]);
    std::vector<std::pair<Hex, std::uint64_t>> lines(generated.entries.begin(), generated.entries.end());
    std::swap(lines[2000], lines[2001]);
    const std::string swapped = listText(lines);
    ASSERT_EQ(swapped.size(), sorted.size());
    const QString list = dir.filePath(QStringLiteral("list")), rewritten = dir.filePath(QStringLiteral("rewritten"));
    writeFile(list, sorted);
    writeFile(rewritten, sorted);
    // A file changed within the resolution of its timestamps is not
    // remembered, so these must age first.
    ::sleep(3);

    const QString cache = dir.filePath(QStringLiteral("cache"));
    const QString record = cache + QStringLiteral("/quorvane/breach-lists");
    const CacheHome home(cache);
    EXPECT_TRUE(open(list).checkedWhole);
    EXPECT_FALSE(open(list).checkedWhole);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(record).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(cache + QStringLiteral("/quorvane")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Rewritten in place out of order, its modification time put back.
    EXPECT_TRUE(open(rewritten).checkedWhole);
    ASSERT_EQ(::stat(QFile::encodeName(rewritten).constData(), &st), 0);
    {
        QFile file(rewritten);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.write(swapped.data(), qint64(swapped.size())), qint64(swapped.size()));
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(rewritten).constData(), times, 0), 0);
    EXPECT_EQ(open(rewritten).error, ErrorCode::BreachListOutOfOrder);

    const auto chmodRecord = [&](mode_t mode) { ::chmod(QFile::encodeName(record).constData(), mode); };
    const struct {
        const char* name;
        std::function<void()> spoil;
    } records[] = {
        {"writable by others", [&] { chmodRecord(0602); }},
        {"writable by the group", [&] { chmodRecord(0620); }},
        {"its folder writable by others",
         [&] { ::chmod(QFile::encodeName(cache + QStringLiteral("/quorvane")).constData(), 0777); }},
        {"owned by another user", [&] { ::chown(QFile::encodeName(record).constData(), 65534, 65534); }},
        {"damaged", [&] { writeFile(record, "\x01\x02 not a record\n"); }},
        {"cut", [&] { QFile::resize(record, QFileInfo(record).size() - 3); }},
        {"oversized",
         [&] {
             QFile file(record);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write(std::string(20000, '\n').c_str(), 20000);
         }},
    };
    for (const auto& r : records) {
        SCOPED_TRACE(r.name);
        QDir(cache).removeRecursively();
        ASSERT_TRUE(open(list).checkedWhole);
        ASSERT_FALSE(open(list).checkedWhole);
        r.spoil();
        // Root may own nothing of another's: the case cannot be made.
        if (std::string(r.name) == "owned by another user" && ::geteuid() != 0)
            continue;
        EXPECT_TRUE(open(list).checkedWhole);
    }

    // Nowhere to write: checked whole at each use, and no error.
    writeFile(dir.filePath(QStringLiteral("not-a-folder")), "x");
    const CacheHome nowhere(dir.filePath(QStringLiteral("not-a-folder")));
    for (int use = 0; use < 2; ++use) {
        const Opening opening = open(list);
        EXPECT_TRUE(opening.checkedWhole);
        EXPECT_FALSE(opening.error);
    }
}

// A list written while its order is checked (here from the check's own first
// report of progress) is refused, not remembered.
TEST(BreachList, ListWrittenWhileCheckedIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list"));
    writeFile(path, GeneratedList(3000).fileText(kSpellings[0]));
    const auto progress = [&](qint64 done, qint64) {
        if (done == 0) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write(Hex(40, 'F').c_str(), 40);
            file.write(":1\r\n");
        }
    };
    try {
        const BreachList list(path, progress);
        ADD_FAILURE() << "opened";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), ErrorCode::InputChanged) << e.what();
    }
}
