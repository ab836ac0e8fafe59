/*
 * Reads a file through its descriptor, in pieces or whole. readAll calls read, and read fills its
 * buffer through readInto, the one place that takes bytes from the file and moves position_. The
 * size noted at opening only guides how large read makes its first buffer.
 */
#include "engine/FileReader.h"

#include "engine/EngineError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

FileReader::FileReader(const QString& path) : path_(path)
{
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        fail(errno);
    struct stat st {};
    if (fstat(fd_, &st) != 0)
        fail(errno);
    if (S_ISDIR(st.st_mode))
        fail(EISDIR);
    size_ = S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
}

FileReader::~FileReader()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void FileReader::fail(int error) const
{
    throw EngineError(ErrorCode::CannotOpenFile, {path_, systemReason(error)});
}

QByteArray FileReader::read(qint64 count)
{
    // Sized by what the file holds, not by what was asked, and grown if the
    // file turns out longer.
    QByteArray bytes;
    qint64 filled = 0;
    // The extra byte lets a file of unchanged size show its end in the first pass: with 10 bytes
    // left it asks for 11, gets 10 and stops.
    qint64 room = std::min(count, std::max<qint64>(size_ - position_, 0) + 1);
    while (filled < count) {
        bytes.resize(std::min(count, std::max(filled + room, filled * 2)));
        room = qint64(64) << 10;
        const qsizetype wanted = bytes.size() - filled;
        const qsizetype got = readInto(bytes.data() + filled, wanted);
        filled += got;
        if (got < wanted)
            break;
    }
    bytes.truncate(filled);
    return bytes;
}

// ::read may return less than asked before the end, as on a pipe, so the loop goes on until 0;
// read relies on a short count meaning the end.
qsizetype FileReader::readInto(char* buffer, qsizetype count)
{
    qsizetype filled = 0;
    while (filled < count) {
        const ssize_t got = ::read(fd_, buffer + filled, std::size_t(count - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        if (got == 0)
            break;
        filled += got;
    }
    position_ += filled;
    return filled;
}

QByteArray FileReader::readAll()
{
    // Half the maximum keeps filled * 2 and filled + room in read from overflowing.
    return read(std::numeric_limits<qint64>::max() / 2);
}

} // namespace qv
