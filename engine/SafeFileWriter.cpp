#include "engine/SafeFileWriter.h"

#include "engine/EngineError.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

// A link is followed, so saving through it replaces the file it names.
QByteArray resolveLink(const QByteArray& path)
{
    struct stat st {};
    if (lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path.constData(), resolved))
            return QByteArray(resolved);
    }
    return path;
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArray(".");
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

} // namespace

SafeFileWriter::SafeFileWriter(const QString& path)
    : path_(path), target_(resolveLink(QFile::encodeName(path)))
{
    if (target_.isEmpty())
        fail(ENOENT);
    // Renaming over a file needs only the folder's permission; a file its
    // owner made read-only must refuse the save as writing it in place would.
    if (access(target_.constData(), F_OK) == 0 && access(target_.constData(), W_OK) != 0)
        fail(errno);
    struct stat existing {};
    const bool exists = stat(target_.constData(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
        inPlace_ = true;
        fd_ = ::open(target_.constData(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0)
            fail(errno);
        return;
    }
    temp_ = folderOf(target_) + "/." + nameOf(target_) + ".XXXXXX";
    // mkostemp creates the file with mode 0600.
    fd_ = mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0)
        fail(errno);
    if (exists && S_ISREG(existing.st_mode) && fchmod(fd_, existing.st_mode & 07777) != 0) {
        // The destructor does not run for a throwing constructor.
        const int error = errno;
        ::close(fd_);
        ::unlink(temp_.constData());
        fail(error);
    }
}

SafeFileWriter::~SafeFileWriter()
{
    if (fd_ >= 0) {
        ::close(fd_);
        if (!inPlace_)
            ::unlink(temp_.constData());
    }
}

void SafeFileWriter::fail(int error) const
{
    throw EngineError(ErrorCode::CannotCreateFile, {path_, systemReason(error)});
}

void SafeFileWriter::write(QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_, data, std::size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        data += written;
        left -= written;
    }
}

void SafeFileWriter::commit()
{
    if (inPlace_) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            fail(errno);
        return;
    }
    // The data must be on the disk before the name points at it.
    if (fsync(fd_) != 0)
        fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 || ::rename(temp_.constData(), target_.constData()) != 0) {
        const int error = errno;
        ::unlink(temp_.constData());
        fail(error);
    }
}

} // namespace qv
