#include "engine/storage/BreachList.h"

#include "crypto/sha1.h"
#include "engine/EngineError.h"
#include "engine/storage/TextCodec.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
qint64 readAt(int fd, qint64 offset, char* buffer, qint64 count, const QString& name)
{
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
    }
    return done;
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

    // Lines at evenly spaced places must ascend: a list ordered by count, or
    // shuffled, fails here before any lookup can answer "not found".
    void checkSample(int samples)
    {
        char previous[kHashDigits];
        qint64 previousStart = -1;
        for (int k = 0; k < samples; ++k) {
            const qint64 pos = size_ * k / samples;
            const qint64 start = pos == 0 ? 0 : lineStartFrom(pos);
            if (start >= size_ || start == previousStart)
                continue;
            const Line line = lineAt(start);
            if (previousStart >= 0 && compare(line.key, previous) <= 0)
                throw EngineError(ErrorCode::BreachListOutOfOrder, {name_, QString::number(start)});
            std::memcpy(previous, line.key, std::size_t(width_));
            previousStart = start;
        }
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
        // next, so a skewed list costs at most three reads a halving.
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
            if ((haveLo && compare(line.key, loKey) <= 0) || (haveHi && compare(line.key, hiKey) >= 0))
                throw EngineError(ErrorCode::BreachListOutOfOrder, {name_, QString::number(start)});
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
                throw EngineError(ErrorCode::BreachListOutOfOrder, {name_, QString::number(at)});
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

constexpr int kOrderSamples = 64;

[[noreturn]] void unusable(const QString& path) { throw EngineError(ErrorCode::BreachListUnusable, {path}); }

} // namespace

BreachList::BreachList(const QString& path) : path_(path)
{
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
    // The first line shows a list at once; a wrong file is not searched.
    const qint64 got = readAt(fd_, 0, first, kMaxLine, path);
    const char* brk = static_cast<const char*>(std::memchr(first, '\n', std::size_t(got)));
    const qint64 length = brk ? brk - first : got;
    if (length < kHashDigits + 2 || first[kHashDigits] != ':' || !std::all_of(first, first + kHashDigits, isHex)) {
        ::close(fd_);
        unusable(path);
    }
    try {
        searchOf([this](qint64 at, char* buffer, qint64 n) { return readAt(fd_, at, buffer, n, path_); }, size_,
                 kHashDigits, path_)
            .checkSample(kOrderSamples);
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

BreachList::~BreachList() { ::close(fd_); }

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
        return searchOf([this](qint64 at, char* buffer, qint64 n) { return readAt(fd_, at, buffer, n, path_); }, size_,
                        kHashDigits, path_)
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
    return searchOf([fd, &shown](qint64 at, char* buffer, qint64 n) { return readAt(fd, at, buffer, n, shown); },
                    st.st_size, kHashDigits - kPrefixDigits, shown)
        .findByScan(hex + kPrefixDigits);
}

} // namespace qv
