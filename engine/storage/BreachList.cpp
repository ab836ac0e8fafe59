#include "engine/storage/BreachList.h"

#include "crypto/sha1.h"
#include "engine/EngineError.h"
#include "engine/storage/BreachListCache.h"
#include "engine/storage/TextCodec.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

constexpr int kHashDigits = 40;
constexpr int kPrefixDigits = 5;
// Below this a range is read whole and walked line by line.
constexpr qint64 kWindow = 8192;

char upperHex(char c) { return c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c; }
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

std::uint64_t leadingValue(const char* hex)
{
    std::uint64_t v = 0;
    for (int k = 0; k < 16; ++k)
        v = v << 4 | std::uint64_t(hex[k] <= '9' ? hex[k] - '0' : hex[k] - 'A' + 10);
    return v;
}

// Reads exactly what is there from offset: fewer bytes only at the end.
qint64 readAt(int fd, qint64 offset, char* buffer, qint64 count, const QString& name, BreachList::Reads& reads)
{
    ++reads.calls;
    qint64 done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, buffer + done, std::size_t(count - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw EngineError(ErrorCode::CannotOpenFile, {name, systemReason(errno)});
        if (got == 0)
            break;
        done += got;
        reads.bytes += std::uint64_t(got);
    }
    return done;
}

// The error for a line not above the one before: the same hash twice, or
// out of order.
EngineError notAbove(int compared, const QString& name, qint64 at)
{
    return EngineError(compared == 0 ? ErrorCode::BreachListRepeated : ErrorCode::BreachListOutOfOrder,
                       {name, QString::number(at)});
}

// One sorted list of "hex:count" lines, the hex `width` digits long, seen
// through read(offset, buffer, count).
template <typename Read>
class Search {
public:
    Search(Read read, qint64 size, int width, const QString& name)
        : read_(read), size_(size), width_(width), name_(name)
    {
    }

    // The whole list line by line: for a range file, small enough.
    std::uint64_t findByScan(const char* target)
    {
        target_ = target;
        return scan(0, size_);
    }

    std::uint64_t find(const char* target)
    {
        target_ = target;
        qint64 lo = 0, hi = size_;
        // The keys just outside [lo, hi): every line in it must lie between.
        bool haveLo = false, haveHi = false;
        char loKey[kHashDigits], hiKey[kHashDigits];
        // Interpolation converges in a few reads on hashes, which spread
        // evenly; a range that two guesses in a row have not halved is halved
        // next, so a skewed list costs at most three guesses (two reads each)
        // a halving.
        qint64 mark = hi - lo;
        int sinceHalving = 0;
        while (hi - lo > kWindow) {
            const qint64 span = hi - lo;
            qint64 pos = lo + span / 2;
            if (sinceHalving < 2) {
                const long double from = haveLo ? leadingValue(loKey) : 0.0L;
                const long double to = haveHi ? leadingValue(hiKey) : 18446744073709551615.0L;
                const long double at = leadingValue(target_);
                if (to > from)
                    pos = lo + qint64((at - from) / (to - from) * (long double)span);
            }
            // Short of hi by a whole line, so the line found starts before hi.
            pos = std::clamp(pos, lo, hi - BreachList::kMaxLine - 1);
            const qint64 start = pos == lo ? lo : lineStartFrom(pos);
            Line line = lineAt(start);
            if (haveLo && compare(line.key, loKey) <= 0)
                throw notAbove(compare(line.key, loKey), name_, start);
            if (haveHi && compare(line.key, hiKey) >= 0)
                throw notAbove(compare(hiKey, line.key), name_, start);
            const int c = compare(line.key, target_);
            if (c == 0)
                return line.count;
            if (c < 0) {
                lo = line.next;
                std::memcpy(loKey, line.key, std::size_t(width_));
                haveLo = true;
            } else {
                hi = start;
                std::memcpy(hiKey, line.key, std::size_t(width_));
                haveHi = true;
            }
            if (hi - lo <= mark / 2) {
                mark = hi - lo;
                sinceHalving = 0;
            } else {
                ++sinceHalving;
            }
        }
        // The last range and half a window on each side are read and checked
        // in order, so a fault near the answer is seen, whatever probes led
        // there.
        const qint64 from = lo <= kWindow / 2 ? 0 : lineStartFrom(lo - kWindow / 2);
        const qint64 to = hi + kWindow / 2 >= size_ ? size_ : lineStartFrom(hi + kWindow / 2);
        return scan(from, to);
    }

private:
    struct Line {
        char key[kHashDigits];
        std::uint64_t count;
        qint64 next;
    };

    int compare(const char* a, const char* b) const { return std::memcmp(a, b, std::size_t(width_)); }

    qint64 lineStartFrom(qint64 pos)
    {
        char buffer[BreachList::kMaxLine + 1];
        const qint64 got = read_(pos - 1, buffer, BreachList::kMaxLine + 1);
        const char* brk = static_cast<const char*>(std::memchr(buffer, '\n', std::size_t(got)));
        if (!brk && pos - 1 + got == size_)
            return size_; // inside the last line, which has no break
        if (!brk)
            throw EngineError(ErrorCode::BreachListMalformed, {name_, QString::number(pos)});
        return pos + (brk - buffer);
    }

    Line lineAt(qint64 start)
    {
        char buffer[BreachList::kMaxLine];
        const qint64 got = read_(start, buffer, BreachList::kMaxLine);
        return parse(buffer, got, start);
    }

    // The line at the start of bytes (available of them), at offset start.
    Line parse(const char* bytes, qint64 available, qint64 start) const
    {
        const char* brk = static_cast<const char*>(
            std::memchr(bytes, '\n', std::size_t(std::min<qint64>(available, BreachList::kMaxLine))));
        const bool last = !brk && start + available == size_ && available < BreachList::kMaxLine;
        const auto bad = [&] { return EngineError(ErrorCode::BreachListMalformed, {name_, QString::number(start)}); };
        if (!brk && !last)
            throw bad();
        const char* end = brk ? brk : bytes + available;
        Line line{};
        line.next = start + (end - bytes) + (brk ? 1 : 0);
        if (end > bytes && end[-1] == '\r')
            --end;
        if (end - bytes < width_ + 2 || bytes[width_] != ':' || end - bytes > width_ + 21)
            throw bad();
        for (int k = 0; k < width_; ++k) {
            if (!isHex(bytes[k]))
                throw bad();
            line.key[k] = upperHex(bytes[k]);
        }
        for (const char* d = bytes + width_ + 1; d < end; ++d) {
            if (*d < '0' || *d > '9' || line.count > (UINT64_MAX - std::uint64_t(*d - '0')) / 10)
                throw bad();
            line.count = line.count * 10 + std::uint64_t(*d - '0');
        }
        return line;
    }

    // Walks the whole of [lo, hi), not only up to the target: each line must
    // lie above the one before, so a small list out of order is never
    // answered "not found".
    std::uint64_t scan(qint64 lo, qint64 hi)
    {
        QByteArray window(int(std::min<qint64>(hi - lo + BreachList::kMaxLine, size_ - lo)), Qt::Uninitialized);
        const qint64 got = read_(lo, window.data(), window.size());
        char previous[kHashDigits];
        bool havePrevious = false;
        Line line{};
        std::uint64_t found = 0;
        for (qint64 at = lo; at < hi; at = line.next) {
            line = parse(window.constData() + (at - lo), got - (at - lo), at);
            if (havePrevious && compare(line.key, previous) <= 0)
                throw notAbove(compare(line.key, previous), name_, at);
            if (compare(line.key, target_) == 0)
                found = line.count;
            std::memcpy(previous, line.key, std::size_t(width_));
            havePrevious = true;
        }
        return found;
    }

    Read read_;
    qint64 size_;
    int width_;
    QString name_;
    const char* target_ = nullptr;
};

template <typename Read>
Search<Read> searchOf(Read read, qint64 size, int width, const QString& name)
{
    return Search<Read>(read, size, width, name);
}

[[noreturn]] void unusable(const QString& path) { throw EngineError(ErrorCode::BreachListUnusable, {path}); }

// Sixteen bytes at once: the whole check must keep up with the disk.
typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));

// Copies 16 hex digits to out in upper case; false when one is no hex digit.
bool foldHex16(const char* in, char* out)
{
    Bytes16 v;
    std::memcpy(&v, in, 16);
    const auto digit = Bytes16(Bytes16(v - '0') < 10);
    const auto letter = Bytes16(Bytes16((v | 0x20) - 'a') < 6);
    const Bytes16 folded = v & ~(letter & 0x20);
    std::memcpy(out, &folded, 16);
    const Bytes16 hex = digit | letter;
    std::uint64_t halves[2];
    std::memcpy(halves, &hex, 16);
    return (halves[0] & halves[1]) == ~std::uint64_t(0);
}

// The 40 hex digits at line in upper case to key; false when one is no hex
// digit. The last 16 overlap the second 16 by 8.
bool hexKey(const char* line, char* key)
{
    return foldHex16(line, key) && foldHex16(line + 16, key + 16) && foldHex16(line + 24, key + 24);
}

bool countFits(const char* count, const char* end)
{
    return end - count < 20 || std::memcmp(count, "18446744073709551615", 20) <= 0;
}

// Whether [line, end) is a hash, a colon and a count that fits 64 bits, as
// a lookup reads it; the hash in upper case to key.
bool wellFormed(const char* line, const char* end, char* key)
{
    const char* count = line + kHashDigits + 1;
    if (end - count < 1 || end - count > 20 || line[kHashDigits] != ':')
        return false;
    bool decimal = true;
    for (const char* d = count; d < end; ++d)
        decimal &= std::uint8_t(*d - '0') < 10;
    return decimal && countFits(count, end) && hexKey(line, key);
}

// The same for a line with a whole line's room after it, without looking
// for its end first: where the next line starts, or nullptr.
const char* wellFormedLine(const char* line, char* key)
{
    const char* count = line + kHashDigits + 1;
    const char* d = count;
    while (d < count + 20 && std::uint8_t(*d - '0') < 10)
        ++d;
    const char* brk = d + (*d == '\r');
    if (d == count || *brk != '\n' || line[kHashDigits] != ':' || !countFits(count, d) || !hexKey(line, key))
        return nullptr;
    return brk + 1;
}

// The order of two upper-case keys, by 8 bytes at a time.
int compareKeys(const char* a, const char* b)
{
    for (int k = 0; k < kHashDigits; k += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + k, 8);
        std::memcpy(&y, b + k, 8);
        if (x != y)
            return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    }
    return 0;
}

// Every line of the file, from end to end: each well formed and above the
// one before. One pass of large reads, so it goes at the speed of the disk.
void checkWhole(int fd, qint64 size, const QString& name, const BreachList::Progress& progress,
                BreachList::Reads& reads)
{
    constexpr qint64 kChunk = qint64(1) << 20;
    // The system reads this far ahead while a chunk is checked, so the disk
    // never waits for the check, nor the check for the disk.
    constexpr qint64 kAhead = 16 * kChunk;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    ::posix_fadvise(fd, 0, off_t(kAhead), POSIX_FADV_WILLNEED);
    struct Ended {
        const BreachList::Progress& progress;
        qint64 size;
        ~Ended()
        {
            if (progress)
                progress(size, size);
        }
    } ended{progress, size};
    const std::unique_ptr<char[]> buffer(new char[std::size_t(kChunk + BreachList::kMaxLine)]);
    char previous[kHashDigits]{}, key[kHashDigits];
    bool havePrevious = false;
    qint64 base = 0;    // the offset of buffer[0] in the file
    qint64 carried = 0; // the start of a line cut by the last read
    while (base + carried < size) {
        if (progress)
            progress(base, size);
        const qint64 wanted = std::min(kChunk, size - base - carried);
        ::posix_fadvise(fd, off_t(base + carried + kAhead), off_t(kChunk), POSIX_FADV_WILLNEED);
        const qint64 got = readAt(fd, base + carried, buffer.get() + carried, wanted, name, reads);
        if (got < wanted)
            throw EngineError(ErrorCode::InputChanged, {u'"' + name + u'"'});
        const char* at = buffer.get();
        const char* end = at + carried + got;
        const bool last = base + (end - at) == size;
        while (at < end) {
            const qint64 offset = base + (at - buffer.get());
            const char* next = nullptr;
            if (end - at >= BreachList::kMaxLine) {
                next = wellFormedLine(at, key);
            } else {
                // Near the end of what was read: the line may go on in the
                // next read, or be the last without a break.
                const char* brk = static_cast<const char*>(std::memchr(at, '\n', std::size_t(end - at)));
                if (!brk && !last)
                    break;
                const char* lineEnd = brk ? brk : end;
                const char* text = lineEnd > at && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd;
                if (wellFormed(at, text, key))
                    next = brk ? brk + 1 : end;
            }
            if (!next)
                throw EngineError(ErrorCode::BreachListMalformed, {name, QString::number(offset)});
            if (havePrevious) {
                const int compared = compareKeys(key, previous);
                if (compared <= 0)
                    throw notAbove(compared, name, offset);
            }
            std::memcpy(previous, key, kHashDigits);
            havePrevious = true;
            at = next;
        }
        carried = end - at;
        std::memmove(buffer.get(), at, std::size_t(carried));
        base += at - buffer.get();
    }
}

} // namespace

BreachList::BreachList(const QString& path, const Progress& progress) : path_(path)
{
    // Taken before the file's identity: a change after it shows in that.
    struct timespec started {};
    ::clock_gettime(CLOCK_REALTIME, &started);
    const QByteArray name = QFile::encodeName(path);
    fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0)
        throw EngineError(ErrorCode::CannotOpenFile, {path, systemReason(errno)});
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        const int error = errno;
        ::close(fd_);
        throw EngineError(ErrorCode::CannotOpenFile, {path, systemReason(error)});
    }
    folder_ = S_ISDIR(st.st_mode);
    size_ = st.st_size;
    if (folder_)
        return;
    char first[kMaxLine];
    if (!S_ISREG(st.st_mode) || size_ == 0 || size_ > kMaxFile) {
        ::close(fd_);
        unusable(path);
    }
    try {
        // The first line shows a list at once; a wrong file is not read on.
        const qint64 got = readAt(fd_, 0, first, kMaxLine, path, reads_);
        const char* brk = static_cast<const char*>(std::memchr(first, '\n', std::size_t(got)));
        const qint64 length = brk ? brk - first : got;
        if (length < kHashDigits + 2 || first[kHashDigits] != ':' || !std::all_of(first, first + kHashDigits, isHex))
            unusable(path);
        const FileIdentity identity = FileIdentity::of(st);
        if (!checkedInOrder(identity)) {
            checkWhole(fd_, size_, path_, progress, reads_);
            struct stat after {};
            if (::fstat(fd_, &after) != 0 || !(FileIdentity::of(after) == identity))
                throw EngineError(ErrorCode::InputChanged, {u'"' + path_ + u'"'});
            rememberCheckedInOrder(identity, started);
            // Lookups read a line here and there: the reading ahead of a
            // sequential pass would only slow them.
            ::posix_fadvise(fd_, 0, 0, POSIX_FADV_NORMAL);
        }
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

BreachList::~BreachList() { ::close(fd_); }

BreachList::Progress BreachList::progressOnTerminal()
{
    if (!::isatty(STDERR_FILENO))
        return {};
    return [shown = -1](qint64 done, qint64 total) mutable {
        const auto put = [](const char* text, int length) {
            [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, std::size_t(length));
        };
        if (done >= total) {
            // The line goes once the check is over.
            if (shown >= 0)
                put("\r\033[K", 4);
            shown = -1;
            return;
        }
        const int percent = int(done * 100 / total);
        if (percent == shown)
            return;
        shown = percent;
        char line[128];
        const int n = std::snprintf(
            line, sizeof line, "\rChecking that the breach list is in hash order, once for this file: %d%%", percent);
        put(line, n);
    };
}

BreachList::Digest BreachList::digestOf(QStringView password)
{
    SecretBytes utf8(std::size_t(password.size()) * std::size_t(maxBytesPerUnit(TextEncoding::Utf8)));
    const qsizetype length = encodeInto(password, TextEncoding::Utf8, reinterpret_cast<char*>(utf8.data()));
    Digest digest;
    Sha1 sha;
    sha.Init();
    sha.Update(utf8.data(), std::uint32_t(length));
    sha.Final(digest.data());
    sha.Burn();
    return digest;
}

std::uint64_t BreachList::count(const Digest& digest) const
{
    static const char digits[] = "0123456789ABCDEF";
    char hex[kHashDigits];
    for (int k = 0; k < 20; ++k) {
        hex[2 * k] = digits[digest.bytes[std::size_t(k)] >> 4];
        hex[2 * k + 1] = digits[digest.bytes[std::size_t(k)] & 15];
    }
    struct WipeHex {
        char* h;
        ~WipeHex() { wipe(h, kHashDigits); }
    } wipeHex{hex};

    if (!folder_) {
        return searchOf([this](qint64 at, char* buffer, qint64 n) { return readAt(fd_, at, buffer, n, path_, reads_); },
                        size_, kHashDigits, path_)
            .find(hex);
    }
    const QByteArray rangeName(hex, kPrefixDigits);
    const QString shown = path_ + u'/' + QString::fromLatin1(rangeName);
    const int fd = ::openat(fd_, rangeName.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT)
        throw EngineError(ErrorCode::BreachListNoRange, {path_, QString::fromLatin1(rangeName)});
    if (fd < 0)
        throw EngineError(ErrorCode::CannotOpenFile, {shown, systemReason(errno)});
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxRangeFile)
        unusable(shown);
    // An empty range file is a cut download, not a range without passwords.
    if (st.st_size == 0)
        throw EngineError(ErrorCode::BreachListMalformed, {shown, QStringLiteral("0")});
    // A range file is small: it is read whole, so its order is checked whole.
    return searchOf([this, fd, &shown](qint64 at, char* buffer,
                                       qint64 n) { return readAt(fd, at, buffer, n, shown, reads_); },
                    st.st_size, kHashDigits - kPrefixDigits, shown)
        .findByScan(hex + kPrefixDigits);
}

} // namespace qv
