/*
 * Reads bytes from a descriptor opened once, for regular files, pipes and devices alike, and
 * reports failures as EngineError. Reading ends in readInto, which first serves bytes handed back
 * by unread and then loops on the system's read, with awaitData polling before each one when the
 * source is not a regular file. The file's state at open is kept, so checkUnchanged and rewind can
 * tell whether it was written since. A limit set by limitTotal applies to waits that begin after
 * it, so it belongs before the first read.
 */
#include "engine/storage/FileReader.h"

#include "crypto/wipe.h"
#include "engine/EngineError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

FileReader::FileReader(const QString& path, Waiting waiting) : FileReader(QFile::encodeName(path), path, waiting) {}

FileReader::FileReader(const std::filesystem::path& path, Waiting waiting)
    : FileReader(QByteArray::fromStdString(path.native()), QFile::decodeName(QByteArray::fromStdString(path.native())),
                 waiting)
{
}

FileReader::FileReader(const QByteArray& name, const QString& shown, Waiting waiting) : path_(shown), waiting_(waiting)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0)
        fail(errno);
    struct stat st {};
    if (fstat(fd_, &st) != 0)
        fail(errno);
    if (S_ISDIR(st.st_mode))
        fail(EISDIR);
    regular_ = S_ISREG(st.st_mode);
    // A regular file needed the flag for the open alone; for other sources it stays, so a read
    // after a false wake-up returns EAGAIN instead of blocking.
    if (regular_ && fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0)
        fail(errno);
    size_ = regular_ ? qint64(st.st_size) : 0;
    opened_ = st;
}

FileReader::~FileReader()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void FileReader::fail(int error) const { throw EngineError(ErrorCode::CannotOpenFile, {path_, systemReason(error)}); }

bool FileReader::sameVersion(const struct stat& earlier, const struct stat& now)
{
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    // Renamed over or removed, a file keeps its text, but the lost name moves
    // its change time; with no name left, no one can open it to write.
    const bool lastNameGone = now.st_nlink == 0 && earlier.st_nlink > 0;
    return now.st_size == earlier.st_size && same(now.st_mtim, earlier.st_mtim) &&
           (same(now.st_ctim, earlier.st_ctim) || lastNameGone);
}

void FileReader::checkUnchanged() const
{
    struct stat st {};
    if (fstat(fd_, &st) != 0)
        fail(errno);
    if (!sameVersion(opened_, st))
        throw EngineError(ErrorCode::InputChanged, {u'"' + path_ + u'"'});
}

void FileReader::rewind()
{
    if (!regular_)
        fail(ESPIPE);
    checkUnchanged();
    if (lseek(fd_, 0, SEEK_SET) != 0)
        fail(errno);
    // Bytes handed back would otherwise come out before the file's start, which is about to be
    // read again.
    unread_.clear();
    unreadAt_ = 0;
    position_ = 0;
}

void FileReader::limitTotal(std::chrono::seconds total, const std::atomic<bool>* stop)
{
    deadline_ = std::chrono::steady_clock::now() + total;
    total_ = total;
    stop_ = stop;
}

void FileReader::awaitData() const
{
    using namespace std::chrono;
    // A FIFO that no writer has opened reports neither data nor a hang-up:
    // only the timeout ends the wait, or a writer that comes.
    pollfd p{fd_, POLLIN, 0};
    const auto stallEnd = steady_clock::now() + seconds(StallSeconds);
    const bool stalls = waiting_ == Waiting::AtMostStallSeconds && !deadline_;
    for (;;) {
        const auto now = steady_clock::now();
        if ((stop_ && stop_->load()) || (deadline_ && now >= *deadline_))
            throw EngineError(anyData_ ? ErrorCode::ReadingTooLong : ErrorCode::NoDataArrived,
                              {path_, QString::number(total_.count())});
        int timeout = -1;
        if (stalls) {
            if (now >= stallEnd)
                throw EngineError(ErrorCode::NoDataArrived, {path_, QString::number(StallSeconds)});
            // Rounded up: with 0.4 ms left, a timeout of 0 would make the loop spin, 1 does not.
            timeout = int(ceil<milliseconds>(stallEnd - now).count());
        }
        if (deadline_)
            timeout = int(std::min<qint64>(INT32_MAX, ceil<milliseconds>(*deadline_ - now).count()));
        // poll does not notice *stop, so waits are cut into slices of at most 100 ms; -1, no
        // limit, becomes 100 too.
        if (stop_)
            timeout = std::min(timeout < 0 ? 100 : timeout, 100);
        const int ready = ::poll(&p, 1, timeout);
        // A hang-up or error also counts as ready; the read that follows then reports the end or
        // the reason.
        if (ready > 0)
            return;
        if (ready < 0 && errno != EINTR)
            fail(errno);
    }
}

QByteArray FileReader::read(qint64 count)
{
    // Sized by what the file holds, not by what was asked, and grown if the
    // file turns out longer.
    QByteArray bytes;
    qint64 filled = 0;
    // The extra byte finds the end in one pass: for a 1000-byte file, 1001 are asked for, 1000
    // come, and the short read ends the loop without a second buffer. A pipe has size 0 and its
    // buffer goes from 1 byte to 65537, then 131074.
    qint64 room = std::min(count, std::max<qint64>(size_ - position_, 0) + 1);
    while (filled < count) {
        const qint64 want = std::min(count, std::max(filled + room, filled * 2));
        if (bytes.isEmpty()) {
            bytes = QByteArray(want, Qt::Uninitialized);
        } else {
            QByteArray bigger(want, Qt::Uninitialized);
            std::memcpy(bigger.data(), bytes.constData(), std::size_t(filled));
            wipe(bytes.data(), std::size_t(bytes.size()));
            bytes.swap(bigger);
        }
        room = qint64(64) << 10;
        const qsizetype wanted = bytes.size() - filled;
        const qsizetype got = readInto(bytes.data() + filled, wanted);
        filled += got;
        // readInto comes back short only at the end of the file, so no further read is needed.
        if (got < wanted)
            break;
    }
    // Shrinking in place keeps the buffer, so nothing is left unwiped.
    bytes.truncate(filled);
    return bytes;
}

void FileReader::unread(QByteArrayView bytes)
{
    SecretBytes pending;
    pending.append(bytes.data(), std::size_t(bytes.size()));
    // What an earlier call left unserved goes after the new bytes, which were read before it.
    pending.append(unread_.data() + unreadAt_, unread_.size() - unreadAt_);
    unread_ = std::move(pending);
    unreadAt_ = 0;
    position_ -= bytes.size();
}

qsizetype FileReader::readInto(char* buffer, qsizetype count)
{
    qsizetype filled = 0;
    if (unreadAt_ < unread_.size()) {
        filled = qsizetype(std::min(std::size_t(count), unread_.size() - unreadAt_));
        std::memcpy(buffer, unread_.data() + unreadAt_, std::size_t(filled));
        unreadAt_ += std::size_t(filled);
        if (unreadAt_ == unread_.size()) {
            unread_.clear();
            unreadAt_ = 0;
        }
        position_ += filled;
        if (filled == count)
            return filled;
        buffer += filled;
        count -= filled;
        // unread_ is empty by now, so this goes one level deep and reads from the descriptor; each
        // level adds its own part to position_.
        const qsizetype more = readInto(buffer, count);
        return filled + more;
    }
    while (filled < count) {
        // Without the wait, a FIFO with no writer yet would read 0 bytes and pass for an empty
        // file.
        if (!regular_)
            awaitData();
        const ssize_t got = ::read(fd_, buffer + filled, std::size_t(count - filled));
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            fail(errno);
        }
        if (got == 0)
            break;
        filled += got;
        anyData_ = true;
    }
    position_ += filled;
    return filled;
}

// Half the maximum leaves room for filled * 2 in read() without overflow.
QByteArray FileReader::readAll() { return read(std::numeric_limits<qint64>::max() / 2); }

} // namespace qv
